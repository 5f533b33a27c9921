#include "core/ThreadTeam.h"

#include <omp.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>

namespace {

// Whether the variable's value, a thread count or a comma-separated list of them (one per nesting level),
// asks for more than maxTeamThreads at some level. Pieces that are not numbers are the thread library's to
// judge; it ignores such a variable.
bool asksBeyondBound(const std::string& value) {
    std::istringstream levels(value);
    std::string level;
    while (std::getline(levels, level, ',')) {
        char* end = nullptr;
        const long long count = std::strtoll(level.c_str(), &end, 10);
        if (end != level.c_str() && count > maxTeamThreads) {
            return true;
        }
    }
    return false;
}

// Whether every comma-separated level of the value is a whole number of at least 1, as the thread library
// reads it (blanks around a number allowed).
bool isThreadCountList(const std::string& value) {
    std::istringstream levels(value);
    std::string level;
    bool any = false;
    while (std::getline(levels, level, ',')) {
        char* end = nullptr;
        const long long count = std::strtoll(level.c_str(), &end, 10);
        while (end != nullptr && (*end == ' ' || *end == '\t')) {
            ++end;
        }
        if (end == level.c_str() || *end != '\0' || count < 1) {
            return false;
        }
        any = true;
    }
    return any;
}

} // namespace

int defaultTeamSize() {
    return std::clamp(omp_get_max_threads(), 1, maxTeamThreads);
}

std::string boundDefaultTeam() {
    omp_set_num_threads(defaultTeamSize());
    const char* variable = std::getenv("OMP_NUM_THREADS");
    if (variable == nullptr) {
        return {};
    }
    // The thread library ignores a value it cannot read, with a line of its own that names no count.
    if (!isThreadCountList(variable)) {
        return "The environment variable OMP_NUM_THREADS=" + std::string(variable) +
               " is not a thread count (a whole number of at least 1): parallel loops use " +
               std::to_string(defaultTeamSize()) + " threads";
    }
    if (!asksBeyondBound(variable)) {
        return {};
    }
    return "The environment variable OMP_NUM_THREADS=" + std::string(variable) + " asks for more than the " +
           std::to_string(maxTeamThreads) + " threads a parallel loop may use: each uses at most " +
           std::to_string(maxTeamThreads);
}

DefaultTeamBound::DefaultTeamBound(int threads) : former(omp_get_max_threads()) {
    omp_set_num_threads(std::clamp(std::min(threads, defaultTeamSize()), 1, maxTeamThreads));
}

DefaultTeamBound::~DefaultTeamBound() {
    omp_set_num_threads(former);
}
