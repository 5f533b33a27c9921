#include "ResourceReaders.h"

#include "support/TempDir.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>

namespace fs = boost::filesystem;

fs::path resourcesFolder() { return fs::path(QUILLON_RESOURCES_DIR); }

std::vector<std::string> words(const fs::path& file) {
    std::istringstream in(readFile(file));
    std::vector<std::string> result;
    for (std::string word; in >> word;) {
        result.push_back(word);
    }
    return result;
}

std::vector<float> floats(const fs::path& file) {
    const std::string bytes = readFile(file);
    std::vector<float> result(bytes.size() / 4);
    for (std::size_t i = 0; i < result.size(); ++i) {
        std::uint32_t bits = 0;
        for (int k = 3; k >= 0; --k) {
            bits = (bits << 8) | static_cast<unsigned char>(bytes[4 * i + k]);
        }
        std::memcpy(&result[i], &bits, 4);
    }
    return result;
}

std::vector<OpticalRow> opticalTable(int Z) {
    std::istringstream in(readFile(resourcesFolder() / "elements" / "FFASTCrossSections" / std::to_string(Z)));
    std::string line;
    std::getline(in, line); // header
    std::vector<OpticalRow> rows;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        OpticalRow row;
        for (double& value : row) {
            if (!(fields >> value)) {
                throw std::runtime_error("short row in table of Z = " + std::to_string(Z) + ": " + line);
            }
        }
        rows.push_back(row);
    }
    return rows;
}

std::vector<HighEnergyRow> highEnergyTable(int Z) {
    const fs::path file = resourcesFolder() / "elements" / "XCOMCrossSections" / (std::to_string(Z) + ".bin");
    const std::string bytes = readFile(file);
    std::int32_t count = 0;
    std::memcpy(&count, bytes.data(), 4);
    const std::vector<float> values = floats(file);
    if (count < 0 || values.size() != 1 + 8 * static_cast<std::size_t>(count)) {
        throw std::runtime_error("binary table of Z = " + std::to_string(Z) + " does not hold its row count");
    }
    std::vector<HighEnergyRow> rows(count);
    for (int i = 0; i < count; ++i) {
        std::copy_n(values.begin() + 1 + 8 * i, 8, rows[i].begin());
    }
    return rows;
}

std::vector<double> atomicWeights() {
    std::vector<double> weights = {0.0};
    for (const std::string& word : words(resourcesFolder() / "elements" / "weight")) {
        weights.push_back(std::stod(word));
    }
    return weights;
}

namespace {

template <typename Row>
Row interpolateInWavelength(const Row& low, const Row& high, double lowKeV, double highKeV, double energyKeV) {
    const double t = (1 / energyKeV - 1 / lowKeV) / (1 / highKeV - 1 / lowKeV);
    Row row;
    for (std::size_t i = 0; i < row.size(); ++i) {
        row[i] = low[i] * (1 - t) + high[i] * t;
    }
    return row;
}

} // namespace

OpticalRow opticalRowAt(int Z, double energyKeV) {
    const std::vector<OpticalRow> rows = opticalTable(Z);
    for (std::size_t i = 0; i + 1 < rows.size(); ++i) {
        if (rows[i][0] <= energyKeV && energyKeV <= rows[i + 1][0]) {
            return interpolateInWavelength(rows[i], rows[i + 1], rows[i][0], rows[i + 1][0], energyKeV);
        }
    }
    throw std::out_of_range("energy outside the text table of Z = " + std::to_string(Z));
}

double totalAttenuationAt(int Z, double energyKeV) {
    const std::vector<OpticalRow> rows = opticalTable(Z);
    if (energyKeV <= rows.back()[0]) {
        return opticalRowAt(Z, energyKeV)[5];
    }
    std::vector<std::array<double, 2>> points = {{rows.back()[0], rows.back()[5]}};
    for (const HighEnergyRow& row : highEnergyTable(Z)) {
        points.push_back({row[0] * 1000.0, row[6]});
    }
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
        if (points[i][0] <= energyKeV && energyKeV <= points[i + 1][0]) {
            return interpolateInWavelength(points[i], points[i + 1], points[i][0], points[i + 1][0],
                                           energyKeV)[1];
        }
    }
    throw std::out_of_range("energy above the tables of Z = " + std::to_string(Z));
}

std::map<std::string, double> massFractions(const std::string& formula) {
    // The element pattern of the formula grammar: one of the symbols (longer ones first), then digits, at
    // most one point, digits. A formula is valid when nothing but such tokens remains.
    static const std::regex token(
        "(Uub|Uut|Uuq|Uup|Uuh|Uus|Uuo|He|Li|Be|Ne|Na|Mg|Al|Si|Ar|Cr|Mn|Fe|Co|Ni|Cu|Zn|Ga|Ge|As|Se|Br|Kr|Rb|"
        "Sr|Cl|Ca|Sc|Ti|Zr|Nb|Mo|Tc|Ru|Rh|Pd|Ag|Cd|In|Sn|Sb|Te|Xe|Cs|Ba|La|Ce|Pr|Nd|Pm|Sm|Eu|Gd|Tb|Dy|Ho|"
        "Er|Tm|Yb|Lu|Hf|Ta|Re|Os|Ir|Pt|Au|Hg|Tl|Pb|Bi|Po|At|Rn|Fr|Ra|Ac|Th|Pa|Np|Pu|Am|Cm|Bk|Cf|Es|Fm|Md|"
        "No|Lr|Rf|Db|Sg|Bh|Hs|Mt|Ds|Rg|H|B|C|N|O|F|P|S|K|V|Y|I|W|U){1}([0-9]*\\.?[0-9]*)");
    if (formula.empty() || !std::regex_replace(formula, token, "").empty()) {
        return {};
    }
    static const std::vector<std::string> symbols = [] {
        const std::vector<std::string> pairs = words(resourcesFolder() / "elements" / "abbr");
        std::vector<std::string> list = {""};
        for (std::size_t i = 0; i + 1 < pairs.size(); i += 2) {
            list.push_back(pairs[i]);
        }
        return list;
    }();
    static const std::vector<double> weights = atomicWeights();
    std::map<std::string, double> fractions;
    double total = 0;
    for (auto match = std::sregex_iterator(formula.begin(), formula.end(), token); match != std::sregex_iterator();
         ++match) {
        const std::string symbol = (*match)[1];
        const std::string countText = (*match)[2];
        const auto known = std::find(symbols.begin(), symbols.end(), symbol);
        if (known == symbols.end() || countText == ".") {
            return {};
        }
        const double count = countText.empty() ? 1.0 : std::stod(countText);
        const double mass = count * weights.at(known - symbols.begin());
        fractions[symbol] += mass;
        total += mass;
    }
    for (auto& entry : fractions) {
        entry.second /= total;
    }
    return fractions;
}
