// The contrast histogram strip: a first histogram moves lines, entries and steps and announces the range
// once; locks keep a bound; typed bounds past the other one are refused, naming it; dragged lines and the cumulated
// view; setValueRange; the bin read-out; the context menu; and what the user sees.

#include "widgets/viewer/HistogramWidget.h"

#include "ViewerTestSupport.h"
#include "support/HistogramDrawing.h"
#include "support/Screenshot.h"
#include "widgets/SpinBox.h"
#include "widgets/viewer/HistogramGraphicsView.h"

#include <QGraphicsPolygonItem>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using HistogramPair = std::pair<std::vector<float>, std::vector<long long>>;

// Builds bins + 1 evenly spaced edges and bins counts, the shape setHistogram takes. The counts
// vary from bin to bin but can be worked out by hand: 100 + (i * 37) % 50 gives 100, 137, 124, 111
// for the first four bins. The expected sums further down (361, 472, 31880) rest on this formula,
// so changing it changes them too.
HistogramPair histogramOver(float low, float high, int bins = 256) {
    HistogramPair histogram;
    for (int i = 0; i <= bins; ++i) {
        histogram.first.push_back(low + (high - low) * static_cast<float>(i) / static_cast<float>(bins));
    }
    for (int i = 0; i < bins; ++i) {
        histogram.second.push_back(100 + (i * 37) % 50);
    }
    return histogram;
}

// Gives each test a fresh strip that is already on screen, so typing, dragging and screenshots act
// on a widget with a real layout. The strip starts without a histogram; a test that needs bounds
// calls setHistogram first.
class Strip : public ::testing::Test {
protected:
    void SetUp() override {
        strip.resize(465, 151);
        strip.show();
        // A fatal failure here makes the test body be skipped, so no test runs against a window
        // that was not exposed.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&strip));
    }
    // The entries and buttons are found by object name, so renaming one in the form makes these
    // lookups return null. Only the first test checks the entries for null; the others dereference
    // them at once.
    SpinBox* low() { return strip.findChild<SpinBox*>("contrastLowValueSpinBox"); }
    SpinBox* high() { return strip.findChild<SpinBox*>("contrastHighValueSpinBox"); }
    QPushButton* button(const char* name) { return strip.findChild<QPushButton*>(name); }
    // Types a value into an entry as a user would, ending with Enter.
    static void type(SpinBox* box, const QString& text) {
        // Selecting the whole text first makes the typed characters replace the shown value
        // instead of being inserted into it.
        box->findChild<QLineEdit*>()->selectAll();
        QTest::keyClicks(box, text);
        // Return commits the text; without it the entry could still hold an unfinished edit when
        // the test reads the bounds.
        QTest::keyClick(box, Qt::Key_Return);
    }

    HistogramWidget strip;
};

TEST_F(Strip, IsTheFormWithItsNames) {
    EXPECT_FALSE(strip.isEnabled());
    EXPECT_EQ(strip.windowTitle(), "Form");
    ASSERT_NE(low(), nullptr);
    ASSERT_NE(high(), nullptr);
    EXPECT_EQ(low()->notation(), SpinBox::Automatic);
    EXPECT_EQ(low()->styleSheet(), "QWidget{ color:green; }");
    EXPECT_EQ(high()->styleSheet(), "QWidget{ color:red; }");
    EXPECT_EQ(strip.findChild<QLabel*>("label")->text(), "Min:");
    EXPECT_EQ(strip.findChild<QLabel*>("label_2")->text(), "Max:");
    EXPECT_EQ(button("lockMinButton")->toolTip(), "Keep fixed min contrast adjustment value.");
    EXPECT_EQ(button("lockMaxButton")->toolTip(), "Keep fixed max contrast adjustment value.");
    EXPECT_TRUE(button("lockMinButton")->isCheckable());
    EXPECT_NE(strip.findChild<HistogramGraphicsView*>("histogramGraphicsView"), nullptr);
}

