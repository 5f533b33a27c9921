#include "world/PeriodicTable.h"

#include "core/ErrorReporting.h"
#include "core/Logger.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace {

// The constants of the optical tables, used exactly as written so that every build gives the same rows.
constexpr double planckTimesLightSpeed = 1.9864456832693028e-25; // J m
constexpr double electronVolt = 1.60217657e-19;                  // J
constexpr double classicalElectronRadius = 2.817940326727e-15;   // m
constexpr double avogadro = 6.0221412927e23;                     // per mol
constexpr double twoPi = 6.283185307179586;
constexpr double squareCentimetresPerGramToSquareMetresPerKilogram = 0.1;
constexpr int maxElements = 92;
constexpr float highestXcomEnergyKeV = 10000.0f;

double wavelengthOfEnergyKeV(double energyKeV) {
    return planckTimesLightSpeed / (energyKeV * 1000 * electronVolt);
}

bool isPositiveFinite(double value) {
    return std::isfinite(value) && value > 0.0;
}

[[noreturn]] void failMissingFile(const std::string& file) {
    THROW_WITH_STACKTRACE(std::runtime_error, "Can't find " + file);
}

[[noreturn]] void failMalformedRow(const std::string& file, const std::string& row) {
    THROW_WITH_STACKTRACE(std::runtime_error, "Malformed row in " + file + ": " + row);
}

// Whitespace-separated numbers until the first word that is not one, each times factor, after a leading 0
// that stands for index 0 (no element).
std::vector<double> readNumberList(const std::string& file, double factor) {
    std::ifstream in(file);
    if (!in) {
        failMissingFile(file);
    }
    std::vector<double> values{0.0};
    double value = 0.0;
    while (in >> value) {
        values.push_back(value * factor);
    }
    return values;
}

bool isBlank(const std::string& line) {
    return line.find_first_not_of(" \t\r\f\v") == std::string::npos;
}

// The FFAST rows of one element (energies in keV, coefficients in cm2/g). Returns the largest energy read,
// 0 when the file holds only its header.
double readFfastTable(const std::string& file, double atomicWeight, std::map<double, PeriodicTable::Data>& table) {
    std::ifstream in(file);
    if (!in) {
        failMissingFile(file);
    }
    std::string line;
    std::getline(in, line); // header
    double maxE = 0.0;
    while (std::getline(in, line)) {
        if (isBlank(line)) {
            continue;
        }
        std::istringstream row(line);
        double E = 0.0, f1 = 0.0, f2 = 0.0, photo = 0.0, rest = 0.0, total = 0.0;
        if (!(row >> E >> f1 >> f2 >> photo >> rest >> total) || !isPositiveFinite(E)) {
            failMalformedRow(file, line);
        }
        maxE = std::max(E, maxE);
        const double lambda = wavelengthOfEnergyKeV(E);
        const double k = lambda * lambda * classicalElectronRadius * avogadro;
        PeriodicTable::Data& data = table[lambda];
        data.f1 = f1;
        data.f2 = f2;
        data.muPhoto = squareCentimetresPerGramToSquareMetresPerKilogram * photo;
        data.muRest = squareCentimetresPerGramToSquareMetresPerKilogram * rest;
        data.muTotal = squareCentimetresPerGramToSquareMetresPerKilogram * total;
        data.betaPerDensity = k / atomicWeight * f2 / twoPi;
        data.deltaPerDensity = k / atomicWeight * f1 / twoPi;
    }
    return maxE;
}

std::string readWholeFile(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        failMissingFile(file);
    }
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::uint32_t littleEndian32(const char* bytes) {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes);
    return std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 | std::uint32_t(b[3]) << 24;
}

