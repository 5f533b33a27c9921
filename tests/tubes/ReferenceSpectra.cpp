#include "ReferenceSpectra.h"

#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

namespace {

// "Al:2.5+Cu:0.1"
std::vector<Filter> parseFilters(const std::string& text) {
    std::vector<Filter> filters;
    std::istringstream in(text);
    std::string item;
    while (std::getline(in, item, '+')) {
        const auto colon = item.find(':');
        if (colon == std::string::npos)
            throw std::runtime_error("malformed filter " + item);
        filters.push_back({item.substr(0, colon), std::stod(item.substr(colon + 1))});
    }
    return filters;
}

} // namespace

std::string ReferenceCase::label() const {
    std::ostringstream out;
    out << target << " " << voltageKv << " kV " << angleDeg << " deg";
    for (const Filter& f : filters)
        out << " " << f.mm << " mm " << f.element;
    return out.str();
}

EnergyBand kLineBand(const std::string& target) {
    static const std::map<std::string, EnergyBand> bands = {
        {"W", {55.0, 70.0}}, {"Mo", {17.0, 20.0}}, {"Rh", {20.0, 23.0}}, {"Cu", {8.0, 9.0}}};
    return bands.at(target);
}

std::vector<ReferenceCase> readReferenceCases(const std::string& path) {
    std::ifstream in(path);
    if (!in)
        throw std::runtime_error("cannot open " + path);
    std::vector<ReferenceCase> cases;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        ReferenceCase c;
        std::string filters;
        if (!(fields >> c.target >> c.voltageKv >> c.angleDeg >> filters >> c.meanKev >> c.hvlMm >> c.kermaMicroGray >>
              c.fluencePerCm2 >> c.kRatio))
            throw std::runtime_error("malformed reference line: " + line);
        c.filters = parseFilters(filters);
        for (double band; fields >> band;)
            c.bands.push_back(band);
        cases.push_back(std::move(c));
    }
    return cases;
}

std::string referenceSpectraPath() {
    return QUILLON_TEST_DATA_DIR "/tube-reference-spekpy.txt";
}
