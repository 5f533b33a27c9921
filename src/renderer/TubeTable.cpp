#include "renderer/TubeTable.h"

#include "core/ErrorReporting.h"
#include "core/NumbersApart.h"
#include "core/Utilities.h"
#include "renderer/NumberText.h"
#include "renderer/ResourceFileName.h"

#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace {

constexpr std::streamoff recordValues = 2 * tubeTableEnergies;
constexpr std::streamoff recordBytes = recordValues * 4; // 16,008

// Where a value lies on a table axis: an exact entry, or between the entries below and above it.
struct AxisPosition {
    int exact = -1;
    int below = -1;
    int above = -1;
};

AxisPosition locate(const std::vector<float>& axis, float value) {
    AxisPosition position;
    for (int i = 0; i < static_cast<int>(axis.size()); ++i) {
        if (axis[i] == value) {
            position.exact = i;
            return position;
        }
        if (axis[i] < value && (position.below < 0 || axis[i] > axis[position.below])) {
            position.below = i;
        }
        if (axis[i] > value && (position.above < 0 || axis[i] < axis[position.above])) {
            position.above = i;
        }
    }
    return position;
}

// The values a table axis takes, in the unit of the settings (the voltages in V).
struct AxisRange {
    double first;
    double last;
    std::string unit;

    // The value as the project holds it, before any narrowing to the table's single precision: 30.00000000003
    // degrees lies past 30 as a check of a double-precision setting says, and must not be read as the end.
    // Written so that a value that is not a number fails as well.
    bool holds(double value) const { return first <= value && value <= last; }
    // The ends are whole numbers, written whole.
    std::string text() const { return numberText(first, 10) + " to " + numberText(last, 10) + " " + unit; }
    // A value outside the range, with at least `leastDigits` significant digits and as many more as put it past
    // the end it passes (1000000.5 beside 1000000).
    std::string outsideText(double value, int leastDigits = 6) const {
        return numbersApart(value, value > last ? last : first, leastDigits).value;
    }
};

AxisRange voltageRange(const TubeTableAxes& axes) {
    return {axes.voltagesKv.front() * 1000.0, axes.voltagesKv.back() * 1000.0, "V"};
}

AxisRange secondRange(const TubeTableAxes& axes) {
    return {axes.secondAxis.front(), axes.secondAxis.back(), axes.secondUnit};
}

void checkInRange(const std::string& what, double value, const AxisRange& range) {
    if (!range.holds(value)) {
        THROW_WITH_STACKTRACE(std::invalid_argument, what + " " + range.outsideText(value, 10) + " " + range.unit +
                                                         " is outside the range of the tube table: " + range.text());
    }
}

float littleEndianFloat(const unsigned char* bytes) {
    const std::uint32_t bits = std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 | std::uint32_t(bytes[2]) << 16 |
                               std::uint32_t(bytes[3]) << 24;
    float value;
    static_assert(sizeof value == sizeof bits);
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

class TableFile {
public:
    TableFile(const std::string& path, int secondCount, std::size_t records) : path_(path), secondCount_(secondCount) {
        if (isRegularFile(path)) {
            file_.open(path, std::ios::binary);
        }
        if (!file_.is_open()) {
            THROW_WITH_STACKTRACE(std::invalid_argument, "Can't open: " + path);
        }
        file_.seekg(0, std::ios::end);
        const std::streamoff size = file_.tellg();
        const std::streamoff expected = static_cast<std::streamoff>(records) * recordBytes;
        if (size != expected) {
            THROW_WITH_STACKTRACE(std::invalid_argument, "Invalid tube table: " + path + " holds " +
                                                             std::to_string(size) + " bytes instead of " +
                                                             std::to_string(expected));
        }
    }

    TubeCoefficients record(int voltage, int second) {
        std::vector<unsigned char> bytes(recordBytes);
        file_.seekg(static_cast<std::streamoff>(voltage * secondCount_ + second) * recordBytes);
        file_.read(reinterpret_cast<char*>(bytes.data()), recordBytes);
        if (!file_) {
            THROW_WITH_STACKTRACE(std::invalid_argument, "Can't read the tube table: " + path_);
        }
        TubeCoefficients coefficients{std::vector<float>(tubeTableEnergies), std::vector<float>(tubeTableEnergies)};
        for (int k = 0; k < tubeTableEnergies; ++k) {
            coefficients.a[k] = littleEndianFloat(&bytes[4 * k]);
            coefficients.b[k] = littleEndianFloat(&bytes[4 * (tubeTableEnergies + k)]);
        }
        return coefficients;
    }

private:
    std::string path_;
    std::ifstream file_;
    int secondCount_;
};

// The straight line through (x0, low) and (x1, high) at x, element by element.
TubeCoefficients interpolateRecords(double x, double x0, double x1, const TubeCoefficients& low,
                                    const TubeCoefficients& high) {
    const double t = (x - x0) / (x1 - x0);
    TubeCoefficients result{std::vector<float>(tubeTableEnergies), std::vector<float>(tubeTableEnergies)};
    for (int k = 0; k < tubeTableEnergies; ++k) {
        result.a[k] = static_cast<float>(low.a[k] + t * (high.a[k] - low.a[k]));
        result.b[k] = static_cast<float>(low.b[k] + t * (high.b[k] - low.b[k]));
    }
    return result;
}

// A record holds its continuum up to its own voltage and nothing above. Between two table voltages the
// lower record's continuum coefficient goes on above its voltage with its value there, so that a tube
// between them keeps a continuum that falls with (U − E)/E to its own end-point, without a notch where
// the lower record ends.
TubeCoefficients continuedAbove(TubeCoefficients record, double voltageKv) {
    const int last = static_cast<int>(std::floor(voltageKv / tubeTableStepKeV));
    if (last >= 1 && last < tubeTableEnergies) {
        std::fill(record.a.begin() + last + 1, record.a.end(), record.a[last]);
    }
    return record;
}

} // namespace

