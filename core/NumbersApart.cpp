#include "core/NumbersApart.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <locale>
#include <sstream>

namespace {

// A whole number below 2^53, the magnitude from which every double is one: a count, a voltage, an offset, not
// 3.40282e+38.
bool isWhole(double value) {
    constexpr double everyDoubleWhole = 9007199254740992.0;
    return std::fabs(value) < everyDoubleWhole && std::trunc(value) == value;
}

std::string gText(double value, int significantDigits) {
    std::ostringstream text;
    text.imbue(std::locale::classic());
    text.precision(significantDigits);
    text << value;
    return text.str();
}

double readBack(const std::string& text) {
    double value = std::numeric_limits<double>::quiet_NaN();
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

// The fewest significant digits with which "%g" writes a text that reads back as the value itself: 17 at most.
int exactDigits(double value) {
    int digits = 1;
    while (digits < std::numeric_limits<double>::max_digits10 && readBack(gText(value, digits)) != value) {
        ++digits;
    }
    return digits;
}

// With `significantDigits`, or fewer where fewer write the value exactly; a whole number with as many more as
// write it exactly (4294967296, where six digits give 4.29497e+09).
std::string textWithDigits(double value, int significantDigits) {
    if (!std::isfinite(value)) {
        return gText(value, significantDigits);
    }
    const int exact = exactDigits(value);
    return gText(value, isWhole(value) ? std::max(exact, significantDigits) : std::min(exact, significantDigits));
}

} // namespace

std::string messageNumber(double value) {
    return textWithDigits(value, 6);
}

std::string messageNumber(double value, int significantDigits) {
    return textWithDigits(value, significantDigits);
}

NumbersApart numbersApart(double value, double bound, int leastDigits) {
    if (!std::isfinite(value) || !std::isfinite(bound) || value == bound) {
        return {textWithDigits(value, leastDigits), textWithDigits(bound, leastDigits), leastDigits};
    }
    // A whole number written with more digits than the least gives the other as many ("1000001 ... 1000000",
    // not "1000001 ... 1e+06"). 17 significant digits read back as the double itself: the loop ends there at the
    // latest.
    int digits = leastDigits;
    for (const double number : {value, bound}) {
        digits = isWhole(number) ? std::max(digits, exactDigits(number)) : digits;
    }
    for (; digits <= std::numeric_limits<double>::max_digits10; ++digits) {
        NumbersApart texts{textWithDigits(value, digits), textWithDigits(bound, digits), digits};
        const double valueRead = readBack(texts.value);
        const double boundRead = readBack(texts.bound);
        if (valueRead != boundRead && (valueRead < boundRead) == (value < bound)) {
            return texts;
        }
    }
    return {textWithDigits(value, std::numeric_limits<double>::max_digits10),
            textWithDigits(bound, std::numeric_limits<double>::max_digits10),
            std::numeric_limits<double>::max_digits10};
}

std::string proportionalSettingText(double setting, double derived, double bound) {
    const int derivedDigits = numbersApart(derived, bound).digits;
    // The bound on the setting itself; not finite (a derived value of 0) it leaves the derived value's digits.
    const double settingBound = bound * (setting / derived);
    return numbersApart(setting, settingBound, derivedDigits).value;
}
