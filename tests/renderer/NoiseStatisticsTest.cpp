// Flat-field images simulated by the noise model against the statistics of the detector it models: the
// X-ray photons of each component are Poisson (variance E² F in electrons), the electrons add their own
// Poisson variance, then dark electrons (Poisson) and readout noise (σ²); the gain scales, the averaging
// of an accumulation divides. Every case runs on a 256 × 256 flat with a fixed host stream.

#include "NoiseFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

using namespace noisetest;

namespace {

constexpr int side = 256;
constexpr double pixels = static_cast<double>(side) * side;

struct FlatCase {
    std::string name;
    std::vector<SpectrumComponent> components;
    double countsPerElectron;
    double darkCountOffset;        // counts per frame
    double darkElectronPerSeconds; // with one-second frames
    double readoutDeviation;       // electrons
    int accumulation;
    bool averageAccumulation;
};

void PrintTo(const FlatCase& c, std::ostream* os) {
    *os << c.name;
}

// The moments of a pixel of the modelled detector, written from the physics above.
Moments expectedCounts(const FlatCase& c) {
    double signalElectrons = 0.0;
    double photonVariance = 0.0;
    for (const SpectrumComponent& component : c.components) {
        signalElectrons += static_cast<double>(component.detectedXFlux) * component.detectionEfficiency;
        photonVariance += static_cast<double>(component.detectedXFlux) * component.detectionEfficiency *
                          component.detectionEfficiency;
    }
    const double darkElectrons = c.darkElectronPerSeconds * c.accumulation;
    const double divisor = c.averageAccumulation ? c.accumulation : 1.0;
    const double g = c.countsPerElectron;
    const double mean = (g * (signalElectrons + darkElectrons) + c.darkCountOffset * c.accumulation) / divisor;
    const double variance =
        g * g * (photonVariance + signalElectrons + darkElectrons + c.readoutDeviation * c.readoutDeviation) /
        (divisor * divisor);
    return Moments{mean, variance};
}

// The sample mean and variance of n nearly normal values lie within 5 standard errors of the truth.
void expectWithinFiveSigma(const Moments& measured, const Moments& expected) {
    const double meanError = std::sqrt(expected.variance / pixels);
    const double varianceError = expected.variance * std::sqrt(2.0 / (pixels - 1.0));
    EXPECT_NEAR(measured.mean, expected.mean, 5.0 * meanError);
    EXPECT_NEAR(measured.variance, expected.variance, 5.0 * varianceError);
}

const std::vector<FlatCase>& flatCases() {
    static const std::vector<FlatCase> cases = {
        // Two components of different efficiencies: their photon variances E² F add up.
        {"PhotonNoiseAlone",
         {component(300.0f, 5.0f, 0.5f), component(100.0f, 9.0f, 0.5f)},
         0.5,
         0.0,
         0.0,
         0.0,
         1,
         false},
        {"DarkCurrentAndReadoutNoise",
         {component(300.0f, 5.0f, 0.5f), component(100.0f, 9.0f, 0.5f)},
         0.5,
         100.0,
         100.0,
         12.0,
         1,
         false},
        // The components carry the whole accumulation: four frames of 300 and 100 photons.
        {"FourFramesSummed",
         {component(1200.0f, 5.0f, 0.5f), component(400.0f, 9.0f, 0.5f)},
         0.5,
         100.0,
         100.0,
         12.0,
         4,
         false},
        {"FourFramesAveraged",
         {component(1200.0f, 5.0f, 0.5f), component(400.0f, 9.0f, 0.5f)},
         0.5,
         100.0,
         100.0,
         12.0,
         4,
         true},
        // A dark image: no component, only the sensor.
        {"DarkImage", {}, 2.0, 90.0, 50.0, 6.0, 1, false},
    };
    return cases;
}

NoiseSettings settingsOf(const FlatCase& c) {
    NoiseSettings settings =
        sensorSettings(side, c.countsPerElectron, c.darkCountOffset, c.darkElectronPerSeconds, c.readoutDeviation);
    settings.accumulation = c.accumulation;
    settings.averageAccumulation = c.averageAccumulation;
    return settings;
}

class FlatField : public ::testing::TestWithParam<FlatCase> {};

} // namespace

TEST_P(FlatField, CountsHaveTheMeanAndVarianceOfTheDetectorModel) {
    const FlatCase& c = GetParam();
    Noise noise;
    noise.init(settingsOf(c), false, c.components);
    seedHostGenerator(noise, 20240611u);

    const Moments measured = momentsOf(simulateFlat(noise, side, side, false));
    const Moments expected = expectedCounts(c);
    expectWithinFiveSigma(measured, expected);
}

TEST_P(FlatField, ReportedCountNoiseIsTheMeasuredStandardDeviation) {
    const FlatCase& c = GetParam();
    Noise noise;
    noise.init(settingsOf(c), false, c.components);
    seedHostGenerator(noise, 77u);

    const double measured = std::sqrt(momentsOf(simulateFlat(noise, side, side, false)).variance);
    EXPECT_NEAR(noise.countNoise, measured, 0.05 * measured);
}

INSTANTIATE_TEST_SUITE_P(Noise, FlatField, ::testing::ValuesIn(flatCases()),
                         [](const ::testing::TestParamInfo<FlatCase>& info) { return info.param.name; });

// The blur averages neighbouring pixels' photon noise: its variance falls by the sum of the squares of
// the point-spread function, and the reported figure follows. A Gaussian PSF of 3 pixels FWHM keeps about
// 5 % of the photon variance, which dominates this detector.
TEST(FlatFieldBlur, ReportedCountNoiseIncludesTheBlurReduction) {
    NoiseSettings settings = sensorSettings(side, 0.5, 100.0, 0.0, 5.0);
    settings.mtf.setModel(1, {3.0});
    const std::vector<SpectrumComponent> components = {component(400.0f, 20.0f, 0.5f)};
    Noise noise;
    noise.init(settings, false, components);
    seedHostGenerator(noise, 5u);

    const std::vector<float> transfer = settings.mtf.getMTFImage(side, side, 1.0, 1.0);
    const double measured = std::sqrt(momentsOf(simulateFlat(noise, side, side, false, transfer.data())).variance);
    EXPECT_NEAR(noise.countNoise, measured, 0.05 * measured);
    // Without the reduction the photon term alone would give 0.5 × 20 × sqrt(400) = 200 counts.
    EXPECT_LT(measured, 0.5 * 200.0);
}
