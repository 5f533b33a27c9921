#pragma once

// Which spectrum components are worth a Fresnel propagation: those whose first fringe on the detector is
// wide enough for the pixels to resolve it. The others are rendered by attenuation alone.

#include "renderer/SpectrumComponent.h"

#include <vector>

// Width (m) of the first Fresnel fringe on the detector behind a sample d0 from the source and d1 from the
// detector: √(¾·λ·M·d1), M·d1 being the propagation distance on the detector grid.
double fresnelFringeSize(double d0, double d1, double wavelength);

// One flag per component, in order: set when twice the fringe exceeds the pixel width or height (the fringe
// spans more than half a pixel). Logs one info line per component with its energy and its fringe size in
// pixels.
std::vector<bool> phaseSimulationFlags(const std::vector<SpectrumComponent>& components, double d0, double d1,
                                       double pixelSizeX, double pixelSizeY);
