#include "world/PeriodicTable.h"

#include "ElementFixture.h"
#include "support/TempDir.h"

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>

namespace fs = boost::filesystem;

namespace {

PeriodicTable& table() {
    return PeriodicTable::getInstance(true);
}

// One element (hydrogen, weight 1 g/mol) with the given FFAST rows and XCOM rows.
void loadOneElement(const TempDir& dir, const std::vector<FfastRow>& ffast, const std::vector<XcomRow>& xcom) {
    writeElementList(dir.path(), {{"H", "Hydrogen"}});
    writeNumberFile(dir / "elements/weight", {1.0});
    writeNumberFile(dir / "elements/density", {0.09});
    writeFfastFile(dir.path(), 1, ffast);
    writeXcomFile(dir.path(), 1, xcom);
    PeriodicTable::getInstance(false).load(dir.path().string());
}

void expectSameData(const PeriodicTable::Data& actual, const PeriodicTable::Data& expected) {
    EXPECT_DOUBLE_EQ(actual.f1, expected.f1);
    EXPECT_DOUBLE_EQ(actual.f2, expected.f2);
    EXPECT_DOUBLE_EQ(actual.muPhoto, expected.muPhoto);
    EXPECT_DOUBLE_EQ(actual.muRest, expected.muRest);
    EXPECT_DOUBLE_EQ(actual.muTotal, expected.muTotal);
    EXPECT_DOUBLE_EQ(actual.betaPerDensity, expected.betaPerDensity);
    EXPECT_DOUBLE_EQ(actual.deltaPerDensity, expected.deltaPerDensity);
}

template <class E> std::string messageOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const E& e) {
        return e.what();
    }
    return "(no exception)";
}

} // namespace

TEST(PeriodicTable, LooksUpSymbolsNamesWeightsAndDensities) {
    TempDir dir;
    loadLightElements(dir.path());
    const PeriodicTable& t = table();

    EXPECT_EQ(t.atomicNumber("Fe"), 26);
    EXPECT_EQ(t.atomicNumber("Iron"), 26);
    EXPECT_EQ(t.atomicNumber("N"), 7);
    EXPECT_EQ(t.atomicNumber("fe"), -1);
    EXPECT_EQ(t.atomicNumber("empty"), -1); // the placeholder of index 0 is not a key
    EXPECT_TRUE(t.hasElement("Cobalt"));
    EXPECT_FALSE(t.hasElement("Ni"));
    EXPECT_EQ(t.name(8), "Oxygen");
    EXPECT_EQ(t.getElementNames().size(), 28u);
    EXPECT_EQ(t.getElementNames().front(), "empty");
    EXPECT_DOUBLE_EQ(t.weight(26), 0.055845); // kg/mol
    EXPECT_DOUBLE_EQ(t.density(26), 7874.0);  // kg/m3
    EXPECT_EQ(t.weight(0), 0.0);
    EXPECT_EQ(t.density(0), 0.0);

    EXPECT_EQ(messageOf<std::invalid_argument>([&] { t.name(0); }), "wrong atomic number");
    EXPECT_EQ(messageOf<std::invalid_argument>([&] { t.name(28); }), "wrong atomic number");
    EXPECT_EQ(messageOf<std::out_of_range>([&] { t.weight(-1); }), "wrong atomicNumber");
    EXPECT_EQ(messageOf<std::out_of_range>([&] { t.weight(28); }), "wrong atomicNumber");
    EXPECT_EQ(messageOf<std::out_of_range>([&] { t.density(-1); }), "wrong atomicNumber");
    EXPECT_EQ(messageOf<std::invalid_argument>([&] { t.spectrum(0, 1e-10); }), "Invalid atomic number");
    EXPECT_EQ(messageOf<std::invalid_argument>([&] { t.spectrum(28, 1e-10); }), "Invalid atomic number");
    EXPECT_EQ(messageOf<std::invalid_argument>([&] { t.spectrum("Xx", 1e-10); }), "Invalid atomic number");
}

