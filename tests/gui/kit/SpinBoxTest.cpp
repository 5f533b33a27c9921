// The numeric entry: what each notation shows (never 0 for a value that is not), how typed text is read
// (prefixes, units, the three micro letters), refusals with their tool tips and the red flashes, Escape and an
// entry left without a number putting the value kept back, values kept as given while shown rounded, the rule
// for World values outside the range, and the wheel that steps only a focused entry.

#include "widgets/SpinBox.h"

#include "ScrolledPanel.h"
#include "support/Screenshot.h"
#include "support/ShownToolTips.h"
#include "support/Wheel.h"

#include <QDialog>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace {

// Reaches the protected conversions the way the base class calls them.
class Entry : public SpinBox {
public:
    explicit Entry(int notation, const QString& unit = QString()) : SpinBox(nullptr, notation) { setUnit(unit); }
    using SpinBox::textFromValue;
    using SpinBox::valueFromText;
};

struct ShowCase {
    int notation;
    const char* unit;
    double value;
    const char* shown;
};

void PrintTo(const ShowCase& c, std::ostream* os) {
    *os << "notation " << c.notation << ", " << c.value << " " << c.unit;
}

class SpinBoxShows : public ::testing::TestWithParam<ShowCase> {};

TEST_P(SpinBoxShows, TheValueInItsNotation) {
    Entry entry(GetParam().notation, QString::fromUtf8(GetParam().unit));
    EXPECT_EQ(entry.textFromValue(GetParam().value).toStdString(), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Notations, SpinBoxShows,
    ::testing::Values(
        ShowCase{SpinBox::SiPrefix, "m", 0.25, "25 cm"}, ShowCase{SpinBox::SiPrefixNoCenti, "m", 0.25, "250 mm"},
        ShowCase{SpinBox::SiPrefix, "m", 0.0025, "2.5 mm"}, ShowCase{SpinBox::SiPrefix, "m", 3e-6, "3 \u00b5m"},
        ShowCase{SpinBox::SiPrefix, "m", 1500, "1.5 km"}, ShowCase{SpinBox::SiPrefix, "m", -0.0025, "-2.5 mm"},
        ShowCase{SpinBox::SiPrefix, "eV", 12000, "12 keV"}, ShowCase{SpinBox::SiPrefix, "m", 1.23456789, "1.2346 m"},
        ShowCase{SpinBox::SiPrefix, "", 4.7e-9, "4.7 n"},
        ShowCase{SpinBox::SiPrefix, "m", 1e-30, "1e-30 m"}, // below yocto: no prefix
        ShowCase{SpinBox::SiPrefix, "m", 2e30, "2e+30 m"},  // above yotta
        ShowCase{SpinBox::SiPrefix, "m", 0, "0 m"},
        ShowCase{SpinBox::SiPrefix, "", 0, "0 "}, // the trailing blank is kept
        ShowCase{SpinBox::Fixed, "", 1234.5678, "1234.6"}, ShowCase{SpinBox::Fixed, "", 2.5, "2.5"},
        ShowCase{SpinBox::Fixed, "", 12345.9, "12346"}, // rounded, not cut
        ShowCase{SpinBox::Fixed, "deg", 90, "90 deg"}, ShowCase{SpinBox::Scientific, "", 1500, "1.5e+3"},
        ShowCase{SpinBox::Scientific, "", 0.000123456, "1.2346e-4"}, ShowCase{SpinBox::Automatic, "", 0.5, "0.5"},
        ShowCase{SpinBox::Automatic, "", 1000000, "1e+6"}, ShowCase{SpinBox::Automatic, "", 0.001, "1e-3"},
        ShowCase{SpinBox::Automatic, "", 0, "0"}, ShowCase{SpinBox::Automatic, "", 123.456, "123.46"},
        ShowCase{SpinBox::Integer, "", 2.7, "3"}, ShowCase{SpinBox::PositiveInteger, "", 42, "42"},
        ShowCase{SpinBox::IntegerCompact, "", 1000000, "1e+6"}, ShowCase{SpinBox::IntegerCompact, "", 100, "100"},
        ShowCase{SpinBox::PositiveIntegerCompact, "", 25000, "25000"},
        // Never 0 for a value that is not: the exponent form takes over.
        ShowCase{SpinBox::Automatic, "\u00b5m", 3e-6, "3e-6 \u00b5m"}, ShowCase{SpinBox::Fixed, "", 1e-7, "1e-7"},
        ShowCase{SpinBox::Fixed, "", -2e-9, "-2e-9"}, ShowCase{SpinBox::Automatic, "%", 1e-10, "1e-10 %"},
        ShowCase{SpinBox::SiPrefix, "m", 3e-300, "3e-300 m"},
        // A subnormal value with the digits that tell it, not its few bits' noise (9.99989e-321).
        ShowCase{SpinBox::Automatic, "\u00b5m", 1e-320, "1e-320 \u00b5m"},
        ShowCase{SpinBox::SiPrefix, "m", -1e-320, "-1e-320 m"},
        // Never the binary noise of a large double as a long string of digits.
        ShowCase{SpinBox::Fixed, "\u00b0", 1e30, "1e+30 \u00b0"}, ShowCase{SpinBox::Integer, "", 1e30, "1e+30"}));

struct RoundCase {
    const char* text;
    int digits;
    const char* rounded;
};

void PrintTo(const RoundCase& c, std::ostream* os) {
    *os << c.text << " to " << c.digits;
}

class SpinBoxRounds : public ::testing::TestWithParam<RoundCase> {};

TEST_P(SpinBoxRounds, ToTheDigitBudget) {
    EXPECT_EQ(SpinBox::roundToDigits(GetParam().text, GetParam().digits).toStdString(), GetParam().rounded);
}

INSTANTIATE_TEST_SUITE_P(Budgets, SpinBoxRounds,
                         ::testing::Values(RoundCase{"1234.5678", 5, "1234.6"}, RoundCase{"0.0123456", 5, "0.0123"},
                                           RoundCase{"-1.23456", 5, "-1.235"}, RoundCase{"0.99999", 5, "1"},
                                           RoundCase{"-0.99999", 5, "-1"}, RoundCase{"9.99999", 5, "10"},
                                           RoundCase{"0.0999", 4, "0.1"}, RoundCase{"0.00096", 5, "0.001"},
                                           // An integer part that fills the budget is rounded, never cut.
                                           RoundCase{"123456.7", 5, "123457"}, RoundCase{"12345.9", 5, "12346"},
                                           RoundCase{"12345.4", 5, "12345"}, RoundCase{"-9999.5", 5, "-10000"},
                                           RoundCase{"1.5000000E+03", 5, "1.5e+3"}, RoundCase{"2.0e-07", 5, "2e-7"},
                                           RoundCase{"3.0e+00", 5, "3e+0"}, RoundCase{"100", 5, "100"},
                                           RoundCase{"2.5", 2, "2.5"}, RoundCase{"0.125", 4, "0.125"},
                                           RoundCase{"0.1254", 4, "0.125"}, RoundCase{"0.1255", 4, "0.126"}));

struct ParseCase {
    int notation;
    const char* unit;
    const char* typed;
    double value;
};

void PrintTo(const ParseCase& c, std::ostream* os) {
    *os << "'" << c.typed << "'";
}

class SpinBoxReads : public ::testing::TestWithParam<ParseCase> {};

TEST_P(SpinBoxReads, TypedTextWithPrefixAndUnit) {
    Entry entry(GetParam().notation, QString::fromUtf8(GetParam().unit));
    QSignalSpy refusals(&entry, &SpinBox::showErrorTooltip);
    EXPECT_DOUBLE_EQ(entry.valueFromText(QString::fromUtf8(GetParam().typed)), GetParam().value);
    EXPECT_EQ(refusals.count(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, SpinBoxReads,
    ::testing::Values(
        ParseCase{SpinBox::SiPrefix, "m", "3um", 3e-6}, ParseCase{SpinBox::SiPrefix, "m", "3 \u00b5m", 3e-6},
        ParseCase{SpinBox::SiPrefix, "m", "3\u03bcm", 3e-6}, ParseCase{SpinBox::SiPrefix, "m", "2 mm", 0.002},
        ParseCase{SpinBox::SiPrefix, "m", "5", 5}, ParseCase{SpinBox::SiPrefix, "m", "5 m", 5},
        ParseCase{SpinBox::SiPrefix, "m", "1.5e3", 1500}, ParseCase{SpinBox::SiPrefix, "m", "-4 cm", -0.04},
        ParseCase{SpinBox::SiPrefix, "m", "  12   km ", 12000}, ParseCase{SpinBox::SiPrefix, "eV", "12 keV", 12000},
        ParseCase{SpinBox::Integer, "", "3", 3}, ParseCase{SpinBox::Integer, "", "-2", -2},
        ParseCase{SpinBox::Integer, "", "2.0", 2}, ParseCase{SpinBox::IntegerCompact, "", "1e+6", 1000000},
        ParseCase{SpinBox::PositiveInteger, "s", "2.5 ks", 2500},
        // Any prefix of the base unit in a field that shows a prefixed one: read into the unit shown.
        ParseCase{SpinBox::Automatic, "\u00b5m", "0.00015 m", 150},
        ParseCase{SpinBox::Automatic, "\u00b5m", "2 mm", 2000}, ParseCase{SpinBox::Automatic, "\u00b5m", "500 um", 500},
        ParseCase{SpinBox::Automatic, "\u00b5m", "3e-3 m", 3000}, ParseCase{SpinBox::Automatic, "\u00b5m", "12", 12},
        ParseCase{SpinBox::SiPrefixNoCenti, "s", "500 ms", 0.5},
        ParseCase{SpinBox::SiPrefixNoCenti, "A", "250 mA", 0.25},
        ParseCase{SpinBox::Automatic, "g/cm\u00b3", "2.7 g/cm3", 2.7}));

struct RefusalCase {
    const char* typed;
    double minimum;
    double maximum;
    const char* tooltip;
    const char* unit = "m";
};

void PrintTo(const RefusalCase& c, std::ostream* os) {
    *os << "'" << c.typed << "'";
}

class SpinBoxRefuses : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(SpinBoxRefuses, BadTextWithATooltipAndFlashes) {
    Entry entry(SpinBox::SiPrefix, GetParam().unit);
    entry.setRoundedValue(false, 0.5);
    entry.setMinimum(false, GetParam().minimum);
    entry.setMaximum(false, GetParam().maximum);
    QSignalSpy tooltips(&entry, &SpinBox::showErrorTooltip);
    QSignalSpy blinks(&entry, &SpinBox::doBlink);
    EXPECT_DOUBLE_EQ(entry.valueFromText(GetParam().typed), 0.5) << "the current value";
    ASSERT_EQ(tooltips.count(), 1);
    EXPECT_EQ(tooltips[0][0].toString().toStdString(), GetParam().tooltip);
    ASSERT_GE(blinks.count(), 1);
    EXPECT_EQ(blinks[0][0].toInt(), 10);
    EXPECT_TRUE(blinks[0][1].toBool());
    EXPECT_TRUE(entry.hasInvalidText(GetParam().typed));
}

// Refusals quote the text as typed and write the bound with the entry's unit and the prefix typed (the prefix
// on show for a bare number, or its own where the typed one would make it unreadable). A minimum of the smallest
// positive double (which the base class would round to 0) means "strictly positive".
INSTANTIATE_TEST_SUITE_P(
    Texts, SpinBoxRefuses,
    ::testing::Values(
        RefusalCase{"abc", 0, 1, "'abc' isn't a number."}, RefusalCase{"1.2.3", 0, 1, "'1.2.3' isn't a valid number."},
        RefusalCase{"5 m", 0, 1, "'5 m' is greater than the authorized maximum of 1 m"},
        RefusalCase{"2 km", 0, 1500, "'2 km' is greater than the authorized maximum of 1.5 km"},
        RefusalCase{"-3 mm", 0, 1, "'-3 mm' is smaller than the authorized minimum of 0 mm"},
        RefusalCase{"1 um", 1e-3, 1, "'1 um' is smaller than the authorized minimum of 1000 \u00b5m"},
        RefusalCase{"1 nm", 1e-3, 1, "'1 nm' is smaller than the authorized minimum of 1 mm"},
        RefusalCase{"2 m", 0.015, 0.6, "'2 m' is greater than the authorized maximum of 0.6 m"},
        RefusalCase{"70", 0.015, 0.6, "'70' is greater than the authorized maximum of 60 cm"},
        RefusalCase{"0", std::numeric_limits<double>::min(), 1, "'0' must be greater than 0 cm"},
        RefusalCase{"0 mm", std::numeric_limits<double>::min(), 1, "'0 mm' must be greater than 0 mm"},
        RefusalCase{"-2 mm", std::numeric_limits<float>::min(), 1, "'-2 mm' must be greater than 0 mm"},
        // A real bound, however small, is quoted: every value between 0 and it is refused too.
        RefusalCase{"1e-25", 1e-20, 1, "'1e-25' is smaller than the authorized minimum of 10 zm"},
        RefusalCase{"2000 kV", 0, 1e6, "'2000 kV' is greater than the authorized maximum of 1000 kV", "V"},
        RefusalCase{"2 MV", 0, 1e6, "'2 MV' is greater than the authorized maximum of 1 MV", "V"},
        // A bound with the digits that make it true, in the unit typed where that reads well.
        RefusalCase{"0", 1e-12, 1, "'0' is smaller than the authorized minimum of 1 pm"},
        RefusalCase{"2 m", 0, 0.999999999, "'2 m' is greater than the authorized maximum of 0.999999999 m"},
        RefusalCase{"1e30", 0, 1000, "'1e30' is greater than the authorized maximum of 1 km"},
        RefusalCase{"1e300 A", 0, 10, "'1e300 A' is greater than the authorized maximum of 10 A", "A"},
        RefusalCase{"2 kg", 0, 1,
                    "'2 kg' isn't a valid number: the entry takes a number in m, with or without an "
                    "SI prefix (km, mm, \u00b5m). A number alone is read in cm, as shown."},
        // A text pasted by mistake is quoted cut short.
        RefusalCase{"1111111111111111111111111111111111111111111111111111111111111111,5", 0, 1,
                    "'111111111111111111111111111111111111111\u2026' isn't a valid number."}));

// In a field that shows a prefixed unit, refusals write the bound in the unit typed.
TEST(SpinBox, RefusalsInAPrefixedUnitWriteTheBoundInTheUnitTyped) {
    const struct {
        const char* typed;
        const char* tooltip;
    } cases[] = {
        {"0", "'0' must be greater than 0 \u00b5m"},
        {"0 m", "'0 m' must be greater than 0 m"},
        {"2 m", "'2 m' is greater than the authorized maximum of 1 m"},
        {"5000 mm", "'5000 mm' is greater than the authorized maximum of 1000 mm"},
        {"1e30", "'1e30' is greater than the authorized maximum of 1 m"},
    };
    Entry entry(SpinBox::Automatic, QString::fromUtf8("\u00b5m"));
    entry.setMinimum(false, std::numeric_limits<double>::min());
    entry.setMaximum(false, 1e6);
    entry.setRoundedValue(false, 10);
    for (const auto& c : cases) {
        QSignalSpy tooltips(&entry, &SpinBox::showErrorTooltip);
        EXPECT_DOUBLE_EQ(entry.valueFromText(QString::fromUtf8(c.typed)), 10) << c.typed;
        ASSERT_EQ(tooltips.count(), 1) << c.typed;
        EXPECT_EQ(tooltips[0][0].toString().toStdString(), c.tooltip);
    }
    // The bound itself, typed as printed, is accepted.
    EXPECT_DOUBLE_EQ(entry.valueFromText("1000 mm"), 1e6);
}

TEST(SpinBox, AFlashIsFiveRedStepsOverOneSecondThenPlain) {
    Entry entry(SpinBox::SiPrefix, "m");
    QSignalSpy blinks(&entry, &SpinBox::doBlink);
    entry.valueFromText("abc");
    EXPECT_TRUE(entry.styleSheet().contains("rgb(125, 18, 20)"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return blinks.count() == 11; }, 10000));
    int red = 0;
    for (int i = 0; i < blinks.count(); ++i) {
        EXPECT_EQ(blinks[i][0].toInt(), 10 - i);
        EXPECT_EQ(blinks[i][1].toBool(), i % 2 == 0);
        red += blinks[i][0].toInt() > 0 && blinks[i][1].toBool() ? 1 : 0;
    }
    EXPECT_EQ(red, 5);
    EXPECT_TRUE(entry.styleSheet().isEmpty());

    entry.setBlinkOnError(false);
    blinks.clear();
    entry.valueFromText("abc");
    EXPECT_EQ(blinks.count(), 0);
}

// The value kept is the one given, never the one read back from the rounded text: a World value of
// 1.23456789 m stays so (it is what the World holds), and a value of 3e-12 m in a field of µm is not lost to
// a "0" on show.
TEST(SpinBox, SetRoundedValueKeepsTheValueAndShowsItRounded) {
    Entry entry(SpinBox::SiPrefix, "m");
    QSignalSpy changes(&entry, qOverload<double>(&QDoubleSpinBox::valueChanged));
    entry.setRoundedValue(true, 1.23456789);
    EXPECT_EQ(entry.value(), 1.23456789);
    EXPECT_EQ(entry.text(), "1.2346 m");
    EXPECT_EQ(changes.count(), 1);
    entry.setRoundedValue(false, 0.25);
    EXPECT_DOUBLE_EQ(entry.value(), 0.25);
    EXPECT_EQ(changes.count(), 1) << "signals blocked";
    EXPECT_EQ(entry.currentSuffix(), "cm");
    EXPECT_EQ(entry.text(), "25 cm");

    Entry count(SpinBox::Integer);
    count.setRoundedValue(false, 2.7);
    EXPECT_DOUBLE_EQ(count.value(), 3) << "a whole number is shown and kept";

    Entry pitch(SpinBox::Automatic, QString::fromUtf8("\u00b5m"));
    pitch.setMinimum(false, std::numeric_limits<double>::min());
    for (double micrometres : {3e-6, 1e-120, 4.2e-300}) {
        pitch.showWorldValue(micrometres);
        EXPECT_EQ(pitch.value(), micrometres);
        EXPECT_FALSE(pitch.showsValueOutOfRange());
        EXPECT_NE(pitch.text().left(2), "0 ") << pitch.text().toStdString();
    }
}

TEST(SpinBox, AWorldValueOutsideTheRangeIsShownFlaggedAndNeverWidensWhatMayBeTyped) {
    QWidget window;
    auto* entry = new SpinBox(&window, SpinBox::SiPrefixNoCenti);
    new QVBoxLayout(&window);
    window.layout()->addWidget(entry);
    entry->setUnit("m");
    entry->setToolTip("Gap");
    entry->setMinimum(false, 0.015);
    entry->setMaximum(false, 0.1);
    entry->setRoundedValue(false, 0.02);
    window.show();
    QSignalSpy changes(entry, qOverload<double>(&QDoubleSpinBox::valueChanged));
    QSignalSpy blinks(entry, &SpinBox::doBlink);

    entry->showWorldValue(0);
    EXPECT_DOUBLE_EQ(entry->value(), 0) << "the project's value, not the old number";
    EXPECT_EQ(entry->text(), "0 m");
    EXPECT_TRUE(entry->showsValueOutOfRange());
    EXPECT_TRUE(entry->styleSheet().contains("rgb(125, 18, 20)")) << "flagged red";
    EXPECT_TRUE(entry->toolTip().contains("15 mm to 100 mm")) << entry->toolTip().toStdString();
    EXPECT_DOUBLE_EQ(entry->typingMinimum(), 0.015);
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(blinks.count(), 0);

    // Typing stays within the range: 10 mm is refused and the project's value stays on show, still flagged.
    entry->setFocus();
    QLineEdit* edit = entry->findChild<QLineEdit*>();
    edit->selectAll();
    QTest::keyClicks(entry, "10 mm");
    QTest::keyClick(entry, Qt::Key_Return);
    EXPECT_EQ(changes.count(), 0);
    EXPECT_DOUBLE_EQ(entry->value(), 0);
    EXPECT_TRUE(entry->showsValueOutOfRange());

    // A value within the range ends the flag and gives the tool tip back.
    edit->selectAll();
    QTest::keyClicks(entry, "50 mm");
    QTest::keyClick(entry, Qt::Key_Return);
    ASSERT_EQ(changes.count(), 1);
    EXPECT_DOUBLE_EQ(entry->value(), 0.05);
    EXPECT_FALSE(entry->showsValueOutOfRange());
    EXPECT_EQ(entry->toolTip(), "Gap");
    EXPECT_FALSE(entry->styleSheet().contains("rgb(125, 18, 20)"));

    // A step from a value outside goes to the nearest bound, never to another value outside.
    entry->showWorldValue(0.25);
    EXPECT_EQ(entry->text(), "250 mm");
    changes.clear();
    QTest::keyClick(entry, Qt::Key_Up);
    ASSERT_EQ(changes.count(), 1);
    EXPECT_DOUBLE_EQ(changes[0][0].toDouble(), 0.1);
    EXPECT_FALSE(entry->showsValueOutOfRange());

    entry->showWorldValue(-1.23456789);
    EXPECT_EQ(entry->value(), -1.23456789) << "the World's value, not the one of its rounded text";
    EXPECT_EQ(entry->text(), "-1.235 m") << "rounded as shown (the sign counts)";
    entry->showWorldValue(0.075); // inside: shown plainly
    EXPECT_DOUBLE_EQ(entry->value(), 0.075);
    EXPECT_FALSE(entry->showsValueOutOfRange());
    EXPECT_DOUBLE_EQ(entry->minimum(), 0.015);
}

// A range is written in one form, each bound under the prefix that suits it, whatever the value on show (a
// current of 500 fA once read "(0.001 nA to 10 A)"); a bound another setting makes is named with its value.
TEST(SpinBox, TheValidRangeWritesEachBoundInItsOwnPrefix) {
    const struct {
        const char* unit;
        double minimum;
        double maximum;
        const char* setting; // the minimum's setting, or none
        double shown;
        const char* range;
    } cases[] = {
        {"A", 1e-12, 10, nullptr, 5e-13, "(1 pA to 10 A)"},
        {"A", 1e-12, 10, nullptr, 20, "(1 pA to 10 A)"},
        {"W", 1.6e-7, 1e6, nullptr, 8e-8, "(160 nW to 1 MW)"},
        {"W", 1.6e-7, 1e6, nullptr, 1.6e6, "(160 nW to 1 MW)"},
        {"m", 0.250001, 1e4, "the source-to-sample distance", 0.1,
         "(greater than the source-to-sample distance (250 mm) and at most 10 km)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.unit) + " " + std::to_string(c.shown));
        SpinBox entry(nullptr, SpinBox::SiPrefixNoCenti);
        entry.setUnit(c.unit);
        if (c.setting) {
            entry.setMinimumFrom(false, c.minimum, c.setting, 0.25);
        } else {
            entry.setMinimum(false, c.minimum);
        }
        entry.setMaximum(false, c.maximum);
        entry.showWorldValue(c.shown);
        ASSERT_TRUE(entry.showsValueOutOfRange());
        EXPECT_TRUE(entry.toolTip().contains(c.range)) << entry.toolTip().toStdString();
    }
}

TEST(SpinBox, NotationsSetStepsAndMinimum) {
    SpinBox fresh;
    EXPECT_EQ(fresh.notation(), SpinBox::Fixed);
    EXPECT_EQ(fresh.minimum(), std::numeric_limits<double>::lowest());
    EXPECT_EQ(fresh.maximum(), std::numeric_limits<double>::max());
    EXPECT_FALSE(fresh.keyboardTracking());
    EXPECT_EQ(fresh.decimals(), 323) << "the base class's rounding spares values down to 1e-300";
    EXPECT_EQ(fresh.focusPolicy(), Qt::StrongFocus) << "no focus from the wheel";

    SpinBox positive(nullptr, SpinBox::PositiveIntegerCompact);
    EXPECT_EQ(positive.minimum(), 0);
    EXPECT_EQ(positive.singleStep(), 1);
    positive.setScientific(true);
    EXPECT_TRUE(positive.isScientific());
    positive.setScientific(false);
    EXPECT_EQ(positive.notation(), SpinBox::Fixed);
}

TEST(SpinBox, AllowedValuesExcludeTheListAndTheOutside) {
    SpinBox entry;
    entry.setAllowedRange({0.0, 2.0}, -1, 3);
    EXPECT_EQ(entry.minimum(), -1);
    EXPECT_EQ(entry.maximum(), 3);
    EXPECT_TRUE(entry.isValueAllowed(1));
    EXPECT_FALSE(entry.isValueAllowed(2));
    EXPECT_FALSE(entry.isValueAllowed(0));
    EXPECT_FALSE(entry.isValueAllowed(3.5));
    EXPECT_FALSE(entry.isValueAllowed(-2));
    entry.setAllowedRange({}, -1, 3);
    EXPECT_TRUE(entry.isValueAllowed(2));
}

TEST(SpinBox, TypingAndEnterChangeTheValueOnceAndOnlyWhenTyped) {
    QWidget window;
    auto* entry = new SpinBox(&window, SpinBox::SiPrefix);
    entry->setUnit("m");
    new QVBoxLayout(&window);
    window.layout()->addWidget(entry);
    window.show();
    entry->setFocus();
    QSignalSpy changes(entry, qOverload<double>(&QDoubleSpinBox::valueChanged));
    entry->findChild<QLineEdit*>()->selectAll();
    QTest::keyClicks(entry, "3um");
    EXPECT_EQ(changes.count(), 0) << "no keyboard tracking";
    QTest::keyClick(entry, Qt::Key_Return);
    EXPECT_EQ(changes.count(), 1);
    EXPECT_DOUBLE_EQ(entry->value(), 3e-6);
    EXPECT_EQ(entry->text(), QString::fromUtf8("3 \u00b5m"));

    entry->selectNumber();
    EXPECT_EQ(entry->findChild<QLineEdit*>()->selectedText(), "3");

    entry->findChild<QLineEdit*>()->selectAll();
    QTest::keyClicks(entry, "abc");
    QTest::keyClick(entry, Qt::Key_Return);
    EXPECT_DOUBLE_EQ(entry->value(), 3e-6) << "refused";
    EXPECT_EQ(entry->text(), "abc") << "the refused text stays on show, to be mended";
    QTest::keyClick(entry, Qt::Key_Escape);
    EXPECT_EQ(entry->text(), QString::fromUtf8("3 \u00b5m"));

    // Enter or a focus change without an edit hands the text on show back to the entry: the value stays the
    // one kept, not the rounded number of its text.
    entry->setRoundedValue(false, 1.23456789);
    changes.clear();
    QTest::keyClick(entry, Qt::Key_Return);
    entry->clearFocus();
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(entry->value(), 1.23456789);
}

TEST(SpinBox, ScreenshotWithUnitMidBlink) {
    QWidget window;
    window.setStyleSheet("background: rgb(40, 44, 52); color: rgb(230, 230, 230);");
    auto* layout = new QVBoxLayout(&window);
    auto* plain = new SpinBox(&window, SpinBox::SiPrefix);
    plain->setUnit("m");
    plain->setRoundedValue(false, 0.25);
    auto* blinking = new SpinBox(&window, SpinBox::SiPrefix);
    blinking->setUnit("eV");
    blinking->setRoundedValue(false, 12000);
    layout->addWidget(plain);
    layout->addWidget(blinking);
    window.resize(220, 90);
    window.show();
    QTest::qWait(20);
    emit blinking->doBlink(10, true); // red for the first 100 ms
    const QImage shot = saveScreenshot(&window, "unit-mid-blink");
    EXPECT_TRUE(isNotOneFlatColour(shot));
    EXPECT_TRUE(childDiffersFromBackground(shot, &window, plain));
    EXPECT_TRUE(childDiffersFromBackground(shot, &window, blinking));
    // The blinking entry shows the red of a refusal.
    const QRect area(blinking->mapTo(&window, QPoint(0, 0)), blinking->size());
    EXPECT_TRUE(regionDiffersFrom(shot, area, QColor(40, 44, 52)));
    long red = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            red += std::abs(c.red() - 125) < 6 && std::abs(c.green() - 18) < 6 && std::abs(c.blue() - 20) < 6;
        }
    }
    EXPECT_GT(red, area.width() * area.height() / 4);
}

// One entry of each kind of quantity, typed into as a user types: a click selects the number, the typed text
// replaces it (the unit on show stays behind it), Enter hands it over.
struct TypedCase {
    const char* kind;
    int notation;
    const char* unit;
    double minimum;
    double maximum;
    double initial;
    const char* typed;
    const char* shown;   // after Enter: the value taken, or the refused text kept on show
    double stored;       // the value kept
    const char* refusal; // empty: accepted
};

void PrintTo(const TypedCase& c, std::ostream* os) {
    *os << c.kind << " '" << c.typed << "'";
}

class SpinBoxTyping : public ::testing::TestWithParam<TypedCase> {};

TEST_P(SpinBoxTyping, GivesTheShownTextAndTheStoredValue) {
    const TypedCase& c = GetParam();
    QWidget window;
    auto* entry = new SpinBox(&window, c.notation);
    entry->setUnit(QString::fromUtf8(c.unit));
    entry->setMinimum(false, c.minimum);
    entry->setMaximum(false, c.maximum);
    entry->setRoundedValue(false, c.initial);
    new QVBoxLayout(&window);
    window.layout()->addWidget(entry);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QSignalSpy refusals(entry, &SpinBox::showErrorTooltip);
    entry->setFocus();
    entry->selectNumber();
    QTest::keyClicks(entry, QString::fromUtf8(c.typed));
    QTest::keyClick(entry, Qt::Key_Return);
    EXPECT_EQ(entry->text().toStdString(), c.shown);
    EXPECT_EQ(entry->value(), c.stored);
    if (*c.refusal == '\0') {
        EXPECT_EQ(refusals.count(), 0) << refusals.value(0).value(0).toString().toStdString();
    } else {
        ASSERT_EQ(refusals.count(), 1);
        EXPECT_EQ(refusals[0][0].toString().toStdString(), c.refusal);
        EXPECT_EQ(entry->toolTip().toStdString(), c.refusal) << "flagged with its reason";
    }
}

constexpr double smallest = std::numeric_limits<double>::min();
constexpr int siPrefix = SpinBox::SiPrefix;
constexpr int noCenti = SpinBox::SiPrefixNoCenti;
constexpr int automatic = SpinBox::Automatic;
constexpr int fixed = SpinBox::Fixed;

// The traps: a bare number is in the unit on show, a unit typed over the selected number replaces the one on
// show, a prefix counts only in front of the entry's own unit ("m" alone is metres, never milli of nothing), a
// unit of another quantity is refused naming what the entry takes, and bounds are written in the unit on show.
INSTANTIATE_TEST_SUITE_P(
    EntryKinds, SpinBoxTyping,
    ::testing::Values(
        TypedCase{"length", siPrefix, "m", 1e-20, 1000, 0.25, "30", "30 cm", 0.3, ""},
        TypedCase{"length", siPrefix, "m", 1e-20, 1000, 0.25, "0.00015 m", "150 \u00b5m", 1.5e-4, ""},
        TypedCase{"length", siPrefix, "m", 1e-20, 1000, 0.25, "2 mm", "2 mm", 0.002, ""},
        TypedCase{"length", siPrefix, "m", 1e-20, 1000, 0.25, "5 m", "5 m", 5, ""},
        TypedCase{"length", siPrefix, "m", 1e-20, 1000, 0.25, "2 kg", "2 kg cm", 0.25,
                  "'2 kg' isn't a valid number: the entry takes a number in m, with or without an SI prefix (km, "
                  "mm, \u00b5m). A number alone is read in cm, as shown."},
        TypedCase{"length", siPrefix, "m", 1e-20, 1000, 0.25, "1e30", "1e30 cm", 0.25,
                  "'1e30 cm' is greater than the authorized maximum of 1 km"},
        TypedCase{"length", siPrefix, "m", 1e-20, 0.5, 0.25, "60", "60 cm", 0.25,
                  "'60 cm' is greater than the authorized maximum of 50 cm"},
        TypedCase{"length", siPrefix, "m", 1e-20, 1000, 0.25, "2,5 mm", "2,5 mm cm", 0.25,
                  "'2,5 mm' isn't a valid number."},
        TypedCase{"current", noCenti, "A", 0, 10, 1e-4, "2 mA", "2 mA", 0.002, ""},
        TypedCase{"current", noCenti, "A", 0, 10, 1e-4, "250", "250 \u00b5A", 2.5e-4, ""},
        TypedCase{"current", noCenti, "A", 0, 10, 1e-4, "5 m", "5 m \u00b5A", 1e-4,
                  "'5 m' isn't a valid number: the entry takes a number in A, with or without an SI prefix (kA, mA, "
                  "\u00b5A). A number alone is read in \u00b5A, as shown."},
        TypedCase{"current", noCenti, "A", 0, 10, 1e-4, "3 k", "3 k \u00b5A", 1e-4,
                  "'3 k' isn't a valid number: the entry takes a number in A, with or without an SI prefix (kA, mA, "
                  "\u00b5A). A number alone is read in \u00b5A, as shown."},
        TypedCase{"voltage", noCenti, "V", 20e3, 600e3, 80e3, "90", "90 kV", 90e3, ""},
        TypedCase{"voltage", noCenti, "V", 20e3, 600e3, 80e3, "0.1 MV", "100 kV", 1e5, ""},
        TypedCase{"voltage", noCenti, "V", 20e3, 600e3, 80e3, "10", "10 kV", 80e3,
                  "'10 kV' is smaller than the authorized minimum of 20 kV"},
        // A unit the entry does not take: the refusal names the unit a number alone is read in.
        TypedCase{"energy", noCenti, "eV", 1000, 1e6, 5e4, "5 mm", "5 mm keV", 5e4,
                  "'5 mm' isn't a valid number: the entry takes a number in eV, with or without an SI prefix (keV, "
                  "meV, \u00b5eV). A number alone is read in keV, as shown."},
        TypedCase{"density", automatic, "g/cm\u00b3", smallest, 100, 2.7, "8960 kg/m3", "8.96 g/cm\u00b3", 8.96, ""},
        TypedCase{"density", automatic, "g/cm\u00b3", smallest, 100, 2.7, "7874 kg/m\u00b3", "7.874 g/cm\u00b3", 7.874,
                  ""},
        TypedCase{"density", automatic, "g/cm\u00b3", smallest, 100, 2.7, "8.9", "8.9 g/cm\u00b3", 8.9, ""},
        TypedCase{"density", automatic, "g/cm\u00b3", smallest, 100, 2.7, "2 kg", "2 kg g/cm\u00b3", 2.7,
                  "'2 kg' isn't a valid number: the entry takes a number in g/cm\u00b3, with or without an SI prefix "
                  "(kg/cm\u00b3, mg/cm\u00b3, \u00b5g/cm\u00b3), or in kg/m\u00b3."},
        TypedCase{"percentage", fixed, "%", 0, 100, 50, "12", "12 %", 12, ""},
        TypedCase{"percentage", fixed, "%", 0, 100, 50, "5 m%", "5 m% %", 50,
                  "'5 m%' isn't a valid number: the entry takes a number in %, without a prefix."},
        TypedCase{"percentage", fixed, "%", 0, 100, 50, "5 k", "5 k %", 50,
                  "'5 k' isn't a valid number: the entry takes a number in %, without a prefix."},
        TypedCase{"angle", fixed, "\u00b0", 0, 360, 90, "45", "45 \u00b0", 45, ""},
        TypedCase{"angle", fixed, "\u00b0", 0, 360, 90, "0.5 m", "0.5 m \u00b0", 90,
                  "'0.5 m' isn't a valid number: the entry takes a number in \u00b0, without a prefix."},
        TypedCase{"unitless scale", automatic, "", 1e-20, 1e6, 1, "0.012", "0.012", 0.012, ""},
        TypedCase{"unitless scale", automatic, "", 1e-20, 1e6, 1, "0.012 m", "0.012 m", 1,
                  "'0.012 m' isn't a valid number: the entry takes a number without a unit."},
        TypedCase{"unitless scale", automatic, "", 1e-20, 1e6, 1, "12 mm", "12 mm", 1,
                  "'12 mm' isn't a valid number: the entry takes a number without a unit."},
        TypedCase{"unitless scale", automatic, "", 1e-20, 1e6, 1, "2.5k", "2.5k", 1,
                  "'2.5k' isn't a valid number: the entry takes a number without a unit."}));

// An entry beside another widget in an active window, as in a form: the focus can leave it.
struct FormWithEntry {
    FormWithEntry() {
        entry = new SpinBox(&window, SpinBox::Automatic);
        entry->setUnit(QString::fromUtf8("\u00b5m"));
        entry->setMinimum(false, 1e-6);
        entry->setMaximum(false, 1e6);
        entry->setRoundedValue(false, 6.5);
        other = new QLineEdit(&window);
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(entry);
        layout->addWidget(other);
        window.resize(260, 90);
    }
    bool show() {
        window.show();
        QApplication::setActiveWindow(&window);
        return QTest::qWaitForWindowActive(&window);
    }
    void type(const QString& text) {
        entry->setFocus();
        entry->selectNumber();
        QTest::keyClicks(entry, text);
    }
    QWidget window;
    SpinBox* entry;
    QLineEdit* other;
};

// A refusal as the focus leaves (Tab or a click elsewhere) says why, as Enter does, and leaves the typed text
// (flagged red) to be corrected; the value is unchanged. A value accepted afterwards ends the refusal's tip.
TEST(SpinBox, ARefusalOnFocusLossIsSaidAndKeepsTheTypedText) {
    for (const bool byTab : {true, false}) {
        SCOPED_TRACE(byTab ? "Tab" : "click elsewhere");
        FormWithEntry form;
        ASSERT_TRUE(form.show());
        QToolTip::hideText();
        ASSERT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 10000));
        ShownToolTips tips;
        QSignalSpy changes(form.entry, qOverload<double>(&QDoubleSpinBox::valueChanged));
        form.type("1e30");
        if (byTab) {
            QTest::keyClick(form.entry, Qt::Key_Tab);
        } else {
            QTest::mouseClick(form.other, Qt::LeftButton);
        }
        ASSERT_TRUE(form.other->hasFocus());
        const QString refusal = QString::fromUtf8("'1e30 \u00b5m' is greater than the authorized maximum of 1 m");
        EXPECT_TRUE(QTest::qWaitFor([&] { return tips.texts.contains(refusal); }, 10000))
            << tips.texts.join(" | ").toStdString();
        EXPECT_TRUE(QToolTip::isVisible());
        EXPECT_EQ(form.entry->text(), QString::fromUtf8("1e30 \u00b5m")) << "the typed text stays";
        EXPECT_EQ(form.entry->value(), 6.5);
        EXPECT_EQ(changes.count(), 0);
        EXPECT_FALSE(form.entry->styleSheet().isEmpty()) << "flagged red";
        EXPECT_EQ(form.entry->toolTip(), refusal);
        const QImage shot = saveScreenshot(&form.window, byTab ? "refused-on-tab" : "refused-on-click");
        EXPECT_TRUE(childDiffersFromBackground(shot, &form.window, form.entry));

        // Corrected: the value is taken, the flag and the refusal's tip end at once.
        form.entry->setFocus();
        form.entry->selectNumber();
        QTest::keyClicks(form.entry, "12");
        QTest::keyClick(form.entry, Qt::Key_Return);
        EXPECT_EQ(form.entry->value(), 12);
        EXPECT_EQ(form.entry->text(), QString::fromUtf8("12 \u00b5m"));
        EXPECT_FALSE(QToolTip::isVisible() && QToolTip::text() == refusal) << "no refusal tip over a taken value";
        QTest::qWait(1100); // past the last flash
        EXPECT_TRUE(form.entry->styleSheet().isEmpty());
        EXPECT_TRUE(form.entry->toolTip().isEmpty());
    }
}

