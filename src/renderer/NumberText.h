#pragma once

#include <locale>
#include <sstream>
#include <string>

// A number as text the way the spectrum exports and messages write it: six significant digits, trailing zeros
// dropped, exponent notation below 1e-4 and from 1e6 (like "%g"), whatever the program's locale.
inline std::string numberText(double value) {
    std::ostringstream text;
    text.imbue(std::locale::classic());
    text << value;
    return text.str();
}
