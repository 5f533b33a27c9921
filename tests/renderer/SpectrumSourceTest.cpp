// Source spectra: tubes (on tables of constant coefficients, whose spectrum has a closed form), monochromatic
// lines and spectrum files.

#include "SpectrumFixtures.h"
#include "renderer/Spectrum.h"
#include "support/TempDir.h"
#include "world/SourceSettings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <stdexcept>
#include <string>

namespace {

constexpr double microAmperes = 200;
constexpr double distance = 0.5; // m
constexpr float constantA = 1.0f;
constexpr float constantB = 0.25f;

double sum(const std::vector<float>& values) {
    return std::accumulate(values.begin(), values.end(), 0.0);
}

} // namespace

TEST(TubeSource, FollowsTheTableSpectrumUpToTheFirstBinAboveTheVoltage) {
    TempDir dir;
    const auto constant = [](float, float, int) { return std::pair<float, float>{constantA, constantB}; };
    writeTubeTable(dir.path(), TubeKind::Reflexion, "Anode", constant);
    writeTubeTable(dir.path(), TubeKind::Transmission, "Anode", constant);
    const struct {
        TubeKind kind;
        double voltage, second;
        std::size_t bins;
    } cases[] = {
        {TubeKind::Reflexion, 100000, 15, 201},
        // The Kramers factor and the cut use 100.5 kV.
        {TubeKind::Reflexion, 100500, 15, 202},
        {TubeKind::Reflexion, 20000, 5, 41},
        {TubeKind::Transmission, 50000, 12.5, 101},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.voltage);
        Spectrum spectrum;
        spectrum.initTubeSource(c.kind, dir.path().string(), "Anode", c.voltage, c.second, microAmperes, distance);
        ASSERT_EQ(spectrum.energies.size(), c.bins);
        ASSERT_EQ(spectrum.sourceSpectrum.size(), c.bins);
        EXPECT_EQ(spectrum.filterTransmission.size(), c.bins);
        EXPECT_EQ(spectrum.scintillatorAbsorption.size(), c.bins);
        EXPECT_EQ(spectrum.energies.front(), 500);
        EXPECT_GT(spectrum.energies.back(), c.voltage);
        EXPECT_EQ(spectrum.sourceSpectrum.back(), 0);

        const double voltageKv = c.voltage / 1000;
        double expectedTotal = 0;
        for (std::size_t i = 0; i + 1 < c.bins; ++i) {
            const double energyKeV = spectrum.energies[i] / 1000;
            EXPECT_EQ(energyKeV, 0.5 * (i + 1));
            const double expected = analyticTubeBin(constantA, constantB, voltageKv, energyKeV, microAmperes, distance);
            EXPECT_NEAR(spectrum.sourceSpectrum[i] / expected, 1.0, 1e-5) << energyKeV << " keV";
            expectedTotal += expected;
        }
        EXPECT_NEAR(spectrum.totalFlux / expectedTotal, 1.0, 1e-5);
        EXPECT_NEAR(sum(spectrum.sourceSpectrum) / spectrum.totalFlux, 1.0, 1e-5);
    }
}

TEST(TubeSource, TheBinAtTheVoltageHoldsOnlyTheBTerm) {
    TempDir dir;
    writeTubeTable(dir.path(), TubeKind::Reflexion, "Anode", [](float, float, int) {
        return std::pair<float, float>{constantA, constantB};
    });
    Spectrum spectrum;
    spectrum.initTubeSource(TubeKind::Reflexion, dir.path().string(), "Anode", 100000, 15, microAmperes, distance);
    ASSERT_EQ(spectrum.energies[199], 100000);
    EXPECT_NEAR(spectrum.sourceSpectrum[199] / analyticTubeBin(0, constantB, 100, 100, microAmperes, distance), 1.0,
                1e-5);
}

TEST(MonochromaticSource, SpreadsTheFluxAsAGaussianOverAThousandBins) {
    Spectrum spectrum;
    spectrum.initMonochromaticSource(100000, 1000, 3, distance);
    ASSERT_EQ(spectrum.energies.size(), 1000u);
    EXPECT_FLOAT_EQ(spectrum.energies[0], 55);
    EXPECT_FLOAT_EQ(spectrum.energies[1], 165);
    EXPECT_FLOAT_EQ(spectrum.energies[999], 109945);
    EXPECT_FLOAT_EQ(spectrum.totalFlux, static_cast<float>(3e9 / (distance * distance)));
    EXPECT_NEAR(sum(spectrum.sourceSpectrum) / spectrum.totalFlux, 1.0, 1e-5);
    EXPECT_NEAR(spectrum.getMeanSourceEnergy(), 100000, 1);
    // Bins follow exp(−x² / 2σ²) of their offset x from the mean: 45 eV for the bin centred at 100045 eV,
    // 945 eV for the one at 99055 eV.
    const double expectedRatio = std::exp((945.0 * 945.0 - 45.0 * 45.0) / (2 * 1000.0 * 1000.0));
    EXPECT_NEAR(spectrum.sourceSpectrum[909] / spectrum.sourceSpectrum[900] / expectedRatio, 1.0, 1e-5);
}

