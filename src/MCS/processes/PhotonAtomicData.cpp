#include "MCS/processes/PhotonAtomicData.h"

#include "core/ErrorReporting.h"

#include <boost/filesystem/operations.hpp>

#include <cmath>
#include <fstream>
#include <stdexcept>

namespace atomicdata::host {
#define QUILLON_ATOMIC_TABLE const
#include "PhotonAtomicTables.inc"
#undef QUILLON_ATOMIC_TABLE
} // namespace atomicdata::host

namespace {

// The whole file as floats, after checking that it holds exactly `count` of them: a file of another layout
// would hand every element someone else's points.
std::vector<float> readFloatFile(const std::string& path, std::size_t count, const char* what) {
    const std::uintmax_t expectedBytes = count * sizeof(float);
    boost::system::error_code error;
    const std::uintmax_t bytes = boost::filesystem::file_size(path, error);
    if (error) {
        THROW_WITH_STACKTRACE(std::runtime_error,
                              std::string("Cannot read the ") + what + " data file " + path + ": " + error.message());
    }
    if (bytes != expectedBytes) {
        THROW_WITH_STACKTRACE(std::runtime_error, std::string("The ") + what + " data file " + path + " holds " +
                                                      std::to_string(bytes) + " bytes instead of " +
                                                      std::to_string(expectedBytes));
    }
    std::vector<float> values(count);
    std::ifstream in(path, std::ios::binary);
    in.read(reinterpret_cast<char*>(values.data()), static_cast<std::streamsize>(expectedBytes));
    if (!in) {
        THROW_WITH_STACKTRACE(std::runtime_error, std::string("Cannot read the ") + what + " data file " + path);
    }
    return values;
}

} // namespace

std::vector<float> load_Rayleigh_CS_data(const std::string& resourcesDir) {
    return readFloatFile(resourcesDir + "/elements/Rayleigh/cs", atomicdata::kRayleighCrossSectionValues, "Rayleigh");
}

std::vector<float> load_Rayleigh_SF_data(const std::string& resourcesDir) {
    return readFloatFile(resourcesDir + "/elements/Rayleigh/sf", atomicdata::kRayleighFormFactorValues, "Rayleigh");
}

std::vector<float> load_Compton_SF_data(const std::string& resourcesDir) {
    using namespace atomicdata;
    const std::string path = resourcesDir + "/elements/Compton/sf";
    std::vector<float> values = readFloatFile(path, kComptonSfValues, "Compton");
    // The engine looks S up by the index of x on the layout's grid: a file on other abscissas would be read
    // at the wrong momentum transfers.
    for (std::size_t j = 0; j < values.size(); j += 2) {
        const unsigned k = static_cast<unsigned>((j / 2) % kComptonSfPoints);
        const double expected = kComptonSfFirstX * std::pow(10.0, static_cast<double>(k) / kComptonSfPointsPerDecade);
        if (!(std::abs(values[j] - expected) <= 1e-6 * expected)) {
            THROW_WITH_STACKTRACE(std::runtime_error, "The Compton data file " + path + " holds the abscissa " +
                                                          std::to_string(values[j]) + " where " +
                                                          std::to_string(expected) + " was expected");
        }
    }
    return values;
}