// A refusal on Enter is said once and stays: the typed text on show, red, with the reason as its tool tip and
// announced for a line to show, past the flashes and the tip's few seconds and as the focus leaves, until a
// value is taken or Escape cancels it.
TEST(SpinBox, ARefusalOnEnterStaysFlaggedWithItsReasonUntilTheNextEdit) {
    // In the program's own look, whose fields have a dark background of their own.
    QFile look(":/dark.qss");
    ASSERT_TRUE(look.open(QIODevice::ReadOnly));
    qApp->setStyleSheet(QString::fromUtf8(look.readAll()));
    struct PlainLookAfterwards {
        ~PlainLookAfterwards() { qApp->setStyleSheet(QString()); }
    } plainLookAfterwards;
    FormWithEntry form;
    ASSERT_TRUE(form.show());
    QSignalSpy reasons(form.entry, &SpinBox::refusalChanged);
    QSignalSpy tips(form.entry, &SpinBox::showErrorTooltip);
    QSignalSpy changes(form.entry, qOverload<double>(&QDoubleSpinBox::valueChanged));
    const QString refusal = QString::fromUtf8("'1e30 \u00b5m' is greater than the authorized maximum of 1 m");
    form.type("1e30");
    QTest::keyClick(form.entry, Qt::Key_Return);
    ASSERT_EQ(reasons.count(), 1);
    EXPECT_EQ(reasons[0][0].toString(), refusal);

    QTest::qWait(3300); // past the five flashes and the tip's three seconds
    QTest::mouseClick(form.other, Qt::LeftButton);
    ASSERT_TRUE(form.other->hasFocus());
    QApplication::processEvents();
    EXPECT_EQ(form.entry->text(), QString::fromUtf8("1e30 \u00b5m"));
    EXPECT_EQ(form.entry->value(), 6.5);
    EXPECT_EQ(form.entry->toolTip(), refusal);
    EXPECT_FALSE(form.entry->styleSheet().isEmpty()) << "still red";
    EXPECT_EQ(tips.count(), 1) << "said once: the focus leaving the refused text says nothing new";
    EXPECT_EQ(reasons.count(), 1);
    EXPECT_EQ(changes.count(), 0);
    const QImage shot = saveScreenshot(&form.window, "refused-on-enter-after-3s");
    EXPECT_TRUE(childDiffersFromBackground(shot, &form.window, form.entry));
    // Red where the text is typed, right of it.
    const QLineEdit* edit = form.entry->findChild<QLineEdit*>();
    const QColor field = shot.pixelColor(edit->mapTo(&form.window, QPoint(edit->width() - 6, edit->height() / 2)));
    EXPECT_TRUE(field.red() > 100 && field.green() < 50 && field.blue() < 50) << field.name().toStdString();

    // Escape cancels it; a new refusal and then a value taken each end as well.
    form.entry->setFocus();
    QTest::keyClick(form.entry, Qt::Key_Escape);
    EXPECT_EQ(form.entry->text(), QString::fromUtf8("6.5 \u00b5m"));
    ASSERT_EQ(reasons.count(), 2);
    EXPECT_TRUE(reasons[1][0].toString().isEmpty());
    form.type("abc");
    QTest::keyClick(form.entry, Qt::Key_Return);
    form.type("12");
    QTest::keyClick(form.entry, Qt::Key_Return);
    EXPECT_EQ(form.entry->value(), 12);
    ASSERT_EQ(reasons.count(), 4);
    EXPECT_EQ(reasons[2][0].toString(), "'abc' isn't a number.");
    EXPECT_TRUE(reasons[3][0].toString().isEmpty());
    EXPECT_TRUE(form.entry->toolTip().isEmpty());
    for (int step = 0; step < 10; ++step) { // the second the flashes of "abc" would last
        EXPECT_TRUE(form.entry->styleSheet().isEmpty()) << "no flash of the refusal before over the value taken";
        QTest::qWait(100);
    }
}

