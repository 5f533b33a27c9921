#pragma once

// The folder a run writes its images into: one run at a time, no leftovers of a killed run, a word about
// images of an earlier, larger run that the new run will not overwrite, and the room the run needs there.

#include <cstdint>
#include <map>
#include <string>

// An advisory lock (flock) on the hidden file ".QuillonCmd.lock" in the folder, held while the object
// lives; the system releases it when the process ends, killed or not. Raises std::runtime_error naming the
// folder when another process holds it, or with the system's message when the lock file cannot be made.
class OutputFolderLock {
public:
    explicit OutputFolderLock(const std::string& folder);
    ~OutputFolderLock();
    OutputFolderLock(const OutputFolderLock&) = delete;
    OutputFolderLock& operator=(const OutputFolderLock&) = delete;

private:
    int fd_ = -1;
};

// Removes the hidden temporary files that an interrupted image write leaves ("." + a generated image name +
// "." + 12 hexadecimal digits + ".tmp"); nothing else. Only safe while the folder's lock is held. Returns
// how many were removed; a file that cannot be removed is logged and left.
int removeStaleImageTemporaries(const std::string& folder);

// Image files of the series (prefix such as "proj_" → the number of images the run writes in it) whose
// index is that number or more: they stay from an earlier run and the new run leaves them as they are.
// Per-component images count with their image's index.
int countImagesBeyondSeries(const std::string& folder, const std::map<std::string, int>& seriesCounts);

// Bytes of the series images already in the folder that the run writes again (index below the series'
// count): the run replaces them, so their room counts as free.
std::uint64_t replacedImageBytes(const std::string& folder, const std::map<std::string, int>& seriesCounts);

// Bytes the run writes at most: every image of the series as uncompressed floats of width × height plus a
// block of the file system, and for the projections and references componentsPerImage images more each
// (the per-component images).
std::uint64_t seriesOutputBytes(const std::map<std::string, int>& seriesCounts, int width, int height,
                                int componentsPerImage);
