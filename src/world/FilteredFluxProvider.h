#pragma once

// The Monte Carlo scaling needs the photon flux of the filtered beam per detector pixel, which only the
// projection renderer (spectrum and noise model) can compute. The world model sits below the renderer, so
// the renderer installs a provider here at start-up (installFilteredFluxProvider in renderer/FilteredFlux.h)
// and World::getMonteCarloScaling calls it.

#include <functional>

class World;

// Photons of the filtered, unattenuated beam per pixel of one image of `world`.
using FilteredFluxProvider = std::function<double(const World&)>;

// Installs the process-wide provider; an empty function removes it. Safe from any thread.
void setFilteredFluxProvider(FilteredFluxProvider provider);
bool hasFilteredFluxProvider();
// The installed provider's flux for `world`. Raises std::runtime_error when none is installed; the
// provider's own failures reach the caller.
double providedFilteredFlux(const World& world);
