#include "reconstruction/RadioFilters.h"

#include "core/ErrorReporting.h"
#include "image/ImageFFT.h"
#include "reconstruction/RadioFilterMath.h"

#include <kissfft/kiss_fft.h>

#include <algorithm>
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
    const std::size_t count = pixelCount(height, width);
    std::vector<float> transmission(count);
    for (std::size_t k = 0; k < count; ++k) {
        transmission[k] = boundedTransmission(image[k]);
    }

    std::vector<float> gain(count);
    for (int r = 0; r < height; ++r) {
        const float fy =
            static_cast<float>(signedFrequencyIndex(r, height)) / (static_cast<float>(height) * pixelSizeY);
        for (int c = 0; c < width; ++c) {
            const float fx =
                static_cast<float>(signedFrequencyIndex(c, width)) / (static_cast<float>(width) * pixelSizeX);
            gain[static_cast<std::size_t>(r) * width + c] = paganinGain(fx, fy, distance, deltaOverBeta, waveLength);
        }
    }

    tvk::Image filtered(transmission, static_cast<std::size_t>(width), static_cast<std::size_t>(height), false, false);
    filtered ^= gain.data();
    const std::vector<float> retrieved = filtered.getReal();
    for (std::size_t k = 0; k < count; ++k) {
        image[k] = minusLogTransmission(retrieved[k]);
    }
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
