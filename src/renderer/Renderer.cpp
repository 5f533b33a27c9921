#include "renderer/Renderer.h"

#include "renderer/DetectorTables.h"
#include "world/World.h"

Renderer::Renderer(World& world) : world(world) {}

BeamGeometry Renderer::beamGeometry() const {
    BeamGeometry g;
    g.width = world.width;
    g.height = world.height;
    g.d0 = world.d0;
    g.d1 = world.d1;
    g.pixelSizeX = world.getEffectivePixelSizeX();
    g.pixelSizeY = world.getEffectivePixelSizeY();
    g.sourceX = world.source.pos_x;
    g.sourceY = world.source.pos_y;
    g.detectorX = world.detector.pos_x;
    g.detectorY = world.detector.pos_y;
    g.spotWidth = world.source.dim_x;
    g.spotHeight = world.source.dim_y;
    return g;
}

void Renderer::prepareIntensityFalloff() {
    intensityFalloff = computeIntensityFalloff(beamGeometry());
}

void Renderer::prepareOpticalTransfer() {
    opticalTransfer = computeOpticalTransfer(world.detector.mtf, world.width, world.height);
}

void Renderer::prepareSourceBlur() {
    sourceBlur = computeSourceBlur(beamGeometry());
}