float littleEndianFloat(const char* bytes) {
    const std::uint32_t bits = littleEndian32(bytes);
    float value = 0.0f;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// The XCOM rows of one element above the FFAST range (energies in MeV, coefficients in cm2/g): a 32-bit row
// count, then rows of eight floats, all little-endian.
void readXcomTable(const std::string& file, double maxE, std::map<double, PeriodicTable::Data>& table) {
    constexpr std::size_t rowBytes = 8 * sizeof(float);
    const std::string bytes = readWholeFile(file);
    if (bytes.size() < sizeof(std::int32_t)) {
        THROW_WITH_STACKTRACE(std::runtime_error, "Truncated file " + file);
    }
    const auto count = static_cast<std::int32_t>(littleEndian32(bytes.data()));
    if (count <= 0) {
        return;
    }
    // A count larger than the rows present would read past the end of the data.
    if (static_cast<std::uint64_t>(count) * rowBytes > bytes.size() - sizeof(std::int32_t)) {
        THROW_WITH_STACKTRACE(std::runtime_error,
                              "Truncated file " + file + ": " + std::to_string(count) + " rows announced");
    }
    for (std::int32_t i = 0; i < count; ++i) {
        const char* row = bytes.data() + sizeof(std::int32_t) + static_cast<std::size_t>(i) * rowBytes;
        float values[8];
        for (int v = 0; v < 8; ++v) {
            values[v] = littleEndianFloat(row + v * sizeof(float));
        }
        const float E = values[0] * 1000.0f; // MeV to keV, in single precision like the table itself
        if (!isPositiveFinite(E)) {
            failMalformedRow(file, "row " + std::to_string(i + 1));
        }
        if (maxE > E) {
            continue;
        }
        if (E > highestXcomEnergyKeV) {
            break;
        }
        const double lambda = wavelengthOfEnergyKeV(E);
        const double photo = squareCentimetresPerGramToSquareMetresPerKilogram * values[3];
        const double total = squareCentimetresPerGramToSquareMetresPerKilogram * values[6];
        PeriodicTable::Data data;
        data.muPhoto = photo;
        data.muRest = total - photo;
        data.muTotal = total;
        // XCOM gives no f2. beta = mu_photo * lambda / (4 pi) per unit density is the quantity the FFAST rows
        // carry (their f2 is the photoelectric part), so materials can sum both kinds of rows alike.
        data.betaPerDensity = photo * lambda / (2.0 * twoPi);
        table[lambda] = data;
    }
}

PeriodicTable::Data interpolate(const PeriodicTable::Data& lo, const PeriodicTable::Data& hi, double t) {
    auto mix = [t](double a, double b) { return a * (1 - t) + b * t; };
    PeriodicTable::Data result;
    result.f1 = mix(lo.f1, hi.f1);
    result.f2 = mix(lo.f2, hi.f2);
    result.muPhoto = mix(lo.muPhoto, hi.muPhoto);
    result.muRest = mix(lo.muRest, hi.muRest);
    result.muTotal = mix(lo.muTotal, hi.muTotal);
    result.betaPerDensity = mix(lo.betaPerDensity, hi.betaPerDensity);
    result.deltaPerDensity = mix(lo.deltaPerDensity, hi.deltaPerDensity);
    return result;
}

std::string formatNumber(double value) {
    std::ostringstream text;
    text << value;
    return text.str();
}

} // namespace

PeriodicTable& PeriodicTable::getInstance(bool checkLoaded) {
    static PeriodicTable instance;
    if (checkLoaded && !instance.loaded) {
        THROW_WITH_STACKTRACE(std::runtime_error,
                              "PeriodicTable::getInstance: Can't get a periodic table instance while it wasn't "
                              "loaded. You should call the PeriodicTable::load method before.");
    }
    return instance;
}

void PeriodicTable::setProgressCallback(const std::function<void(double, std::string)>& callback) {
    progressCallback = callback;
}

void PeriodicTable::load(const std::string& resourcesDir) {
    BOOST_LOG_SEV(globalLogger(), boost::log::trivial::info) << "Load periodic table";
    symbols.clear();
    names.clear();
    atomicNumbers.clear();
    tables.clear();
    readElementList(resourcesDir + "/elements/abbr");

    const std::string weightFile = resourcesDir + "/elements/weight";
    weights = readNumberList(weightFile, 0.001);                            // g/mol to kg/mol
    densities = readNumberList(resourcesDir + "/elements/density", 1000.0); // g/cm3 to kg/m3
    // The optical tables divide by the atomic weight of every listed element.
    for (std::size_t Z = 1; Z < names.size(); ++Z) {
        if (Z >= weights.size() || !isPositiveFinite(weights[Z])) {
            THROW_WITH_STACKTRACE(std::runtime_error, "No atomic weight for element " + std::to_string(Z) + " (" +
                                                          symbols[Z] + ") in " + weightFile);
        }
    }

    readOpticalTables(resourcesDir);
    loaded = true;
}

