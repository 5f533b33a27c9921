/*
 * Parses spectrum tables of the resources folder and keeps one record per file name for the life
 * of the process. A request takes a lock, looks in the map and, on a miss, parses the file into a
 * fresh record that is then moved in. The header line fixes how many gaps there are, and each
 * later row must match it, so a loaded record is rectangular and its columns can be indexed by
 * gap.
 */
#include "renderer/SourceData.h"

#include "core/ErrorReporting.h"
#include "core/Utilities.h"
#include "renderer/ResourceFileName.h"

#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <utility>

using boost::log::trivial::info;

std::map<std::string, SourceData> SourceData::data;

const SourceData* SourceData::get(const std::string& name, const std::string& resourcesDir) {
    // One lock covers both lookup and load, so two threads asking for the same new name cannot
    // parse it twice. The price is that requests for other names wait during a load.
    static std::mutex mutex;
    std::lock_guard<std::mutex> lock(mutex);
    const auto cached = data.find(name);
    if (cached != data.end()) {
        // Later insertions do not move the elements of a std::map, so this address stays usable
        // after the lock is released.
        return &cached->second;
    }
    // Loaded aside and cached only once whole: a failed load leaves no half-filled record behind.
    SourceData record;
    record.load(name, resourcesDir);
    return &data.emplace(name, std::move(record)).first->second;
}

// One pass finds both neighbours, so the gaps need no order, and the strict comparisons keep the
// first of equal ones. With gaps 20, 10, 20, 30, a gap of 25 gives column 0, and a gap of 5 gives
// column 1 through `above`.
int SourceData::gapColumn(double gap) const {
    int below = -1;
    int above = -1;
    for (int i = 0; i < static_cast<int>(gaps.size()); ++i) {
        const double value = gaps[i];
        if (value <= gap && (below < 0 || value > gaps[below])) {
            below = i;
        }
        if (value >= gap && (above < 0 || value < gaps[above])) {
            above = i;
        }
    }
    return below >= 0 ? below : above;
}

namespace {

[[noreturn]] void reportInvalidLine(const std::string& name, const std::string& line) {
    THROW_WITH_STACKTRACE(std::invalid_argument, "Invalid spectrum: " + shortenedForMessage(name) +
                                                     "\n\tLine content:" + shortenedForMessage(line));
}

} // namespace

void SourceData::load(const std::string& name, const std::string& resourcesDir) {
    BOOST_LOG_SEV(globalLogger(), info) << "Loading spectrum file: " << shortenedForMessage(name);
    checkResourceFileName(name);
    const std::string path = resourcesDir + "/spectrums/" + name;
    std::ifstream file;
    if (isRegularFile(path)) {
        file.open(path);
    }
    // A stream that was never opened still reports good(), so is_open is what catches a path that
    // is not a regular file.
    if (!file.good() || !file.is_open()) {
        THROW_WITH_STACKTRACE(std::invalid_argument, "Can't open: " + shortenedForMessage(name));
    }

    std::string line;
    if (!std::getline(file, line)) {
        THROW_WITH_STACKTRACE(std::invalid_argument, "Invalid spectrum: " + shortenedForMessage(name));
    }
    std::istringstream header(line);
    std::string word;
    header >> word;
    if (word != "energy") {
        THROW_WITH_STACKTRACE(std::invalid_argument, "Invalid spectrum: " + shortenedForMessage(name) +
                                                         "\n\tContent:" + shortenedForMessage(word));
    }
    // Gap values run up to the first text that is not a number; whatever follows is ignored.
    for (float gap; header >> gap;) {
        gaps.push_back(gap);
    }

    while (std::getline(file, line)) {
        std::istringstream fields(line);
        double energy;
        // A blank line between rows has no energy and is refused here as well.
        if (!(fields >> energy)) {
            reportInvalidLine(name, line);
        }
        std::vector<float> row;
        for (double flux; fields >> flux;) {
            row.push_back(static_cast<float>(flux));
        }
        // With three gaps, "1000 1 2" is refused, while text after a third flux is ignored because
        // reading stops there.
        if (row.size() != gaps.size()) {
            reportInvalidLine(name, line);
        }
        energies.push_back(static_cast<float>(energy));
        fluxes.push_back(std::move(row));
    }
}