TEST_F(Strip, AFirstHistogramMovesLinesEntriesAndStepsAndAnnouncesTheRangeOnce) {
    QSignalSpy contrast(&strip, &HistogramWidget::onContrastChanged);
    strip.setHistogram(histogramOver(0.123456f, 10.0f));
    EXPECT_TRUE(strip.isEnabled());
    // One histogram sets both bounds, yet listeners must get one signal carrying the pair, not one
    // for each bound.
    ASSERT_EQ(contrast.count(), 1);
    // The float literal is widened to double for the comparison, so this demands the exact
    // single-precision bound. A value rounded for display, such as 0.1235, would fail.
    EXPECT_EQ(contrast[0][0].toDouble(), 0.123456f);
    EXPECT_EQ(contrast[0][1].toDouble(), 10.0);
    EXPECT_EQ(strip.view()->lowLineX(), 0.123456f);
    EXPECT_EQ(strip.view()->highLineX(), 10.0);
    EXPECT_EQ(low()->value(), static_cast<double>(0.123456f)) << "the bound itself";
    EXPECT_EQ(low()->text(), "0.1235") << "shown rounded";
    EXPECT_EQ(high()->value(), 10.0);
    // A step is a hundredth of the histogram's span: (10 - 0.123456) / 100 is about 0.0988.
    EXPECT_NEAR(low()->singleStep(), (10.0 - 0.123456f) / 100, 1e-12);
    EXPECT_NEAR(high()->singleStep(), (10.0 - 0.123456f) / 100, 1e-12);
}

TEST_F(Strip, ALockedBoundStaysWhileTheOtherFollowsTheNextHistogram) {
    strip.setHistogram(histogramOver(0.0f, 10.0f));
    button("lockMinButton")->click();
    // A lock holds a bound against new histograms, not against setContrast: the locked low bound
    // still moves from 0 to 2 here, and 2 is then what the next histogram must leave alone.
    strip.setContrast(2.0, 9.0);
    // This histogram starts at 1, so a low bound that ignored its lock would show as 1 instead of
    // 2.
    strip.setHistogram(histogramOver(1.0f, 20.0f));
    EXPECT_EQ(strip.contrastLowValue(), 2.0f);
    EXPECT_EQ(strip.contrastHighValue(), 20.0f);
    EXPECT_EQ(strip.view()->lowLineX(), 2.0);
    EXPECT_EQ(strip.view()->highLineX(), 20.0);

    // Swaps the locks: the second click releases the low bound, and the high one is now held at
    // 20, the value it took from the previous histogram.
    button("lockMinButton")->click();
    button("lockMaxButton")->click();
    strip.setHistogram(histogramOver(-5.0f, 30.0f));
    EXPECT_EQ(strip.contrastLowValue(), -5.0f);
    EXPECT_EQ(strip.contrastHighValue(), 20.0f);
}

