#include "renderer/WavePropagation.h"

#include "core/ErrorReporting.h"
#include "image/ImageFFTGpu.h"
#include "renderer/FresnelPropagator.h"
#include "renderer/WavePropagationGpu.h"

#include <cmath>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// What every sample's phase needs: the factor −π·λ·z and the frequency steps of the grid.
struct PropagatorGrid {
    double phaseFactor;
    float fx;
    float fy;
};

bool positiveAndFinite(double value) {
    return std::isfinite(value) && value > 0.0;
}

// A zero or negative distance, wavelength or pixel size would turn the phases into infinities or NaNs and
// the detector image into NaNs without any failure.
void checkPropagationArguments(double d0, double d1, double wavelength, double pixelSizeX, double pixelSizeY) {
    const bool valid = positiveAndFinite(d0) && std::isfinite(d1) && d1 >= 0.0 && positiveAndFinite(wavelength) &&
                       positiveAndFinite(pixelSizeX) && positiveAndFinite(pixelSizeY);
    if (!valid) {
        std::ostringstream text;
        text << "Invalid wave propagation: d0 " << d0 << " m, d1 " << d1 << " m, wavelength " << wavelength
             << " m, pixel size " << pixelSizeX << " x " << pixelSizeY << " m";
        THROW_WITH_STACKTRACE(std::invalid_argument, text.str());
    }
}

// The propagator exp(i·c·(u² + v²)) is the product of a factor per column, exp(i·c·u²), and one per row,
// exp(i·c·v²): one sine and cosine per column and per row instead of per sample, the costliest part of a
// host propagation. Each factor is the propagator itself on the axis (the other frequency 0).
std::vector<kiss_fft_cpx> axisFactors(int count, bool columns, int width, int height, const PropagatorGrid& grid) {
    std::vector<kiss_fft_cpx> factors(static_cast<std::size_t>(count));
    for (int k = 0; k < count; ++k) {
        const float phase = columns ? fresnelPhase(k, 0, width, height, grid.fx, grid.fy, grid.phaseFactor)
                                    : fresnelPhase(0, k, width, height, grid.fx, grid.fy, grid.phaseFactor);
        factors[static_cast<std::size_t>(k)] = applyFresnelPhase(kiss_fft_cpx{1.0f, 0.0f}, phase);
    }
    return factors;
}

// The propagator, a factor per column times a factor per row, filters each block of columns and then each
// block of rows while it is in the cache; the squared modulus (and weight) is taken of each block of final
// rows: two passes over the wave.
void propagateOnHost(tvk::Image& wave, const PropagatorGrid& grid, const float* weights,
                     const tvk::HostFft2d::RowHook& finishRows, bool rowsFirst) {
    const int width = wave.width;
    const int height = wave.height;
    const std::vector<kiss_fft_cpx> columnFactors = axisFactors(width, true, width, height, grid);
    const std::vector<kiss_fft_cpx> rowFactors = axisFactors(height, false, width, height, grid);
    const auto rowWidth = static_cast<std::size_t>(width);
    wave.filterSeparable(
        columnFactors, rowFactors,
        [&](kiss_fft_cpx* rows, int first, int count) {
            const std::size_t n = static_cast<std::size_t>(count) * rowWidth;
            if (weights == nullptr) {
                for (std::size_t k = 0; k < n; ++k) {
                    rows[k] = squaredModulus(rows[k]);
                }
            } else {
                const float* rowWeights = weights + static_cast<std::size_t>(first) * rowWidth;
                for (std::size_t k = 0; k < n; ++k) {
                    rows[k] = tvk::complexScale(squaredModulus(rows[k]), rowWeights[k]);
                }
            }
            if (finishRows) {
                finishRows(rows, first, count);
            }
        },
        rowsFirst);
}

// Every launch is checked, and so is a failure left pending by the transforms, so that a failed kernel
// never passes for a propagated wave.
void propagateOnDevice(tvk::Image& wave, const PropagatorGrid& grid, const float* weights, const char* operation) {
    auto* spectrum = reinterpret_cast<float2*>(wave.getFFTPtr());
    QUILLON_CUDA_LAUNCH_CHECK(operation);
    wavegpu::launchPropagate(spectrum, wave.width, wave.height, grid.phaseFactor, grid.fx, grid.fy);
    QUILLON_CUDA_LAUNCH_CHECK(operation);
    auto* data = reinterpret_cast<float2*>(wave.getDataPtr());
    QUILLON_CUDA_LAUNCH_CHECK(operation);
    wavegpu::launchRemoveCoherence(data, wave.width * wave.height);
    QUILLON_CUDA_LAUNCH_CHECK(operation);
    if (weights != nullptr) {
        wave *= weights;
    }
}

} // namespace

double detectorGridPropagationDistance(double d0, double d1) {
    if (std::isinf(d0)) {
        return d1; // a parallel beam: M = 1 (the formula below would give ∞/∞)
    }
    return d1 * (d0 + d1) / d0;
}

void propagateWave(tvk::Image& wave, double d0, double d1, double wavelength, double pixelSizeX, double pixelSizeY,
                   const char* operation, const float* weights, const tvk::HostFft2d::RowHook& finishRows,
                   bool rowsFirst) {
    checkPropagationArguments(d0, d1, wavelength, pixelSizeX, pixelSizeY);
    if (wave.width == 0 || wave.height == 0) {
        return;
    }
    const auto z = static_cast<float>(detectorGridPropagationDistance(d0, d1));
    const PropagatorGrid grid{fresnelPhaseFactor(wavelength, z), static_cast<float>(1.0 / (pixelSizeX * wave.width)),
                              static_cast<float>(1.0 / (pixelSizeY * wave.height))};
    if (wave.onGPU) {
        if (finishRows) {
            THROW_WITH_STACKTRACE(std::invalid_argument,
                                  std::string(operation) + ": host work on the rows of a GPU wave");
        }
        propagateOnDevice(wave, grid, weights, operation);
    } else {
        propagateOnHost(wave, grid, weights, finishRows, rowsFirst);
    }
}

#if !defined(QUILLON_WITH_CUDA)
// Without GPU support no GPU image can be made, so these are never reached.
namespace wavegpu {
void launchPropagate(float2*, int, int, double, float, float) noexcept {}
void launchRemoveCoherence(float2*, int) noexcept {}
} // namespace wavegpu
#endif
