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
