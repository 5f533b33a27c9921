#include "core/ErrorReporting.h"

#include <atomic>

namespace {

std::atomic<int>& stackTraceSeverityLevel() {
    static std::atomic<int> level{static_cast<int>(boost::log::trivial::error)};
    return level;
}

} // namespace

void setStackTraceSeverity(boost::log::trivial::severity_level severity) {
    stackTraceSeverityLevel().store(static_cast<int>(severity));
}

boost::log::trivial::severity_level stackTraceSeverity() {
    return static_cast<boost::log::trivial::severity_level>(stackTraceSeverityLevel().load());
}
