// The compiled-in photon atomic data against the committed text tables, the Rayleigh file layout and its
// readers.

#include "MCS/processes/PhotonAtomicData.h"

#include "support/TempDir.h"

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = boost::filesystem;

namespace {

// The data rows of a committed text table, each number read as the compiler reads a float literal.
std::vector<std::vector<float>> textRows(const std::string& name) {
    // A file that cannot be opened gives no rows, which the callers notice through their size
    // assertions before they index into the result.
    std::ifstream in(std::string(QUILLON_ATOMIC_DATA_DIR) + "/" + name);
    std::vector<std::vector<float>> rows;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::istringstream fields(line);
        std::vector<float> row;
        for (std::string field; fields >> field;) {
            // Parsing straight to float rounds once; going through double could round twice and
            // break the exact comparisons below. A field that is not a number becomes 0 and still
            // takes its place, so column positions hold.
            row.push_back(std::strtof(field.c_str(), nullptr));
        }
        rows.push_back(row);
    }
    return rows;
}

} // namespace

TEST(PhotonAtomicData, SandiaTableEqualsTheCommittedTextRowForRow) {
    const auto rows = textRows("sandia_table.txt");
    ASSERT_EQ(rows.size(), 978u);
    for (unsigned row = 0; row < atomicdata::kSandiaRows; ++row) {
        // The comparison is exact, since both sides come from the same decimal text rounded to
        // float.
        for (unsigned column = 0; column < 5; ++column) {
            const float expected = row < rows.size() ? rows[row][column] : 0.0f; // rows 978 to 980 are zeros
            ASSERT_EQ(PhotoElec_std_SandiaTable(row, column), expected) << "row " << row << " column " << column;
        }
    }
    // Hydrogen's second interval and lead's last, as published.
    EXPECT_FLOAT_EQ(PhotoElec_std_SandiaTable(2, 0), 0.0136f);
    EXPECT_FLOAT_EQ(PhotoElec_std_SandiaTable(2, 1), -1.231e6f);
    EXPECT_FLOAT_EQ(PhotoElec_std_SandiaTable(778, 0), 500.0f);
    EXPECT_FLOAT_EQ(PhotoElec_std_SandiaTable(778, 4), 3.448e7f);
}

TEST(PhotonAtomicData, ElementTablesEqualTheCommittedText) {
    const auto elements = textRows("sandia_elements.txt");
    const auto shells = textRows("atomic_shells.txt");
    ASSERT_EQ(elements.size(), atomicdata::kElementSlots);
    ASSERT_EQ(shells.size(), atomicdata::kElementSlots);
    // Rows are addressed by Z itself, so the text needs a row for slot 0 too; the size assertions
    // above ensure that elements[Z] and shells[Z] exist.
    for (unsigned Z = 0; Z < atomicdata::kElementSlots; ++Z) {
        // Counts and offsets arrive from the text as floats. Whole numbers of this size are exact
        // in a float, so equality is a valid test for them.
        EXPECT_EQ(PhotoElec_std_NbIntervals(Z), elements[Z][1]) << Z;
        EXPECT_EQ(PhotoElec_std_CumulIntervals(Z), elements[Z][2]) << Z;
        EXPECT_EQ(PhotoElec_std_ZtoAratio(Z), elements[Z][3]) << Z;
        EXPECT_EQ(PhotoElec_std_IonizationPotentials(Z), elements[Z][4]) << Z;
        EXPECT_EQ(atom_NumberOfShells(Z), shells[Z][1]) << Z;
        EXPECT_EQ(atom_IndexOfShells(Z), shells[Z][2]) << Z;
    }
    // Binding energies form one flat list over all elements; an element's part is found through
    // its shell index and shell count.
    const auto energies = textRows("atomic_shell_binding_energies.txt");
    ASSERT_EQ(energies.size(), atomicdata::kBindingEnergies);
    for (unsigned i = 0; i < atomicdata::kBindingEnergies; ++i) {
        ASSERT_EQ(atom_BindingEnergies(i), energies[i][0]) << i;
    }
}