// An editor's refresh sets an entry's step, notation and range anew (the anode entry takes angles or
// thicknesses): a refused text on show stays on show, flagged, and never gives way to the value kept while
// the flag and its reason stay.
TEST(SpinBox, ARefusedTextStaysWithItsFlagThroughARefreshOfTheEntrysSettings) {
    FormWithEntry form;
    ASSERT_TRUE(form.show());
    form.type("1e30");
    QTest::keyClick(form.entry, Qt::Key_Return);
    const QString reason = form.entry->toolTip();
    ASSERT_TRUE(reason.startsWith("'1e30"));
    const std::function<void()> refreshes[] = {
        [&form] { form.entry->setSingleStep(false, 1.0); }, [&form] { form.entry->setNotation(SpinBox::Fixed); },
        [&form] { form.entry->setMinimum(false, 1e-6); },   [&form] { form.entry->setMaximum(false, 1e6); },
        [&form] { form.entry->showWorldValue(6.5); },
    };
    for (const auto& refresh : refreshes) {
        refresh();
        EXPECT_EQ(form.entry->text(), QString::fromUtf8("1e30 \u00b5m"));
        EXPECT_FALSE(form.entry->styleSheet().isEmpty()) << "still red";
        EXPECT_EQ(form.entry->toolTip(), reason);
    }
    QTest::keyClick(form.entry, Qt::Key_Escape);
    EXPECT_EQ(form.entry->text(), QString::fromUtf8("6.5 \u00b5m"));
}

