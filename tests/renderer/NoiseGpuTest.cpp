// The GPU conversions: one generator state per pixel, seeded on the device. They skip without a device.

#include "NoiseFixtures.h"

#include "support/GpuTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <stdexcept>
#include <vector>

using namespace noisetest;

namespace {

constexpr int side = 256;

} // namespace

// The same detector as the host statistics: two components, dark current and readout noise.
TEST(NoiseGpu, FlatFieldCountsHaveTheModelsMeanAndVariance) {
    QUILLON_REQUIRE_GPU();
    const double g = 0.5;
    const NoiseSettings settings = sensorSettings(side, g, 100.0, 100.0, 12.0);
    Noise noise;
    noise.init(settings, true, {component(300.0f, 5.0f, 0.5f), component(100.0f, 9.0f, 0.5f)});

    const std::vector<float> counts = simulateFlat(noise, side, side, true);
    const Moments measured = momentsOf(counts);
    const double expectedMean = g * (2400.0 + 100.0) + 100.0;
    const double expectedVariance = g * g * (300.0 * 25.0 + 100.0 * 81.0 + 2400.0 + 100.0 + 144.0);
    const double n = static_cast<double>(counts.size());
    EXPECT_NEAR(measured.mean, expectedMean, 5.0 * std::sqrt(expectedVariance / n));
    EXPECT_NEAR(measured.variance, expectedVariance, 5.0 * expectedVariance * std::sqrt(2.0 / (n - 1.0)));
    EXPECT_NEAR(noise.countNoise, std::sqrt(measured.variance), 0.05 * std::sqrt(measured.variance));
    // Every pixel draws from its own stream.
    EXPECT_GT(std::set<float>(counts.begin(), counts.end()).size(), counts.size() * 9 / 10);
}

// Below the normal law's limit each pixel's count is an exact Poisson draw from the device's copy of the
// tables: mean, variance and zeros of the law at half a photon and just below the limit.
TEST(NoiseGpu, FewPhotonsAreExactPoissonCounts) {
    QUILLON_REQUIRE_GPU();
    for (const float photons : {0.5f, 15.9f}) {
        Noise noise;
        noise.init(sensorSettings(side, 1.0, 0.0, 0.0, 0.0), true, {component(photons, 1.0f, 1.0f)});
        tvk::Image wave(side, side, true, false);
        wave.fill(kiss_fft_cpx{1.0f, 0.0f});
        noise.convertToNoisyIntensity_X(0, wave);
        const std::vector<float> counts = wave.getReal();
        const Moments measured = momentsOf(counts);
        const double n = static_cast<double>(counts.size());
        EXPECT_NEAR(measured.mean, photons, 5.0 * std::sqrt(photons / n)) << photons;
        // The sample variance of a Poisson law scatters by sqrt((λ + 2λ²) / n).
        EXPECT_NEAR(measured.variance, photons, 5.0 * std::sqrt((photons + 2.0 * photons * photons) / n)) << photons;
        const double zeros = static_cast<double>(std::count(counts.begin(), counts.end(), 0.0f)) / n;
        const double p0 = std::exp(-static_cast<double>(photons));
        EXPECT_NEAR(zeros, p0, 5.0 * std::sqrt(p0 * (1.0 - p0) / n) + 1e-6) << photons;
    }
}

TEST(NoiseGpu, ImagesThatDoNotMatchTheStatesAreRefused) {
    QUILLON_REQUIRE_GPU();
    Noise gpuNoise;
    gpuNoise.init(sensorSettings(16, 1.0, 0.0, 0.0, 1.0), true, {component(10.0f, 1.0f, 1.0f)});
    tvk::Image smaller(16, 8, true, false);
    tvk::Image onHost(16, 16, false, false);
    EXPECT_THROW(gpuNoise.convertToNoisyIntensity_X(0, smaller), std::invalid_argument);
    EXPECT_THROW(gpuNoise.convertToNoisyIntensity_radio(onHost), std::invalid_argument);

    Noise hostNoise;
    hostNoise.init(sensorSettings(16, 1.0, 0.0, 0.0, 1.0), false, {});
    tvk::Image onDevice(16, 16, true, false);
    EXPECT_THROW(hostNoise.convertToNoisyIntensity_radio(onDevice), std::invalid_argument);
}

TEST(NoiseGpu, SaturationAndDarkOffsetOnTheDevice) {
    QUILLON_REQUIRE_GPU();
    NoiseSettings settings = sensorSettings(32, 1.0, 90.0, 0.0, 0.0);
    settings.screen.maxCount = 4095.0;
    settings.accumulation = 4;
    Noise noise;
    noise.init(settings, true, {});
    tvk::Image electrons(32, 32, true, false);
    electrons.setReal(std::vector<float>(32 * 32, 0.0f));
    noise.convertToNoisyIntensity_radio(electrons);
    for (const float counts : electrons.getReal()) {
        ASSERT_EQ(counts, 360.0f); // no dark current, no readout noise: exactly the offset of four frames
    }
    electrons.fill(kiss_fft_cpx{1e6f, 0.0f});
    noise.convertToNoisyIntensity_radio(electrons);
    for (const float counts : electrons.getReal()) {
        ASSERT_EQ(counts, 4.0f * 4095.0f);
    }
}
