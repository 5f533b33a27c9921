// The numbers of the checks' messages: six digits as before, whole numbers whole, and a value beside its bound
// with the digits that put it on its own side.

#include "core/NumbersApart.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace {

// As the text reads back, denormal numbers included (which std::stod refuses).
double readBack(const std::string& text) {
    double value = std::numeric_limits<double>::quiet_NaN();
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

} // namespace

TEST(MessageNumber, SixDigitsAndWholeNumbersWithEveryDigit) {
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {100, "100"},
        {0.1, "0.1"},
        {1.0 / 3.0, "0.333333"},
        {-2.5e-7, "-2.5e-07"},
        {1e6, "1e+06"},
        {2e6, "2e+06"},
        {1e30, "1e+30"},
        {static_cast<double>(std::numeric_limits<float>::max()), "3.40282e+38"},
        {1000001, "1000001"},
        {2147483648.0, "2147483648"},
        {4294967296.0, "4294967296"},
        {-4294967297.0, "-4294967297"},
        {1234567.5, "1.23457e+06"},
        {inf, "inf"},
        {-inf, "-inf"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(messageNumber(c.value), c.text);
    }
}

// The faults the messages had: a value past its bound printed with the bound's digits, so that it looked inside.
TEST(NumbersApart, AValuePastItsBoundReadsPastIt) {
    const double turns = 3600.0 * 3.141592653589793 / 180.0; // the rotation's bound in radians
    const double largestFloat = std::numeric_limits<float>::max();
    const struct {
        double value, bound;
        const char *valueText, *boundText;
    } cases[] = {
        {1000001, 1000000, "1000001", "1000000"},
        {4294967296.0, 4294967295.0, "4294967296", "4294967295"},
        {62.8319, turns, "62.8319", "62.83185"},
        {-62.8319, -turns, "-62.8319", "-62.83185"},
        {3.4028235e38, largestFloat, "3.4028235e+38", "3.40282347e+38"},
        {30.000002, 30, "30.000002", "30"},
        {0.1 + 0.2, 0.3, "0.30000000000000004", "0.3"},
        {std::nextafter(1.0, 2.0), 1, "1.0000000000000002", "1"},
        // Apart at six digits: written as they always were.
        {2e6, 1e6, "2e+06", "1e+06"},
        {-1, 0, "-1", "0"},
        {1e-50, 1.4e-45, "1e-50", "1.4e-45"},
        {5e38, largestFloat, "5e+38", "3.40282e+38"},
    };
    for (const auto& c : cases) {
        const NumbersApart texts = numbersApart(c.value, c.bound);
        EXPECT_EQ(texts.value, c.valueText) << c.valueText;
        EXPECT_EQ(texts.bound, c.boundText) << c.valueText;
    }
    // More digits from the start where a message asks for them; as many more as the side takes.
    EXPECT_EQ(numbersApart(2e6, 1e6, 10).value, "2000000");
    EXPECT_EQ(numbersApart(1e30, 30, 10).value, "1e+30");
    EXPECT_EQ(numbersApart(1000000.00001, 1e6, 10).value, "1000000.00001");
}

// Every double just past (or just short of) a bound, on either side, reads back in the order of the numbers.
TEST(NumbersApart, TheNeighboursOfABoundReadBackOnTheirOwnSide) {
    const double bounds[] = {0.0,   1.0,  30.0, 1e6, 4294967295.0, 3.141592653589793 * 20, 1e-12,
                             1e-45, 1e20, -2.5, static_cast<double>(std::numeric_limits<float>::max())};
    for (const double bound : bounds) {
        double below = bound;
        double above = bound;
        for (int step = 0; step < 40; ++step) {
            below = std::nextafter(below, -HUGE_VAL);
            above = std::nextafter(above, HUGE_VAL);
            for (const double value : {below, above, bound + (above - bound) * 1e6, bound - (bound - below) * 1e6}) {
                const NumbersApart texts = numbersApart(value, bound);
                EXPECT_EQ(readBack(texts.value) < readBack(texts.bound), value < bound)
                    << texts.value << " beside " << texts.bound;
                EXPECT_NE(texts.value, texts.bound);
            }
        }
    }
}

// A setting whose bound lies on a value made from it in proportion is written with the digits that show its own
// side: it was written with six, as if on the bound, beside the derived value that showed the refusal.
TEST(ProportionalSettingText, ShowsTheSettingsSideOfTheBoundItImplies) {
    const double smallestPixel = 0.5 / std::sqrt(static_cast<double>(std::numeric_limits<float>::max()));
    const struct {
        const char* what;
        double setting, derived, bound;
        const char* text;
    } cases[] = {
        {"a pixel just short of the phase bound (2.710506e-20), magnification 1", 2.7105053e-20, 2.7105053e-20,
         smallestPixel, "2.710505e-20"},
        {"the same pixel through a lens of magnification 10", 2.7105053e-19, 2.7105053e-20, smallestPixel,
         "2.710505e-19"},
        {"a focal spot of exactly 1e6 m seen a hair larger", 1e6, 1e6 * 1.0000001, 1e6, "1000000"},
        {"a focal spot a hair past 1e6 m seen at its size", 1000000.1, 1000000.1, 1e6, "1000000.1"},
        {"far past: six digits as before", 1e30, 5e29, 1e6, "1e+30"},
        {"a derived value of 0, which implies no bound", 2.5, 0.0, 1.0, "2.5"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(proportionalSettingText(c.setting, c.derived, c.bound), c.text) << c.what;
    }
    EXPECT_EQ(messageNumber(1.0000001, 8), "1.0000001");
    EXPECT_EQ(messageNumber(0.25, 8), "0.25") << "fewer where fewer are exact";
}