// Enter on a refused text in a dialog goes no further: the dialog stays open on the text to mend, and a value
// taken with Enter still reaches the dialog's default button.
TEST(SpinBox, EnterOnARefusedTextLeavesTheDialogOpen) {
    QDialog dialog;
    auto* entry = new SpinBox(&dialog, SpinBox::SiPrefix);
    entry->setUnit("V");
    entry->setMaximum(false, 1e6);
    entry->setRoundedValue(false, 90000);
    auto* ok = new QPushButton("OK", &dialog);
    ok->setDefault(true);
    QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(entry);
    layout->addWidget(ok);
    dialog.show();
    QApplication::setActiveWindow(&dialog);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    QSignalSpy accepted(&dialog, &QDialog::accepted);
    entry->setFocus();
    entry->selectNumber();
    QTest::keyClicks(entry, "9000");
    QTest::keyClick(entry, Qt::Key_Return);
    EXPECT_EQ(accepted.count(), 0);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(entry->text(), "9000 kV");
    entry->findChild<QLineEdit*>()->selectAll();
    QTest::keyClicks(entry, "100 kV");
    QTest::keyClick(entry, Qt::Key_Return);
    EXPECT_EQ(entry->value(), 1e5);
    EXPECT_EQ(accepted.count(), 1);
}

