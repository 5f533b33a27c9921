// The spectrum chain of a World: what each step reads of the acquisition set-up.

#include "renderer/Spectrum.h"

#include "world/World.h"

double pixelExposure(const World& world) {
    return world.getEffectivePixelSizeX() * world.getEffectivePixelSizeY() * world.exposureTime * world.accumulation;
}

void Spectrum::compute(const World& world) {
    initSource(world);
    computeFilterTransmission(world);
    computeScintillatorAbsorption(world);
    computeComponents(world);
    computeCurves(world);
    computeDetectorSensitivity(world.detector);
}

void Spectrum::initSource(const World& world) {
    scintillatorGain = static_cast<float>(world.detector.scintillator.gain);
    initSource(world.source, world.resourcesDir, world.d0 + world.d1);
}

void Spectrum::computeFilterTransmission(const World& world) {
    computeFilterTransmission(world.filters);
}

void Spectrum::computeScintillatorAbsorption(const World& world) {
    computeScintillatorAbsorption(world.detector);
}

void Spectrum::computeComponents(const World& world) {
    computeComponents(world.components, world.componentsStrategy, world.detector, pixelExposure(world));
}

void Spectrum::computeCurves(const World& world) {
    computeCurves(!world.filters.empty(), world.detector.scintillator.gain);
}

std::vector<float> Spectrum::getIntensityMap(const World& world) const {
    return getIntensityMap(world.width, world.height, static_cast<float>(world.getEffectivePixelSizeX()),
                           static_cast<float>(world.getEffectivePixelSizeY()), static_cast<float>(world.d0 + world.d1));
}

float Spectrum::getMinGap(const World& world) const {
    return getMinGap(world.source.name, world.resourcesDir);
}

float Spectrum::getMaxGap(const World& world) const {
    return getMaxGap(world.source.name, world.resourcesDir);
}