TEST(PhotonAtomicData, IntervalsAndShellsOfKnownElements) {
    // The last row of element Z is CumulIntervals(Z - 1) + NbIntervals(Z); that of Z = 100 ends the data.
    EXPECT_EQ(PhotoElec_std_CumulIntervals(99) + PhotoElec_std_NbIntervals(100), 977);
    // CumulIntervals(7) is 56, the last row before oxygen, so oxygen starts at 57. In the same way
    // lead starts at 768 and ends at row 778, the one checked as its last in the Sandia test.
    EXPECT_EQ(PhotoElec_std_CumulIntervals(7) + 1, 57);   // oxygen's first row
    EXPECT_EQ(PhotoElec_std_CumulIntervals(81) + 1, 768); // lead's first row
    EXPECT_FLOAT_EQ(PhotoElec_std_SandiaTable(57, 1), 9343.0f);
    EXPECT_FLOAT_EQ(PhotoElec_std_ZtoAratio(1), 0.9921f);
    EXPECT_FLOAT_EQ(PhotoElec_std_IonizationPotentials(1), 13.6f);
    // Oxygen's four shells and lead's 23, innermost first.
    EXPECT_EQ(atom_NumberOfShells(8), 4);
    // An element's shells lie next to each other, so the outermost is at index + count - 1: + 3
    // for oxygen's four, + 22 for lead's 23.
    EXPECT_FLOAT_EQ(atom_BindingEnergies(atom_IndexOfShells(8)), 543.1f);
    EXPECT_FLOAT_EQ(atom_BindingEnergies(atom_IndexOfShells(8) + 3), 13.62f);
    EXPECT_EQ(atom_NumberOfShells(82), 23);
    EXPECT_FLOAT_EQ(atom_BindingEnergies(atom_IndexOfShells(82)), 88005.0f);
    EXPECT_FLOAT_EQ(atom_BindingEnergies(atom_IndexOfShells(82) + 22), 7.42f);
}

TEST(PhotonAtomicData, RayleighLayoutCoversBothFilesExactly) {
    // Element 44 starts beyond 16 bits and must reach its own data.
    EXPECT_EQ(Rayleigh_LV_CS_CumulIntervals(44), 66372);
    // Each interval takes two floats, an abscissa and its value, hence the factor 2. The end of
    // element 100 is therefore the length of the whole file in floats, the size the reader test
    // expects.
    EXPECT_EQ(Rayleigh_LV_CS_CumulIntervals(100) + 2 * Rayleigh_LV_CS_NbIntervals(100), 213816);
    EXPECT_EQ(Rayleigh_LV_SF_CumulIntervals(100), 28558);
    EXPECT_EQ(Rayleigh_LV_SF_CumulIntervals(100) + 2 * Rayleigh_LV_SF_NbIntervals(100), 28824);
    EXPECT_EQ(Rayleigh_LV_CS_NbIntervals(1), 362);
    EXPECT_EQ(Rayleigh_LV_SF_NbIntervals(1), 90);
    // Each element must begin exactly where the one before ends. Together with the pinned offsets
    // of element 100 this fixes every other offset, without gaps or overlaps.
    for (unsigned Z = 1; Z < 100; ++Z) {
        EXPECT_EQ(Rayleigh_LV_CS_CumulIntervals(Z + 1),
                  Rayleigh_LV_CS_CumulIntervals(Z) + 2 * Rayleigh_LV_CS_NbIntervals(Z));
        EXPECT_EQ(Rayleigh_LV_SF_CumulIntervals(Z + 1),
                  Rayleigh_LV_SF_CumulIntervals(Z) + 2 * Rayleigh_LV_SF_NbIntervals(Z));
    }
}

TEST(PhotonAtomicData, RayleighReadersReadTheGeneratedFiles) {
    const std::vector<float> cs = load_Rayleigh_CS_data(QUILLON_RESOURCES_DIR);
    const std::vector<float> sf = load_Rayleigh_SF_data(QUILLON_RESOURCES_DIR);
    ASSERT_EQ(cs.size(), 213816u);
    ASSERT_EQ(sf.size(), 28824u);
    // Every element's cross sections start at 0.1 keV; its form factors at x = 0 with F = Z.
    EXPECT_FLOAT_EQ(cs[Rayleigh_LV_CS_CumulIntervals(44)], 1e-4f);
    // The even offset of a pair holds the abscissa x and the odd one the form factor.
    EXPECT_EQ(sf[Rayleigh_LV_SF_CumulIntervals(82)], 0.0f);
    EXPECT_EQ(sf[Rayleigh_LV_SF_CumulIntervals(82) + 1], 82.0f);
}

