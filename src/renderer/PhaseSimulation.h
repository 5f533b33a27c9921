#pragma once

// Which spectrum components are worth a Fresnel propagation: those whose first fringe on the detector is
// wide enough for the pixels to resolve it. The others are rendered by attenuation alone.

#include "renderer/SpectrumComponent.h"

#include <string>
#include <vector>

class World;

// Width (m) of the first Fresnel fringe on the detector behind a sample d0 from the source and d1 from the
// detector: √(¾·λ·M·d1), M·d1 being the propagation distance on the detector grid.
double fresnelFringeSize(double d0, double d1, double wavelength);

// One flag per component, in order: set when twice the fringe exceeds the pixel width or height (the fringe
// spans more than half a pixel).
std::vector<bool> propagatedComponents(const std::vector<SpectrumComponent>& components, double d0, double d1,
                                       double pixelSizeX, double pixelSizeY);

// The same flags, with one info line logged per component with its energy and its fringe size in pixels.
std::vector<bool> phaseSimulationFlags(const std::vector<SpectrumComponent>& components, double d0, double d1,
                                       double pixelSizeX, double pixelSizeY);

// The first Fresnel zone on the detector (m): √(λ·z_eff)·M with z_eff = d0·d1/(d0 + d1) and M = (d0 + d1)/d0,
// that is √(λ·M·d1).
double fresnelZoneOnDetector(double d0, double d1, double wavelength);

// The wave is sampled once per pixel: fringes narrower than about two pixels are aliased, and their contrast
// swings with where they fall on the pixels. When the World renders projections with phase contrast and some
// component that is propagated (see phaseSimulationFlags) has a first Fresnel zone below two pixels (of the
// larger pixel side), a warning naming the narrowest zone, its energy, the pixel size and the distances;
// empty otherwise.
std::string unresolvedFringesWarning(const World& world, const std::vector<SpectrumComponent>& components);
