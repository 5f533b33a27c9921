// Reading and interpolating the tube coefficient tables, on tables written by the tests: A = V² + s² + k and
// B = −(V + s) − k for a record of V kV and second-axis value s, so that a wrong neighbour, abscissa or
// A/B layout shows in the result.

#include "SpectrumFixtures.h"
#include "renderer/Spectrum.h"
#include "renderer/TubeTable.h"
#include "support/TempDir.h"

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

namespace {

std::pair<float, float> curvedCoefficients(float voltageKv, float second, int k) {
    return {voltageKv * voltageKv + second * second + k, -(voltageKv + second) - k};
}

class TubeTableReading : public ::testing::Test {
protected:
    void SetUp() override {
        writeTubeTable(dir.path(), TubeKind::Reflexion, "Anode", curvedCoefficients);
        writeTubeTable(dir.path(), TubeKind::Transmission, "Anode", curvedCoefficients);
    }
    TempDir dir;
};

} // namespace

TEST_F(TubeTableReading, MatchOrInterpolateAtTheTrueValueBetweenTheNeighbours) {
    const int k = 7;
    const struct {
        TubeKind kind;
        double voltage, second;
        float a, b;
    } cases[] = {
        // 98² + (100 − 98)·(106² − 98²)/8 = 10012 for the voltage; 15² exact.
        {TubeKind::Reflexion, 100000, 15, 10012 + 225 + k, -(100 + 15) - k},
        // 15² + 0.9·(20² − 15²)/5 = 256.5 for the angle.
        {TubeKind::Reflexion, 100000, 15.9, 10012 + 256.5f + k, -(100 + 15.9f) - k},
        // 10² + 2.5·(15² − 10²)/5 = 162.5.
        {TubeKind::Reflexion, 100000, 12.5, 10012 + 162.5f + k, -(100 + 12.5f) - k},
        // 98² + 2.5·(106² − 98²)/8 = 10114 at 100.5 kV.
        {TubeKind::Reflexion, 100500, 15, 10114 + 225 + k, -(100.5f + 15) - k},
        {TubeKind::Reflexion, 20000, 5, 400 + 25 + k, -(20 + 5) - k},
        {TubeKind::Reflexion, 98000, 30, 9604 + 900 + k, -(98 + 30) - k},
        {TubeKind::Reflexion, 1000000, 30, 1000000 + 900 + k, -(1000 + 30) - k},
        {TubeKind::Transmission, 98000, 12.5, 9604 + 162.5f + k, -(98 + 12.5f) - k},
        // Between 1 and 2 µm: 1 + 0.5·(4 − 1) = 2.5.
        {TubeKind::Transmission, 250000, 1.5, 62500 + 2.5f + k, -(250 + 1.5f) - k},
        {TubeKind::Transmission, 2000, 100, 4 + 10000 + k, -(2 + 100) - k},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.voltage) + " V, " + std::to_string(c.second));
        const TubeCoefficients table = readTubeCoefficients(c.kind, dir.path().string(), "Anode", c.voltage, c.second);
        ASSERT_EQ(table.a.size(), static_cast<std::size_t>(tubeTableEnergies));
        ASSERT_EQ(table.b.size(), static_cast<std::size_t>(tubeTableEnergies));
        EXPECT_FLOAT_EQ(table.a[k], c.a);
        EXPECT_FLOAT_EQ(table.b[k], c.b);
        EXPECT_FLOAT_EQ(table.b[0] - 2000, table.b[2000]) << "bins in file order";
    }
}

// Above the lower record's voltage its A goes on with its value at that voltage; B, the lines, does not.
TEST_F(TubeTableReading, BetweenTwoVoltagesTheLowerRecordsContinuumGoesOnAboveItsVoltage) {
    const TubeCoefficients table = readTubeCoefficients(TubeKind::Reflexion, dir.path().string(), "Anode", 100000, 15);
    for (const int k : {196, 197, 199, 200}) {
        SCOPED_TRACE(k);
        const float lowA = k <= 196 ? 98 * 98 + 225 + k : 98 * 98 + 225 + 196;
        const float highA = 106 * 106 + 225 + k;
        EXPECT_FLOAT_EQ(table.a[k], lowA + 0.25f * (highA - lowA));
        EXPECT_FLOAT_EQ(table.b[k], -(100 + 15) - k);
    }
}

