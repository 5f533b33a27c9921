#include "core/SiPrefix.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>

namespace {

const QString micro = QString(QChar(0x00B5));

struct FormatCase {
    double value;
    int precision;
    bool noCenti;
    QString expected;
};

} // namespace

TEST(FormatWithSiPrefix, ChoosesTheBandFromTheDecimalExponent) {
    const double inf = std::numeric_limits<double>::infinity();
    const FormatCase cases[] = {
        {0.0, 3, false, "0 "},
        {-0.0, 3, false, "0 "},
        {DBL_MIN, 3, false, "0 "},                               // the smallest normal double counts as zero
        {std::nextafter(DBL_MIN, 1.0), 3, false, "2.225e-308 "}, // the next value has no band
        {15.0, 3, false, "15 "},
        {1500.0, 3, false, "1.5 k"},
        {-1500.0, 3, false, "-1.5 k"}, // the sign does not change the band
        {123456789.0, 3, false, "123.5 M"},
        {0.25, 3, false, "25 c"},
        {0.25, 3, true, "250 m"},
        {0.1, 3, false, "10 c"},
        {0.1, 3, true, "100 m"},
        {0.05, 3, false, "50 m"},
        {1e-3, 3, false, "1 m"},
        {-0.0015, 3, false, "-1.5 m"},
        {0.0000042, 3, false, "4.2 " + micro},
        {999.96, 3, false, "1000 "}, // rounded up, still in its band
        {1e-24, 3, false, "1 y"},
        {9.99e26, 3, false, "999 Y"},
        {1e27, 3, false, "1.000e+27 "},
        {1e30, 3, false, "1.000e+30 "}, // exponent form is never trimmed
        {2e-30, 3, false, "2.000e-30 "},
        {1e-25, 3, false, "1.000e-25 "},
        {100.0, 0, false, "100 "}, // no point: the zeros are digits
        {1234.5678, 0, false, "1 k"},
        {std::nan(""), 3, false, "nan "},
        {inf, 3, false, "inf "},
        {-inf, 3, false, "-inf "},
    };
    for (const FormatCase& c : cases) {
        EXPECT_EQ(formatWithSiPrefix(c.value, c.precision, c.noCenti), c.expected)
            << c.value << " precision " << c.precision << " noCenti " << c.noCenti;
    }
}

TEST(ParseSiPrefixedValue, ScalesByTheTrailingPrefix) {
    struct Case {
        QString text;
        double expected;
    };
    const Case cases[] = {
        {"2.5k", 2500.0},
        {"470n", 4.7e-7},
        {"12" + micro, 1.2e-5},
        {"12" + QString(QChar(0x03BC)), 1.2e-5}, // Greek small letter mu
        {"12u", 1.2e-5},
        {"5m", 0.005}, // milli, not metres
        {"3M", 3e6},
        {"1E", 1e18}, // exa
        {"1e5", 1e5}, // ends in a digit: an exponent
        {"3", 3.0},
        {"10c", 0.1},
        {"10 ", 10.0},
        {" -7 k ", -7000.0},
        {"2y", 2e-24},
    };
    for (const Case& c : cases) {
        bool ok = false;
        EXPECT_DOUBLE_EQ(parseSiPrefixedValue(c.text, &ok), c.expected) << c.text.toStdString();
        EXPECT_TRUE(ok) << c.text.toStdString();
    }
}

TEST(ParseSiPrefixedValue, ReportsABadNumberThroughOkOnly) {
    const QString texts[] = {"", "   ", "k", micro, "abc", "1.2.3m"};
    for (const QString& text : texts) {
        bool ok = true;
        EXPECT_EQ(parseSiPrefixedValue(text, &ok), 0.0) << text.toStdString();
        EXPECT_FALSE(ok) << text.toStdString();
    }
    EXPECT_EQ(parseSiPrefixedValue("4k"), 4000.0); // ok may be omitted
}

TEST(SplitPrefixedUnit, FindsThePrefixOfAUnitThatTakesOne) {
    struct Case {
        QString unit;
        QString base;
        int exponent;
    };
    const Case cases[] = {
        {micro + "m", "m", -6}, {"m", "m", 0},        {"mm", "m", -3},         {"kV", "V", 3},
        {"ms", "s", -3},        {"keV", "eV", 3},     {"eV", "eV", 0},         {"Hz", "Hz", 0},
        {"%", "%", 0},          {"pixels", "pixels", 0}, // "p" is pico only before a unit that takes prefixes
        {"ADU/e-", "ADU/e-", 0}, {"", "", 0},
        {"mg/cm" + QString(QChar(0x00B3)), "g/cm" + QString(QChar(0x00B3)), -3},
    };
    for (const Case& c : cases) {
        const PrefixedUnit split = splitPrefixedUnit(c.unit);
        EXPECT_EQ(split.base, c.base) << c.unit.toStdString();
        EXPECT_EQ(split.exponent, c.exponent) << c.unit.toStdString();
    }
}