void PeriodicTable::readElementList(const std::string& file) {
    std::ifstream in(file);
    if (!in.good()) {
        failMissingFile(file);
    }
    symbols.emplace_back("empty");
    names.emplace_back("empty");
    for (int Z = 1; Z <= maxElements; ++Z) {
        std::string symbol;
        std::string elementName;
        if (!(in >> symbol) || !(in >> elementName)) {
            break;
        }
        symbols.push_back(symbol);
        names.push_back(elementName);
        atomicNumbers[symbol] = Z;
        atomicNumbers[elementName] = Z;
    }
}

void PeriodicTable::readOpticalTables(const std::string& resourcesDir) {
    tables.emplace_back();
    for (std::size_t Z = 1; Z < names.size(); ++Z) {
        tables.emplace_back();
        if (progressCallback) {
            progressCallback(static_cast<double>(Z) * 100 / static_cast<double>(names.size()), symbols[Z]);
        }
        const std::string number = std::to_string(Z);
        const double maxE =
            readFfastTable(resourcesDir + "/elements/FFASTCrossSections/" + number, weights[Z], tables.back());
        readXcomTable(resourcesDir + "/elements/XCOMCrossSections/" + number + ".bin", maxE, tables.back());
    }
}

PeriodicTable::Data PeriodicTable::spectrum(int Z, double wavelength) const {
    if (Z <= 0 || static_cast<std::size_t>(Z) >= tables.size()) {
        THROW_WITH_STACKTRACE(std::invalid_argument, "Invalid atomic number");
    }
    // An energy of 0 arrives here as an infinite wavelength.
    if (!std::isfinite(wavelength)) {
        THROW_WITH_STACKTRACE(std::invalid_argument, "Invalid wavelength " + formatNumber(wavelength));
    }
    const Table& table = tables[Z];
    if (table.empty()) {
        THROW_WITH_STACKTRACE(std::runtime_error, "No optical data for element " + symbols[Z]);
    }
    auto hi = table.lower_bound(wavelength);
    // Beyond the longest wavelength (below the lowest energy) the last row holds: a straight-line
    // continuation soon leaves the physical range (negative attenuation).
    if (hi == table.end()) {
        return std::prev(table.end())->second;
    }
    const auto lo = hi == table.begin() ? hi : std::prev(hi);
    const double span = hi->first - lo->first;
    if (span > 0) {
        return interpolate(lo->second, hi->second, (wavelength - lo->first) / span);
    }
    return lo->second;
}

double PeriodicTable::highestTabulatedEnergy() const {
    double shortestCommonWavelength = 0.0;
    for (const Table& table : tables) {
        if (!table.empty()) {
            shortestCommonWavelength = std::max(shortestCommonWavelength, table.begin()->first);
        }
    }
    return shortestCommonWavelength > 0.0 ? planckTimesLightSpeed / (shortestCommonWavelength * electronVolt) : 0.0;
}

PeriodicTable::Data PeriodicTable::spectrum(const std::string& symbolOrName, double wavelength) const {
    return spectrum(atomicNumber(symbolOrName), wavelength);
}

std::string PeriodicTable::name(int Z) const {
    if (Z < 1 || static_cast<std::size_t>(Z) >= names.size()) {
        THROW_WITH_STACKTRACE(std::invalid_argument, "wrong atomic number");
    }
    return names[Z];
}

std::string PeriodicTable::symbol(int Z) const {
    if (Z < 1 || static_cast<std::size_t>(Z) >= symbols.size()) {
        THROW_WITH_STACKTRACE(std::invalid_argument, "wrong atomic number");
    }
    return symbols[Z];
}

double PeriodicTable::weight(int Z) const {
    if (Z < 0 || static_cast<std::size_t>(Z) >= weights.size()) {
        THROW_WITH_STACKTRACE(std::out_of_range, "wrong atomicNumber");
    }
    return weights[Z];
}

double PeriodicTable::density(int Z) const {
    if (Z < 0 || static_cast<std::size_t>(Z) >= densities.size()) {
        THROW_WITH_STACKTRACE(std::out_of_range, "wrong atomicNumber");
    }
    return densities[Z];
}

int PeriodicTable::atomicNumber(const std::string& symbolOrName) const {
    const auto found = atomicNumbers.find(symbolOrName);
    return found == atomicNumbers.end() ? -1 : found->second;
}

bool PeriodicTable::hasElement(const std::string& symbolOrName) const {
    return atomicNumbers.count(symbolOrName) != 0;
}
