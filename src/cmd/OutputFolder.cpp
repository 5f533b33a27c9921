#include "cmd/OutputFolder.h"

#include "world/OutputFolderLock.h"

#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>

#include <algorithm>
#include <limits>
#include <regex>

namespace fs = boost::filesystem;

namespace {

// Dark images have no components: they hold no photons.
bool hasComponentImages(const std::string& prefix) {
    return prefix != "dark_";
}

// Indices of more digits than a long holds are beyond every series.
bool indexAtLeast(const std::string& digits, long bound) {
    return digits.size() > 18 || std::stoll(digits) >= bound;
}

// Every image file of the run's series in the folder, with whether the run writes it again.
template <class Visit> void forEachSeriesImage(const std::string& folder, const SeriesOutput& output, Visit&& visit) {
    static const std::regex seriesName(R"(([A-Za-z]+_)([0-9]{4,})(_component_([0-9]{3,}))?\.(tif|edf))");
    for (const fs::path& file : regularFilesIn(folder)) {
        const std::string name = file.filename().string();
        std::smatch match;
        if (!std::regex_match(name, match, seriesName)) {
            continue;
        }
        const auto series = output.counts.find(match[1].str());
        if (series == output.counts.end()) {
            continue;
        }
        bool written = !indexAtLeast(match[2].str(), series->second);
        if (match[3].matched) {
            written = written && hasComponentImages(series->first) &&
                      !indexAtLeast(match[4].str(), std::max(output.componentsPerImage, 0));
        }
        visit(file, written);
    }
}

} // namespace

int countImagesOfEarlierRuns(const std::string& folder, const SeriesOutput& output) {
    int count = 0;
    forEachSeriesImage(folder, output, [&](const fs::path&, bool written) { count += written ? 0 : 1; });
    return count;
}

std::uint64_t replacedImageBytes(const std::string& folder, const SeriesOutput& output) {
    std::uint64_t bytes = 0;
    forEachSeriesImage(folder, output, [&](const fs::path& file, bool written) {
        boost::system::error_code ec;
        const std::uintmax_t size = fs::file_size(file, ec);
        bytes += written && !ec ? size : 0;
    });
    return bytes;
}

std::uint64_t seriesOutputBytes(const SeriesOutput& output, int width, int height) {
    // Uncompressed floats, and a block of the file system for the header and the last partial block.
    const double fileBytes = 4.0 * std::max(width, 0) * std::max(height, 0) + 4096.0;
    double bytes = 0;
    for (const auto& [prefix, count] : output.counts) {
        const int files = hasComponentImages(prefix) ? 1 + std::max(output.componentsPerImage, 0) : 1;
        bytes += static_cast<double>(std::max(count, 0)) * files * fileBytes;
    }
    constexpr double largest = static_cast<double>(std::numeric_limits<std::uint64_t>::max());
    return bytes < largest ? static_cast<std::uint64_t>(bytes) : std::numeric_limits<std::uint64_t>::max();
}