// An infinity is no value of any range: the largest double it would be taken as is no value the user gave.
TEST(SpinBox, AnInfiniteValueIsRefusedNotShownAsTheLargestDouble) {
    Entry entry(SpinBox::Automatic);
    entry.setRoundedValue(false, 2.5);
    QSignalSpy tips(&entry, &SpinBox::showErrorTooltip);
    for (const double infinite : {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
        entry.setRoundedValue(false, infinite);
        EXPECT_EQ(entry.value(), 2.5);
        EXPECT_EQ(entry.text(), "2.5");
    }
    EXPECT_EQ(tips.count(), 2);
}

// The tip of a refused value goes as soon as a value is accepted, also by Enter.
// A count shows exactly what the project holds: a number that is not whole is refused naming why, as a value
// beyond the bounds is, on Enter and as the focus leaves, and nothing is cut short behind the user's back.
TEST(SpinBox, ACountTypedAsAUserIsTakenWholeOrRefusedNamingWhy) {
    const struct {
        int notation;
        double maximum;
        const char* typed;
        double taken;        // the value afterwards (40 when refused)
        const char* refusal; // when taken: the text on show
    } cases[] = {
        {SpinBox::Integer, 2147483647, "3", 3, "3"},
        {SpinBox::Integer, 2147483647, "1e3", 1000, "1000"},
        {SpinBox::Integer, 2147483647, "2.5", 40, "'2.5' isn't a whole number."},
        {SpinBox::Integer, 2147483647, "40.000001", 40, "'40.000001' isn't a whole number."},
        {SpinBox::Integer, 2147483647, "1e30", 40, "'1e30' is greater than the authorized maximum of 2147483647"},
        {SpinBox::Integer, 100, "1000", 40, "'1000' is greater than the authorized maximum of 100"},
        {SpinBox::Integer, 100, "0.5", 40, "'0.5' isn't a whole number."},
        {SpinBox::Integer, 100, "0", 40, "'0' is smaller than the authorized minimum of 1"},
        {SpinBox::PositiveIntegerCompact, 1e12, "2.5e8", 2.5e8, "2.5e+8"},
        {SpinBox::PositiveIntegerCompact, 1e12, "2.5", 40, "'2.5' isn't a whole number."},
    };
    for (const bool byTab : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.typed) + (byTab ? ", Tab" : ", Enter"));
            FormWithEntry form;
            form.entry->setUnit(QString());
            form.entry->setNotation(c.notation);
            form.entry->setMinimum(false, 1);
            form.entry->setMaximum(false, c.maximum);
            form.entry->setRoundedValue(false, 40);
            ASSERT_TRUE(form.show());
            QSignalSpy refusals(form.entry, &SpinBox::showErrorTooltip);
            form.type(c.typed);
            QTest::keyClick(form.entry, byTab ? Qt::Key_Tab : Qt::Key_Return);
            EXPECT_EQ(form.entry->value(), c.taken);
            if (c.taken != 40) {
                EXPECT_EQ(refusals.count(), 0);
                EXPECT_EQ(form.entry->text(), c.refusal) << "what is kept";
                continue;
            }
            ASSERT_EQ(refusals.count(), 1);
            EXPECT_EQ(refusals[0][0].toString().toStdString(), c.refusal);
            // The refused text stays on show, flagged, to be mended.
            EXPECT_EQ(form.entry->text(), QString(c.typed));
        }
    }
}

