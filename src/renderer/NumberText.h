#pragma once

#include <locale>
#include <sstream>
#include <string>

// A number as text the way the spectrum exports write it: six significant digits, trailing zeros dropped,
// exponent notation below 1e-4 and from 1e6 (like "%g"), whatever the program's locale. Messages ask for more
// digits so that table limits such as 1000000 read plainly.
inline std::string numberText(double value, int significantDigits = 6) {
    std::ostringstream text;
    text.imbue(std::locale::classic());
    text.precision(significantDigits);
    text << value;
    return text.str();
}
