#pragma once

// The folder a run writes its images into: a word about images of an earlier run that the new run will not
// overwrite, and the room the run needs there (its lock and the removal of a killed run's leftovers:
// world/OutputFolderLock.h).

#include <boost/filesystem/path.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

class OutputFolderLock;
class World;

// What a run writes into its folder: the images of each series (prefix such as "proj_" → the number of
// images), and, for the projections and the references, componentsPerImage per-component images of each
// ("proj_0003_component_000" and on; none when the run does not save its components separately).
struct SeriesOutput {
    std::map<std::string, int> counts;
    int componentsPerImage = 0;
};

// What a run of the World writes (see Renderer::computeAll), by file-name prefix, with the per-component images
// of the projections and references when it saves them (one per spectrum component).
SeriesOutput seriesOutput(const World& world, std::size_t spectrumComponents);

// Image files of the run's series that the run will not write again: an index at or beyond the series'
// count, or a per-component image the run does not write (it saves no components, or fewer). They stay
// from an earlier run and the new run leaves them as they are.
int countImagesOfEarlierRuns(const std::string& folder, const SeriesOutput& output);

// Bytes of the series images already in the folder that the run writes again: the run replaces them, so
// their room counts as free. Files it does not write again do not count.
std::uint64_t replacedImageBytes(const std::string& folder, const SeriesOutput& output);

// Bytes the run writes at most: every image as uncompressed floats of width × height plus a block of the
// file system.
std::uint64_t seriesOutputBytes(const SeriesOutput& output, int width, int height);

// Bytes of the regular files among `files` that lie on the file system of `folder` (or of its nearest existing
// parent): what deleting them frees where the folder's images go. Files that cannot be looked at count nothing.
// `stopped`, when given, is asked between files: once true, the sum ends there (a part of the bytes).
std::uint64_t bytesOnFileSystemOf(const std::string& folder, const std::vector<std::string>& files,
                                  const std::function<bool()>& stopped = {});

// The outermost of the folders that making `directory` would create; empty when it exists already. Only a level
// that is surely not there counts: one that cannot be looked at is not a run's to remove.
boost::filesystem::path outermostMissingFolder(const boost::filesystem::path& directory);

// A run's projections folder as the run found it, looked at before the run makes or locks anything there.
struct FolderAsFound {
    boost::filesystem::path made; // the outermost folder the run makes; empty when the folder was there
    bool lockFileMade = false;    // the folder held no lock file
};
FolderAsFound folderAsFound(const std::string& folder);

// Leaves the projections folder of a run that did not complete as the run found it, as far as nothing else was
// put there: with no image of a series left, its record of an unfinished run goes (it would speak of no image);
// a killed write's temporaries go; the lock file goes when the run made it (removed while still held); the
// folders the run made go when they hold nothing else. `lock`: the run's, held; released on return.
void leaveFolderAsFound(const std::string& folder, const FolderAsFound& found, OutputFolderLock& lock);
