#include "renderer/FilteredFlux.h"

#include "renderer/Spectrum.h"
#include "world/FilteredFluxProvider.h"
#include "world/World.h"

double computeFilteredFluxPerPixel(const World& world) {
    Spectrum spectrum;
    spectrum.compute(world);
    // Summed in single precision, as the noise model sums its flat-field figures.
    float flux = 0.0f;
    for (const SpectrumComponent& component : spectrum.components) {
        flux += component.filteredFlux;
    }
    if (world.averageAccumulation) {
        flux /= static_cast<float>(world.accumulation);
    }
    return flux;
}

void installFilteredFluxProvider() {
    setFilteredFluxProvider(&computeFilteredFluxPerPixel);
}
