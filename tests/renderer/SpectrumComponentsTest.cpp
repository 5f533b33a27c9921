// Cutting the detected spectrum into components, on hand-made spectra whose detected signal per bin is given.

#include "renderer/Spectrum.h"
#include "world/Detector.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

constexpr float exposurePerPixel = 2.0f;

// A spectrum on the grid 1, 2, 3 … keV whose detected spectrum is about `detected` (index 0 never carries
// signal): no filter, every photon absorbed, one optical photon per keV.
Spectrum withDetectedSpectrum(const std::vector<float>& detected) {
    Spectrum spectrum;
    const std::size_t n = detected.size();
    for (std::size_t k = 0; k < n; ++k) {
        spectrum.energies.push_back(1000.0f * (k + 1));
        spectrum.sourceSpectrum.push_back(detected[k] / (k + 1));
    }
    spectrum.filterTransmission.assign(n, 1.0f);
    spectrum.scintillatorAbsorption.assign(n, 1.0f);
    spectrum.scintillatorGain = 1.0f;
    return spectrum;
}

// (first, last) grid energies in keV of each component.
std::vector<std::pair<float, float>> componentRanges(const Spectrum& spectrum) {
    std::vector<std::pair<float, float>> ranges;
    for (const SpectrumComponent& component : spectrum.components) {
        ranges.emplace_back(component.startEnergy / 1000, component.stopEnergy / 1000);
    }
    return ranges;
}

using Ranges = std::vector<std::pair<float, float>>;

} // namespace

