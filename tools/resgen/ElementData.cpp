// The element folder: "abbr", "weight", "density", one optical-constant table per element in
// "FFASTCrossSections/<Z>" (text) and its continuation to 10 MeV in "XCOMCrossSections/<Z>.bin" (binary).
//
// Sources of the numbers:
// - symbols: xraylib AtomicNumberToSymbol; names: the IUPAC English element names (table below);
// - atomic weights (g/mol) and densities (g/cm³): xraylib AtomicWeight and ElementDensity;
// - f1 = Z + f' and f2 = -f'' from xraylib Fi and Fii (xraylib gives f'' with a negative sign; with f2 > 0
//   the photoabsorption is mu = 2 r_e lambda N_A f2 / A, the convention the readers use);
// - photoelectric, coherent and incoherent mass attenuation coefficients: xraylib CS_Photo, CS_Rayl and
//   CS_Compt up to 800 keV, continued above by PhotonCrossSections.cpp (with pair production).

#include "Generators.h"
#include "PhotonCrossSections.h"
#include "ResourceFile.h"
#include "XraylibCall.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace fs = boost::filesystem;
using resgen::kHighestTabulatedKeV;
using resgen::kLowestTabulatedKeV;

namespace {

constexpr int kElementCount = 92;

// IUPAC names of the elements 1 to 92 (each a single word: the "abbr" file is read as word pairs).
const std::array<const char*, kElementCount> kElementNames = {
    "Hydrogen",   "Helium",    "Lithium",   "Beryllium",  "Boron",        "Carbon",     "Nitrogen",
    "Oxygen",     "Fluorine",  "Neon",      "Sodium",     "Magnesium",    "Aluminium",  "Silicon",
    "Phosphorus", "Sulfur",    "Chlorine",  "Argon",      "Potassium",    "Calcium",    "Scandium",
    "Titanium",   "Vanadium",  "Chromium",  "Manganese",  "Iron",         "Cobalt",     "Nickel",
    "Copper",     "Zinc",      "Gallium",   "Germanium",  "Arsenic",      "Selenium",   "Bromine",
    "Krypton",    "Rubidium",  "Strontium", "Yttrium",    "Zirconium",    "Niobium",    "Molybdenum",
    "Technetium", "Ruthenium", "Rhodium",   "Palladium",  "Silver",       "Cadmium",    "Indium",
    "Tin",        "Antimony",  "Tellurium", "Iodine",     "Xenon",        "Caesium",    "Barium",
    "Lanthanum",  "Cerium",    "Praseodymium", "Neodymium", "Promethium", "Samarium",   "Europium",
    "Gadolinium", "Terbium",   "Dysprosium", "Holmium",   "Erbium",       "Thulium",    "Ytterbium",
    "Lutetium",   "Hafnium",   "Tantalum",  "Tungsten",   "Rhenium",      "Osmium",     "Iridium",
    "Platinum",   "Gold",      "Mercury",   "Thallium",   "Lead",         "Bismuth",    "Polonium",
    "Astatine",   "Radon",     "Francium",  "Radium",     "Actinium",     "Thorium",    "Protactinium",
    "Uranium"};

// About 100 energies per decade resolve the smooth parts of the tables (neighbours 2.3 % apart).
constexpr int kPointsPerDecade = 100;
// Above the table the cross sections are smooth power laws and sums of them: 50 per decade suffice.
constexpr int kHighEnergyPointsPerDecade = 50;
constexpr double kHighestEnergyKeV = 10000.0;

// Edge points: xraylib's photoabsorption jumps lie up to 0.1 % away from its EdgeEnergy values, so the
// jump is searched within +-0.5 % of each listed edge and bracketed to 2e-8 relative.
constexpr double kEdgeSearchHalfWidth = 0.005;
constexpr double kEdgeBracketWidth = 2e-8;

// Energies from first to last (both included), evenly spaced in log(E).
std::vector<double> logGrid(double first, double last, int pointsPerDecade) {
    const int steps = static_cast<int>(std::ceil(std::log10(last / first) * pointsPerDecade));
    std::vector<double> grid;
    for (int i = 0; i < steps; ++i) {
        grid.push_back(first * std::pow(10.0, static_cast<double>(i) / pointsPerDecade));
    }
    grid.push_back(last);
    return grid;
}

// The absorption-edge energies (keV) that xraylib lists for element Z inside the tabulated range, sorted.
std::vector<double> listedEdges(int Z) {
    std::vector<double> edges;
    for (int shell = K_SHELL; shell <= Q3_SHELL; ++shell) {
        xrl_error* error = nullptr;
        const double energy = EdgeEnergy(Z, shell, &error);
        if (error != nullptr) {
            xrl_error_free(error); // the element has no such shell
            continue;
        }
        if (energy > kLowestTabulatedKeV * (1 + kEdgeSearchHalfWidth) &&
            energy < kHighestTabulatedKeV * (1 - kEdgeSearchHalfWidth)) {
            edges.push_back(energy);
        }
    }
    std::sort(edges.begin(), edges.end());
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
    return edges;
}

double photo(int Z, double energyKeV) { return xrlCall("CS_Photo", CS_Photo, Z, energyKeV); }

// Brackets the upward jump of the photoabsorption between low and high: bisection in log(E), keeping the
// half over which the cross section rises most (away from edges it falls smoothly). Returns the pair
// (just below, just above), or nothing when the window holds no jump.
bool bracketJump(int Z, double low, double high, std::pair<double, double>& jump) {
    double lowValue = photo(Z, low);
    double highValue = photo(Z, high);
    while (high / low - 1.0 > kEdgeBracketWidth) {
        const double middle = std::sqrt(low * high);
        const double middleValue = photo(Z, middle);
        if (std::log(middleValue / lowValue) > std::log(highValue / middleValue)) {
            high = middle;
            highValue = middleValue;
        } else {
            low = middle;
            lowValue = middleValue;
        }
    }
    // A real edge raises the cross section by percents; smooth variation over 2e-8 is far below 1e-4.
    if (highValue <= lowValue * 1.0001) {
        return false;
    }
    jump = {low, high};
    return true;
}

// The table's energies for element Z: the log grid plus a point just below and just above every jump of
// the photoabsorption, so that interpolation between neighbouring rows never smears an edge.
std::vector<double> tableEnergies(int Z) {
    std::vector<double> energies = logGrid(kLowestTabulatedKeV, kHighestTabulatedKeV, kPointsPerDecade);
    const std::vector<double> edges = listedEdges(Z);
    for (std::size_t i = 0; i < edges.size(); ++i) {
        // The window stops halfway to a neighbouring edge so that each search sees one jump.
        double low = edges[i] * (1 - kEdgeSearchHalfWidth);
        double high = edges[i] * (1 + kEdgeSearchHalfWidth);
        if (i > 0) {
            low = std::max(low, std::sqrt(edges[i - 1] * edges[i]));
        }
        if (i + 1 < edges.size()) {
            high = std::min(high, std::sqrt(edges[i] * edges[i + 1]));
        }
        std::pair<double, double> jump;
        if (bracketJump(Z, low, high, jump)) {
            energies.push_back(jump.first);
            energies.push_back(jump.second);
        }
    }
    std::sort(energies.begin(), energies.end());
    // Drop energies that would print alike (the text keeps 10 significant digits).
    energies.erase(std::unique(energies.begin(), energies.end(),
                               [](double a, double b) { return b / a - 1.0 < 1e-9; }),
                   energies.end());
    return energies;
}

std::string opticalConstantsTable(int Z) {
    std::string text = "E(keV) f1(e/atom) f2(e/atom) photo(cm2/g) coherent+incoherent(cm2/g) total(cm2/g)\n";
    for (const double energy : tableEnergies(Z)) {
        const resgen::MassAttenuation mu = resgen::massAttenuation(Z, energy);
        const double f1 = Z + xrlCall("Fi", Fi, Z, energy);
        const double f2 = -xrlCall("Fii", Fii, Z, energy);
        text += formatNumber(energy, 10) + ' ' + formatNumber(f1, 8) + ' ' + formatNumber(f2, 8) + ' ' +
                formatNumber(mu.photo, 8) + ' ' + formatNumber(mu.coherent + mu.incoherent, 8) + ' ' +
                formatNumber(mu.total(), 8) + '\n';
    }
    return text;
}

// Rows above the text table up to 10 MeV, in the column order of NIST XCOM: energy (MeV), coherent,
// incoherent, photoelectric, pair production in the nuclear field, in the electron field, total with
// and total without coherent scattering (cm²/g). The pair formula covers both fields, so its whole value
// stands in the nuclear-field column and the electron-field column is 0.
std::string highEnergyTable(int Z) {
    std::vector<double> energies = logGrid(kHighestTabulatedKeV, kHighestEnergyKeV, kHighEnergyPointsPerDecade);
    energies.erase(energies.begin()); // the text table's last energy stays a text row (with f1 and f2)
    std::string bytes;
    appendInt32(bytes, static_cast<std::int32_t>(energies.size()));
    for (const double energy : energies) {
        const resgen::MassAttenuation mu = resgen::massAttenuation(Z, energy);
        const double values[8] = {energy * 1e-3, mu.coherent, mu.incoherent, mu.photo, mu.pair, 0.0,
                                  mu.total(), mu.total() - mu.coherent};
        for (const double value : values) {
            appendFloat32(bytes, static_cast<float>(value));
        }
    }
    return bytes;
}

std::string wordList(double (*property)(int, xrl_error**), const char* name) {
    std::string text;
    for (int Z = 1; Z <= kElementCount; ++Z) {
        text += formatNumber(xrlCall(name, property, Z), 10) + '\n';
    }
    return text;
}

} // namespace

void writeElementData(const fs::path& resources) {
    const fs::path elements = resources / "elements";
    std::string abbreviations;
    for (int Z = 1; Z <= kElementCount; ++Z) {
        abbreviations += xrlSymbol(Z) + ' ' + kElementNames[Z - 1] + '\n';
    }
    writeResourceFile(elements / "abbr", abbreviations);
    writeResourceFile(elements / "weight", wordList(AtomicWeight, "AtomicWeight"));
    writeResourceFile(elements / "density", wordList(ElementDensity, "ElementDensity"));
    for (int Z = 1; Z <= kElementCount; ++Z) {
        writeResourceFile(elements / "FFASTCrossSections" / std::to_string(Z), opticalConstantsTable(Z));
        writeResourceFile(elements / "XCOMCrossSections" / (std::to_string(Z) + ".bin"), highEnergyTable(Z));
    }
}