TEST(PeriodicTable, FfastRowsGiveTheRefractiveIndexDecrementsOfTheirScatteringFactors) {
    TempDir dir;
    loadOneElement(dir, {{10.0, 2.0, 0.5, 8.0, 2.0, 10.0}}, {});
    const double lambda = wavelengthOfKeV(10.0);
    const PeriodicTable::Data row = table().spectrum(1, lambda);

    // delta = r_e lambda^2 n_e f1 / (2 pi), with n_e / rho = N_A / A for a weight A of 1 g/mol.
    const double electronRadius = 2.8179403262e-15;
    const double atomsPerKilogram = 6.02214076e23 / 0.001;
    const double perF = electronRadius * lambda * lambda * atomsPerKilogram / (2 * M_PI);
    EXPECT_NEAR(row.deltaPerDensity / (2.0 * perF), 1.0, 1e-6); // the tables keep older CODATA constants
    EXPECT_NEAR(row.betaPerDensity / (0.5 * perF), 1.0, 1e-6);
    EXPECT_DOUBLE_EQ(row.f1, 2.0);
    EXPECT_DOUBLE_EQ(row.f2, 0.5);
    EXPECT_DOUBLE_EQ(row.muPhoto, 0.8); // cm2/g to m2/kg
    EXPECT_DOUBLE_EQ(row.muRest, 0.2);
    EXPECT_DOUBLE_EQ(row.muTotal, 1.0);
}