TEST(MonochromaticSource, ALineWithoutWidthIsOneBinAtItsEnergy) {
    for (const double sigma : {0.0, -5.0, 1e-3}) {
        SCOPED_TRACE(sigma);
        Spectrum spectrum;
        spectrum.initMonochromaticSource(60000, sigma, 1, distance);
        ASSERT_EQ(spectrum.energies.size(), 1000u);
        EXPECT_EQ(spectrum.energies.back(), 60000);
        EXPECT_TRUE(std::is_sorted(spectrum.energies.begin(), spectrum.energies.end()));
        EXPECT_EQ(spectrum.sourceSpectrum.back(), spectrum.totalFlux);
        EXPECT_EQ(sum(spectrum.sourceSpectrum), spectrum.totalFlux);
        EXPECT_FLOAT_EQ(spectrum.getMeanSourceEnergy(), 60000);
    }
}

// A line narrower than a bin of the 0 to E + 10 σ grid would fall wholly on the nearest bin centre, up to
// half a bin from E: across an absorption edge that is the wrong side. It is sampled on bins narrower than σ
// around E instead; a line a bin wide or more keeps the grid from 0.
TEST(MonochromaticSource, ALineNarrowerThanABinIsSampledAroundItsEnergy) {
    const struct {
        double energy, sigma;
        bool narrow;
    } cases[] = {
        {88020, 10, true},   // lead K edge 15 eV below
        {8981, 1, true},     // copper K edge 2 eV below
        {33165, 3, true},    // iodine K edge 4 eV above
        {60000, 60.0, true}, // just under a bin of 60.6 eV
        {60000, 60.7, false}, {100000, 1000, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.energy << " eV, sigma " << c.sigma);
        Spectrum spectrum;
        spectrum.initMonochromaticSource(c.energy, c.sigma, 1, distance);
        const std::vector<float>& e = spectrum.energies;
        ASSERT_EQ(e.size(), 1000u);
        ASSERT_TRUE(std::is_sorted(e.begin(), e.end()));
        const double step = (e.back() - e.front()) / 999.0;
        if (c.narrow) {
            EXPECT_NEAR(e.front(), c.energy - 10 * c.sigma + step / 2, 0.01 * c.sigma);
            EXPECT_NEAR(e.back(), c.energy + 10 * c.sigma - step / 2, 0.01 * c.sigma);
        } else {
            EXPECT_NEAR(e.front(), step / 2, 0.01 * step);
        }
        EXPECT_NEAR(sum(spectrum.sourceSpectrum) / spectrum.totalFlux, 1.0, 1e-5);
        EXPECT_NEAR(spectrum.getMeanSourceEnergy(), c.energy, 0.05 * c.sigma);
        // The share of the line more than 2 σ below its energy: Φ(−2) = 0.02275.
        double below = 0;
        for (std::size_t i = 0; i < e.size(); ++i) {
            below += e[i] < c.energy - 2 * c.sigma ? spectrum.sourceSpectrum[i] : 0.0f;
        }
        EXPECT_NEAR(below / spectrum.totalFlux, 0.02275, c.narrow ? 0.001 : 0.01);
    }
}

TEST(MonochromaticSource, RefusesAnEnergyThatIsNotPositive) {
    for (const double energy : {0.0, -1000.0, std::numeric_limits<double>::quiet_NaN()}) {
        SCOPED_TRACE(energy);
        Spectrum spectrum;
        EXPECT_THROW(spectrum.initMonochromaticSource(energy, 100, 1, distance), std::invalid_argument);
    }
}

TEST(SpectrumFileSource, TakesTheColumnOfTheLargestGapNotAboveTheGap) {
    TempDir dir;
    writeFile(dir / "spectrums" / "beamline", "energy 10 20 30\n5000 1 2 3\n6000 4 5 6\n");
    const struct {
        double gap;
        std::vector<float> spectrum;
    } cases[] = {{25, {4, 10}}, {5, {2, 8}}, {30, {6, 12}}, {1e9, {6, 12}}, {20, {4, 10}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.gap);
        Spectrum spectrum;
        spectrum.emissionTable = {2, 3};
        spectrum.emissionTableWidth = 2;
        spectrum.initSpectrumFileSource(dir.path().string(), "beamline", c.gap, 2);
        EXPECT_EQ(spectrum.energies, (std::vector<float>{5000, 6000}));
        EXPECT_EQ(spectrum.sourceSpectrum, c.spectrum);
        EXPECT_EQ(spectrum.totalFlux, c.spectrum[0] + c.spectrum[1]);
        EXPECT_EQ(spectrum.emissionTable, std::vector<float>{1});
        EXPECT_EQ(spectrum.emissionTableWidth, 1);
    }
    EXPECT_EQ(Spectrum::getMinGap("beamline", dir.path().string()), 10);
    EXPECT_EQ(Spectrum::getMaxGap("beamline", dir.path().string()), 30);
}

