#pragma once

#include "core/RandnKiss.h"

#include <cstdint>
#include <vector>

// Seeds `streams` states on the device (stream i with index i), copies them back into `seeded`, then draws
// `draws` KISS words from a copy of each state and `draws` normal values from each state, stream by stream.
// Returns false when a CUDA call fails.
bool drawRandnKissOnGpu(std::uint32_t seed, int streams, int draws, std::vector<RandnKiss>& seeded,
                        std::vector<std::uint32_t>& words, std::vector<float>& normals);