TEST(PeriodicTable, SpectrumIsLinearInWavelengthAndHeldConstantOutsideTheTable) {
    TempDir dir;
    // Rows at 10 and 20 keV: 20 keV is the shorter wavelength.
    loadOneElement(dir, {{10.0, 4.0, 2.0, 40.0, 10.0, 50.0}, {20.0, 2.0, 1.0, 20.0, 6.0, 26.0}}, {});
    const double longWave = wavelengthOfKeV(10.0);
    const double shortWave = wavelengthOfKeV(20.0);
    const PeriodicTable::Data atLong = table().spectrum(1, longWave);
    const PeriodicTable::Data atShort = table().spectrum(1, shortWave);

    struct Case {
        const char* what;
        double wavelength;
        double f1;
        double muTotal;
    };
    const Case cases[] = {
        {"exact long key", longWave, 4.0, 5.0},
        {"exact short key", shortWave, 2.0, 2.6},
        {"midway in wavelength (not in energy)", (longWave + shortWave) / 2, 3.0, 3.8},
        {"a quarter of the way from the short key", shortWave + (longWave - shortWave) / 4, 2.5, 3.2},
        {"shorter than every key: first row", shortWave / 3, 2.0, 2.6},
        {"negative wavelength: first row", -1.0, 2.0, 2.6},
        {"longer than every key: last row, not extrapolated", longWave * 10, 4.0, 5.0},
        {"huge wavelength (energy near 0): last row", 1e300, 4.0, 5.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const PeriodicTable::Data d = table().spectrum("H", c.wavelength);
        EXPECT_NEAR(d.f1, c.f1, 1e-12);
        EXPECT_NEAR(d.muTotal, c.muTotal, 1e-12);
    }
    expectSameData(table().spectrum(1, longWave * 10), atLong);
    expectSameData(table().spectrum(1, shortWave / 3), atShort);

    for (double bad : {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
        const std::string message = messageOf<std::invalid_argument>([&] { table().spectrum(1, bad); });
        EXPECT_EQ(message.rfind("Invalid wavelength ", 0), 0u) << message;
    }
}

TEST(PeriodicTable, ASingleRowHoldsForEveryWavelength) {
    TempDir dir;
    loadOneElement(dir, {{10.0, 2.0, 1.0, 8.0, 2.0, 10.0}}, {});
    const PeriodicTable::Data row = table().spectrum(1, wavelengthOfKeV(10.0));
    for (double energy : {0.01, 1.0, 10.0, 99.0, 1e6}) {
        SCOPED_TRACE(energy);
        expectSameData(table().spectrum(1, wavelengthOfKeV(energy)), row);
    }
}

TEST(PeriodicTable, XcomRowsExtendTheFfastRangeUpTo10MeV) {
    TempDir dir;
    // Energies exactly representable in single precision, so the keys are known.
    loadOneElement(dir, {{1.0, 1.0, 1.0, 90.0, 10.0, 100.0}, {31.25, 1.0, 0.5, 3.0, 1.0, 4.0}},
                   {{0.015625f, 500.0f, 600.0f}, // below the FFAST range: skipped
                    {0.03125f, 2.0f, 5.0f},      // at the largest FFAST energy: replaces that row
                    {0.0625f, 1.0f, 2.0f},
                    {10.0f, 0.25f, 0.5f}, // 10000 keV: still kept
                    {16.0f, 0.5f, 1.0f},  // above 10000 keV: ends the file
                    {0.5f, 9.0f, 9.0f}}); // never read
    const auto at = [](double keV) { return table().spectrum(1, wavelengthOfKeV(keV)); };

    expectSameData(at(1.0), {1.0, 1.0, 9.0, 1.0, 10.0, at(1.0).betaPerDensity, at(1.0).deltaPerDensity});
    const PeriodicTable::Data replaced = at(31.25);
    EXPECT_EQ(replaced.f1, 0.0);
    EXPECT_EQ(replaced.deltaPerDensity, 0.0);
    EXPECT_DOUBLE_EQ(replaced.muPhoto, 0.2);
    EXPECT_DOUBLE_EQ(replaced.muRest, 0.3);
    EXPECT_DOUBLE_EQ(replaced.muTotal, 0.5);
    // XCOM rows carry beta = mu_photo * lambda / (4 pi) per unit density, as FFAST rows do through f2.
    const double lambda = wavelengthOfKeV(62.5);
    EXPECT_NEAR(at(62.5).betaPerDensity / (0.1 * lambda / (4 * M_PI)), 1.0, 1e-12);
    EXPECT_DOUBLE_EQ(at(10000.0).muTotal, 0.05);
    EXPECT_DOUBLE_EQ(at(16000.0).muTotal, 0.05); // beyond the last kept row: the first row of the table
    // The 500 keV row after the stop was never read: 500 keV lies between the 62.5 keV and 10 MeV rows.
    EXPECT_GT(at(500.0).muTotal, 0.05);
    EXPECT_LT(at(500.0).muTotal, 0.2);
    // The 15.625 keV row was skipped: the value there lies between the FFAST rows around it.
    EXPECT_LT(at(15.625).muTotal, 10.0);
}

TEST(PeriodicTable, WithoutFfastRowsEveryXcomRowUpTo10MeVIsKept) {
    TempDir dir;
    loadOneElement(dir, {}, {{0.001f, 100.0f, 200.0f}, {1.0f, 0.5f, 1.0f}, {20.0f, 0.1f, 0.2f}});
    EXPECT_DOUBLE_EQ(table().spectrum(1, wavelengthOfKeV(1.0)).muTotal, 20.0);
    EXPECT_DOUBLE_EQ(table().spectrum(1, wavelengthOfKeV(1000.0)).muTotal, 0.1);
    EXPECT_DOUBLE_EQ(table().spectrum(1, wavelengthOfKeV(20000.0)).muTotal, 0.1); // 20 MeV row not kept
}

TEST(PeriodicTable, AnElementWithoutRowsHasNoSpectrum) {
    for (int count : {0, -3}) {
        SCOPED_TRACE(count);
        TempDir dir;
        loadOneElement(dir, {}, {});
        writeXcomFile(dir.path(), 1, {}, count);
        PeriodicTable::getInstance(false).load(dir.path().string());
        EXPECT_EQ(messageOf<std::runtime_error>([] { table().spectrum(1, 1e-10); }), "No optical data for element H");
    }
}

TEST(PeriodicTable, ReadsAtMost92ElementsAndReportsProgressPerElement) {
    TempDir dir;
    std::vector<std::pair<std::string, std::string>> pairs;
    for (int i = 1; i <= 100; ++i) {
        pairs.emplace_back("S" + std::to_string(i), "Name" + std::to_string(i));
    }
    writeElementList(dir.path(), pairs);
    writeNumberFile(dir / "elements/weight", std::vector<double>(92, 2.0));
    writeNumberFile(dir / "elements/density", std::vector<double>(95, 1.0));
    for (int Z = 1; Z <= 92; ++Z) {
        writeFfastFile(dir.path(), Z, {{10.0, 1.0, 1.0, 1.0, 1.0, 1.0}});
        writeXcomFile(dir.path(), Z, {});
    }

    std::vector<std::pair<double, std::string>> calls;
    PeriodicTable& t = PeriodicTable::getInstance(false);
    t.setProgressCallback([&calls](double percent, std::string symbol) { calls.emplace_back(percent, symbol); });
    t.load(dir.path().string());
    t.setProgressCallback({});

    EXPECT_EQ(t.getElementNames().size(), 93u);
    EXPECT_EQ(t.atomicNumber("S92"), 92);
    EXPECT_EQ(t.atomicNumber("S93"), -1);
    EXPECT_DOUBLE_EQ(t.density(95), 1000.0); // the density list is as long as its file
    ASSERT_EQ(calls.size(), 92u);
    for (int Z = 1; Z <= 92; ++Z) {
        EXPECT_DOUBLE_EQ(calls[Z - 1].first, Z * 100.0 / 93.0);
        EXPECT_EQ(calls[Z - 1].second, "S" + std::to_string(Z));
    }
    EXPECT_LT(calls.back().first, 100.0);
}

TEST(PeriodicTable, RefusesMissingOrInconsistentElementFiles) {
    struct Case {
        const char* what;
        std::function<void(const TempDir&)> spoil;
        std::string relativePath; // the file the message names
        std::string messageStart;
    };
    const Case cases[] = {
        {"no element list", [](const TempDir& d) { fs::remove(d / "elements/abbr"); }, "/elements/abbr", "Can't find "},
        {"no weights", [](const TempDir& d) { fs::remove(d / "elements/weight"); }, "/elements/weight", "Can't find "},
        {"no densities", [](const TempDir& d) { fs::remove(d / "elements/density"); }, "/elements/density",
         "Can't find "},
        {"no FFAST table", [](const TempDir& d) { fs::remove(d / "elements/FFASTCrossSections/2"); },
         "/elements/FFASTCrossSections/2", "Can't find "},
        {"no XCOM table", [](const TempDir& d) { fs::remove(d / "elements/XCOMCrossSections/3.bin"); },
         "/elements/XCOMCrossSections/3.bin", "Can't find "},
        {"fewer weights than elements",
         [](const TempDir& d) {
             writeNumberFile(d / "elements/weight", {1.0, 4.0});
         },
         "/elements/weight", "No atomic weight for element 3 (Li) in "},
        {"XCOM count beyond its rows",
         [](const TempDir& d) {
             writeXcomFile(d.path(), 2, {{1.0f, 1.0f, 1.0f}}, 1000);
         },
         "/elements/XCOMCrossSections/2.bin", "Truncated file "},
        {"XCOM file shorter than its count",
         [](const TempDir& d) { writeFile(d / "elements/XCOMCrossSections/2.bin", "\x01"); },
         "/elements/XCOMCrossSections/2.bin", "Truncated file "},
        {"FFAST row with five numbers",
         [](const TempDir& d) { writeFile(d / "elements/FFASTCrossSections/2", "header\n10 1 1 1 1\n"); },
         "/elements/FFASTCrossSections/2", "Malformed row in "},
        {"FFAST row at zero energy",
         [](const TempDir& d) { writeFile(d / "elements/FFASTCrossSections/2", "header\n0 1 1 1 1 1\n"); },
         "/elements/FFASTCrossSections/2", "Malformed row in "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        writeLightElements(dir.path());
        c.spoil(dir);
        const std::string path = dir.path().string() + c.relativePath;
        const std::string message =
            messageOf<std::runtime_error>([&] { PeriodicTable::getInstance(false).load(dir.path().string()); });
        EXPECT_EQ(message.rfind(c.messageStart + path, 0), 0u) << message;
    }
}

TEST(PeriodicTable, BlankLinesOfFfastTablesAreSkipped) {
    TempDir dir;
    loadOneElement(dir, {}, {});
    writeFile(dir / "elements/FFASTCrossSections/1", "header\n\n10 1 1 8 2 10\n   \n\n");
    PeriodicTable::getInstance(false).load(dir.path().string());
    EXPECT_DOUBLE_EQ(table().spectrum(1, 1e-10).muTotal, 1.0);
}
