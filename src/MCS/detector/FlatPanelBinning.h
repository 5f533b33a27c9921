#pragma once

// Binning of one detected photon into the flat panel's images, the same function for the OpenMP loop and the
// kernel. Many threads add into the same pixels, so every addition is atomic. The sums are kept in double
// precision: a float pixel that has summed 10^5 to 10^6 photons drops the low bits of every further one.

#include "MCS/processes/Particle.h"
#include "core/GpuSupport.h"

#include <math.h>

// The pixel grid and sensitivity curve of a flat panel, on the host or on the device.
struct FlatPanelGrid {
    double* image_direct = nullptr;  // nb_pixels_x × nb_pixels_y, x fastest
    double* image_scatter = nullptr; // same layout
    int nb_pixels_x = 0;
    int nb_pixels_y = 0;
    float pixel_size_x = 1.0f; // metres
    float pixel_size_y = 1.0f;
    float origin_x = 0.0f; // detector centre, metres
    float origin_y = 0.0f;
    const float* sensitivity = nullptr; // nb_sensitivity values over [E_min, E_max) in equal bins
    int nb_sensitivity = 0;
    float sensitivity_E_min = 0.0f; // eV
    float sensitivity_E_max = 0.0f; // eV
};

QUILLON_HD inline void atomicAddPixel(double* pixel, double value) {
#if defined(__CUDA_ARCH__)
    atomicAdd(pixel, value);
#else
#pragma omp atomic
    *pixel += value;
#endif
}

// The pixel index of a position, or -1 outside the grid. The grid's left and lower edges belong to it, its
// right and upper edges do not.
QUILLON_HD inline long flatPanelPixel(const FlatPanelGrid& grid, float x, float y) {
    const float dx = x - grid.origin_x;
    const float dy = y - grid.origin_y;
    const float widthX = static_cast<float>(grid.nb_pixels_x) * grid.pixel_size_x;
    const float widthY = static_cast<float>(grid.nb_pixels_y) * grid.pixel_size_y;
    const double fx = floor((static_cast<double>(dx) + static_cast<double>(widthX) * 0.5) / grid.pixel_size_x);
    const double fy = floor((static_cast<double>(dy) + static_cast<double>(widthY) * 0.5) / grid.pixel_size_y);
    if (!(fx >= 0.0 && fx < grid.nb_pixels_x && fy >= 0.0 && fy < grid.nb_pixels_y)) {
        return -1;
    }
    return static_cast<long>(fx) + static_cast<long>(grid.nb_pixels_x) * static_cast<long>(fy);
}

// Adds energy × sensitivity of a detected photon to the scatter image when it was scattered, else to the
// direct image. Photons not detected, outside the grid or outside the curve's range add nothing.
QUILLON_HD inline void flatPanelParticleAdd(const Particle& photon, const FlatPanelGrid& grid) {
    if (photon.status != PARTICLE_DETECTED) {
        return;
    }
    const long pixel = flatPanelPixel(grid, photon.pos.x, photon.pos.y);
    if (pixel < 0) {
        return;
    }
    const float k = floorf((1e6f * photon.energy - grid.sensitivity_E_min) * static_cast<float>(grid.nb_sensitivity) /
                           (grid.sensitivity_E_max - grid.sensitivity_E_min));
    if (!(k >= 0.0f && k < static_cast<float>(grid.nb_sensitivity))) {
        return;
    }
    const double value = static_cast<double>(photon.energy) * grid.sensitivity[static_cast<int>(k)];
    atomicAddPixel(photon.nb_scattering != 0 ? grid.image_scatter + pixel : grid.image_direct + pixel, value);
}

// Bins n device photons into the device images of grid: 512 threads per block, one thread per photon. Only
// in builds with GPU support (FlatPanelDetectorKernels.cu); raises std::runtime_error when the launch fails.
void kernelFlatPanelParticleAddLaunch(const Particle* d_photons, unsigned n, const FlatPanelGrid& grid);
