#include "BeamQuality.h"
#include "TubeTableReader.h"

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <string>
#include <vector>

namespace {

struct TableFile {
    const char* path;
    bool transmission;
};

const TableFile tableFiles[] = {{"/reflexionTube/Tungsten", false},
                                {"/reflexionTube/Molybdenum", false},
                                {"/reflexionTube/Copper", false},
                                {"/reflexionTube/Rhodium", false},
                                {"/transmissionTube/Tungsten", true}};

TubeTable openTable(const TableFile& file) {
    return file.transmission ? TubeTable(resourcesDir() + file.path, transmissionVoltages(), transmissionThicknesses())
                             : TubeTable(resourcesDir() + file.path, reflexionVoltages(), reflexionAngles());
}

double sum(const std::vector<double>& values, double fromKev, double toKev) {
    double total = 0.0;
    for (std::size_t k = 0; k < values.size(); ++k)
        if (k * tableStepKev >= fromKev && k * tableStepKev <= toKev)
            total += values[k];
    return total;
}

constexpr double tungstenKEdgeKev = 69.525;

} // namespace

TEST(TubeTables, HaveTheSizeOfTheirAxesAndOnlyFiniteNonNegativeValuesUpToTheVoltage) {
    for (const TableFile& file : tableFiles) {
        SCOPED_TRACE(file.path);
        const std::uintmax_t expected = file.transmission ? 7747872u : 4802400u;
        EXPECT_EQ(boost::filesystem::file_size(resourcesDir() + file.path), expected);
        const TubeTable table = openTable(file);
        for (std::size_t v = 0; v < table.voltages().size(); ++v) {
            for (std::size_t s = 0; s < table.secondAxis().size(); ++s) {
                const TableRecord& r = table.record(v, s);
                const double voltage = table.voltages()[v];
                int bad = 0, aboveVoltage = 0;
                for (int k = 0; k < tableEnergies; ++k) {
                    bad += !(std::isfinite(r.a[k]) && std::isfinite(r.b[k]) && r.a[k] >= 0 && r.b[k] >= 0);
                    if (k * tableStepKev > voltage)
                        aboveVoltage += r.a[k] != 0 || r.b[k] != 0;
                }
                EXPECT_EQ(bad, 0) << voltage << " kV, second axis " << table.secondAxis()[s];
                EXPECT_EQ(aboveVoltage, 0) << voltage << " kV, second axis " << table.secondAxis()[s];
                // Thick films absorb all that the lowest voltages emit.
                if (!file.transmission || s == 0)
                    EXPECT_GT(sum(table.photonsPerBin(voltage, s), 0, voltage), 0.0) << voltage << " kV";
            }
        }
    }
}

TEST(TubeTables, TungstenKLinesAppearOnlyAboveTheKEdge) {
    for (const TableFile& file : {tableFiles[0], tableFiles[4]}) {
        SCOPED_TRACE(file.path);
        const TubeTable table = openTable(file);
        for (std::size_t v = 0; v < table.voltages().size(); ++v) {
            for (std::size_t s = 0; s < table.secondAxis().size(); ++s) {
                const TableRecord& r = table.record(v, s);
                const double voltage = table.voltages()[v];
                // All L lines of tungsten lie below 12.5 keV, so any line above it is a K line.
                double linesAboveL = 0.0;
                for (int k = 0; k < tableEnergies; ++k)
                    if (k * tableStepKev > 12.5)
                        linesAboveL += r.b[k];
                if (voltage < tungstenKEdgeKev)
                    EXPECT_EQ(linesAboveL, 0.0) << voltage << " kV";
                else
                    EXPECT_GT(r.b[119], 0.0) << voltage << " kV: K-alpha1 (59.3 keV) in the 59.5 keV bin";
            }
        }
    }
}