TEST(SpectrumComponents, CutTheSignalIntoEqualSharesOrEqualBinCounts) {
    const std::vector<float> flat(10, 1.0f);
    const std::vector<float> withTails = {0, 0.0001f, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0.0001f};
    const std::vector<float> skewed = {0, 8, 1, 1, 1, 1, 1, 1, 1};
    const struct {
        const char* name;
        std::vector<float> detected;
        std::string strategy;
        Ranges ranges;
    } cases[] = {
        // Cumulative signal k/9: thresholds 1/4, 1/2, 3/4 fall after bins 2, 4 and 6 (keV 3, 5, 7).
        {"equal shares", flat, "Optimized", {{1, 3}, {4, 5}, {6, 7}, {8, 10}}},
        // 0.1 % point at bin 2, 99.9 % point at bin 9: two bins each between them, the tails join the ends.
        {"equal bins between the 0.1 % and 99.9 % points", withTails, "Linear", {{1, 4}, {5, 6}, {7, 8}, {9, 12}}},
        {"equal shares, tails included", withTails, "Optimized", {{1, 4}, {5, 6}, {7, 8}, {9, 12}}},
        // Bin 1 holds more than half the signal: the shares below it form no component.
        {"equal shares of a skewed signal", skewed, "Optimized", {{2, 5}, {6, 9}}},
        // Ramp (k − 1)/6 between bins 1 and 7.
        {"equal bins of a skewed signal", skewed, "Linear", {{1, 3}, {4, 5}, {6, 6}, {7, 9}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Spectrum spectrum = withDetectedSpectrum(c.detected);
        spectrum.computeComponents(4, c.strategy, Detector(), exposurePerPixel);
        EXPECT_EQ(componentRanges(spectrum), c.ranges);
    }
}

TEST(SpectrumComponents, ASignalInOneBinMakesOneComponentWhateverTheStrategy) {
    for (const char* strategy : {"Optimized", "Linear"}) {
        SCOPED_TRACE(strategy);
        Spectrum spectrum = withDetectedSpectrum({0, 0, 0, 0, 0, 5, 0, 0, 0});
        spectrum.computeComponents(4, strategy, Detector(), exposurePerPixel);
        ASSERT_EQ(spectrum.components.size(), 1u);
        const SpectrumComponent& component = spectrum.components[0];
        EXPECT_FLOAT_EQ(component.averageEnergy, 6000);
        EXPECT_FLOAT_EQ(component.detectedXFlux, exposurePerPixel * spectrum.sourceSpectrum[5]);
        EXPECT_EQ(component.detectedXFlux, component.detectedXFlux) << "not a number";
    }
}

TEST(SpectrumComponents, EveryBinJoinsAComponent) {
    // With 41 components, 41 × (1/41) rounds to just below 1 in single precision: the last bins must still
    // join the last component.
    std::vector<float> detected(42, 1.0f);
    detected[0] = 0;
    for (const char* strategy : {"Optimized", "Linear"}) {
        SCOPED_TRACE(strategy);
        Spectrum spectrum = withDetectedSpectrum(detected);
        spectrum.computeComponents(41, strategy, Detector(), exposurePerPixel);
        ASSERT_FALSE(spectrum.components.empty());
        EXPECT_EQ(spectrum.components.back().stopEnergy, spectrum.energies.back());
        double absorbed = 0;
        for (const SpectrumComponent& component : spectrum.components) {
            absorbed += component.detectedXFlux;
        }
        double expected = 0;
        for (std::size_t k = 1; k < detected.size(); ++k) {
            expected += exposurePerPixel * spectrum.sourceSpectrum[k];
        }
        EXPECT_NEAR(absorbed / expected, 1.0, 1e-6);
    }
}

// Far more components than bins give what a count of a few times the bins gives: the thresholds below a bin's
// signal are passed over at once, never one by one (two billion of them took seconds), and none is lost on the way.
TEST(SpectrumComponents, ACountFarBeyondTheBinsCutsAsAFewTimesTheBinsDo) {
    const std::vector<float> detected = {0, 3, 0.001f, 1, 2, 5, 1};
    for (const char* strategy : {"Optimized", "Linear"}) {
        SCOPED_TRACE(strategy);
        Spectrum fewer = withDetectedSpectrum(detected);
        fewer.computeComponents(100000, strategy, Detector(), exposurePerPixel);
        if (std::string(strategy) == "Optimized") {
            EXPECT_EQ(componentRanges(fewer), (Ranges{{2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7}})) << "one a bin";
        }
        for (const int count : {1000000000, 2147483647}) {
            Spectrum many = withDetectedSpectrum(detected);
            many.computeComponents(count, strategy, Detector(), exposurePerPixel);
            EXPECT_EQ(componentRanges(many), componentRanges(fewer)) << count;
        }
    }
}

TEST(SpectrumComponents, NoComponentsWithoutSignalOrCount) {
    const std::vector<float> some = {0, 1, 2, 3};
    const struct {
        const char* name;
        std::vector<float> detected;
        int count;
    } cases[] = {
        {"zero signal", {0, 0, 0, 0}, 4},
        {"no component asked", some, 0},
        {"negative count", some, -2},
        {"one bin", {1}, 4},
    };
    for (const auto& c : cases) {
        for (const char* strategy : {"Optimized", "Linear"}) {
            SCOPED_TRACE(std::string(c.name) + ", " + strategy);
            Spectrum spectrum = withDetectedSpectrum(c.detected);
            spectrum.components.resize(3);
            spectrum.computeComponents(c.count, strategy, Detector(), exposurePerPixel);
            EXPECT_TRUE(spectrum.components.empty());
            EXPECT_EQ(spectrum.getTotalCounts(), 0);
        }
    }
}

TEST(SpectrumComponents, CarryThePixelBudgetOfAnUnattenuatedBeam) {
    Detector detector;
    detector.lens.directCoupling = true;
    detector.lens.transmission = 0.5;
    detector.screen.quantumEfficiency = 0.5;
    detector.screen.effectivePixelSurface = 0.8;
    detector.screen.countsPerElectron = 0.01;

    Spectrum spectrum;
    spectrum.energies = {10000, 20000};
    spectrum.sourceSpectrum = {7, 3};
    spectrum.filterTransmission = {1, 0.5f};
    spectrum.scintillatorAbsorption = {1, 0.25f};
    spectrum.scintillatorGain = 54;
    spectrum.computeComponents(1, "Optimized", detector, exposurePerPixel);
    spectrum.computeDetectorSensitivity(detector);

    ASSERT_EQ(spectrum.components.size(), 1u);
    const SpectrumComponent& c = spectrum.components[0];
    // Photons: 2 × (7 + 3) from the source, 2 × 1.5 after the filter (bin 0 carries nothing), 2 × 0.375 absorbed.
    EXPECT_FLOAT_EQ(c.sourceFlux, 20);
    EXPECT_FLOAT_EQ(c.filteredFlux, 3);
    EXPECT_FLOAT_EQ(c.detectedXFlux, 0.75f);
    // Each absorbed 20 keV photon gives 54 × 20 optical photons, of which 0.5 × 0.4 become electrons.
    EXPECT_FLOAT_EQ(c.detectionEfficiency, 54 * 20 * 0.5f * 0.4f);
    EXPECT_FLOAT_EQ(c.electronFlux, 0.75f * 216);
    EXPECT_FLOAT_EQ(c.counts, 0.75f * 216 * 0.01f);
    EXPECT_FLOAT_EQ(c.averageEnergy, 20000);
    EXPECT_NEAR(c.wavelength, 1.239841984e-6 / 20000, 1e-16); // h·c / E
    EXPECT_EQ(c.startEnergy, 10000);
    EXPECT_EQ(c.stopEnergy, 20000);

    // The sensitivity gives the same counts: counts per filtered photon = sensitivity × energy in keV.
    const std::vector<float> sensitivity = spectrum.getDetetorSensitivity();
    EXPECT_EQ(sensitivity[0], 0);
    EXPECT_FLOAT_EQ(sensitivity[1] * 20, c.counts / c.filteredFlux);
    EXPECT_FLOAT_EQ(spectrum.getTotalCounts(), c.counts);
}