TEST(SpinBox, AnEarlierRefusalTipDoesNotLingerOverAnAcceptedValue) {
    FormWithEntry form;
    ASSERT_TRUE(form.show());
    form.type("abc");
    QTest::keyClick(form.entry, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([] { return QToolTip::isVisible(); }, 10000));
    form.type("7");
    QTest::keyClick(form.entry, Qt::Key_Return);
    EXPECT_EQ(form.entry->value(), 7);
    // Gone at once (the toolkit takes a moment to close a tip), not after the three seconds of a tip.
    EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 1000));
}

// Escape cancels the typing, whichever way the entry is left afterwards: the value kept is shown again,
// unflagged, and nothing is announced; a refused text kept after the focus left is cancelled the same way.
TEST(SpinBox, EscapePutsBackTheValueKeptAndTakesNothing) {
    enum class Leave { Tab, Click, Enter };
    const struct {
        const char* name;
        const char* typed;
        bool refusedFirst; // left once with Tab (refused and kept), then the entry clicked again
        Leave leave;
    } cases[] = {
        {"a number, then Tab", "7", false, Leave::Tab},
        {"a number, then a click elsewhere", "7", false, Leave::Click},
        {"a number with its unit, then Enter", "2 mm", false, Leave::Enter},
        {"a refused text kept on show", "abc", true, Leave::Tab},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FormWithEntry form;
        ASSERT_TRUE(form.show());
        QSignalSpy changes(form.entry, qOverload<double>(&QDoubleSpinBox::valueChanged));
        form.type(c.typed);
        if (c.refusedFirst) {
            const QString typed = form.entry->text(); // the unit on show behind it
            QTest::keyClick(form.entry, Qt::Key_Tab);
            ASSERT_EQ(form.entry->text(), typed) << "kept, flagged";
            ASSERT_FALSE(form.entry->styleSheet().isEmpty());
            QTest::mouseClick(form.entry->findChild<QLineEdit*>(), Qt::LeftButton);
        }
        QTest::keyClick(form.entry, Qt::Key_Escape);
        EXPECT_EQ(form.entry->text(), QString::fromUtf8("6.5 \u00b5m")) << "at once";
        switch (c.leave) {
        case Leave::Tab:
            QTest::keyClick(form.entry, Qt::Key_Tab);
            break;
        case Leave::Click:
            QTest::mouseClick(form.other, Qt::LeftButton);
            break;
        case Leave::Enter:
            QTest::keyClick(form.entry, Qt::Key_Return);
            break;
        }
        EXPECT_EQ(form.entry->value(), 6.5);
        EXPECT_EQ(changes.count(), 0);
        EXPECT_EQ(form.entry->text(), QString::fromUtf8("6.5 \u00b5m"));
        QTest::qWait(1100); // past any flash
        EXPECT_TRUE(form.entry->styleSheet().isEmpty()) << "not flagged";
        EXPECT_TRUE(form.entry->toolTip().isEmpty());
    }
}