// A bound typed past the other one is refused, red, with the other bound named as its reason, and changes
// nothing; the other bound itself, as its entry shows it, is taken.
TEST_F(Strip, TypedBoundsPastTheOtherAreRefusedNamingItAndEqualOnesAccepted) {
    // Each case types one text into one entry, starting from the bounds 6476.9 and 32929. The last
    // two type exactly what the other entry shows. The single-precision 6476.9f is really
    // 6476.89990234375, so the typed 6476.9 equals it only once rounded to the same precision; the
    // case fails if the two are compared or stored in different precisions.
    const struct {
        bool low; // the Min entry, else the Max
        const char* typed;
        const char* reason; // empty: taken, and both bounds are then equal
    } cases[] = {
        {false, "-1", "'-1' must be at least the Min (6476.9)."},
        {false, "1e-30", "'1e-30' must be at least the Min (6476.9)."},
        {true, "40000", "'40000' must be at most the Max (32929)."},
        {true, "32929", ""},
        {false, "6476.9", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        // Restores both bounds for each case, since an accepted case leaves them equal. The spy is
        // created afterwards so that it does not count the announcement made by this call.
        strip.setHistogram(HistogramPair{{6476.9f, 32929.0f}, {10}});
        QSignalSpy contrast(&strip, &HistogramWidget::onContrastChanged);
        SpinBox* entry = c.low ? low() : high();
        type(entry, c.typed);
        // An empty reason marks a value that must be taken.
        if (*c.reason) {
            EXPECT_EQ(strip.contrastLowValue(), 6476.9f);
            EXPECT_EQ(strip.contrastHighValue(), 32929.0f);
            EXPECT_EQ(strip.view()->lowLineX(), static_cast<double>(6476.9f));
            EXPECT_EQ(strip.view()->highLineX(), 32929.0);
            EXPECT_EQ(entry->text(), c.typed) << "refused, on show to be mended";
            EXPECT_EQ(entry->toolTip(), c.reason);
            EXPECT_TRUE(entry->styleSheet().contains("background: rgb(125, 18, 20)")) << "red";
            EXPECT_EQ(contrast.count(), 0);
            if (std::string(c.typed) == "-1") {
                const QImage shot = saveScreenshot(&strip, "max-below-the-min-refused");
                EXPECT_TRUE(childDiffersFromBackground(shot, &strip, entry));
            }
            QTest::keyClick(entry, Qt::Key_Escape);
        } else {
            // The bounds are compared as stored and, below, as announced, because a rounding
            // difference could appear in either place.
            EXPECT_EQ(strip.contrastLowValue(), strip.contrastHighValue()) << "equal bounds are accepted";
            ASSERT_EQ(contrast.count(), 1);
            EXPECT_EQ(contrast[0][0].toDouble(), contrast[0][1].toDouble());
        }
    }
}

// Bounds as a user may type them into a panel's strip, whose viewer hands each applied range back: a bound
// beyond the single precision of the bounds (1e49) is refused and changes nothing, one below the other bound
// (1e-30) meets it, and a sane bound or a new histogram then draws as ever.
TEST_F(Strip, ExtremeTypedBoundsLeaveADrawingThatASaneBoundOrANewHistogramRestores) {
    strip.setStyleSheet(darkStyleSheet());
    strip.resize(600, 160);
    // The strip is wired to itself in place of a viewer. setContrast therefore runs while
    // onContrastChanged is still being emitted, and the exchange has to come to rest instead of
    // each call setting off the next.
    QObject::connect(&strip, &HistogramWidget::onContrastChanged, &strip, &HistogramWidget::setContrast);
    strip.setHistogram(histogramOver(1475.0f, 32929.0f));
    HistogramGraphicsView* view = strip.view();
    const auto drawnWhole = [view] { return histogramDrawnWhole(*view); };
    // Establishes that the drawing is complete before the extreme values are typed, so a later
    // failure can be put down to them.
    ASSERT_TRUE(drawnWhole());

    // 1e49 fits a double but not a float, whose largest value is about 3.4e38. Converted
    // unchecked, it could not give a finite bound or a line position that can be drawn.
    type(high(), "1e49");
    EXPECT_EQ(strip.contrastHighValue(), 32929.0f);
    EXPECT_EQ(view->highLineX(), 32929.0);
    EXPECT_EQ(high()->text(), "1e49") << "refused, on show to be mended";
    // Only the start of the message is compared, which leaves the remaining digits of the maximum
    // and any text after it open.
    EXPECT_TRUE(high()->toolTip().startsWith("'1e49' is greater than the authorized maximum of 3.40282"))
        << high()->toolTip().toStdString();
    EXPECT_TRUE(drawnWhole());
    const QImage refused = saveScreenshot(&strip, "1e49-refused");
    EXPECT_TRUE(childDiffersFromBackground(refused, &strip, view));

    // Typed while the entry still shows the refused 1e49, so this also covers going from one
    // refusal straight to another, with the reason replaced.
    type(high(), "1e-30");
    EXPECT_EQ(strip.contrastHighValue(), 32929.0f) << "refused below the low bound";
    EXPECT_EQ(high()->toolTip(), "'1e-30' must be at least the Min (1475).");
    EXPECT_TRUE(drawnWhole());

    // A valid value must clear the refusal completely: bound, line and drawing follow it, and the
    // style sheet returns to the plain red text colour.
    type(high(), "20000");
    EXPECT_EQ(strip.contrastHighValue(), 20000.0f);
    EXPECT_EQ(view->highLineX(), 20000.0);
    EXPECT_TRUE(drawnWhole());
    EXPECT_EQ(high()->styleSheet(), "QWidget{ color:red; }") << "the high bound's colour, under no flag";
    strip.setHistogram(histogramOver(0.0f, 100.0f));
    EXPECT_EQ(view->lowLineX(), 0.0);
    EXPECT_EQ(view->highLineX(), 100.0);
    EXPECT_TRUE(drawnWhole());
    const QImage restored = saveScreenshot(&strip, "new-histogram");
    EXPECT_TRUE(childDiffersFromBackground(restored, &strip, view));
}

TEST_F(Strip, DraggedLinesSetTheBoundsAndTheEntriesWithoutTheirSignals) {
    strip.resize(600, 151);
    strip.setHistogram(histogramOver(0.0f, 10.0f));
    QSignalSpy contrast(&strip, &HistogramWidget::onContrastChanged);
    // Watches the entry's own signal, to tell a value set quietly from one that looks like user
    // input and could feed back into the bounds.
    QSignalSpy lowEntry(low(), qOverload<double>(&QDoubleSpinBox::valueChanged));
    HistogramGraphicsView* view = strip.view();
    // Starts on the low line, which stands at x = 0, halfway up the drawing. Scene coordinates are
    // converted because the mouse events need viewport pixels.
    const QPoint from = view->mapFromScene(QPointF(0.0, view->drawnMaximumCount() / 2));
    dragMouse(view->viewport(), from, from + QPoint(view->viewport()->width() / 2, 0));
    ASSERT_FALSE(contrast.isEmpty());
    // Half the viewport is roughly half of the 0 to 10 axis, so the line should land near 5;
    // asking for more than 3 leaves room for margins around the drawing.
    EXPECT_GT(strip.contrastLowValue(), 3.0f);
    EXPECT_EQ(contrast.last()[0].toDouble(), strip.contrastLowValue());
    EXPECT_NEAR(low()->value(), strip.contrastLowValue(), 0.1);
    EXPECT_TRUE(lowEntry.isEmpty());
}

TEST_F(Strip, SetValueRangeAsksForAHistogramAndSetsUnlockedBoundsAndSteps) {
    // Starts from bounds 2 and 3, which differ from both ends of the range set next, so a value
    // that moved can be told from one that stayed.
    strip.setHistogram(histogramOver(2.0f, 3.0f));
    QSignalSpy wanted(&strip, &HistogramWidget::generateHistogram);
    QSignalSpy contrast(&strip, &HistogramWidget::onContrastChanged);
    // Only a request goes out here, and no histogram answers it in this test. The bounds and steps
    // change at once, while the lines and entries keep showing the old histogram's 2, and no
    // contrast change is announced.
    strip.setValueRange(0.0, 10.0);
    ASSERT_EQ(wanted.count(), 1);
    EXPECT_EQ(wanted[0][0].toInt(), 256);
    EXPECT_EQ(wanted[0][1].toDouble(), 0.0);
    EXPECT_EQ(wanted[0][2].toDouble(), 10.0);
    EXPECT_EQ(strip.contrastLowValue(), 0.0f);
    EXPECT_EQ(strip.contrastHighValue(), 10.0f);
    // The step follows the new range at once: (10 - 0) / 100 = 0.1, where the old histogram gave
    // 0.01.
    EXPECT_DOUBLE_EQ(low()->singleStep(), 0.1);
    EXPECT_DOUBLE_EQ(high()->singleStep(), 0.1);
    EXPECT_EQ(strip.view()->lowLineX(), 2.0) << "the lines stay";
    EXPECT_EQ(low()->value(), 2.0) << "the entries stay";
    EXPECT_TRUE(contrast.isEmpty());
}

// No image, no bounds: the entries show no number (of the image that went, or 0 before the first one) until
// the next histogram.
TEST_F(Strip, AnEmptyHistogramDisablesTheStripAndHidesTheDrawingAndTheBounds) {
    EXPECT_TRUE(low()->text().isEmpty());
    EXPECT_TRUE(high()->text().isEmpty());
    strip.setHistogram(histogramOver(0.0f, 1.0f));
    EXPECT_EQ(high()->text(), "1");
    // An empty pair stands for having no image.
    strip.setHistogram({});
    EXPECT_FALSE(strip.isEnabled());
    EXPECT_EQ(strip.view()->outlineItem(), nullptr);
    EXPECT_TRUE(low()->text().isEmpty());
    EXPECT_TRUE(high()->text().isEmpty());
    strip.setContrast(0.2, 0.8); // the viewer's range, which the empty strip does not show
    EXPECT_TRUE(high()->text().isEmpty());
    // Shown again or resized (the tab brought to the front), it draws no histogram of the image that went.
    strip.hide();
    strip.show();
    strip.resize(500, 160);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&strip));
    // Lets the show and resize events still in the queue be handled, since one of them could bring
    // back the old outline.
    QTest::qWait(20);
    EXPECT_EQ(strip.view()->outlineItem(), nullptr);
    strip.setHistogram(histogramOver(2.0f, 3.0f));
    EXPECT_EQ(low()->text(), "2");
    EXPECT_EQ(high()->text(), "3");
}

