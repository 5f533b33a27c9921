#include "MCS/processes/PhotonAtomicData.h"

#include "core/ErrorReporting.h"

#include <boost/filesystem/operations.hpp>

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
std::vector<float> readFloatFile(const std::string& path, std::size_t count) {
    const std::uintmax_t expectedBytes = count * sizeof(float);
    boost::system::error_code error;
    const std::uintmax_t bytes = boost::filesystem::file_size(path, error);
    if (error) {
        THROW_WITH_STACKTRACE(std::runtime_error,
                              "Cannot read the Rayleigh data file " + path + ": " + error.message());
    }
    if (bytes != expectedBytes) {
        THROW_WITH_STACKTRACE(std::runtime_error, "The Rayleigh data file " + path + " holds " + std::to_string(bytes) +
                                                      " bytes instead of " + std::to_string(expectedBytes));
    }
    std::vector<float> values(count);
    std::ifstream in(path, std::ios::binary);
    in.read(reinterpret_cast<char*>(values.data()), static_cast<std::streamsize>(expectedBytes));
    if (!in) {
        THROW_WITH_STACKTRACE(std::runtime_error, "Cannot read the Rayleigh data file " + path);
    }
    return values;
}

} // namespace

std::vector<float> load_Rayleigh_CS_data(const std::string& resourcesDir) {
    return readFloatFile(resourcesDir + "/elements/Rayleigh/cs", atomicdata::kRayleighCrossSectionValues);
}

std::vector<float> load_Rayleigh_SF_data(const std::string& resourcesDir) {
    return readFloatFile(resourcesDir + "/elements/Rayleigh/sf", atomicdata::kRayleighFormFactorValues);
}
