#include "reconstruction/RadioFilters.h"

#include "core/ErrorReporting.h"
#include "image/ImageFFT.h"
#include "reconstruction/RadioFilterMath.h"
#include "reconstruction/Reconstruction.h"

#include <kissfft/kiss_fft.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

std::size_t pixelCount(int height, int width) {
    return static_cast<std::size_t>(height) * static_cast<std::size_t>(width);
}

struct KissFree {
    void operator()(void* config) const noexcept { kiss_fft_free(config); }
};
using KissPlan = std::unique_ptr<std::remove_pointer_t<kiss_fft_cfg>, KissFree>;

KissPlan makePlan(int points, bool inverse) {
    KissPlan plan(kiss_fft_alloc(points, inverse ? 1 : 0, nullptr, nullptr));
    if (!plan) {
        THROW_WITH_STACKTRACE(std::runtime_error, "Cannot make a transform of " + std::to_string(points) + " points.");
    }
    return plan;
}

} // namespace

void flatDarkCorrection(std::vector<float>& image, const std::vector<float>& meanFlat,
                        const std::vector<float>& meanDark, int height, int width) {
    if (height <= 0 || width <= 0) {
        return;
    }
    const std::size_t count = pixelCount(height, width);
    for (std::size_t k = 0; k < count; ++k) {
        image[k] = flatDarkTransmission(image[k], meanFlat[k], meanDark[k]);
    }
}

void flatDarkCorrectionMinusLog(std::vector<float>& image, const std::vector<float>& meanFlat,
                                const std::vector<float>& meanDark, int height, int width) {
    if (height <= 0 || width <= 0) {
        return;
    }
    const std::size_t count = pixelCount(height, width);
    for (std::size_t k = 0; k < count; ++k) {
        image[k] = minusLogTransmission(flatDarkTransmission(image[k], meanFlat[k], meanDark[k]));
    }
}

void paganinMinusLog(std::vector<float>& image, int height, int width, float deltaOverBeta, float distance,
                     float waveLength, float pixelSizeX, float pixelSizeY) {
    if (height <= 0 || width <= 0) {
        return;
    }
    if (!(pixelSizeX > 0.0f) || !(pixelSizeY > 0.0f) || !(distance > 0.0f) || !(waveLength > 0.0f)) {
        THROW_WITH_STACKTRACE(std::invalid_argument,
                              "The Paganin filter needs positive pixel sizes, distance and wavelength, not " +
                                  std::to_string(pixelSizeX) + " x " + std::to_string(pixelSizeY) + " m, " +
                                  std::to_string(distance) + " m and " + std::to_string(waveLength) + " m.");
    }
    const PaganinGrid grid =
        paganinGrid(width, height, paganinReach(distance, deltaOverBeta, waveLength, pixelSizeX, pixelSizeY));
    const std::size_t gridCount = pixelCount(grid.height, grid.width);
    std::vector<float> transmission(gridCount);
    std::vector<float> gain(gridCount);
    for (int r = 0; r < grid.height; ++r) {
        const float* measured =
            image.data() + static_cast<std::size_t>(heldIndex(r, grid.top, height) - grid.top) * width;
        float* padded = transmission.data() + static_cast<std::size_t>(r) * grid.width;
        float* gains = gain.data() + static_cast<std::size_t>(r) * grid.width;
        for (int c = 0; c < grid.width; ++c) {
            padded[c] = boundedTransmission(measured[heldIndex(c, grid.left, width) - grid.left]);
            gains[c] = paganinBinGain(c, r, grid.width, grid.height, pixelSizeX, pixelSizeY, distance, deltaOverBeta,
                                      waveLength);
        }
    }

    tvk::Image filtered(transmission, static_cast<std::size_t>(grid.width), static_cast<std::size_t>(grid.height),
                        false, false);
    filtered ^= gain.data();
    const std::vector<float> retrieved = filtered.getReal();
    for (int r = 0; r < height; ++r) {
        const float* row = retrieved.data() + static_cast<std::size_t>(r + grid.top) * grid.width + grid.left;
        float* values = image.data() + static_cast<std::size_t>(r) * width;
        for (int c = 0; c < width; ++c) {
            values[c] = minusLogTransmission(row[c]);
        }
    }
}

std::int64_t paddedLength(std::int64_t x) {
    return x <= 1024 ? nextPowerOfTwo(static_cast<int>(x)) : roundUpTo512(static_cast<int>(x));
}