// Emits the request directly instead of sending a right click. The menu has to open without
// blocking, because this function goes on to look for it once the emit returns. Menus from earlier
// calls may still be children of the strip, so only a visible one counts; null means that none
// opened.
QMenu* openMenu(HistogramWidget& strip) {
    emit strip.customContextMenuRequested(QPoint(20, 20));
    for (QMenu* menu : strip.findChildren<QMenu*>()) {
        if (menu->isVisible()) {
            return menu;
        }
    }
    return nullptr;
}

TEST_F(Strip, ContextMenuFixesTheRangeAndSwitchesToTheCumulatedView) {
    strip.setHistogram(histogramOver(0.0f, 10.0f, 4));
    QMenu* menu = openMenu(strip);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->title(), "Histogram settings");
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions()[0]->text(), "Fix histogram range");
    EXPECT_EQ(menu->actions()[1]->text(), "Show cumulated histogram");
    EXPECT_FALSE(menu->actions()[1]->isChecked());
    menu->actions()[0]->trigger();
    menu->close();
    EXPECT_TRUE(strip.isRangeFixed());
    // The edges offered, 5 to 50, differ at both ends from the fixed 0 to 10, so taking over
    // either one would be noticed.
    strip.setHistogram(histogramOver(5.0f, 50.0f, 4));
    EXPECT_EQ(strip.histogramEdges(), std::make_pair(0.0f, 10.0f)) << "a fixed range keeps its edges";
    strip.setValueRange(1.0, 2.0);
    EXPECT_EQ(strip.histogramEdges(), std::make_pair(1.0f, 2.0f)) << "setValueRange still replaces them";

    // The range is still fixed at this point. What matters below is not these edges but the four
    // counts 100, 137, 124 and 111.
    strip.setHistogram(histogramOver(0.0f, 10.0f, 4));
    const float lowBefore = strip.contrastLowValue();
    menu = openMenu(strip);
    menu->actions()[1]->trigger();
    menu->close();
    EXPECT_TRUE(strip.isShowingCumulated());
    const QPolygonF outline = strip.view()->outlineItem()->polygon();
    // Bin 3's top lies at the largest count minus the sum of all four.
    EXPECT_EQ(outline[7].y(), strip.view()->drawnMaximumCount() - strip.cumulatedHistogram().second[3]);
    // The cumulated counts are 100, 237, 361 and 472, so the largest is 472 and the last bin's top
    // is 472 - 472 = 0. Scene y grows downwards, which makes 0 the top of the drawing.
    EXPECT_EQ(outline[7].y(), 0.0);
    // Switching views changes only what is drawn, not the contrast.
    EXPECT_EQ(strip.contrastLowValue(), lowBefore);
    // The menu is opened again because its text and check mark must reflect the view now shown.
    menu = openMenu(strip);
    EXPECT_EQ(menu->actions()[1]->text(), "Show uncumulated histogram");
    EXPECT_TRUE(menu->actions()[1]->isChecked());
    menu->close();
}

