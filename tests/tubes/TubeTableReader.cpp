#include "TubeTableReader.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace {

float littleEndianFloat(const unsigned char* p) {
    const std::uint32_t bits =
        std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

std::vector<float> readFloats(const unsigned char* p) {
    std::vector<float> values(tableEnergies);
    for (int k = 0; k < tableEnergies; ++k)
        values[k] = littleEndianFloat(p + 4 * k);
    return values;
}

struct Neighbours {
    bool exact;
    std::size_t below, above; // equal when exact
};

// The axis index equal to `value`, else the indices of the values just below and just above it.
Neighbours neighbours(const std::vector<double>& axis, double value) {
    for (std::size_t i = 0; i < axis.size(); ++i)
        if (axis[i] == value)
            return {true, i, i};
    std::size_t above = 0;
    while (axis.at(above) < value)
        ++above;
    return {false, above - 1, above};
}

// The straight line through (x0, lo) and (x1, hi) at x, element by element.
TableRecord interpolated(const TableRecord& lo, const TableRecord& hi, double x, double x0, double x1) {
    TableRecord out{std::vector<float>(tableEnergies), std::vector<float>(tableEnergies)};
    for (int k = 0; k < tableEnergies; ++k) {
        out.a[k] = static_cast<float>(lo.a[k] + (x - x0) * (hi.a[k] - lo.a[k]) / (x1 - x0));
        out.b[k] = static_cast<float>(lo.b[k] + (x - x0) * (hi.b[k] - lo.b[k]) / (x1 - x0));
    }
    return out;
}

} // namespace

TubeTable::TubeTable(const std::string& path, std::vector<double> voltagesKv, std::vector<double> secondAxis)
    : voltages_(std::move(voltagesKv)), second_(std::move(secondAxis)) {
    const std::size_t recordBytes = 2 * tableEnergies * 4;
    const std::size_t count = voltages_.size() * second_.size();
    std::vector<unsigned char> bytes(count * recordBytes);
    std::ifstream in(path, std::ios::binary);
    if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size())))
        throw std::runtime_error("cannot read the whole table " + path);
    for (std::size_t r = 0; r < count; ++r) {
        const unsigned char* p = bytes.data() + r * recordBytes;
        data_.push_back({readFloats(p), readFloats(p + tableEnergies * 4)});
    }
}

const TableRecord& TubeTable::record(std::size_t voltage, std::size_t second) const {
    return data_.at(voltage * second_.size() + second);
}

TableRecord TubeTable::atVoltage(double voltageKv, std::size_t second) const {
    const Neighbours n = neighbours(voltages_, voltageKv);
    if (n.exact)
        return record(n.below, second);
    // The lower record's A, which ends at its own voltage, goes on above it with its last value.
    TableRecord below = record(n.below, second);
    const auto last = static_cast<std::size_t>(std::lround(voltages_[n.below] / tableStepKev));
    std::fill(below.a.begin() + static_cast<std::ptrdiff_t>(last) + 1, below.a.end(), below.a[last]);
    return interpolated(below, record(n.above, second), voltageKv, voltages_[n.below], voltages_[n.above]);
}

TableRecord TubeTable::at(double voltageKv, double second) const {
    const double q = std::min(second, second_.back());
    const Neighbours n = neighbours(second_, q);
    if (n.exact)
        return atVoltage(voltageKv, n.below);
    return interpolated(atVoltage(voltageKv, n.below), atVoltage(voltageKv, n.above), q, second_[n.below],
                        second_[n.above]);
}

TubeTable::Spectrum TubeTable::spectrum(double voltageKv, double second) const {
    const TableRecord coefficients = at(voltageKv, second);
    Spectrum out{std::vector<double>(tableEnergies, 0.0), std::vector<double>(tableEnergies, 0.0)};
    for (int k = 1; k < tableEnergies; ++k) {
        const double e = k * tableStepKev;
        if (e > voltageKv)
            break;
        out.continuum[k] = std::max(0.0, (voltageKv - e) / e * coefficients.a[k]) * 1e-7 * tableStepKev;
        out.lines[k] = std::max(0.0, double(coefficients.b[k])) * 1e-7 * tableStepKev;
    }
    return out;
}

std::vector<double> TubeTable::photonsPerBin(double voltageKv, std::size_t second) const {
    const TableRecord coefficients = atVoltage(voltageKv, second);
    std::vector<double> photons(tableEnergies, 0.0);
    for (int k = 1; k < tableEnergies; ++k) {
        const double e = k * tableStepKev;
        if (e > voltageKv)
            break;
        const double y = (voltageKv - e) / e * coefficients.a[k] + coefficients.b[k];
        photons[k] = y > 0.0 ? y * 1e-7 * tableStepKev : 0.0;
    }
    return photons;
}

const std::vector<double>& reflexionVoltages() {
    static const std::vector<double> values = {20,  21,  23,  25,  27,  29,  32,  34,  37,  41,  44,  48,  52,
                                               56,  61,  66,  71,  77,  84,  91,  98,  106, 115, 125, 135, 147,
                                               159, 172, 187, 202, 219, 237, 257, 278, 301, 327, 354, 383, 415,
                                               450, 487, 527, 571, 619, 670, 726, 787, 852, 923, 1000};
    return values;
}

const std::vector<double>& reflexionAngles() {
    static const std::vector<double> values = {5, 10, 15, 20, 25, 30};
    return values;
}

const std::vector<double>& transmissionVoltages() {
    static const std::vector<double> values = {2,   4,   6,   8,   10,  12,  14,  16,  18,  20,  21,  23,  25,  27, 29,
                                               32,  34,  37,  41,  44,  48,  52,  56,  61,  66,  71,  77,  84,  91, 98,
                                               106, 115, 125, 135, 147, 159, 172, 187, 202, 219, 237, 250, 257, 278};
    return values;
}

const std::vector<double>& transmissionThicknesses() {
    static const std::vector<double> values = {1, 2, 3, 5, 7, 10, 15, 20, 30, 50, 100};
    return values;
}

std::string resourcesDir() {
    return QUILLON_RESOURCES_DIR;
}
