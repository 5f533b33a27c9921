#include "ElementFixture.h"

#include "support/TempDir.h"
#include "world/PeriodicTable.h"

#include <cstdint>
#include <cstring>
#include <sstream>

namespace fs = boost::filesystem;

const std::vector<FixtureElement>& lightElements() {
    static const std::vector<FixtureElement> elements = {{"H", "Hydrogen", 1.00794, 8.988e-5},
                                                         {"He", "Helium", 4.002602, 1.785e-4},
                                                         {"Li", "Lithium", 6.941, 0.534},
                                                         {"Be", "Beryllium", 9.012182, 1.85},
                                                         {"B", "Boron", 10.811, 2.34},
                                                         {"C", "Carbon", 12.0107, 2.267},
                                                         {"N", "Nitrogen", 14.0067, 1.251e-3},
                                                         {"O", "Oxygen", 15.9994, 1.429e-3},
                                                         {"F", "Fluorine", 18.9984032, 1.696e-3},
                                                         {"Ne", "Neon", 20.1797, 9.0e-4},
                                                         {"Na", "Sodium", 22.98976928, 0.971},
                                                         {"Mg", "Magnesium", 24.305, 1.738},
                                                         {"Al", "Aluminium", 26.9815386, 2.698},
                                                         {"Si", "Silicon", 28.0855, 2.3296},
                                                         {"P", "Phosphorus", 30.973762, 1.82},
                                                         {"S", "Sulfur", 32.065, 2.067},
                                                         {"Cl", "Chlorine", 35.453, 3.214e-3},
                                                         {"Ar", "Argon", 39.948, 1.784e-3},
                                                         {"K", "Potassium", 39.0983, 0.862},
                                                         {"Ca", "Calcium", 40.078, 1.54},
                                                         {"Sc", "Scandium", 44.955912, 2.989},
                                                         {"Ti", "Titanium", 47.867, 4.54},
                                                         {"V", "Vanadium", 50.9415, 6.11},
                                                         {"Cr", "Chromium", 51.9961, 7.19},
                                                         {"Mn", "Manganese", 54.938045, 7.44},
                                                         {"Fe", "Iron", 55.845, 7.874},
                                                         {"Co", "Cobalt", 58.933195, 8.9}};
    return elements;
}

double wavelengthOfKeV(double energyKeV) {
    return 1.9864456832693028e-25 / (energyKeV * 1000 * 1.60217657e-19);
}

void writeElementList(const fs::path& resources, const std::vector<std::pair<std::string, std::string>>& pairs) {
    std::ostringstream text;
    for (const auto& [symbol, name] : pairs) {
        text << symbol << ' ' << name << '\n';
    }
    writeFile(resources / "elements" / "abbr", text.str());
}

void writeNumberFile(const fs::path& file, const std::vector<double>& values) {
    std::ostringstream text;
    text.precision(17);
    for (double value : values) {
        text << value << '\n';
    }
    writeFile(file, text.str());
}

void writeFfastFile(const fs::path& resources, int Z, const std::vector<FfastRow>& rows) {
    std::ostringstream text;
    text.precision(17);
    text << "E(keV) f1 f2 photo scatter total\n";
    for (const FfastRow& r : rows) {
        text << r.energyKeV << ' ' << r.f1 << ' ' << r.f2 << ' ' << r.photo << ' ' << r.rest << ' ' << r.total
             << " 0.5 0.25\n";
    }
    writeFile(resources / "elements" / "FFASTCrossSections" / std::to_string(Z), text.str());
}

namespace {

void appendLittleEndian(std::string& bytes, std::uint32_t bits) {
    for (int shift = 0; shift < 32; shift += 8) {
        bytes.push_back(static_cast<char>((bits >> shift) & 0xff));
    }
}

void appendFloat(std::string& bytes, float value) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    appendLittleEndian(bytes, bits);
}

} // namespace

void writeXcomFile(const fs::path& resources, int Z, const std::vector<XcomRow>& rows, int announcedCount) {
    std::string bytes;
    appendLittleEndian(bytes, static_cast<std::uint32_t>(announcedCount < 0 ? int(rows.size()) : announcedCount));
    for (const XcomRow& r : rows) {
        // energy, coherent, incoherent, photo, pair (nuclear), pair (electron), total, total without coherent
        for (float value : {r.energyMeV, 7.0f, 7.0f, r.photo, 7.0f, 7.0f, r.total, 7.0f}) {
            appendFloat(bytes, value);
        }
    }
    writeFile(resources / "elements" / "XCOMCrossSections" / (std::to_string(Z) + ".bin"), bytes);
}

void writeLightElements(const fs::path& resources) {
    std::vector<std::pair<std::string, std::string>> pairs;
    std::vector<double> weights;
    std::vector<double> densities;
    for (const FixtureElement& e : lightElements()) {
        pairs.emplace_back(e.symbol, e.name);
        weights.push_back(e.weight);
        densities.push_back(e.density);
    }
    writeElementList(resources, pairs);
    writeNumberFile(resources / "elements" / "weight", weights);
    writeNumberFile(resources / "elements" / "density", densities);
    for (int Z = 1; Z <= int(pairs.size()); ++Z) {
        std::vector<FfastRow> rows;
        for (double E : {1.0, 10.0, 100.0}) {
            const double scale = 10.0 / E; // 1 at 10 keV
            rows.push_back({E, Z * scale, Z * scale / 10, Z * scale * 8, Z * scale * 2, Z * scale * 10});
        }
        writeFfastFile(resources, Z, rows);
        writeXcomFile(resources, Z, {});
    }
}

void loadLightElements(const fs::path& resources) {
    writeLightElements(resources);
    PeriodicTable::getInstance(false).load(resources.string());
}
