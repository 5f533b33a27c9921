#pragma once

// The filtered photon flux per detector pixel that the World's Monte Carlo scaling needs (see
// world/FilteredFluxProvider.h), computed from the World's spectrum and noise model.

class World;

// Photons of the filtered, unattenuated beam per pixel of one image: the noise model's mean filtered flux
// of a flat-field pixel (the sum over the spectrum's components, per frame when the World averages its
// accumulated frames). Computes the whole spectrum of the World (the periodic table must be loaded) and a
// host noise model; their failures reach the caller.
double computeFilteredFluxPerPixel(const World& world);

// Installs computeFilteredFluxPerPixel as the World's flux provider. Programs call it once at start-up,
// before any Monte Carlo scaling is asked for.
void installFilteredFluxProvider();
