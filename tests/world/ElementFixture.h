#pragma once

// Small element folders written by the tests: the "elements" folder of a resources directory with its list,
// weights, densities, FFAST text tables and XCOM binary tables.

#include <boost/filesystem/path.hpp>

#include <string>
#include <utility>
#include <vector>

struct FfastRow {
    double energyKeV, f1, f2, photo, rest, total; // coefficients in cm2/g
};

struct XcomRow {
    float energyMeV, photo, total; // coefficients in cm2/g
};

struct FixtureElement {
    const char* symbol;
    const char* name;
    double weight;  // g/mol
    double density; // g/cm3
};

// Hydrogen to cobalt (Z 1 to 27) with their standard atomic weights and densities.
const std::vector<FixtureElement>& lightElements();

// The wavelength in metres of an energy in keV, computed as the loader computes its keys.
double wavelengthOfKeV(double energyKeV);

void writeElementList(const boost::filesystem::path& resources,
                      const std::vector<std::pair<std::string, std::string>>& symbolsAndNames);
void writeNumberFile(const boost::filesystem::path& file, const std::vector<double>& values);
void writeFfastFile(const boost::filesystem::path& resources, int Z, const std::vector<FfastRow>& rows);
// announcedCount < 0 announces rows.size().
void writeXcomFile(const boost::filesystem::path& resources, int Z, const std::vector<XcomRow>& rows,
                   int announcedCount = -1);

// The light elements, each with FFAST rows at 1, 10 and 100 keV and no XCOM row. At 10 keV element Z has
// f1 = Z, f2 = Z / 10 and muTotal = Z m2/kg exactly.
void writeLightElements(const boost::filesystem::path& resources);
// Writes the light elements and loads them into the periodic table.
void loadLightElements(const boost::filesystem::path& resources);
