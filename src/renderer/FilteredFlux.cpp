#include "renderer/FilteredFlux.h"

#include "renderer/Noise.h"
#include "renderer/Spectrum.h"
#include "world/FilteredFluxProvider.h"
#include "world/World.h"

double computeFilteredFluxPerPixel(const World& world) {
    Spectrum spectrum;
    spectrum.compute(world);
    // The noise model's flat-field figure: the same sum, per frame when frames are averaged.
    Noise noise;
    noise.init(world, false, spectrum.components);
    return noise.meanFilteredFlux;
}

void installFilteredFluxProvider() {
    setFilteredFluxProvider(&computeFilteredFluxPerPixel);
}
