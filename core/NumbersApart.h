#pragma once

// Numbers as the messages of the checks print them, whatever the program's locale: six significant digits as
// "%g" writes them, a whole number with every digit it holds. A value said beside the bound it passes (or
// does not reach) takes as many more digits as it needs to read on its own side of that bound: "1000001 ... at
// most 1000000", never "1e+06 ... at most 1e+06".

#include <string>

// Six significant digits ("0.333333", "1.5e-07", "1e+06"), fewer where fewer write the number exactly; a whole
// number below 2^53 with as many more as it takes to write it exactly ("4294967296", "2147483648");
// "inf", "-inf", "nan".
std::string messageNumber(double value);
// The same with `significantDigits` in place of six.
std::string messageNumber(double value, int significantDigits);

struct NumbersApart {
    std::string value;
    std::string bound;
    int digits = 6; // the significant digits the two texts were written with (fewer where fewer are exact)
};

// The value and the bound as messageNumber writes them, both with the fewest significant digits from
// `leastDigits` (six) up at which the two texts, read back, stand in the order the numbers do (62.8319 beside the
// bound 62.83185, not 62.8319 beside 62.8319), and at least as many as a whole number among them takes (1000001
// beside 1000000, not beside 1e+06). Equal numbers, and numbers that are not finite, with `leastDigits`.
NumbersApart numbersApart(double value, double bound, int leastDigits = 6);

// A setting whose bound lies on a value derived from it in proportion (the pixel at the scintillator, the camera's
// pitch over the lens's magnification; the focal spot seen on the detector, its size times d1 / d0), with the
// digits that show its side of the bound this puts on the setting itself, and at least those that show the
// derived value's side of its bound: "2.710505e-20" beside a pixel of 2.710505e-20 that must be at least
// 2.710506e-20, not "2.71051e-20"; "1000000" beside a spot image of 1000000.1 that must be at most 1000000, not
// "1e+06".
std::string proportionalSettingText(double setting, double derived, double bound);
