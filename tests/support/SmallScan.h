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

// A scatter run kept small: an 8 × 8 detector of 1 mm pixels, source and detector 0.3 m from the axis, one line
// at 60 keV without filters, 10,000 photons scaled by 2 with a fixed 1 mm blur, and the `cube` as the sample.
inline void setSmallScatterRun(World& world, const SampleComponent& cube) {
    world.width = 8;
    world.height = 8;
    world.d0 = 0.3;
    world.d1 = 0.3;
    world.detector.screen.pixelSize_X = 1e-3;
    world.detector.screen.pixelSize_Y = 1e-3;
    world.source.type = 4; // one line at 60 keV
    world.source.energy = 60e3;
    world.source.sigmaEnergy = 0.0;
    world.filters.clear();
    world.monteCarlo.Nparticles = 10000;
    world.monteCarlo.autoScaling = false;
    world.monteCarlo.scaling = 2.0;
    world.monteCarlo.autoScatterBlur = false;
    world.monteCarlo.scatterBlur = 1e-3;
    world.sampleComponents.push_back(cube);
}
