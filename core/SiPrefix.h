#pragma once

// Numbers with SI prefixes for the forms: 1500 is shown "1.5 k", and "2.5k" reads as 2500. The caller
// appends the unit symbol.

#include <QString>

// value (base units) as "<number> <prefix>", the number having at most `precision` significant decimals
// after the band's leading digits, trailing zeros trimmed. The prefix may be empty (the text then ends with
// the blank); values beyond the yocto to yotta bands use the exponent form; NaN and infinities read "nan ",
// "inf " and "-inf ". With noCenti, 0.1 to 0.999 are shown in milli rather than centi.
QString formatWithSiPrefix(double value, int precision = 3, bool noCenti = false);

// A number followed by an optional one-character prefix ("k", "m", "µ", "μ", "u", ...) in base units.
// ok (when given) tells whether the number part was valid; an invalid number gives 0.
double parseSiPrefixedValue(const QString& text, bool* ok = nullptr);