TEST_F(TubeTableReading, RefuseValuesOutsideTheTableNamingTheRange) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        TubeKind kind;
        double voltage, second;
        const char* message;
    } cases[] = {
        {TubeKind::Reflexion, 10000, 15,
         "Tube voltage 10000 V is outside the range of the tube table: 20000 to 1000000 V"},
        {TubeKind::Reflexion, nan, 15, "Tube voltage nan V is outside the range"},
        {TubeKind::Reflexion, 100000, 4.9,
         "Anode angle 4.9 degrees is outside the range of the tube table: 5 to 30 degrees"},
        {TubeKind::Reflexion, 100000, 31, "Anode angle 31 degrees is outside"},
        // Past the last angle by a fraction of a degree: outside, not read as the last angle.
        {TubeKind::Reflexion, 100000, 30.9,
         "Anode angle 30.9 degrees is outside the range of the tube table: 5 to 30 degrees"},
        {TubeKind::Reflexion, 100000, 30.000002, "Anode angle 30.000002 degrees is outside"},
        {TubeKind::Reflexion, 100000, 4.99999, "Anode angle 4.99999 degrees is outside"},
        // Past the highest voltage by a volt: the value with the digits that show it.
        {TubeKind::Reflexion, 1000001, 15, "Tube voltage 1000001 V is outside the range of the tube table: 20000 "
                                           "to 1000000 V"},
        {TubeKind::Reflexion, 1000000.5, 15, "Tube voltage 1000000.5 V is outside"},
        // Within a single-precision step past an end: judged as the project holds the value, not as the table's
        // single precision reads it (where it is the end, which it was taken for in silence).
        {TubeKind::Reflexion, 98000, 30.0000001, "Anode angle 30.0000001 degrees is outside"},
        {TubeKind::Reflexion, 100000, 4.999999999995, "Anode angle 4.999999999995 degrees is outside"},
        {TubeKind::Reflexion, 1000000.000001, 15, "Tube voltage 1000000.000001 V is outside"},
        {TubeKind::Reflexion, 1000000.03, 15, "Tube voltage 1000000.03 V is outside"},
        {TubeKind::Reflexion, 19999.99999998, 15, "Tube voltage 19999.99999998 V is outside"},
        {TubeKind::Transmission, 278000.000000278, 10, "Tube voltage 278000.0000003 V is outside"},
        {TubeKind::Transmission, 100000, 100.0000000001, "Anode thickness 100.0000000001 micrometres is outside"},
        {TubeKind::Reflexion, 100000, 1e30, "Anode angle 1e+30 degrees is outside"},
        {TubeKind::Transmission, 1000, 10,
         "Tube voltage 1000 V is outside the range of the tube table: 2000 to 278000 V"},
        {TubeKind::Transmission, 100000, 150,
         "Anode thickness 150 micrometres is outside the range of the tube table: 1 to 100 micrometres"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        try {
            readTubeCoefficients(c.kind, dir.path().string(), "Anode", c.voltage, c.second);
            ADD_FAILURE() << "no exception";
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << e.what();
        }
    }
}

TEST_F(TubeTableReading, RefuseMissingShortAndLongFilesAndNamesLeavingTheFolder) {
    const std::string root = dir.path().string();
    EXPECT_THROW(
        {
            try {
                readTubeCoefficients(TubeKind::Reflexion, root, "Missing", 100000, 15);
            } catch (const std::invalid_argument& e) {
                EXPECT_EQ(std::string(e.what()), "Can't open: " + root + "/reflexionTube/Missing");
                throw;
            }
        },
        std::invalid_argument);

    const boost::filesystem::path table = dir / "transmissionTube" / "Anode";
    for (const long change : {-1L, +16008L}) {
        SCOPED_TRACE(change);
        writeTubeTable(dir.path(), TubeKind::Transmission, "Anode", curvedCoefficients);
        boost::filesystem::resize_file(table, boost::filesystem::file_size(table) + change);
        try {
            readTubeCoefficients(TubeKind::Transmission, root, "Anode", 100000, 10);
            ADD_FAILURE() << "no exception";
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find("Invalid tube table: " + table.string()), std::string::npos)
                << e.what();
        }
    }

    // "../reflexionTube/Anode" would reach a valid table: only the name check stops it.
    for (const char* name : {"../reflexionTube/Anode", "..", "", "sub\\Anode"}) {
        SCOPED_TRACE(name);
        EXPECT_THROW(readTubeCoefficients(TubeKind::Reflexion, root, name, 100000, 15), std::invalid_argument);
    }
}

TEST_F(TubeTableReading, TheSpectrumPublishesTheTableRangesEvenWhenTheValueIsRefused) {
    const struct {
        TubeKind kind;
        double voltage, second;
        double minVoltage, maxVoltage, minSecond, maxSecond;
    } cases[] = {
        {TubeKind::Reflexion, 10000, 15, 20000, 1000000, 5, 30},
        {TubeKind::Transmission, 100000, 0.5, 2000, 278000, 1, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.maxVoltage);
        Spectrum spectrum;
        EXPECT_THROW(spectrum.initTubeSource(c.kind, dir.path().string(), "Anode", c.voltage, c.second, 1, 1),
                     std::invalid_argument);
        const bool reflexion = c.kind == TubeKind::Reflexion;
        EXPECT_EQ(spectrum.minVoltage, c.minVoltage);
        EXPECT_EQ(spectrum.maxVoltage, c.maxVoltage);
        EXPECT_EQ(reflexion ? spectrum.minAnodeAngle : spectrum.minAnodeThickness, c.minSecond);
        EXPECT_EQ(reflexion ? spectrum.maxAnodeAngle : spectrum.maxAnodeThickness, c.maxSecond);
        EXPECT_TRUE(spectrum.energies.empty());
    }
}
