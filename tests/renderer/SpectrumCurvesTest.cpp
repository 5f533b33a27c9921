// Read access, plot curves and the intensity map, on hand-made spectra.

#include "renderer/Spectrum.h"
#include "world/Detector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

Spectrum threeBinSpectrum() {
    Spectrum spectrum;
    spectrum.energies = {10000, 20000, 40000};
    spectrum.sourceSpectrum = {5, 4, 2};
    spectrum.filterTransmission = {0.1f, 0.5f, 0.8f};
    spectrum.scintillatorAbsorption = {0.02f, 0.5f, 0.25f};
    spectrum.scintillatorGain = 50;
    return spectrum;
}

std::vector<float> yValues(const Spectrum::Curve& curve) {
    std::vector<float> values;
    for (const auto& point : curve) {
        values.push_back(point.second);
    }
    return values;
}

} // namespace

TEST(SpectrumReadAccess, AnEmptySpectrumSaysSo) {
    const Spectrum empty;
    const struct {
        const char* message;
        std::function<void()> call;
    } cases[] = {
        {"Spectrum::getSourceSpectrum. No spectrum set.", [&] { empty.getSourceSpectrum(); }},
        {"Spectrum::getFilteredSourceSpectrum. No spectrum set.", [&] { empty.getFilteredSourceSpectrum(); }},
        {"Spectrum::getDetectedSpectrum. No spectrum set.", [&] { empty.getDetectedSpectrum(); }},
        {"Spectrum::getDetetorSensitivity. No spectrum set.", [&] { empty.getDetetorSensitivity(); }},
        {"Spectrum::getMinEnergy. No spectrum set.", [&] { empty.getMinEnergy(); }},
        {"Spectrum::getMaxEnergy. No spectrum set.", [&] { empty.getMaxEnergy(); }},
        {"Spectrum::getFilteredSourceSpectrum. No spectrum set.", [&] { empty.getMeanFilteredEnergy(); }},
        {"Spectrum::getDetectedSpectrum. No spectrum set.", [&] { empty.getMeanDetectedEnergy(); }},
        {"Spectrum::getDetectedSpectrum. No spectrum set.", [&] { Spectrum(empty).computeCurves(true, 1); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        try {
            c.call();
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
    EXPECT_EQ(empty.getTotalCounts(), 0);
    EXPECT_TRUE(std::isnan(empty.getMeanSourceEnergy()));
}

TEST(SpectrumReadAccess, TheFirstGridPointCarriesNoFilteredOrDetectedSignal) {
    const Spectrum spectrum = threeBinSpectrum();
    EXPECT_EQ(spectrum.getSourceSpectrum(), (std::vector<float>{5, 4, 2}));
    EXPECT_EQ(spectrum.getFilteredSourceSpectrum(), (std::vector<float>{0, 2, 1.6f}));
    // Optical photons: filtered × absorbed × 50 per keV × energy in keV.
    const std::vector<float> detected = spectrum.getDetectedSpectrum();
    EXPECT_EQ(detected[0], 0);
    EXPECT_FLOAT_EQ(detected[1], 2 * 0.5f * 50 * 20);
    EXPECT_FLOAT_EQ(detected[2], 1.6f * 0.25f * 50 * 40);
    EXPECT_FLOAT_EQ(spectrum.getMeanSourceEnergy(), (10000 * 5 + 20000 * 4 + 40000 * 2) / 11.0f);
    EXPECT_FLOAT_EQ(spectrum.getMeanFilteredEnergy(), (20000 * 2 + 40000 * 1.6f) / 3.6f);
    EXPECT_FLOAT_EQ(spectrum.getMeanDetectedEnergy(), (20000 * 1000 + 40000 * 800) / 1800.0f);
    EXPECT_EQ(spectrum.getMinEnergy(), 10000);
    EXPECT_EQ(spectrum.getMaxEnergy(), 40000);
}

TEST(SpectrumCurves, AreFiveNamedCurvesNormalisedToTheirLargestValue) {
    Spectrum spectrum = threeBinSpectrum();
    spectrum.computeComponents(1, "Optimized", Detector(), 1.0f);
    spectrum.computeCurves(true, 50.0);

    std::vector<std::string> keys;
    for (const auto& entry : spectrum.curves) {
        keys.push_back(entry.first);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"Discretized total", "Filter", "Scintillator\nsensitivity",
                                              "Source\nspectrum", "Total"}));
    for (const char* key : {"Source\nspectrum", "Filter", "Scintillator\nsensitivity", "Total"}) {
        SCOPED_TRACE(key);
        const Spectrum::Curve& curve = spectrum.curves.at(key);
        ASSERT_EQ(curve.size(), 3u);
        EXPECT_FLOAT_EQ(curve[0].first, 10);
        EXPECT_FLOAT_EQ(curve[2].first, 40);
    }
    EXPECT_EQ(yValues(spectrum.curves.at("Source\nspectrum")), (std::vector<float>{1, 0.8f, 0.4f}));
    EXPECT_EQ(yValues(spectrum.curves.at("Filter")), (std::vector<float>{0.125f, 0.625f, 1}));
    // Optical photons per incident photon: 10, 500, 500.
    EXPECT_EQ(yValues(spectrum.curves.at("Scintillator\nsensitivity")), (std::vector<float>{0.02f, 1, 1}));
    EXPECT_EQ(yValues(spectrum.curves.at("Total")), (std::vector<float>{0, 1, 0.8f}));

    // One component: a stick of height 1 at its mean absorbed energy.
    const Spectrum::Curve& sticks = spectrum.curves.at("Discretized total");
    ASSERT_EQ(sticks.size(), 3u);
    const float x = spectrum.components[0].averageEnergy / 1000;
    EXPECT_NEAR(sticks[0].first, x, 1e-4);
    EXPECT_EQ(sticks[0].second, 0);
    EXPECT_NEAR(sticks[1].first, x, 1e-4);
    EXPECT_EQ(sticks[1].second, 1);
    EXPECT_EQ(sticks[2].second, 0);
}

TEST(SpectrumCurves, CurvesWithoutSignalStayAtZero) {
    Spectrum spectrum = threeBinSpectrum();
    spectrum.scintillatorAbsorption = {0, 0, 0};
    spectrum.components = {SpectrumComponent{1e-11f, 1, 1, 1, 0, 0, 0, 1e5f, 1e5f, 1e5f}};
    spectrum.computeCurves(false, 50.0);
    EXPECT_EQ(yValues(spectrum.curves.at("Filter")), (std::vector<float>{0, 0, 0})) << "no filter";
    EXPECT_EQ(yValues(spectrum.curves.at("Scintillator\nsensitivity")), (std::vector<float>{0, 0, 0}));
    EXPECT_EQ(yValues(spectrum.curves.at("Total")), (std::vector<float>{0, 0, 0}));
    EXPECT_EQ(yValues(spectrum.curves.at("Discretized total")), (std::vector<float>{0, 0, 0}));

    spectrum.components.clear();
    spectrum.computeCurves(false, 50.0);
    ASSERT_EQ(spectrum.curves.count("Discretized total"), 1u);
    EXPECT_TRUE(spectrum.curves.at("Discretized total").empty());
}

TEST(SpectrumIntensityMap, IsThePixelSolidAngleFactorTimesItsObliquity) {
    const Spectrum spectrum;
    const float pixel = 1e-3f;
    const float distance = 0.5f;
    const std::vector<float> map = spectrum.getIntensityMap(3, 3, pixel, pixel, distance);
    ASSERT_EQ(map.size(), 9u);
    const double onAxis = 4 * M_PI * pixel * pixel / (distance * distance);
    EXPECT_NEAR(map[4] / onAxis, 1.0, 1e-6);
    // A corner pixel, 1 mm off in x and y: obliquity D / r.
    const double r = std::sqrt(2 * 1e-6 + 0.25);
    for (const std::size_t corner : {0u, 2u, 6u, 8u}) {
        EXPECT_NEAR(map[corner] / (onAxis * distance / r), 1.0, 1e-6) << corner;
    }
    EXPECT_NEAR(map[1] / (onAxis * distance / std::sqrt(1e-6 + 0.25)), 1.0, 1e-6);

    EXPECT_TRUE(spectrum.getIntensityMap(0, 5, pixel, pixel, distance).empty());
    EXPECT_TRUE(spectrum.getIntensityMap(5, 0, pixel, pixel, distance).empty());
}
