#pragma once

// Fresnel propagation of a spectrum component's wave from the sample to the detector.

#include "image/ImageFFT.h"

// Distance (m) over which a wave sampled on the detector's pixel grid is propagated in a cone beam of
// source-to-sample distance d0 and sample-to-detector distance d1. By the Fresnel scaling theorem the
// spherical-wave pattern at d1 is the plane-wave pattern at d0·d1/(d0 + d1) magnified by M = (d0 + d1)/d0;
// on the detector grid, whose frequencies are 1/M of the sample plane's, that is a plane-wave propagation
// over M·d1 = d1·(d0 + d1)/d0. The two agree only for a nearly parallel beam (M → 1). d0 = +∞ (a parallel
// beam) gives d1.
double detectorGridPropagationDistance(double d0, double d1);

// Propagates `wave` (spatial values or spectrum, on the host or the GPU) over the distance above with the
// paraxial propagator, for a wavelength and detector pixel sizes in metres, then replaces every value by
// its squared modulus: on return the real parts hold the intensity on the detector, the imaginary parts
// are 0 and the spatial data are current. Given `weights` (width × height values on the wave's side), each
// intensity is then multiplied by its weight, as `wave *= weights` would. Throws std::invalid_argument for a distance
// d0 that is not positive, a negative d1, or a wavelength or pixel size that is not positive (all must be finite); GPU
// failures raise std::runtime_error naming `operation`. On the host, `finishRows` then sees each block of final
// rows while it is in the cache (every row once, in order); a GPU wave takes no such work (std::invalid_argument).
// With `rowsFirst` a host wave is filtered along its rows first (HostFft2d::filterSeparable): the faster order
// when more of its rows than of its columns lie beside the sample.
void propagateWave(tvk::Image& wave, double d0, double d1, double wavelength, double pixelSizeX, double pixelSizeY,
                   const char* operation = "propagateWave", const float* weights = nullptr,
                   const tvk::HostFft2d::RowHook& finishRows = {}, bool rowsFirst = false);