// Escape in a dialog's entry cancels the typing first and leaves the dialog open; with nothing to cancel it
// reaches the dialog, which closes as Escape closes it elsewhere.
TEST(SpinBox, EscapeWithNothingToCancelClosesTheDialog) {
    QDialog dialog;
    auto* entry = new SpinBox(&dialog, SpinBox::SiPrefix);
    entry->setUnit("V");
    entry->setRoundedValue(false, 90000);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(entry);
    dialog.show();
    QApplication::setActiveWindow(&dialog);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    QSignalSpy rejected(&dialog, &QDialog::rejected);
    entry->setFocus();
    entry->selectNumber();
    QTest::keyClicks(entry, "120");
    QTest::keyClick(entry, Qt::Key_Escape);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(rejected.count(), 0);
    EXPECT_EQ(entry->text(), "90 kV");
    const QImage shot = saveScreenshot(&dialog, "escape-restored");
    EXPECT_TRUE(childDiffersFromBackground(shot, &dialog, entry));
    QTest::keyClick(entry, Qt::Key_Escape);
    EXPECT_EQ(rejected.count(), 1);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(entry->value(), 90000);
}

// An entry left without a number (everything erased, the number erased behind its unit, blanks) shows the value
// kept again, unflagged: nothing was typed to refuse. A wrong text left so is still refused and kept.
TEST(SpinBox, AnEntryLeftWithoutANumberShowsTheValueKept) {
    const struct {
        const char* name;
        std::function<void(SpinBox*)> edit;
        bool byTab;
        bool refused;
    } cases[] = {
        {"all erased, Tab",
         [](SpinBox* e) {
             e->findChild<QLineEdit*>()->selectAll();
             QTest::keyClick(e, Qt::Key_Backspace);
         },
         true, false},
        {"the number erased, its unit left, a click elsewhere",
         [](SpinBox* e) {
             e->selectNumber();
             QTest::keyClick(e, Qt::Key_Delete);
         },
         false, false},
        {"blanks typed over everything, Tab",
         [](SpinBox* e) {
             e->findChild<QLineEdit*>()->selectAll();
             QTest::keyClicks(e, "   ");
         },
         true, false},
        {"a wrong text, Tab",
         [](SpinBox* e) {
             e->findChild<QLineEdit*>()->selectAll();
             QTest::keyClicks(e, "abc");
         },
         true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FormWithEntry form;
        ASSERT_TRUE(form.show());
        QToolTip::hideText();
        QSignalSpy changes(form.entry, qOverload<double>(&QDoubleSpinBox::valueChanged));
        QSignalSpy refusals(form.entry, &SpinBox::showErrorTooltip);
        form.entry->setFocus();
        c.edit(form.entry);
        const QString left = form.entry->text();
        if (c.byTab) {
            QTest::keyClick(form.entry, Qt::Key_Tab);
        } else {
            QTest::mouseClick(form.other, Qt::LeftButton);
        }
        ASSERT_TRUE(form.other->hasFocus());
        EXPECT_EQ(form.entry->value(), 6.5);
        EXPECT_EQ(changes.count(), 0);
        if (c.refused) {
            EXPECT_EQ(form.entry->text(), left);
            EXPECT_FALSE(form.entry->styleSheet().isEmpty());
            ASSERT_EQ(refusals.count(), 1);
            EXPECT_EQ(refusals[0][0].toString(), "'abc' isn't a number.");
        } else {
            EXPECT_EQ(form.entry->text(), QString::fromUtf8("6.5 \u00b5m")) << "not '" << left.toStdString() << "'";
            EXPECT_TRUE(form.entry->styleSheet().isEmpty());
            EXPECT_EQ(refusals.count(), 0);
        }
    }
}

// A read-out with nothing to read shows no number, while it keeps its value; the next value shows again.
TEST(SpinBox, ShowsNoValueUntilTheNextOne) {
    FormWithEntry form;
    ASSERT_TRUE(form.show());
    form.entry->showNoValue();
    EXPECT_TRUE(form.entry->text().isEmpty());
    EXPECT_EQ(form.entry->value(), 6.5);
    form.window.hide(); // shown again, the entry writes its text anew
    ASSERT_TRUE(form.show());
    EXPECT_TRUE(form.entry->text().isEmpty());
    form.entry->setRoundedValue(false, 3);
    EXPECT_EQ(form.entry->text(), QString::fromUtf8("3 \u00b5m"));
}

} // namespace

