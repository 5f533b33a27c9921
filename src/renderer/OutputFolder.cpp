#include "renderer/OutputFolder.h"

#include "core/Logger.h"
#include "world/OutputFolderLock.h"
#include "world/UnfinishedRun.h"
#include "world/World.h"

#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>

#include <sys/stat.h>

#include <algorithm>
#include <limits>
#include <optional>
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

SeriesOutput seriesOutput(const World& world, std::size_t spectrumComponents) {
    const SeriesImages written = seriesWritten(world);
    SeriesOutput output;
    output.counts = {{"proj_", written.projections}, {"ref_", written.references}, {"dark_", written.darks}};
    output.componentsPerImage = world.saveImageComponentsSeparately ? static_cast<int>(spectrumComponents) : 0;
    return output;
}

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

namespace {

// The device of the file system that holds `path`, or its nearest existing parent; nothing when none can be
// looked at.
std::optional<dev_t> deviceOf(const fs::path& path) {
    for (fs::path level = fs::absolute(path); !level.empty(); level = level.parent_path()) {
        struct stat status {};
        if (::stat(level.c_str(), &status) == 0) {
            return status.st_dev;
        }
        if (level == level.parent_path()) {
            break;
        }
    }
    return std::nullopt;
}

} // namespace

std::uint64_t bytesOnFileSystemOf(const std::string& folder, const std::vector<std::string>& files,
                                  const std::function<bool()>& stopped) {
    const std::optional<dev_t> device = deviceOf(folder);
    if (!device) {
        return 0;
    }
    std::uint64_t bytes = 0;
    for (const std::string& file : files) {
        if (stopped && stopped()) {
            break;
        }
        struct stat status {};
        // A link is not what a deletion of its name frees.
        if (::lstat(file.c_str(), &status) == 0 && S_ISREG(status.st_mode) && status.st_dev == *device) {
            bytes += static_cast<std::uint64_t>(status.st_size);
        }
    }
    return bytes;
}

fs::path outermostMissingFolder(const fs::path& directory) {
    fs::path missing;
    for (fs::path level = fs::absolute(directory).lexically_normal(); !level.empty(); level = level.parent_path()) {
        boost::system::error_code ec;
        if (fs::status(level, ec).type() != fs::file_not_found || level == level.parent_path()) {
            break;
        }
        missing = level;
    }
    return missing;
}

FolderAsFound folderAsFound(const std::string& folder) {
    FolderAsFound found;
    found.made = outermostMissingFolder(folder);
    boost::system::error_code ec;
    found.lockFileMade = fs::symlink_status(outputFolderLockFile(folder), ec).type() == fs::file_not_found;
    return found;
}

void leaveFolderAsFound(const std::string& folder, const FolderAsFound& found, OutputFolderLock& lock) {
    if (!lock.held()) {
        return;
    }
    const bool images = holdsSeriesImage(folder);
    if (!images) {
        clearUnfinishedRun(folder);
    }
    removeStaleImageTemporaries(folder);
    if (found.lockFileMade) {
        lock.releaseRemovingFile();
    } else {
        lock.release();
    }
    if (found.made.empty() || images) {
        return;
    }
    // From the folder up to the outermost one the run made, each while it is empty: a folder that holds anything
    // else (a file put there meanwhile, another run's lock file) stays with its parents.
    const fs::path outermost = found.made.lexically_normal();
    const fs::path start = fs::absolute(fs::path(folder)).lexically_normal();
    if (std::mismatch(outermost.begin(), outermost.end(), start.begin(), start.end()).first != outermost.end()) {
        return; // not a folder the run made
    }
    for (fs::path level = start; !level.empty(); level = level.parent_path()) {
        boost::system::error_code ec;
        if (!fs::is_empty(level, ec) || ec || !fs::remove(level, ec) || ec) {
            return;
        }
        if (level == outermost || level == level.parent_path()) {
            return;
        }
    }
}
