#pragma once

// Small readers of the generated resources folder, written from the file formats alone so that the
// tests check the files, not the generator's own code. The folder is the build's (QUILLON_RESOURCES_DIR).

#include <boost/filesystem/path.hpp>

#include <array>
#include <map>
#include <string>
#include <vector>

boost::filesystem::path resourcesFolder();

// Whitespace-separated words of a text file.
std::vector<std::string> words(const boost::filesystem::path& file);

// Little-endian 32-bit floats of a binary file.
std::vector<float> floats(const boost::filesystem::path& file);

// One row of an element's text table: E (keV), f1, f2, photo, coherent + incoherent, total (cm²/g).
using OpticalRow = std::array<double, 6>;
std::vector<OpticalRow> opticalTable(int Z);

// One row of an element's binary table: E (MeV) and seven cross sections (cm²/g), NIST XCOM order.
using HighEnergyRow = std::array<float, 8>;
std::vector<HighEnergyRow> highEnergyTable(int Z);

// Atomic weights (g/mol) by Z from the "weight" file; index 0 holds 0.
std::vector<double> atomicWeights();

// The element's optical row at an energy, interpolated linearly in wavelength between the rows around
// it, as the periodic table does.
OpticalRow opticalRowAt(int Z, double energyKeV);

// The element's total mass attenuation coefficient (cm²/g) at any energy up to 10 MeV: the text table,
// then the binary rows above it (interpolated linearly in wavelength too).
double totalAttenuationAt(int Z, double energyKeV);

// Mass fractions by symbol from a formula, following the material formula grammar: element symbols with
// optional plain decimal counts; empty when the formula does not parse or names an element the
// periodic table lacks.
std::map<std::string, double> massFractions(const std::string& formula);
