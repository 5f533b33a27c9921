// The text exports of the full spectrum and of the components.

#include "SpectrumFixtures.h"
#include "renderer/Spectrum.h"
#include "support/TempDir.h"
#include "world/Detector.h"
#include "world/FilterSettings.h"

#include <boost/algorithm/string/split.hpp>
#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    boost::split(result, text, [](char c) { return c == '\n'; });
    return result;
}

const char* const fullHeader = "#Energy(eV)\tSource(Xphotons.m-2.s-1)\tSource filtered(Xphotons.m-2.s-1)\t"
                               "Detected(optical photons.m-2.s-1)";
const char* const componentsHeader = "#Start energy(keV)\tStop energy(keV)\tAvg detected energy(keV)\tRaw flux\t"
                                     "Filtered flux\tDetected flux\tDetected optical flux\tCounts";

} // namespace

TEST(SpectrumExport, AHundredKilovoltTubeHasOneLinePerHalfKeVUpTo100500eV) {
    loadGeneratedPeriodicTable();
    Spectrum spectrum;
    spectrum.initTubeSource(TubeKind::Reflexion, generatedResources(), "Tungsten", 100000, 15, 100, 1.0);
    spectrum.computeFilterTransmission({{"Al", 1e-3, 2699}});
    spectrum.computeScintillatorAbsorption(Detector());

    TempDir dir;
    spectrum.saveFullSpectrum((dir / "tube_full.dat").string());
    const std::vector<std::string> text = lines(readFile(dir / "tube_full.dat"));
    ASSERT_EQ(text.size(), 1u + 201u + 1u) << "header, 201 lines, nothing after the last newline";
    EXPECT_EQ(text[0], fullHeader);
    EXPECT_EQ(text[1].rfind("500\t", 0), 0u);
    EXPECT_EQ(text[201], "100500\t0\t0\t0\t");
    EXPECT_EQ(text[202], "");
    for (std::size_t i = 1; i <= 201; ++i) {
        std::vector<std::string> fields;
        boost::split(fields, text[i], [](char c) { return c == '\t'; });
        ASSERT_EQ(fields.size(), 5u) << text[i];
        EXPECT_EQ(fields[4], "") << "each line ends with a tab";
        EXPECT_EQ(std::stod(fields[0]), 500.0 * i);
    }
    // The first bin carries no filtered or detected signal.
    EXPECT_EQ(text[1].substr(text[1].size() - 5), "\t0\t0\t");
}

TEST(SpectrumExport, ComponentsAreWrittenInKeVWithSixSignificantDigits) {
    Spectrum spectrum;
    spectrum.components = {
        SpectrumComponent{1e-11f, 1.23456789e10f, 1e-5f, 0.001f, 100500, 0, 0, 1234.5678f, 500, 100500},
        SpectrumComponent{1e-11f, 1, 2, 3, 4, 5, 6, 60000, 50000, 70000}};
    TempDir dir;
    spectrum.saveComponents((dir / "components.dat").string());
    EXPECT_EQ(readFile(dir / "components.dat"), std::string(componentsHeader) + "\n" +
                                                    "0.5\t100.5\t1.23457\t1.23457e+10\t1e-05\t0.001\t100500\t0\n" +
                                                    "50\t70\t60\t1\t2\t3\t4\t5\n");

    spectrum.components.clear();
    spectrum.saveComponents((dir / "none.dat").string());
    EXPECT_EQ(readFile(dir / "none.dat"), std::string(componentsHeader) + "\n");
}

TEST(SpectrumExport, FailuresAreRaisedAndTouchNoFile) {
    TempDir dir;
    const Spectrum empty;
    const boost::filesystem::path target = dir / "empty.dat";
    EXPECT_THROW(empty.saveFullSpectrum(target.string()), std::runtime_error);
    EXPECT_FALSE(boost::filesystem::exists(target));

    Spectrum spectrum;
    spectrum.energies = {1000, 2000};
    spectrum.sourceSpectrum = {1, 1};
    spectrum.filterTransmission = {1, 1};
    spectrum.scintillatorAbsorption = {1, 1};
    const std::string unwritable = (dir / "missing folder" / "spectrum.dat").string();
    EXPECT_THROW(spectrum.saveFullSpectrum(unwritable), std::runtime_error);
    EXPECT_THROW(spectrum.saveComponents(unwritable), std::runtime_error);
    EXPECT_TRUE(boost::filesystem::is_empty(dir.path()));
}
