#pragma once

// What a Monte Carlo run holds in host memory, bounded before the engine allocates any of it, so that a run too
// large for the machine is refused with its sizes (renderer/RunChecks.h) instead of failing with an allocation
// error once it has started writing.

#include "renderer/RunMemory.h"

#include <cstdint>

class World;

// The driver's side of the run: the detector it gives the engine, the photons of a pass and the images it makes of
// each pass.
struct MonteCarloRunLayout {
    std::uint64_t detectorWidth = 0; // 0 × 0 for a drawing of photon paths: no detector
    std::uint64_t detectorHeight = 0;
    std::int64_t photonsPerPass = 0;
    std::uint64_t driverImageBytes = 0; // the images a pass hands out, blurs and writes, with the blur's grids
    int engineThreads = 1;              // the navigator's and the octree build's threads
    bool drawPhotons = false;
};

// The engine's part, counted from the sizes it allocates, beside the program's resident set `startBytes` (which
// holds the project and its meshes) and the driver's images:
// - the detector's two sums of every pixel, in double precision;
// - the photon stack of one pass and every photon's generator state;
// - per sample object its triangles (the driver's list of them and the engine's copy) and its regular octree
//   while it is built and as it is kept (every cell a triangle's widened box reaches counted as an entry);
// - the cross-section tables and the atomic data they are made from, the navigator's threads, the engine's
//   working memory.
// Sizes of absurd magnitude read as more memory than any machine has, never wrap around.
MonteCarloMemoryEstimate estimateMonteCarloMemory(const World& world, std::uint64_t startBytes,
                                                  const MonteCarloRunLayout& layout);
