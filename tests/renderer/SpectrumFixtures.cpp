#include "SpectrumFixtures.h"

#include "support/TempDir.h"
#include "world/PeriodicTable.h"

#include <cstdint>
#include <cstring>
#include <string>

std::string generatedResources() {
    return QUILLON_RESOURCES_DIR;
}

void loadGeneratedPeriodicTable() {
    static const bool loaded = [] {
        PeriodicTable::getInstance(false).load(generatedResources());
        return true;
    }();
    (void)loaded;
}

namespace {

void appendFloat(std::string& bytes, float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    for (int shift = 0; shift < 32; shift += 8) {
        bytes.push_back(static_cast<char>((bits >> shift) & 0xffu));
    }
}

} // namespace

void writeTubeTable(const boost::filesystem::path& root, TubeKind kind, const std::string& anode,
                    const CoefficientFunction& coefficient) {
    const TubeTableAxes& axes = tubeTableAxes(kind);
    std::string bytes;
    for (const float voltage : axes.voltagesKv) {
        for (const float second : axes.secondAxis) {
            std::string a, b;
            for (int k = 0; k < tubeTableEnergies; ++k) {
                const auto [aValue, bValue] = coefficient(voltage, second, k);
                appendFloat(a, aValue);
                appendFloat(b, bValue);
            }
            bytes += a + b;
        }
    }
    writeFile(root / axes.folder / anode, bytes);
}

double analyticTubeBin(double a, double b, double voltageKv, double energyKeV, double microAmperes, double distance) {
    const double photonsPerElectron = (a * (voltageKv - energyKeV) / energyKeV + b) / 1e7 * 0.5;
    return photonsPerElectron * microAmperes * 1e-6 / 1.602e-19 / (distance * distance);
}
