#pragma once

// The reconstruction's log lines: one record at info, and floats printed as "%f" does.

#include "core/Logger.h"

#include <cstdio>
#include <string>

inline void logInfo(const std::string& line) {
    BOOST_LOG_SEV(globalLogger(), boost::log::trivial::info) << line;
}

inline std::string printedFloat(float value) {
    char text[64];
    std::snprintf(text, sizeof(text), "%f", static_cast<double>(value));
    return text;
}
