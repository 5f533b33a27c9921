/*
 * Sorts the scan images of a folder into three ordered lists and converts between result file
 * names and the labels shown for them. Images are classified by file name alone and put in order
 * once the folder has been read. Result names carry the volume sizes, so a listing keeps just the
 * files whose stem fits the sizes passed in. Labels are turned back into stems by the same naming
 * rules, so a change to one direction must be made in the other. Nothing is remembered between
 * calls.
 */
#include "interface/reconstruction/ReconstructionFiles.h"

#include "interface/projection/ProjectionDisplay.h"

#include "image/ImageFileUtils.h"

#include <boost/filesystem/operations.hpp>

#include <algorithm>

namespace fs = boost::filesystem;

namespace {

bool isSeriesName(const std::string& name, const std::string& prefix) {
    const std::string extension = ".tif";
    // The strict size test demands at least one digit: "proj_.tif" has 9 characters, 5 + 4, and is
    // turned away. Without it all_of would accept the empty middle.
    if (name.size() <= prefix.size() + extension.size() || name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - extension.size(), extension.size(), extension) != 0) {
        return false;
    }
    const auto first = name.begin() + static_cast<std::ptrdiff_t>(prefix.size());
    const auto last = name.end() - static_cast<std::ptrdiff_t>(extension.size());
    return std::all_of(first, last, [](char c) { return c >= '0' && c <= '9'; });
}

bool endsWith(const std::string& text, const std::string& end) {
    // The size test comes first because the unsigned subtraction would wrap for a shorter text and
    // make compare throw.
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::string sliceSuffix(int x, int y) {
    return "_" + std::to_string(x) + "x" + std::to_string(y) + "x1";
}

} // namespace

SeriesKind projectionSeriesKind(const std::string& fileName) {
    if (isSeriesName(fileName, "proj_")) {
        return SeriesKind::Projection;
    }
    if (isSeriesName(fileName, "ref_")) {
        return SeriesKind::Flat;
    }
    if (isSeriesName(fileName, "dark_")) {
        return SeriesKind::Dark;
    }
    return SeriesKind::None;
}

void sortByFileNumber(std::vector<std::string>& paths) {
    // Digits of folder names must not join the number: compare the file names, then the whole paths.
    std::sort(paths.begin(), paths.end(), [](const std::string& a, const std::string& b) {
        const std::string nameA = fs::path(a).filename().string();
        const std::string nameB = fs::path(b).filename().string();
        // Equal names can come only from different folders; the whole path then decides, which
        // keeps the order definite.
        if (nameA != nameB) {
            return compareFileNumbers(nameA, nameB);
        }
        return a < b;
    });
}

ProjectionSeries listProjectionSeries(const fs::path& folder) {
    ProjectionSeries series;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        const std::string path = entry.path().string();
        switch (projectionSeriesKind(entry.path().filename().string())) {
        case SeriesKind::Projection:
            series.projections.push_back(path);
            break;
        case SeriesKind::Flat:
            series.flats.push_back(path);
            break;
        case SeriesKind::Dark:
            series.darks.push_back(path);
            break;
        case SeriesKind::None:
            break;
        }
    }
    // A directory iterator promises no order, while the run hands the projections over beside a
    // list of matrices, one per image.
    sortByFileNumber(series.projections);
    sortByFileNumber(series.flats);
    sortByFileNumber(series.darks);
    return series;
}

fs::path resolvedFolder(const std::string& folder, const std::string& projectDir) {
    const fs::path path(folder);
    return path.has_root_directory() ? path : fs::path(projectDir) / path;
}

std::string volumeStem(int x, int y, int z) {
    return "rec_" + std::to_string(x) + "x" + std::to_string(y) + "x" + std::to_string(z);
}

std::string sliceStem(int slice, int x, int y) {
    return "slice_" + std::to_string(slice) + sliceSuffix(x, y);
}

std::string resultLabel(const std::string& stem, int x, int y, int z) {
    if (stem == volumeStem(x, y, z)) {
        return "Volume";
    }
    const std::string prefix = "slice_";
    const std::string suffix = sliceSuffix(x, y);
    // For x = y = 64, "slice_12_64x64x1" has 16 characters: 6 of prefix, 8 of suffix, and the 2
    // between give "Slice 12". The strict comparison keeps prefix and suffix from overlapping.
    if (stem.size() > prefix.size() + suffix.size() && stem.compare(0, prefix.size(), prefix) == 0 &&
        endsWith(stem, suffix)) {
        return "Slice " + stem.substr(prefix.size(), stem.size() - prefix.size() - suffix.size());
    }
    return {};
}

std::string stemOfLabel(const std::string& label, int x, int y, int z) {
    if (label == "Volume") {
        return volumeStem(x, y, z);
    }
    // "Slice " takes 6 characters, so "Slice 12" yields "12"; the length test spares substr a
    // start beyond the end, which throws.
    return "slice_" + (label.size() > 6 ? label.substr(6) : std::string()) + sliceSuffix(x, y);
}

ResultList listResults(const fs::path& folder, int x, int y, int z, const std::string& selectedStem) {
    ResultList results;
    boost::system::error_code error;
    if (!fs::is_directory(folder, error)) {
        return results;
    }
    // With the error code a failure to open or advance ends the loop instead of throwing, and the
    // labels found so far are returned.
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
        if (entry->path().extension() != ".raw") {
            continue;
        }
        const std::string stem = entry->path().stem().string();
        const std::string label = resultLabel(stem, x, y, z);
        if (!label.empty()) {
            // The set orders as text: "Slice 10" precedes "Slice 2", and "Volume" follows both.
            results.labels.insert(label);
            if (stem == selectedStem) {
                results.selected = label;
            }
        }
    }
    return results;
}

QString remainingTimeText(double remaining) {
    return remainingTimeWords(remaining, "ReconstructionWidget");
}