TEST_F(Strip, BinReadOutShowsThePlainAndCumulatedCountsOfTheBinUnderTheMouse) {
    strip.resize(600, 151);
    // With 256 bins over 0 to 256 each bin is one unit wide, so x = 2.5 lies in the middle of bin
    // 2.
    strip.setHistogram(histogramOver(0.0f, 256.0f));
    HistogramGraphicsView* view = strip.view();
    sendMouse(view->viewport(), QEvent::MouseMove, view->mapFromScene(QPointF(2.5, 1.0)), Qt::NoButton);
    // Bin 2 holds 100 + 74 % 50 = 124, the bins up to it 100 + 137 + 124 = 361, and all 256 bins
    // 31880. The edges are written as a half-open interval, lower edge included.
    EXPECT_EQ(view->toolTip().toStdString(),
              "<u><b>Current bin: </b></u>Population: </i> 124<br><i>Cumulative population: </i> 361<br><i>Edges: "
              "</i> [2, 3[<br><br><u><b>Global histogram: </b></u><br>Population: 31880<br>Edges: [0, 256[");

    // A constant image's one bin reads out over its whole width.
    strip.setHistogram({{3.5f, 10.5f}, {1200}});
    // x = 9 lies well right of the bin's middle at 7, so a read-out that worked only near the
    // centre or the left edge would fail.
    sendMouse(view->viewport(), QEvent::MouseMove, view->mapFromScene(QPointF(9.0, 100.0)), Qt::NoButton);
    EXPECT_TRUE(view->toolTip().contains("Population: </i> 1200<br>")) << view->toolTip().toStdString();
}