// What the source editor offers and shows: the columns in increasing order, and for any gap the column the
// spectrum is computed with.
TEST(SpectrumFileSource, GapColumnsAndTheGapInUseAreTheSpectrumsOwn) {
    TempDir dir;
    const std::string folder = dir.path().string();
    writeFile(dir / "spectrums" / "unordered", "energy 30 10 20 10\n5000 3 1 2 7\n");
    EXPECT_EQ(Spectrum::gapColumns("unordered", folder), (std::vector<float>{10, 20, 30}));
    const struct {
        double gap;
        float inUse;
    } cases[] = {{25, 20}, {19.999, 10}, {20, 20}, {5, 10}, {-1, 10}, {30, 30}, {1e9, 30}, {10, 10}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.gap);
        EXPECT_EQ(Spectrum::gapInUse("unordered", folder, c.gap), c.inUse);
        Spectrum atGap;
        atGap.initSpectrumFileSource(folder, "unordered", c.gap, 1);
        Spectrum atColumn;
        atColumn.initSpectrumFileSource(folder, "unordered", c.inUse, 1);
        EXPECT_EQ(atGap.sourceSpectrum, atColumn.sourceSpectrum);
    }
    EXPECT_THROW(Spectrum::gapInUse("unordered", folder, std::numeric_limits<double>::quiet_NaN()),
                 std::invalid_argument);
    // Of two columns of one gap, the first.
    Spectrum atTen;
    atTen.initSpectrumFileSource(folder, "unordered", 10, 1);
    EXPECT_EQ(atTen.sourceSpectrum, std::vector<float>{1});
}

TEST(SpectrumFileSource, AFileWithoutGapBuildsNoSpectrum) {
    TempDir dir;
    writeFile(dir / "spectrums" / "gapless", "energy\n5000\n");
    Spectrum spectrum;
    try {
        spectrum.initSpectrumFileSource(dir.path().string(), "gapless", 0, 1);
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Source spectrum couldn't be built.");
    }
    EXPECT_THROW(Spectrum::getMinGap("gapless", dir.path().string()), std::runtime_error);
    EXPECT_THROW(Spectrum::getMaxGap("gapless", dir.path().string()), std::runtime_error);
    EXPECT_THROW(Spectrum::gapColumns("gapless", dir.path().string()), std::runtime_error);
    EXPECT_THROW(Spectrum::gapInUse("gapless", dir.path().string(), 10), std::runtime_error);
}

TEST(SourceByType, EachTypeBuildsItsOwnKindOfSpectrum) {
    TempDir dir;
    const auto constant = [](float, float, int) { return std::pair<float, float>{constantA, constantB}; };
    writeTubeTable(dir.path(), TubeKind::Reflexion, "Anode", constant);
    writeTubeTable(dir.path(), TubeKind::Transmission, "Anode", constant);
    writeFile(dir / "spectrums" / "beamline", "energy 10 20\n5000 1 2\n6000 3 4\n");
    const struct {
        int type;
        std::size_t bins;
        double maxVoltage, maxAnodeAngle, maxAnodeThickness;
    } cases[] = {
        {0, 2, 0, 0, 0},
        {1, 81, 1000000, 30, 0},
        {2, 81, 1000000, 30, 0},
        // Anode thickness 12 µm, between 10 and 15.
        {3, 81, 278000, 0, 100},
        {4, 1000, 0, 0, 0},
        // Unknown types leave the spectrum as it is.
        {5, 0, 0, 0, 0},
        {-1, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        SourceSettings source;
        source.type = c.type;
        source.name = "beamline";
        source.anodeCompound = "Anode";
        source.voltage = 40000;
        source.anodeThickness = 12;
        Spectrum spectrum;
        spectrum.initSource(source, dir.path().string(), distance);
        EXPECT_EQ(spectrum.energies.size(), c.bins);
        EXPECT_EQ(spectrum.sourceSpectrum.size(), c.bins);
        EXPECT_EQ(spectrum.maxVoltage, c.maxVoltage);
        EXPECT_EQ(spectrum.maxAnodeAngle, c.maxAnodeAngle);
        EXPECT_EQ(spectrum.maxAnodeThickness, c.maxAnodeThickness);
    }
}
