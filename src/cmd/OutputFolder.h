#pragma once

// The folder a run writes its images into: a word about images of an earlier, larger run that the new run
// will not overwrite, and the room the run needs there (its lock and the removal of a killed run's leftovers:
// world/OutputFolderLock.h).

#include <cstdint>
#include <map>
#include <string>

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
