// The generated synchrotron spectrum files, read by the rules of the spectrum file format: line 1 is the
// word "energy" and the gaps; every further line an energy (eV) and one flux per gap (photons per m² per s
// in the bin, per mA of ring current).

#include "TubeTableReader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct SpectrumFile {
    std::vector<float> gaps;
    std::vector<float> energies;
    std::vector<std::vector<float>> fluxes;
};

SpectrumFile readSpectrumFile(const std::string& name) {
    std::ifstream in(resourcesDir() + "/spectrums/" + name);
    if (!in.good())
        throw std::runtime_error("Can't open: " + name);
    SpectrumFile file;
    std::string line;
    if (!std::getline(in, line))
        throw std::runtime_error("Invalid spectrum: " + name);
    std::istringstream header(line);
    std::string word;
    if (!(header >> word) || word != "energy")
        throw std::runtime_error("Invalid spectrum: " + name + "\n\tContent:" + word);
    for (float gap; header >> gap;)
        file.gaps.push_back(gap);
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        double energy;
        if (!(fields >> energy))
            throw std::runtime_error("Invalid spectrum: " + name + "\n\tLine content:" + line);
        std::vector<float> row;
        for (double flux; fields >> flux;)
            row.push_back(static_cast<float>(flux));
        if (row.size() != file.gaps.size())
            throw std::runtime_error("Invalid spectrum: " + name + "\n\tLine content:" + line);
        file.energies.push_back(static_cast<float>(energy));
        file.fluxes.push_back(row);
    }
    return file;
}

constexpr double electronCharge = 1.602176634e-19;

} // namespace

TEST(SynchrotronFiles, ReadAsSpectrumFilesWithIncreasingEnergiesAndPositiveFluxes) {
    const struct {
        const char* name;
        std::size_t gaps;
    } files[] = {{"BendingMagnet_6GeV_50m", 1}, {"Wiggler_6GeV_50m", 18}};
    for (const auto& expected : files) {
        SCOPED_TRACE(expected.name);
        const SpectrumFile file = readSpectrumFile(expected.name);
        EXPECT_EQ(file.gaps.size(), expected.gaps);
        ASSERT_GT(file.energies.size(), 100u);
        for (std::size_t i = 0; i < file.energies.size(); ++i) {
            if (i > 0)
                EXPECT_GT(file.energies[i], file.energies[i - 1]);
            for (const float flux : file.fluxes[i])
                EXPECT_TRUE(std::isfinite(flux) && flux > 0.0f) << file.energies[i] << " eV";
        }
    }
}

// On the beam axis a bending magnet radiates 5.42 · E⁴[GeV] · B[T] · I[A] W/mrad² over all photon energies
// (X-ray Data Booklet); the file's source is 6 GeV electrons in 0.85 T, seen at 50 m, per mA.
TEST(SynchrotronFiles, BendingMagnetCarriesThePublishedOnAxisPowerDensity) {
    const SpectrumFile file = readSpectrumFile("BendingMagnet_6GeV_50m");
    double wattsPerM2 = 0.0;
    for (std::size_t i = 0; i < file.energies.size(); ++i)
        wattsPerM2 += file.fluxes[i][0] * file.energies[i] * electronCharge;
    const double wattsPerMrad2 = wattsPerM2 * (50e-3 * 50e-3);
    EXPECT_NEAR(wattsPerMrad2, 5.42 * std::pow(6.0, 4) * 0.85 * 1e-3, 0.02 * 5.971);
}

TEST(SynchrotronFiles, ClosingTheWigglerGapHardensTheSpectrum) {
    const SpectrumFile file = readSpectrumFile("Wiggler_6GeV_50m");
    std::size_t at60keV = 0;
    while (file.energies[at60keV] < 60000.0f)
        ++at60keV;
    for (std::size_t g = 1; g < file.gaps.size(); ++g) {
        ASSERT_GT(file.gaps[g], file.gaps[g - 1]);
        EXPECT_LT(file.fluxes[at60keV][g], file.fluxes[at60keV][g - 1]) << "gap " << file.gaps[g];
    }
}