TEST_F(Strip, ScreenshotShowsTheHistogramWithBothLines) {
    strip.setStyleSheet(darkStyleSheet());
    strip.resize(600, 160);
    strip.setHistogram(histogramOver(-2.0f, 8.0f, 128));
    // Moves both lines away from the ends of the histogram, so their colours are looked for inside
    // the drawing and not at its border.
    strip.setContrast(0.5, 6.0);
    QTest::qWait(20);
    const QImage shot = saveScreenshot(&strip, "both-lines");
    EXPECT_TRUE(isNotOneFlatColour(shot));
    HistogramGraphicsView* view = strip.view();
    EXPECT_TRUE(childDiffersFromBackground(shot, &strip, view));
    // Green low line and red high line where they stand.
    const auto columnHas = [&](double x, auto isColour) {
        const QPoint top = view->mapTo(&strip, view->mapFromScene(QPointF(x, view->drawnMaximumCount() / 4)));
        for (int dx = -1; dx <= 1; ++dx) {
            if (isColour(shot.pixelColor(top + QPoint(dx, 0)))) {
                return true;
            }
        }
        return false;
    };
    // The thresholds ask for one strong channel and one weak one, so white or grey does not pass
    // and neither line can be taken for the other.
    EXPECT_TRUE(columnHas(0.5, [](const QColor& c) { return c.green() > 200 && c.red() < 80; }));
    EXPECT_TRUE(columnHas(6.0, [](const QColor& c) { return c.red() > 200 && c.green() < 80; }));
}

} // namespace
