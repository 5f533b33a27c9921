#pragma once

// The tables of the exact Poisson draw (poissonCount, NoiseConversion.h): per grid mean j / 8 below the
// normal law's limit, the thresholds of its cumulative distribution and the guide of their top bytes. They
// depend on nothing but the grid, so the host builds them once per process; a GPU noise model copies them
// to its device.

#include "renderer/NoiseConversion.h"

#include <cstddef>
#include <cstdint>

constexpr std::size_t poissonThresholdCount = static_cast<std::size_t>(poissonGridMeans) * poissonTableWords;
constexpr std::size_t poissonGuideCount = static_cast<std::size_t>(poissonGridMeans) * poissonGuideEntries;

// The host's tables, built at the first call (safe from any thread) and kept for the process.
const PoissonTable& hostPoissonTable();