// The incoherent scattering functions: every element on the layout's abscissas, S from 0 towards Z, as
// xraylib gives it.
TEST(PhotonAtomicData, ComptonReaderReadsTheGeneratedFile) {
    using namespace atomicdata;
    const std::vector<float> sf = load_Compton_SF_data(QUILLON_RESOURCES_DIR);
    ASSERT_EQ(sf.size(), 2u * 100u * kComptonSfPoints);
    // Index of the abscissa of pair k of element Z; the value S follows at + 1. Z counts from 1,
    // so Z = 1, k = 0 gives index 0.
    const auto at = [&sf](unsigned Z, unsigned k) { return 2 * ((Z - 1) * kComptonSfPoints + k); };
    EXPECT_FLOAT_EQ(sf[at(1, 0)], 1e-3f);
    EXPECT_FLOAT_EQ(sf[at(82, kComptonSfPoints - 1)], 1e3f);
    EXPECT_FLOAT_EQ(sf[at(8, 96)], 1.0f) << "x = 1/Å halfway";
    EXPECT_NEAR(sf[at(8, 96) + 1], 6.901f, 1e-3f) << "S(1/Å, O)";
    for (unsigned Z = 1; Z <= 100; ++Z) {
        // The limits scale with Z: for lead, S must start below 0.82 and end within 0.0082 of 82.
        EXPECT_LT(sf[at(Z, 0) + 1], 0.01f * Z) << Z;
        EXPECT_NEAR(sf[at(Z, kComptonSfPoints - 1) + 1], static_cast<float>(Z), 1e-4f * Z) << Z;
    }
}

TEST(PhotonAtomicData, MissingOrWrongSizedRayleighFilesAreReportedWithTheirPath) {
    struct Case {
        const char* name;
        std::string bytes; // none: the file is missing
        bool present;
    };
    // The right size is 213816 floats of 4 bytes, 855264 bytes. The short and long files miss it
    // by a single float, so a reader that checks only for a minimum or for whole floats would fail
    // here.
    const Case cases[] = {{"missing", "", false},
                          {"empty", "", true},
                          {"short", std::string(855260, '\0'), true},
                          {"long", std::string(855268, '\0'), true}};
    for (const Case& c : cases) {
        // A new directory per case keeps the file of one case from being found in another.
        TempDir resources;
        const fs::path file = resources / "elements" / "Rayleigh" / "cs";
        if (c.present) {
            writeFile(file, c.bytes);
        }
        // Caught by hand rather than with EXPECT_THROW because the message has to be inspected as
        // well.
        try {
            load_Rayleigh_CS_data(resources.path().string());
            ADD_FAILURE() << c.name << ": no error";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(file.string()), std::string::npos) << c.name << ": " << e.what();
        }
    }
    TempDir resources;
    writeFile(resources / "elements" / "Rayleigh" / "sf", std::string(100, '\0'));
    EXPECT_THROW(load_Rayleigh_SF_data(resources.path().string()), std::runtime_error);
    EXPECT_THROW(load_Compton_SF_data(resources.path().string()), std::runtime_error) << "missing";
    // The right size on other abscissas: the lookup would read S at the wrong momentum transfers.
    writeFile(resources / "elements" / "Compton" / "sf", std::string(4 * atomicdata::kComptonSfValues, '\0'));
    try {
        load_Compton_SF_data(resources.path().string());
        ADD_FAILURE() << "zero abscissas accepted";
    } catch (const std::runtime_error& e) {
        // The word shows that the abscissa check raised the error and not the size check, which
        // this file passes.
        EXPECT_NE(std::string(e.what()).find("abscissa"), std::string::npos) << e.what();
    }
}
