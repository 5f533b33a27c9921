#pragma once

// Shared by the noise tests: a sensor without blur, a flat-field image simulated the way the renderer
// simulates one, and the sample moments of an image.

#include "image/ImageFFT.h"
#include "renderer/Noise.h"
#include "renderer/PoissonTables.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace noisetest {

// A component of `photons` detected X-ray photons per pixel, each giving `efficiency` electrons, seen by a
// sensor of `countsPerElectron`.
inline SpectrumComponent component(float photons, float efficiency, float countsPerElectron) {
    SpectrumComponent c{};
    c.sourceFlux = 2.0f * photons;
    c.filteredFlux = 1.5f * photons;
    c.detectedXFlux = photons;
    c.electronFlux = photons * efficiency;
    c.counts = c.electronFlux * countsPerElectron;
    c.detectionEfficiency = efficiency;
    return c;
}

// A side × side detector, no blur, one frame of one second, with the given sensor.
inline NoiseSettings sensorSettings(int side, double countsPerElectron, double darkCountOffset,
                                    double darkElectronPerSeconds, double readoutDeviation) {
    NoiseSettings settings;
    settings.width = side;
    settings.height = side;
    settings.mtf.model = 0;
    settings.mtf.data.clear();
    settings.screen.countsPerElectron = countsPerElectron;
    settings.screen.darkCountOffset = darkCountOffset;
    settings.screen.darkElectronPerSeconds = darkElectronPerSeconds;
    settings.screen.readoutDeviation = readoutDeviation;
    settings.screen.maxCount = 1e30;
    return settings;
}

// A fixed host stream, so that a statistical test gives the same figures at every run.
inline void seedHostGenerator(Noise& noise, std::uint32_t seed) {
    noise.generator.seedFromIndex(seed, 0u);
}

// Every component's unattenuated beam (relative intensity 1) converted to electrons, the electrons summed
// and, when `transfer` is given, blurred by it (a real array in FFT order on the image's side), then
// converted to counts. Returns the counts.
inline std::vector<float> simulateFlat(Noise& noise, int width, int height, bool onGpu,
                                       const float* transfer = nullptr) {
    tvk::Image total(static_cast<std::size_t>(width), static_cast<std::size_t>(height), onGpu, false);
    for (int k = 0; k < noise.componentCount; ++k) {
        tvk::Image wave(static_cast<std::size_t>(width), static_cast<std::size_t>(height), onGpu, false);
        wave.fill(kiss_fft_cpx{1.0f, 0.0f});
        noise.convertToNoisyIntensity_X(k, wave);
        if (transfer != nullptr) {
            wave ^= transfer;
        }
        total += wave;
    }
    noise.convertToNoisyIntensity_radio(total);
    return total.getReal();
}

struct Moments {
    double mean;
    double variance; // unbiased
};

inline Moments momentsOf(const std::vector<float>& values) {
    double sum = 0.0;
    for (const float v : values) {
        sum += v;
    }
    const double mean = sum / static_cast<double>(values.size());
    double squares = 0.0;
    for (const float v : values) {
        squares += (v - mean) * (v - mean);
    }
    return Moments{mean, squares / static_cast<double>(values.size() - 1)};
}

} // namespace noisetest