PaganinReach paganinReach(float distance, float deltaOverBeta, float waveLength, float pixelSizeX, float pixelSizeY) {
    const double pi = 3.141592653589793;
    const double decay = std::sqrt(pi * static_cast<double>(distance) * static_cast<double>(deltaOverBeta) *
                                   static_cast<double>(waveLength)) /
                         (2.0 * pi);
    const double reach = decay * std::log(1000.0);
    // Capped far beyond any margin (paganinGrid cuts it to paganinMarginLimit), so that the casts stay defined.
    const auto pixels = [reach](float pixelSize) {
        return static_cast<int>(std::min(std::ceil(reach / static_cast<double>(pixelSize)), 1e8));
    };
    return PaganinReach{pixels(pixelSizeX), pixels(pixelSizeY)};
}

int paganinMarginLimit(int width, int height) {
    return std::max({width, height, 1024});
}

PaganinGrid paganinGrid(int width, int height, PaganinReach reach) {
    const int cap = paganinMarginLimit(width, height);
    PaganinGrid grid;
    grid.reachCut = reach.columns > cap || reach.rows > cap;
    const std::int64_t columns = std::max(32, std::min(reach.columns, cap));
    const std::int64_t rows = std::max(16, std::min(reach.rows, cap));
    grid.width = static_cast<int>(paddedLength(width + 2 * columns));
    grid.height = static_cast<int>(paddedLength(height + 2 * rows));
    grid.left = (grid.width - width) / 2;
    grid.top = (grid.height - height) / 2;
    return grid;
}

int checkedRampCutoff(float apodizationStart, int width) {
    const int cutoff = rampCutoffIndex(boundedApodizationStart(apodizationStart), width);
    if (cutoff < 1) {
        THROW_WITH_STACKTRACE(std::invalid_argument, "The ramp filter's apodization start " +
                                                         std::to_string(apodizationStart) +
                                                         " leaves no frequency of an image " + std::to_string(width) +
                                                         " pixels wide: every filtered value would be 0.");
    }
    return cutoff;
}

int rampPaddedLength(int width) {
    int length = 1;
    while (length < 2 * width) {
        length *= 2;
    }
    return length;
}

std::vector<float> rampFilterWeights(int length, float apodizationStart, float scale) {
    const KissPlan forward = makePlan(length, false);
    std::vector<kiss_fft_cpx> kernel(static_cast<std::size_t>(length), kiss_fft_cpx{0.0f, 0.0f});
    for (int n = 0; n < length / 2; ++n) {
        kernel[n].r = rampKernelTap(n);
        if (n > 0) {
            kernel[length - n].r = rampKernelTap(n);
        }
    }
    std::vector<kiss_fft_cpx> spectrum(static_cast<std::size_t>(length));
    kiss_fft(forward.get(), kernel.data(), spectrum.data());
    const float a = boundedApodizationStart(apodizationStart);
    const int cutoff = rampCutoffIndex(a, length);
    std::vector<float> weights(static_cast<std::size_t>(length));
    for (int t = 0; t < length; ++t) {
        weights[t] = spectrum[t].r * rampWindow(t, length, cutoff, a) * scale / static_cast<float>(length);
    }
    return weights;
}

void rampFilter(std::vector<float>& image, int height, int width, float apodizationStart, float scale) {
    if (height <= 0 || width <= 0) {
        return;
    }
    checkedRampCutoff(apodizationStart, width);
    const int length = rampPaddedLength(width);
    const KissPlan forward = makePlan(length, false);
    const KissPlan inverse = makePlan(length, true);
    const std::vector<float> weights = rampFilterWeights(length, apodizationStart, scale);

    std::vector<kiss_fft_cpx> row(static_cast<std::size_t>(length));
    std::vector<kiss_fft_cpx> spectrum(static_cast<std::size_t>(length));
    for (int r = 0; r < height; ++r) {
        float* values = image.data() + static_cast<std::size_t>(r) * width;
        std::fill(row.begin(), row.end(), kiss_fft_cpx{0.0f, 0.0f});
        for (int c = 0; c < width; ++c) {
            row[c].r = values[c];
        }
        kiss_fft(forward.get(), row.data(), spectrum.data());
        for (int c = 0; c < length; ++c) {
            spectrum[c].r *= weights[c];
            spectrum[c].i *= weights[c];
        }
        kiss_fft(inverse.get(), spectrum.data(), row.data());
        for (int c = 0; c < width; ++c) {
            values[c] = row[c].r;
        }
    }
}

void viewWeighting(std::vector<float>& image, int height, int width, const ViewWeightGeometry& geometry, int view) {
    if (height <= 0 || width <= 0 || !geometry.weighted) {
        return;
    }
    std::vector<float> weights(static_cast<std::size_t>(width));
    for (int c = 0; c < width; ++c) {
        weights[c] = viewWeight(geometry, view, c);
    }
    for (int r = 0; r < height; ++r) {
        float* values = image.data() + static_cast<std::size_t>(r) * width;
        for (int c = 0; c < width; ++c) {
            values[c] *= weights[c];
        }
    }
}
