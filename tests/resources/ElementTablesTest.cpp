// The element folder as the periodic table reads it: names, weights, densities and one text and one
// binary table per element, complete and well formed.

#include "ResourceReaders.h"

#include "support/TempDir.h"

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <sstream>
#include <string>

namespace fs = boost::filesystem;

namespace {

constexpr int kElements = 92;
const fs::path kElementsFolder = resourcesFolder() / "elements";

int filesIn(const fs::path& folder) {
    return static_cast<int>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

} // namespace

TEST(ElementTables, NamesWeightsAndDensitiesCoverUranium) {
    const std::vector<std::string> pairs = words(kElementsFolder / "abbr");
    ASSERT_EQ(pairs.size(), 2u * kElements);
    EXPECT_EQ(pairs[0], "H");
    EXPECT_EQ(pairs[1], "Hydrogen");
    EXPECT_EQ(pairs[2 * 25], "Fe");
    EXPECT_EQ(pairs[2 * 91], "U");
    EXPECT_EQ(pairs[2 * 91 + 1], "Uranium");
    // Symbols and names share one lookup map, so no word may appear twice.
    EXPECT_EQ(std::set<std::string>(pairs.begin(), pairs.end()).size(), pairs.size());

    const std::vector<double> weights = atomicWeights();
    ASSERT_EQ(weights.size(), kElements + 1u);
    EXPECT_NEAR(weights[26], 55.845, 0.01);
    EXPECT_NEAR(weights[92], 238.03, 0.05);
    const std::vector<std::string> densities = words(kElementsFolder / "density");
    ASSERT_EQ(densities.size(), static_cast<std::size_t>(kElements));
    EXPECT_NEAR(std::stod(densities[25]), 7.874, 0.01); // iron, g/cm³
    for (int Z = 1; Z <= kElements; ++Z) {
        EXPECT_GT(weights[Z], 0.0) << Z;
        EXPECT_GT(std::stod(densities[Z - 1]), 0.0) << Z;
    }
}

TEST(ElementTables, OneTextAndOneBinaryTablePerElement) {
    EXPECT_EQ(filesIn(kElementsFolder / "FFASTCrossSections"), kElements);
    EXPECT_EQ(filesIn(kElementsFolder / "XCOMCrossSections"), kElements);
    for (int Z = 1; Z <= kElements; ++Z) {
        EXPECT_TRUE(fs::exists(kElementsFolder / "FFASTCrossSections" / std::to_string(Z))) << Z;
        const fs::path binary = kElementsFolder / "XCOMCrossSections" / (std::to_string(Z) + ".bin");
        ASSERT_TRUE(fs::exists(binary)) << Z;
        // A 32-bit row count, then rows of eight 32-bit floats, nothing else.
        EXPECT_EQ(fs::file_size(binary), 4 + 32 * highEnergyTable(Z).size()) << Z;
    }
}

TEST(ElementTables, TextRowsHoldSixNumbersAtRisingEnergies) {
    for (int Z = 1; Z <= kElements; ++Z) {
        const std::string text = readFile(kElementsFolder / "FFASTCrossSections" / std::to_string(Z));
        std::istringstream lines(text);
        std::string line;
        std::getline(lines, line); // the header is skipped by the reader, whatever it holds
        double previousEnergy = 0;
        int rows = 0;
        while (std::getline(lines, line)) {
            std::istringstream fields(line);
            std::vector<double> numbers;
            for (double value; fields >> value;) {
                numbers.push_back(value);
            }
            ASSERT_EQ(numbers.size(), 6u) << "Z = " << Z << ": " << line;
            ASSERT_GT(numbers[0], previousEnergy) << "Z = " << Z << ": " << line;
            previousEnergy = numbers[0];
            EXPECT_GT(numbers[2], 0.0) << "f2 is positive, Z = " << Z << ": " << line;
            EXPECT_GT(numbers[3], 0.0) << line;
            EXPECT_NEAR(numbers[5], numbers[3] + numbers[4], 1e-6 * numbers[5]) << line;
            ++rows;
        }
        EXPECT_GT(rows, 350) << Z; // about 100 energies per decade over almost four decades
        EXPECT_DOUBLE_EQ(opticalTable(Z).front()[0], 0.1) << Z;
    }
}

// f2 carries the photoabsorption: mu_photo = 2 r_e lambda N_A f2 / A, with f2 > 0. Away from absorption
// edges the two columns come from different tables of the same physics and agree closely.
TEST(ElementTables, ScatteringFactorF2MatchesThePhotoabsorption) {
    struct Case {
        int Z;
        double energyKeV;
    };
    const Case cases[] = {{6, 10}, {13, 30}, {26, 60}, {29, 20}, {50, 60}, {82, 60}, {82, 300}};
    const std::vector<double> weights = atomicWeights();
    for (const Case& c : cases) {
        const OpticalRow row = opticalRowAt(c.Z, c.energyKeV);
        const double wavelengthCm = 12.398419843 / c.energyKeV * 1e-8;
        const double photoFromF2 = 2 * 2.8179403262e-13 * wavelengthCm * 6.02214076e23 * row[2] / weights[c.Z];
        EXPECT_NEAR(photoFromF2 / row[3], 1.0, 0.01) << "Z = " << c.Z << " at " << c.energyKeV << " keV";
    }
}

TEST(ElementTables, AbsorptionEdgesAreBracketedByNeighbouringRows) {
    // Interpolating across an edge must not smear it: the rows around the K edges of iron (7.112 keV) and
    // lead (88.0 keV) lie within a few parts per million of each other, the photoabsorption jumping between them.
    struct Case {
        int Z;
        double edgeKeV;
    };
    for (const Case c : {Case{26, 7.112}, Case{82, 88.005}}) {
        const std::vector<OpticalRow> rows = opticalTable(c.Z);
        bool found = false;
        for (std::size_t i = 0; i + 1 < rows.size(); ++i) {
            if (rows[i + 1][3] > 3 * rows[i][3] && std::abs(rows[i][0] / c.edgeKeV - 1) < 0.002) {
                EXPECT_LT(rows[i + 1][0] / rows[i][0] - 1, 1e-6) << c.Z;
                found = true;
            }
        }
        EXPECT_TRUE(found) << "no K edge in the table of Z = " << c.Z;
    }
}

TEST(ElementTables, BinaryRowsContinueTheTextTableToTenMeV) {
    for (int Z = 1; Z <= kElements; ++Z) {
        const std::vector<HighEnergyRow> rows = highEnergyTable(Z);
        ASSERT_FALSE(rows.empty()) << Z;
        // The reader skips rows below the text table's last energy and replaces one at equal energy.
        EXPECT_GT(rows.front()[0] * 1000.0f, opticalTable(Z).back()[0]) << Z;
        EXPECT_EQ(rows.back()[0] * 1000.0f, 10000.0f) << Z;
        float previousEnergy = 0;
        for (const HighEnergyRow& row : rows) {
            EXPECT_GT(row[0], previousEnergy) << Z;
            previousEnergy = row[0];
            const float sum = row[1] + row[2] + row[3] + row[4] + row[5];
            EXPECT_NEAR(row[6], sum, 1e-5f * sum) << "total with coherent, Z = " << Z;
            EXPECT_NEAR(row[7], row[6] - row[1], 1e-5f * sum) << "total without coherent, Z = " << Z;
            EXPECT_GT(row[3], 0.0f) << Z;
        }
    }
}
