// Tube spectrum tables: one binary file per anode, "reflexionTube/<element name>" for thick anodes seen at
// an anode (take-off) angle and "transmissionTube/<element name>" for anode films seen through the film.
// A file is a headerless sequence of records, the voltage varying slowest (record = voltage index ×
// number of second-axis values + second index); a record is 2001 little-endian float32 A values, then
// 2001 B values, on E_k = 0.5·k keV (TubeModel.h says what they mean). The axes are fixed by the program
// that reads the tables.

#include "Generators.h"
#include "ResourceFile.h"
#include "TubeModel.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

const std::vector<double> reflexionVoltagesKv = {20,  21,  23,  25,  27,  29,  32,  34,  37,  41,  44,  48,  52,
                                                 56,  61,  66,  71,  77,  84,  91,  98,  106, 115, 125, 135, 147,
                                                 159, 172, 187, 202, 219, 237, 257, 278, 301, 327, 354, 383, 415,
                                                 450, 487, 527, 571, 619, 670, 726, 787, 852, 923, 1000};
const std::vector<double> anodeAnglesDeg = {5, 10, 15, 20, 25, 30};

const std::vector<double> transmissionVoltagesKv = {
    2,  4,  6,  8,  10, 12, 14, 16, 18,  20,  21,  23,  25,  27,  29,  32,  34,  37,  41,  44,  48,  52,
    56, 61, 66, 71, 77, 84, 91, 98, 106, 115, 125, 135, 147, 159, 172, 187, 202, 219, 237, 250, 257, 278};
const std::vector<double> filmThicknessesUm = {1, 2, 3, 5, 7, 10, 15, 20, 30, 50, 100};

struct Anode {
    int z;
    const char* name; // the element's name: the file name the source editor lists
};
const Anode reflexionAnodes[] = {{74, "Tungsten"}, {42, "Molybdenum"}, {29, "Copper"}, {45, "Rhodium"}};
const Anode transmissionAnodes[] = {{74, "Tungsten"}};

void appendLittleEndian(std::string& bytes, const std::vector<float>& values) {
    for (const float value : values) {
        std::uint32_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        for (int shift = 0; shift < 32; shift += 8)
            bytes.push_back(static_cast<char>((bits >> shift) & 0xffu));
    }
}

template <class MakeRecord>
std::string buildTable(const std::vector<double>& voltages, const std::vector<double>& second, MakeRecord make) {
    const int count = static_cast<int>(voltages.size() * second.size());
    std::vector<TubeRecord> records(count);
    // Records are independent, so the result does not depend on the thread count or schedule.
#pragma omp parallel for schedule(dynamic)
    for (int r = 0; r < count; ++r)
        records[r] = make(voltages[r / second.size()], second[r % second.size()]);
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(count) * tubeEnergyCount * 2 * sizeof(float));
    for (const TubeRecord& record : records) {
        appendLittleEndian(bytes, record.a);
        appendLittleEndian(bytes, record.b);
    }
    return bytes;
}

} // namespace

void writeTubeSpectra(const boost::filesystem::path& resources) {
    for (const Anode& anode : reflexionAnodes) {
        const TubeModel model(anode.z);
        writeResourceFile(resources / "reflexionTube" / anode.name,
                            buildTable(reflexionVoltagesKv, anodeAnglesDeg,
                                       [&](double kv, double angle) { return model.reflexion(kv, angle); }));
    }
    for (const Anode& anode : transmissionAnodes) {
        const TubeModel model(anode.z);
        writeResourceFile(resources / "transmissionTube" / anode.name,
                            buildTable(transmissionVoltagesKv, filmThicknessesUm,
                                       [&](double kv, double um) { return model.transmission(kv, um); }));
    }
}
