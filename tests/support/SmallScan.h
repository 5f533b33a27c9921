#pragma once

// The scan shape most tests use: a small detector of width × height pixels, `projections` radiographs, one
// flat (reference) and one dark image, so a run or a file check stays quick.

#include "world/World.h"

inline void setSmallScan(World& world, int width, int height, int projections) {
    world.width = width;
    world.height = height;
    world.n = projections;
    world.Nrefs = 1;
    world.Ndarks = 1;
}