// Scrolling a panel over an entry must not edit the project: the wheel steps an entry only once the entry has
// the focus, from a click or Tab; otherwise it scrolls the panel, and never gives the entry the focus.
TEST(SpinBox, TheWheelStepsAFocusedEntryOnlyElseThePanelScrolls) {
    auto* entry = new SpinBox(nullptr, SpinBox::SiPrefixNoCenti);
    entry->setUnit("s");
    entry->setMinimum(false, 0);
    entry->setSingleStep(false, 0.01);
    entry->setRoundedValue(false, 0.5);
    ScrolledPanel panel(entry);
    ASSERT_TRUE(panel.show());
    QSignalSpy changes(entry, qOverload<double>(&QDoubleSpinBox::valueChanged));

    turnWheelOver(&panel.area, entry);
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(entry->value(), 0.5);
    EXPECT_FALSE(entry->hasFocus()) << "no focus from the wheel";
    EXPECT_GT(panel.scrolled(), 0) << "the panel scrolled instead";

    panel.area.verticalScrollBar()->setValue(0);
    QTest::mouseClick(entry->findChild<QLineEdit*>(), Qt::LeftButton);
    ASSERT_TRUE(entry->hasFocus());
    turnWheelOver(&panel.area, entry);
    EXPECT_EQ(changes.count(), 1);
    EXPECT_DOUBLE_EQ(entry->value(), 0.49) << "one step down";
    EXPECT_EQ(panel.scrolled(), 0) << "the focused entry took the wheel";
}