// A tungsten tube at 100 kV seen at 10 degrees shows the K-alpha1 line well above the continuum of its
// 0.5 keV bin, and the L lines above the continuum around 8-10 keV, as measured tungsten spectra do.
TEST(TubeTables, TungstenLinesStandAboveTheContinuum) {
    const TubeTable table(resourcesDir() + "/reflexionTube/Tungsten", reflexionVoltages(), reflexionAngles());
    const std::vector<double> photons = table.photonsPerBin(98, 1);
    const double kAlpha1 = photons[119], besideKAlpha1 = 0.5 * (photons[121] + photons[122]);
    EXPECT_GT(kAlpha1, 2.0 * besideKAlpha1);
    EXPECT_GT(photons[17], 2.0 * photons[16]); // L-alpha1 8.40 keV in the 8.5 keV bin
}

TEST(TubeTables, SelfAbsorptionHardensLowTakeOffAnglesAndThickFilms) {
    const auto meanEnergy = [](const std::vector<double>& photons) {
        double n = 0.0, ne = 0.0;
        for (std::size_t k = 0; k < photons.size(); ++k) {
            n += photons[k];
            ne += photons[k] * k * tableStepKev;
        }
        return ne / n;
    };
    const TubeTable reflexion(resourcesDir() + "/reflexionTube/Tungsten", reflexionVoltages(), reflexionAngles());
    // Also where the anode angle of fast electrons is calibrated.
    for (const double voltage : {98.0, 159.0, 219.0, 301.0}) {
        double previous = 1e9;
        for (std::size_t s = 0; s < reflexionAngles().size(); ++s) {
            const double mean = meanEnergy(reflexion.photonsPerBin(voltage, s));
            EXPECT_LT(mean, previous) << voltage << " kV, " << reflexionAngles()[s] << " degrees";
            previous = mean;
        }
    }

    // At 98 kV electrons penetrate about 12 µm of tungsten: a 1 µm film stops them early and emits less
    // continuum than a 10 µm film, and a 100 µm film absorbs most of what lies below 20 keV.
    const TubeTable transmission(resourcesDir() + "/transmissionTube/Tungsten", transmissionVoltages(),
                                 transmissionThicknesses());
    const std::vector<double> film1 = transmission.photonsPerBin(98, 0);
    const std::vector<double> film10 = transmission.photonsPerBin(98, 5);
    const std::vector<double> film100 = transmission.photonsPerBin(98, 10);
    EXPECT_LT(sum(film1, 30, 98), 0.3 * sum(film10, 30, 98));
    EXPECT_LT(sum(film100, 0, 20), 0.01 * sum(film10, 0, 20));
    EXPECT_GT(meanEnergy(film100), meanEnergy(film10));
}

// Above 300 kV the tungsten tables extrapolate the calibrated model: a beam behind 2 mm of copper grows
// with the voltage as a power law whose exponents (of fluence and of mean energy) drift slowly from one
// table voltage to the next. A calibration that stopped at its last voltage would show as a jump there.
TEST(TubeTables, TungstenBeamsGrowSmoothlyWithTheVoltageBeyondTheCalibratedRange) {
    const TubeTable table(resourcesDir() + "/reflexionTube/Tungsten", reflexionVoltages(), reflexionAngles());
    const std::vector<double> voltages = {257, 278, 301, 327, 354, 383, 415, 450, 487, 527};
    std::vector<double> fluence, mean;
    for (const double kv : voltages) {
        const std::vector<double> photons = table.photonsPerBin(kv, 1);
        const FilteredBeam beam(photons, std::vector<double>(photons.size(), 0.0), {{"Cu", 2.0}});
        fluence.push_back(beam.fluence());
        mean.push_back(beam.meanEnergyKev());
    }
    const auto exponent = [&](const std::vector<double>& values, std::size_t i) {
        return std::log(values[i + 1] / values[i]) / std::log(voltages[i + 1] / voltages[i]);
    };
    for (std::size_t i = 0; i + 2 < voltages.size(); ++i) {
        SCOPED_TRACE(std::to_string(voltages[i + 1]) + " kV");
        EXPECT_NEAR(exponent(fluence, i + 1), exponent(fluence, i), 0.1);
        EXPECT_NEAR(exponent(mean, i + 1), exponent(mean, i), 0.02);
    }
}
