#include "cmd/OutputFolder.h"

#include "world/OutputFolderLock.h"

#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>

#include <algorithm>
#include <limits>
#include <regex>

namespace fs = boost::filesystem;

namespace {

// Every image file of the series (prefix → the number of images the run writes in it, per-component images
// with their image's index) in the folder, with whether its index lies beyond the run's.
template <class Visit>
void forEachSeriesImage(const std::string& folder, const std::map<std::string, int>& seriesCounts, Visit&& visit) {
    static const std::regex seriesName(R"(([A-Za-z]+_)([0-9]{4,})(_component_[0-9]{3,})?\.(tif|edf))");
    for (const fs::path& file : regularFilesIn(folder)) {
        const std::string name = file.filename().string();
        std::smatch match;
        if (!std::regex_match(name, match, seriesName)) {
            continue;
        }
        const auto series = seriesCounts.find(match[1].str());
        if (series == seriesCounts.end()) {
            continue;
        }
        // Indices of more digits than a long holds are beyond every series.
        const std::string digits = match[2].str();
        visit(file, digits.size() > 18 || std::stoll(digits) >= series->second);
    }
}

} // namespace

int countImagesBeyondSeries(const std::string& folder, const std::map<std::string, int>& seriesCounts) {
    int count = 0;
    forEachSeriesImage(folder, seriesCounts, [&](const fs::path&, bool beyond) { count += beyond ? 1 : 0; });
    return count;
}

std::uint64_t replacedImageBytes(const std::string& folder, const std::map<std::string, int>& seriesCounts) {
    std::uint64_t bytes = 0;
    forEachSeriesImage(folder, seriesCounts, [&](const fs::path& file, bool beyond) {
        boost::system::error_code ec;
        const std::uintmax_t size = fs::file_size(file, ec);
        bytes += !beyond && !ec ? size : 0;
    });
    return bytes;
}

std::uint64_t seriesOutputBytes(const std::map<std::string, int>& seriesCounts, int width, int height,
                                int componentsPerImage) {
    // Uncompressed floats, and a block of the file system for the header and the last partial block.
    const double fileBytes = 4.0 * std::max(width, 0) * std::max(height, 0) + 4096.0;
    double bytes = 0;
    for (const auto& [prefix, count] : seriesCounts) {
        const int files = prefix == "dark_" ? 1 : 1 + std::max(componentsPerImage, 0);
        bytes += static_cast<double>(std::max(count, 0)) * files * fileBytes;
    }
    constexpr double largest = static_cast<double>(std::numeric_limits<std::uint64_t>::max());
    return bytes < largest ? static_cast<std::uint64_t>(bytes) : std::numeric_limits<std::uint64_t>::max();
}