// Any prefix of the field's base unit, the base unit alone, an equivalent unit (kg/m³ for g/cm³) or a bare
// number (in the unit shown), converted decimally: "0.00015 m" is exactly 150 µm.
TEST(ReadTypedQuantity, ConvertsAnyPrefixOfTheBaseUnitIntoTheUnitShown) {
    const QString cubic = "g/cm" + QString(QChar(0x00B3));
    const QString perCubicMetre = "kg/m" + QString(QChar(0x00B3));
    const QString degree = QString(QChar(0x00B0));
    struct Case {
        QString unit;
        QString typed;
        double value;
        QString unitRead; // empty: a bare number
        int bareExponent = 0;
    };
    const Case cases[] = {
        {micro + "m", "0.00015 m", 150.0, "m"},
        {micro + "m", "2 mm", 2000.0, "mm"},
        {micro + "m", "500 um", 500.0, micro + "m"},
        {micro + "m", "500" + QString(QChar(0x03BC)) + "m", 500.0, micro + "m"},
        {micro + "m", "3e-3 m", 3000.0, "m"},
        {micro + "m", "3e-3m", 3000.0, "m"},
        {micro + "m", "12", 12.0, ""},
        {micro + "m", "40 nm", 0.04, "nm"},
        {micro + "m", "1.5e-12 m", 1.5e-6, "m"},
        {"m", "5 m", 5.0, "m"}, // metres, not milli
        {"m", "5m", 5.0, "m"},
        {"m", "25 cm", 0.25, "cm"},
        {"m", "30", 0.3, "", -2}, // a bare number in the unit on show, "25 cm"
        {"V", "90", 90000.0, "", 3},
        {"m", "10", 1e-5, "", -6},
        {"s", "500 ms", 0.5, "ms"},
        {"A", "250 mA", 0.25, "mA"},
        {"A", "1e300 A", 1e300, "A"},
        {"V", "80 kV", 80000.0, "kV"},
        {"V", "0.09 MV", 90000.0, "MV"},
        {cubic, "2.7 " + cubic, 2.7, cubic},
        {cubic, "2.7 g/cm3", 2.7, cubic},
        {cubic, "2700 mg/cm3", 2.7, "mg/cm" + QString(QChar(0x00B3))},
        {cubic, "2700 kg/m3", 2.7, perCubicMetre},
        {cubic, "2700 " + perCubicMetre, 2.7, perCubicMetre},
        {"%", "1e-10 %", 1e-10, "%"},
        {"%", "12", 12.0, ""},
        {degree, "-45" + degree, -45.0, degree},
        {"", "1e5", 1e5, ""},
        {"", ".5", 0.5, ""},
        {"", "+7.", 7.0, ""},
        {"m", "1e400 m", std::numeric_limits<double>::infinity(), "m"},
        {"m", "-1e400 km", -std::numeric_limits<double>::infinity(), "km"},
        {"m", "1e-400", 0.0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString() + " in a field of " + c.unit.toStdString());
        const TypedQuantity reading = readTypedQuantity(c.typed, c.unit, c.bareExponent);
        ASSERT_EQ(reading.kind, TypedQuantity::Number);
        EXPECT_EQ(reading.value, c.value); // decimal conversion: exact
        EXPECT_EQ(reading.unitTyped, !c.unitRead.isEmpty());
        EXPECT_EQ(reading.unit, c.unitRead);
    }
}

// A prefix is read only in front of the field's own unit: never alone, never on a unit that takes none, and a
// letter that is both ("m") is the unit, so that in a field of another dimension it is refused.
TEST(ReadTypedQuantity, TellsATextThatIsNoNumberFromABadOneAndFromAWrongUnit) {
    const QString degree = QString(QChar(0x00B0));
    const struct {
        QString unit;
        QString typed;
        TypedQuantity::Kind kind;
    } cases[] = {
        {"m", "abc", TypedQuantity::NotANumber},
        {"m", "", TypedQuantity::NotANumber},
        {"m", "m", TypedQuantity::NotANumber},
        {"m", "1.2.3", TypedQuantity::InvalidNumber},
        {"m", "2,5 mm", TypedQuantity::InvalidNumber},
        {"", "1e", TypedQuantity::InvalidNumber},
        {"", "inf", TypedQuantity::NotANumber},
        {"m", "2 kg", TypedQuantity::WrongUnit},
        {"s", "2 mm", TypedQuantity::WrongUnit},
        {"s", "5 m", TypedQuantity::WrongUnit}, // metres, not milliseconds
        {"m", "2 m m", TypedQuantity::WrongUnit},
        {"m", "3u", TypedQuantity::WrongUnit}, // a prefix alone
        {"", "0.012 m", TypedQuantity::WrongUnit},
        {"", "12 mm", TypedQuantity::WrongUnit},
        {"", "2.5k", TypedQuantity::WrongUnit},
        {"", "1E", TypedQuantity::InvalidNumber}, // an exponent not finished, not exa alone
        {"%", "5 m%", TypedQuantity::WrongUnit},
        {"%", "5 k", TypedQuantity::WrongUnit},
        {degree, "5 m" + degree, TypedQuantity::WrongUnit},
        {"pixels", "5 kpixels", TypedQuantity::WrongUnit},
        {micro + "m", "5 s", TypedQuantity::WrongUnit},
        {"g/cm" + QString(QChar(0x00B3)), "2 kg", TypedQuantity::WrongUnit},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(readTypedQuantity(c.typed, c.unit).kind, c.kind)
            << c.typed.toStdString() << " in a field of " << c.unit.toStdString();
    }
}
