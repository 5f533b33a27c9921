#pragma once

// Numbers with SI prefixes for the forms: 1500 is shown "1.5 k", and "2.5k" reads as 2500. The caller
// appends the unit symbol.

#include <QString>

#include <utility>
#include <vector>

// value (base units) as "<number> <prefix>", the number having at most `precision` significant decimals
// after the band's leading digits, trailing zeros trimmed. The prefix may be empty (the text then ends with
// the blank); values beyond the yocto to yotta bands use the exponent form; NaN and infinities read "nan ",
// "inf " and "-inf ". With noCenti, 0.1 to 0.999 are shown in milli rather than centi.
QString formatWithSiPrefix(double value, int precision = 3, bool noCenti = false);

// A number followed by an optional one-character prefix ("k", "m", "µ", "μ", "u", ...) in base units.
// ok (when given) tells whether the number part was valid; an invalid number gives 0.
double parseSiPrefixedValue(const QString& text, bool* ok = nullptr);

// The unit a field shows, as a prefix of the table on one of the units that take prefixes (m, s, A, V, W,
// Hz, eV, g/cm³): "µm" is micro (exponent -6) on "m"; "m", "%" or "pixels" have exponent 0 on themselves.
struct PrefixedUnit {
    QString base;
    int exponent = 0;
};
PrefixedUnit splitPrefixedUnit(const QString& unit);

// A number typed into a field that shows `unit`. A bare number is in that unit, shifted by `bareExponent`
// powers of ten (an entry of metres that shows "25 cm" reads a bare "30" as 30 cm: -2). A prefix is read only
// in front of the field's base unit, and only where that unit takes prefixes ("m", "mm", "µm", "um" or "nm"
// in a field of µm; never "2.5k", "12 mm" in a field without a unit, "5 m%"); a letter that is both a unit
// and a prefix ("m") is the unit. A field of g/cm³ also takes kg/m³. Superscript digits of the unit may be
// typed as plain digits ("g/cm3"). The conversion is decimal (the typed exponent is shifted, then the text
// read once), so that "0.00015 m" is exactly 150 in a field of µm.
struct TypedQuantity {
    enum Kind {
        Number,        // `value` holds it
        NotANumber,    // does not start like a number ("abc")
        InvalidNumber, // starts like one but is none ("1.2.3", "2,5 mm")
        WrongUnit,     // a number followed by a unit the field does not take ("2 kg" in a field of metres)
    };
    Kind kind = NotANumber;
    double value = 0.0;     // in the field's unit; an infinity or 0 beyond the range of a double
    bool unitTyped = false; // a unit followed the number
    QString unit;           // the unit typed, as the forms write it ("µm" for "um", "kg/m³" for "kg/m3")
    int unitExponent = 0;   // its power of ten relative to the field's base unit (mm in a field of µm: -3)
};
TypedQuantity readTypedQuantity(const QString& text, const QString& unit, int bareExponent = 0);

// Other units of the same quantity a field of `base` takes, with their powers of ten relative to it
// (kg/m³ in a field of g/cm³: -3).
std::vector<std::pair<QString, int>> unitEquivalentsOf(const QString& base);

// Whether the unit (a field's base unit) takes SI prefixes: "m", "s", "A", "V", "W", "Hz", "eV", "g/cm³".
bool takesPrefixes(const QString& unit);