const TubeTableAxes& tubeTableAxes(TubeKind kind) {
    static const TubeTableAxes reflexion{"reflexionTube",
                                         {20,  21,  23,  25,  27,  29,  32,  34,  37,  41,  44,  48,  52,
                                          56,  61,  66,  71,  77,  84,  91,  98,  106, 115, 125, 135, 147,
                                          159, 172, 187, 202, 219, 237, 257, 278, 301, 327, 354, 383, 415,
                                          450, 487, 527, 571, 619, 670, 726, 787, 852, 923, 1000},
                                         {5, 10, 15, 20, 25, 30},
                                         "Anode angle",
                                         "degrees"};
    static const TubeTableAxes transmission{"transmissionTube",
                                            {2,   4,   6,   8,   10,  12,  14,  16,  18,  20,  21,  23,  25,  27, 29,
                                             32,  34,  37,  41,  44,  48,  52,  56,  61,  66,  71,  77,  84,  91, 98,
                                             106, 115, 125, 135, 147, 159, 172, 187, 202, 219, 237, 250, 257, 278},
                                            {1, 2, 3, 5, 7, 10, 15, 20, 30, 50, 100},
                                            "Anode thickness",
                                            "micrometres"};
    return kind == TubeKind::Reflexion ? reflexion : transmission;
}

TubeCoefficients readTubeCoefficients(TubeKind kind, const std::string& resourcesDir, const std::string& anodeCompound,
                                      double voltage, double second) {
    const TubeTableAxes& axes = tubeTableAxes(kind);
    const float voltageV = static_cast<float>(voltage);
    const float voltageKv = voltageV / 1000.0f;
    checkInRange("Tube voltage", voltage, voltageRange(axes));
    checkInRange(axes.secondName, second, secondRange(axes));
    checkResourceFileName(anodeCompound);

    const std::string path = resourcesDir + "/" + axes.folder + "/" + anodeCompound;
    TableFile table(path, static_cast<int>(axes.secondAxis.size()), axes.voltagesKv.size() * axes.secondAxis.size());

    const AxisPosition v = locate(axes.voltagesKv, voltageKv);
    const auto secondAbscissa = static_cast<float>(second);
    const AxisPosition s = locate(axes.secondAxis, secondAbscissa);
    // The coefficients are interpolated at the true voltage and second value, so that the output follows
    // every setting continuously; table values are matched exactly.
    const auto alongVoltage = [&](int secondIndex) {
        const double below = axes.voltagesKv[v.below];
        return interpolateRecords(voltageKv, below, axes.voltagesKv[v.above],
                                  continuedAbove(table.record(v.below, secondIndex), below),
                                  table.record(v.above, secondIndex));
    };
    const auto alongSecond = [&](const TubeCoefficients& low, const TubeCoefficients& high) {
        return interpolateRecords(secondAbscissa, axes.secondAxis[s.below], axes.secondAxis[s.above], low, high);
    };

    if (v.exact >= 0 && s.exact >= 0) {
        return table.record(v.exact, s.exact);
    }
    if (v.exact >= 0) {
        return alongSecond(table.record(v.exact, s.below), table.record(v.exact, s.above));
    }
    if (s.exact >= 0) {
        return alongVoltage(s.exact);
    }
    return alongSecond(alongVoltage(s.below), alongVoltage(s.above));
}

std::vector<std::string> tubeTableAnodes(TubeKind kind, const std::string& resourcesDir) {
    std::vector<std::string> anodes;
    boost::system::error_code ec;
    for (boost::filesystem::directory_iterator entry(resourcesDir + "/" + tubeTableAxes(kind).folder, ec), end;
         !ec && entry != end; entry.increment(ec)) {
        if (isRegularFile(entry->path().string())) {
            anodes.push_back(entry->path().filename().string());
        }
    }
    std::sort(anodes.begin(), anodes.end());
    return anodes;
}

TubeTableMiss tubeTableMiss(TubeKind kind, const std::string& resourcesDir, const std::string& anodeCompound,
                            double voltage, double second) {
    const TubeTableAxes& axes = tubeTableAxes(kind);
    const std::string outside = "it is outside the range of the tube table: ";
    if (const AxisRange range = voltageRange(axes); !range.holds(voltage)) {
        return {TubeTableMiss::Setting::Voltage, outside + range.text() + ".", range.outsideText(voltage)};
    }
    if (const AxisRange range = secondRange(axes); !range.holds(second)) {
        return {TubeTableMiss::Setting::Second, outside + range.text() + ".", range.outsideText(second)};
    }
    const std::vector<std::string> anodes = tubeTableAnodes(kind, resourcesDir);
    if (std::find(anodes.begin(), anodes.end(), anodeCompound) != anodes.end()) {
        return {};
    }
    std::string held;
    for (const std::string& anode : anodes) {
        held += (held.empty() ? "" : ", ") + anode;
    }
    const std::string folder = (boost::filesystem::path(resourcesDir) / axes.folder).lexically_normal().string();
    return {TubeTableMiss::Setting::Anode,
            "no tube table of that anode in " + folder + ", which holds " + (held.empty() ? "none" : held) + "."};
}
