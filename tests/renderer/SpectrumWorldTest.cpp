// The spectrum chain of a World (the generated tube tables and element data): repeatable, equal to the chain
// of the World's own values, and the flux per pixel that the World's Monte Carlo scaling takes from it.

#include "SpectrumFixtures.h"
#include "renderer/FilteredFlux.h"
#include "renderer/Spectrum.h"
#include "support/TempDir.h"
#include "world/FilteredFluxProvider.h"
#include "world/World.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Bit for bit, so that a not-a-number compares equal to itself.
bool sameComponents(const std::vector<SpectrumComponent>& a, const std::vector<SpectrumComponent>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(SpectrumComponent)) == 0;
}

void expectSameSpectrum(const Spectrum& actual, const Spectrum& expected) {
    EXPECT_EQ(actual.energies, expected.energies);
    EXPECT_EQ(actual.sourceSpectrum, expected.sourceSpectrum);
    EXPECT_EQ(actual.totalFlux, expected.totalFlux);
    EXPECT_EQ(actual.filterTransmission, expected.filterTransmission);
    EXPECT_EQ(actual.scintillatorAbsorption, expected.scintillatorAbsorption);
    EXPECT_EQ(actual.scintillatorGain, expected.scintillatorGain);
    EXPECT_EQ(actual.detectorSensitivity, expected.detectorSensitivity);
    EXPECT_TRUE(sameComponents(actual.components, expected.components));
    EXPECT_EQ(actual.curves, expected.curves);
    EXPECT_EQ(actual.minVoltage, expected.minVoltage);
    EXPECT_EQ(actual.maxVoltage, expected.maxVoltage);
}

// A filtered 80 kV tungsten tube seen through a lens, with accumulated frames: every World value that the
// chain reads differs from the defaults.
World filteredTubeWorld() {
    World world;
    world.setDirectories(generatedResources(), "");
    world.d0 = 0.25;
    world.d1 = 0.5;
    world.source.voltage = 80000;
    world.source.anodeAngle = 12;
    world.source.multiplier = 150;
    world.filters = {{"Al", 1e-3, 2699}, {"Cu", 1e-4, 8960}};
    world.detector.scintillator.gain = 40;
    world.detector.thickness = 1e-4;
    world.detector.lens.directCoupling = false;
    world.detector.lens.magnification = 4;
    world.detector.screen.pixelSize_X = 6.5e-6;
    world.detector.screen.pixelSize_Y = 13e-6;
    world.components = 6;
    world.componentsStrategy = "Optimized";
    world.exposureTime = 0.5;
    world.accumulation = 3;
    world.width = 64;
    world.height = 32;
    return world;
}

class SpectrumOfAWorld : public ::testing::Test {
protected:
    void SetUp() override { loadGeneratedPeriodicTable(); }
    void TearDown() override { setFilteredFluxProvider({}); }
};

} // namespace

TEST_F(SpectrumOfAWorld, EqualsTheChainOfTheWorldsOwnValues) {
    const World world = filteredTubeWorld();
    Spectrum fromWorld;
    fromWorld.compute(world);

    Spectrum byHand;
    byHand.scintillatorGain = 40;
    byHand.initTubeSource(TubeKind::Reflexion, generatedResources(), "Tungsten", 80000, 12, 150, 0.75);
    byHand.computeFilterTransmission(world.filters);
    byHand.computeScintillatorAbsorption(world.detector);
    // Pixels of 1.625 µm × 3.25 µm at the scintillator, 0.5 s, 3 frames.
    byHand.computeComponents(6, "Optimized", world.detector, 1.625e-6 * 3.25e-6 * 0.5 * 3);
    byHand.computeCurves(true, 40);
    byHand.computeDetectorSensitivity(world.detector);

    ASSERT_FALSE(fromWorld.components.empty());
    expectSameSpectrum(fromWorld, byHand);
    EXPECT_EQ(fromWorld.getIntensityMap(world), byHand.getIntensityMap(64, 32, 1.625e-6f, 3.25e-6f, 0.75f));
}

TEST_F(SpectrumOfAWorld, ComputedTwiceIsTheSame) {
    const World world = filteredTubeWorld();
    Spectrum once;
    once.compute(world);
    Spectrum twice;
    twice.compute(world);
    twice.compute(world);
    expectSameSpectrum(twice, once);
}

TEST_F(SpectrumOfAWorld, WithoutFiltersTransmitsEverything) {
    World world = filteredTubeWorld();
    world.filters.clear();
    Spectrum spectrum;
    spectrum.compute(world);
    EXPECT_EQ(spectrum.filterTransmission, std::vector<float>(spectrum.energies.size(), 1.0f));
    std::vector<float> expected = spectrum.sourceSpectrum;
    expected[0] = 0; // the first grid point carries no signal
    EXPECT_EQ(spectrum.getFilteredSourceSpectrum(), expected);
    for (const auto& point : spectrum.curves.at("Filter")) {
        EXPECT_EQ(point.second, 0.0f);
    }
}

TEST_F(SpectrumOfAWorld, GapRangeOfItsSpectrumFile) {
    TempDir dir;
    writeFile(dir / "spectrums" / "undulator", "energy 30 10 20\n5000 1 2 3\n6000 4 5 6\n");
    World world;
    world.setDirectories(dir.path().string(), "");
    world.source.type = 0;
    world.source.name = "undulator";
    const Spectrum spectrum;
    EXPECT_EQ(spectrum.getMinGap(world), 10);
    EXPECT_EQ(spectrum.getMaxGap(world), 30);
}

TEST_F(SpectrumOfAWorld, FilteredFluxPerPixelIsTheFilteredBeamOnOnePixelOfOneImage) {
    World world = filteredTubeWorld();
    Spectrum spectrum;
    spectrum.compute(world);
    // The filtered spectrum (photons per m² per s per bin) on a 1.625 µm × 3.25 µm pixel for 3 × 0.5 s; the
    // components leave out at most the few bins above their last threshold.
    double beam = 0;
    for (const float bin : spectrum.getFilteredSourceSpectrum()) {
        beam += bin;
    }
    beam *= 1.625e-6 * 3.25e-6 * 1.5;
    const double flux = computeFilteredFluxPerPixel(world);
    EXPECT_NEAR(flux / beam, 1.0, 0.01);

    // Averaged frames give the flux of one frame.
    world.averageAccumulation = true;
    World oneFrame = filteredTubeWorld();
    oneFrame.accumulation = 1;
    EXPECT_NEAR(computeFilteredFluxPerPixel(world) / computeFilteredFluxPerPixel(oneFrame), 1.0, 1e-5);
}

TEST_F(SpectrumOfAWorld, InstalledProviderFeedsTheMonteCarloScaling) {
    World world = filteredTubeWorld();
    installFilteredFluxProvider();
    const double computed = world.getMonteCarloScaling(5000000);
    world.filteredFluxPerPixel = computeFilteredFluxPerPixel(world);
    EXPECT_EQ(computed, world.getMonteCarloScaling(5000000));
}
