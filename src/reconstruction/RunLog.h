#pragma once

// The reconstruction's log lines: one record at info, and floats printed with six significant digits ("%g"),
// so that a wavelength of 6.199e-11 m or a pixel of 5e-06 m reads as its value, not as 0.000000.

#include "core/Logger.h"

#include <cstdio>
#include <string>

inline void logInfo(const std::string& line) {
    BOOST_LOG_SEV(globalLogger(), boost::log::trivial::info) << line;
}

inline std::string printedFloat(float value) {
    char text[64];
    std::snprintf(text, sizeof(text), "%g", static_cast<double>(value));
    return text;
}
