#include "world/ImageFileNames.h"
#include "world/ImageType.h"

#include <boost/filesystem/path.hpp>

#include <algorithm>
#include <cstdio>
#include <regex>
#include <utility>
#include <vector>

namespace fs = boost::filesystem;

namespace {

const std::string sidecarSuffix = ".inputs";

// Words that start a series name: the kinds' words (single images and Monte Carlo images) and "ref" (the
// reference series; a single reference image is named "flat").
std::string seriesWords() {
    std::string words = "ref";
    for (int kind = 0; kind < imageTypeCount; ++kind) {
        words += "|" + imageTypeName(kind);
    }
    return words;
}

const std::regex& projectionsPattern() {
    static const std::regex pattern("(preview_)?(" + seriesWords() +
                                    ")_[0-9]{4,}(_component_[0-9]{3,})?" // series, previews, per component
                                    "|MCS_(direct|scatter|total)"        // one Monte Carlo pass
                                    "|mean(Flat|Dark)_[0-9]+x[0-9]+");   // mean images beside the references
    return pattern;
}

const std::regex& reconstructionsPattern() {
    static const std::regex pattern("(rec|slice_[0-9]+)_[0-9]+x[0-9]+x[0-9]+");
    return pattern;
}

const std::regex& temporaryPattern() {
    static const std::regex pattern("processedProjs_[0-9]+x[0-9]+x[0-9]+|mean(Flat|Dark)_[0-9]+x[0-9]+");
    return pattern;
}

const std::regex& stemPattern(ImageFolder folder) {
    switch (folder) {
    case ImageFolder::Projections:
        return projectionsPattern();
    case ImageFolder::Reconstructions:
        return reconstructionsPattern();
    case ImageFolder::Temporary:
        break;
    }
    return temporaryPattern();
}

// The elements of a lexically normal path, without "." elements.
std::vector<std::string> normalElements(const std::string& path) {
    std::vector<std::string> elements;
    for (const fs::path& element : fs::path(path).lexically_normal()) {
        if (element != ".") {
            elements.push_back(element.string());
        }
    }
    return elements;
}

} // namespace

std::string imageSeriesFileName(const std::string& prefix, long index, const std::string& extension) {
    char digits[32];
    std::snprintf(digits, sizeof digits, "%04ld", index);
    return prefix + digits + extension;
}

bool isGeneratedImageName(ImageFolder folder, const std::string& fileName) {
    const fs::path name(fileName);
    const std::string extension = name.extension().string();
    if (extension != ".tif" && extension != ".edf" && extension != ".raw") {
        return false;
    }
    return std::regex_match(name.stem().string(), stemPattern(folder));
}

std::string sidecarFileName(const std::string& fileName) {
    return fileName + sidecarSuffix;
}

bool isGeneratedSidecarName(ImageFolder folder, const std::string& fileName) {
    return fileName.size() > sidecarSuffix.size() &&
           fileName.compare(fileName.size() - sidecarSuffix.size(), sidecarSuffix.size(), sidecarSuffix) == 0 &&
           isGeneratedImageName(folder, fileName.substr(0, fileName.size() - sidecarSuffix.size()));
}

bool isMeanImageName(const std::string& fileName) {
    static const std::regex pattern("mean(Flat|Dark)_[0-9]+x[0-9]+\\.raw(\\.inputs)?");
    return std::regex_match(fileName, pattern);
}

GeneratedFileKind generatedFileKind(const std::string& fileName) {
    if (fileName.size() > sidecarSuffix.size() &&
        fileName.compare(fileName.size() - sidecarSuffix.size(), sidecarSuffix.size(), sidecarSuffix) == 0) {
        return GeneratedFileKind::Sidecar;
    }
    const auto startsWith = [&fileName](const char* prefix) { return fileName.rfind(prefix, 0) == 0; };
    // The prefixes that other names share come first: "preview_proj_0000", "proj_0000_component_001".
    const std::pair<bool, GeneratedFileKind> kinds[] = {
        {startsWith("preview_"), GeneratedFileKind::Preview},
        {fileName.find("_component_") != std::string::npos, GeneratedFileKind::ComponentImage},
        {startsWith("MCS_"), GeneratedFileKind::MonteCarlo},
        {startsWith("meanFlat_") || startsWith("meanDark_"), GeneratedFileKind::MeanImage},
        {startsWith("proj_"), GeneratedFileKind::Radiograph},
        {startsWith("ref_") || startsWith("flat_"), GeneratedFileKind::Reference},
        {startsWith("dark_"), GeneratedFileKind::Dark},
        {startsWith("rec_"), GeneratedFileKind::Volume},
        {startsWith("slice_"), GeneratedFileKind::Slice},
        {startsWith("processedProjs_"), GeneratedFileKind::ProcessedStack},
    };
    for (const auto& [matches, kind] : kinds) {
        if (matches) {
            return kind;
        }
    }
    return GeneratedFileKind::OtherKind;
}

namespace {

// Whether path's normal elements begin with all of base's.
bool startsWithElements(const std::string& base, const std::string& path, const std::vector<std::string>& baseElements,
                        const std::vector<std::string>& pathElements) {
    if (base.empty() || fs::path(base).has_root_directory() != fs::path(path).has_root_directory() ||
        pathElements.size() < baseElements.size()) {
        return false;
    }
    return std::equal(baseElements.begin(), baseElements.end(), pathElements.begin());
}

} // namespace

bool isSameOrInside(const std::string& base, const std::string& path) {
    return !path.empty() && startsWithElements(base, path, normalElements(base), normalElements(path));
}

std::string relativePath(const std::string& base, const std::string& path) {
    // A trailing separator normalises to a trailing "." element ("/p/q/" becomes "/p/q/."), which would
    // never match the next element of path; "." elements are dropped from both sides.
    const std::vector<std::string> baseElements = normalElements(base);
    const std::vector<std::string> pathElements = normalElements(path);
    if (!startsWithElements(base, path, baseElements, pathElements)) {
        return "";
    }
    std::string relative;
    for (std::size_t k = baseElements.size(); k < pathElements.size(); ++k) {
        relative += (relative.empty() ? "" : "/") + pathElements[k];
    }
    return relative;
}
