// The acquisition chain editor on a real World: the large-region question, the distances in both geometry
// modes with the refusals that keep the sample between source and detector, the pixel-size read-outs, the
// scan entries and their guards, and the drawing on screen.

#include "interface/worldWidget/acquisition/AcquisitionChainWidget.h"

#include "AcquisitionTestWorld.h"
#include "support/ModalResponder.h"
#include "support/Screenshot.h"
#include "support/TypedEntry.h"
#include "widgets/SpinBox.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>

#include <functional>

namespace {

class AcquisitionChain : public AcquisitionTestWorld {
protected:
    // A tube source: the source-to-detector distance is held.
    void SetUp() override {
        AcquisitionTestWorld::SetUp();
        world.source.type = 1;
        world.d0 = 0.3;
        world.d1 = 0.3;
    }
    SpinBox* entry(AcquisitionChainWidget& editor, const char* name) { return child<SpinBox>(editor, name); }
};

TEST_F(AcquisitionChain, RegionAbove2048By2048IsConfirmedBeforeTheGuard) {
    world.width = 1024;
    world.height = 2048;
    AcquisitionChainWidget editor(&world);
    editor.show();
    SpinBox* width = entry(editor, "widthSpinBox");
    {
        ModalResponder nothingAsked;
        type(width, "2048");
        EXPECT_TRUE(nothingAsked.seen().empty());
    }
    EXPECT_EQ(world.width, 2048);
    EXPECT_EQ(geometry.count(), 1);

    {
        ModalResponder responder;
        responder.press(QDialogButtonBox::Cancel);
        type(width, "2049");
        ASSERT_EQ(responder.seen().size(), 1u);
        EXPECT_EQ(responder.seen()[0].title, "Large memory allocation");
        EXPECT_EQ(responder.seen()[0].text, "You are about to run a simulation that will use a large amount of "
                                            "memory.\nDo you really want to continue?");
    }
    EXPECT_EQ(world.width, 2048);
    EXPECT_EQ(width->value(), 2048);
    EXPECT_EQ(geometry.count(), 1);

    // OK goes on to the guard, whose refusal leaves the World too; then both accepted.
    writeRadiograph();
    {
        ModalResponder responder;
        responder.press(QDialogButtonBox::Ok).press(QDialogButtonBox::Cancel);
        type(width, "2049");
        ASSERT_EQ(responder.seen().size(), 2u);
        EXPECT_EQ(responder.seen()[1].title, "Simulation already generated");
    }
    EXPECT_EQ(world.width, 2048);
    EXPECT_EQ(width->value(), 2048);
    {
        ModalResponder responder;
        responder.press(QDialogButtonBox::Ok).press(QDialogButtonBox::Ok);
        type(width, "2049");
    }
    EXPECT_EQ(world.width, 2049);
    EXPECT_EQ(geometry.count(), 2);
    // The height asks the same question.
    {
        ModalResponder responder;
        responder.press(QDialogButtonBox::Cancel);
        type(entry(editor, "heightSpinBox"), "2049");
    }
    EXPECT_EQ(world.height, 2048);
}

TEST_F(AcquisitionChain, GeometryModeFollowsSourceAndLens) {
    struct Case {
        int sourceType;
        bool directCoupling;
        bool freeTotal;
    } const cases[] = {{0, true, true}, {4, false, true}, {4, true, false}, {1, false, false}, {3, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sourceType);
        world.source.type = c.sourceType;
        world.detector.lens.directCoupling = c.directCoupling;
        world.d0 = 0.3;
        world.d1 = 0.3;
        AcquisitionChainWidget editor(&world);
        EXPECT_EQ(entry(editor, "sourceDetectorDistanceSpinBox")->isEnabled(), !c.freeTotal);
        type(entry(editor, "sourceSampleDistanceSpinBox"), "0.5 m");
        EXPECT_DOUBLE_EQ(world.d0, 0.5);
        // Free: the detector stays where it was; held: it stays at 0.6 m from the source.
        EXPECT_DOUBLE_EQ(world.d1, c.freeTotal ? 0.3 : 0.1);
        EXPECT_DOUBLE_EQ(entry(editor, "sourceDetectorDistanceSpinBox")->value(), c.freeTotal ? 0.8 : 0.6);
    }
}

TEST_F(AcquisitionChain, HeldTotalKeepsTheSampleBetweenSourceAndDetector) {
    AcquisitionChainWidget editor(&world);
    editor.show();
    SpinBox* sourceSample = entry(editor, "sourceSampleDistanceSpinBox");
    SpinBox* sampleDetector = entry(editor, "sampleDetectorDistanceSpinBox");
    SpinBox* total = entry(editor, "sourceDetectorDistanceSpinBox");

    type(sourceSample, "0.5 m");
    EXPECT_DOUBLE_EQ(world.d0, 0.5);
    EXPECT_DOUBLE_EQ(world.d1, 0.1);
    EXPECT_DOUBLE_EQ(sampleDetector->value(), 0.1);
    type(total, "1 m");
    EXPECT_DOUBLE_EQ(world.d0, 0.5);
    EXPECT_DOUBLE_EQ(world.d1, 0.5);
    EXPECT_DOUBLE_EQ(sampleDetector->value(), 0.5);
    EXPECT_EQ(geometry.count(), 2);

    // A detector nearer than the sample is refused with a tool tip, and the old total comes back.
    QSignalSpy refusal(total, &SpinBox::showErrorTooltip);
    type(total, "0.2 m");
    ASSERT_EQ(refusal.count(), 1);
    EXPECT_EQ(refusal[0][0].toString(), "'0.2 m' must be greater than the source-to-sample distance (0.5 m).");
    EXPECT_DOUBLE_EQ(world.d0, 0.5);
    EXPECT_DOUBLE_EQ(world.d1, 0.5);
    EXPECT_DOUBLE_EQ(total->value(), 1.0);
    type(total, "0.5 m");
    EXPECT_EQ(refusal.count(), 2);
    EXPECT_DOUBLE_EQ(world.d1, 0.5);
    EXPECT_EQ(geometry.count(), 2);

    // The largest sample distance still leaves the detector behind the sample, at 1 m as at 1 km.
    for (double d : {0.5, 500.0}) {
        world.d0 = d;
        world.d1 = d;
        AcquisitionChainWidget held(&world);
        SpinBox* moved = entry(held, "sourceSampleDistanceSpinBox");
        moved->setValue(moved->maximum());
        EXPECT_GT(world.d1, 0.0) << d;
        EXPECT_LT(world.d0, 2 * d);
        SpinBox* other = entry(held, "sampleDetectorDistanceSpinBox");
        other->setValue(other->maximum());
        EXPECT_GT(world.d0, 0.0) << d;
    }
}

// A bare number is in the unit on show; a distance beyond the held total is refused naming the total.
TEST_F(AcquisitionChain, DistancesReadABareNumberInTheUnitShownAndNameTheTotalAsTheirBound) {
    AcquisitionChainWidget editor(&world);
    editor.show();
    SpinBox* sourceSample = entry(editor, "sourceSampleDistanceSpinBox");
    ASSERT_EQ(sourceSample->text(), "30 cm");
    QSignalSpy refusal(sourceSample, &SpinBox::showErrorTooltip);
    type(sourceSample, "60");
    ASSERT_EQ(refusal.count(), 1);
    EXPECT_EQ(refusal[0][0].toString(), "'60' must be less than the source-to-detector distance (60 cm).");
    EXPECT_DOUBLE_EQ(world.d0, 0.3);
    type(sourceSample, "45");
    EXPECT_DOUBLE_EQ(world.d0, 0.45);
    EXPECT_DOUBLE_EQ(world.d1, 0.15);
    EXPECT_EQ(sourceSample->text(), "45 cm");
}

// With the total held, the detector stays beyond the sample: every total up to the source-to-sample distance,
// 0 included, is refused naming that distance (0 was once refused as "smaller than the minimum of 1 µm").
TEST_F(AcquisitionChain, ATotalUpToTheSampleIsRefusedNamingTheSourceToSampleDistance) {
    world.d0 = 0.25;
    world.d1 = 0.25;
    AcquisitionChainWidget editor(&world);
    editor.show();
    SpinBox* total = entry(editor, "sourceDetectorDistanceSpinBox");
    ASSERT_EQ(total->text(), "50 cm");
    const struct {
        const char* typed;
        const char* refusal; // empty: taken
        double d1;
    } cases[] = {
        {"0", "'0' must be greater than the source-to-sample distance (25 cm).", 0.25},
        {"20", "'20' must be greater than the source-to-sample distance (25 cm).", 0.25},
        {"25 cm", "'25 cm' must be greater than the source-to-sample distance (25 cm).", 0.25},
        {"0.1 m", "'0.1 m' must be greater than the source-to-sample distance (0.25 m).", 0.25},
        {"-1 m", "'-1 m' must be greater than the source-to-sample distance (0.25 m).", 0.25},
        {"30 cm", "", 0.05},
        {"25.0001 cm", "", 1e-6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        QSignalSpy refusal(total, &SpinBox::showErrorTooltip);
        type(total, c.typed);
        EXPECT_DOUBLE_EQ(world.d0, 0.25);
        EXPECT_NEAR(world.d1, c.d1, 1e-12);
        if (*c.refusal == '\0') {
            EXPECT_EQ(refusal.count(), 0);
            continue;
        }
        ASSERT_EQ(refusal.count(), 1);
        EXPECT_EQ(refusal[0][0].toString(), c.refusal);
    }
}

TEST_F(AcquisitionChain, RefusedGuardPutsTheDistancesBack) {
    AcquisitionChainWidget editor(&world);
    writeRadiograph();
    ModalResponder responder;
    responder.press(QDialogButtonBox::Cancel);
    type(entry(editor, "sampleDetectorDistanceSpinBox"), "0.2 m");
    EXPECT_DOUBLE_EQ(world.d0, 0.3);
    EXPECT_DOUBLE_EQ(world.d1, 0.3);
    EXPECT_DOUBLE_EQ(entry(editor, "sampleDetectorDistanceSpinBox")->value(), 0.3);
    EXPECT_DOUBLE_EQ(entry(editor, "sourceSampleDistanceSpinBox")->value(), 0.3);
    EXPECT_EQ(geometry.count(), 0);
}

TEST_F(AcquisitionChain, PixelSizesAtScintillatorAndRotationAxis) {
    world.detector.screen.pixelSize_X = 6.5e-6;
    world.detector.screen.pixelSize_Y = 6.5e-6;
    world.detector.lens.magnification = 10;
    world.detector.lens.directCoupling = false;
    world.d0 = 0.1;
    world.d1 = 0.9;
    AcquisitionChainWidget editor(&world);
    QLineEdit* atScintillator = child<QLineEdit>(editor, "pixelSizeScintillatorLineEdit");
    QLineEdit* atAxis = child<QLineEdit>(editor, "pixelSizeObjectLineEdit");
    EXPECT_EQ(atScintillator->text(), "650 nm");
    EXPECT_EQ(atAxis->text(), "65 nm");
    // Half way between source and detector.
    type(entry(editor, "sourceSampleDistanceSpinBox"), "0.5 m");
    EXPECT_EQ(atAxis->text(), "325 nm");
    EXPECT_EQ(atScintillator->text(), "650 nm");
    // Pixels of another height (the editor made anew, as the panel makes it when it is chosen): both pitches,
    // horizontal first.
    world.detector.screen.pixelSize_X = 2.5e-6;
    world.detector.screen.pixelSize_Y = 150e-6;
    AcquisitionChainWidget again(&world);
    EXPECT_EQ(child<QLineEdit>(again, "pixelSizeScintillatorLineEdit")->text(),
              QString::fromUtf8("250 nm \u00d7 15 \u00b5m"));
    EXPECT_EQ(child<QLineEdit>(again, "pixelSizeObjectLineEdit")->text(),
              QString::fromUtf8("125 nm \u00d7 7.5 \u00b5m"));
}

TEST_F(AcquisitionChain, ScanEntriesStoreAndAnnounce) {
    struct Case {
        const char* entry;
        const char* text;
        std::function<double(const World&)> stored;
        double expected;
        QSignalSpy* announcement;
    } const cases[] = {{"startAngleSpinBox", "30", [](const World& w) { return w.startingAngle; }, 30, &other},
                       {"angleRangeSpinBox", "180", [](const World& w) { return w.angleRange; }, 180, &other},
                       {"numberProjectionsSpinBox", "100", [](const World& w) { return w.n; }, 100, &other},
                       {"numberReferencesSpinBox", "10", [](const World& w) { return w.Nrefs; }, 10, &other},
                       {"numberDarksSpinBox", "5", [](const World& w) { return w.Ndarks; }, 5, &other},
                       {"exposureSpinBox", "250 ms", [](const World& w) { return w.exposureTime; }, 0.25, &projection},
                       {"accumulationSpinBox", "4", [](const World& w) { return w.accumulation; }, 4, &projection}};
    AcquisitionChainWidget editor(&world);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        other.clear();
        projection.clear();
        type(entry(editor, c.entry), c.text);
        EXPECT_DOUBLE_EQ(c.stored(world), c.expected);
        EXPECT_EQ(other.count() + projection.count(), 1);
        EXPECT_EQ(c.announcement->count(), 1);
    }
}

TEST_F(AcquisitionChain, ExposureAndFrameRateAreInverse) {
    world.exposureTime = 0.01;
    AcquisitionChainWidget editor(&world);
    editor.show();
    SpinBox* exposure = entry(editor, "exposureSpinBox");
    SpinBox* rate = entry(editor, "frameRateSpinBox");
    EXPECT_DOUBLE_EQ(rate->value(), 100.0);
    EXPECT_EQ(rate->text(), "100 Hz");

    type(rate, "20");
    EXPECT_DOUBLE_EQ(world.exposureTime, 0.05);
    EXPECT_DOUBLE_EQ(exposure->value(), 0.05);
    EXPECT_DOUBLE_EQ(rate->value(), 20.0);
    EXPECT_EQ(projection.count(), 1);

    // A refused guard puts both back.
    writeRadiograph();
    {
        ModalResponder responder;
        responder.press(QDialogButtonBox::Cancel);
        type(rate, "40");
    }
    EXPECT_DOUBLE_EQ(world.exposureTime, 0.05);
    EXPECT_DOUBLE_EQ(exposure->value(), 0.05);
    EXPECT_DOUBLE_EQ(rate->value(), 20.0);
    EXPECT_EQ(projection.count(), 1);
}

TEST_F(AcquisitionChain, ZeroAndNegativeFrameRatesAreRefusedAsTyped) {
    world.exposureTime = 0.01;
    AcquisitionChainWidget editor(&world);
    editor.show();
    SpinBox* exposure = entry(editor, "exposureSpinBox");
    SpinBox* rate = entry(editor, "frameRateSpinBox");
    for (const QString typed : {"0", "-5"}) {
        SCOPED_TRACE(typed.toStdString());
        QSignalSpy tooltips(rate, &SpinBox::showErrorTooltip);
        typeIntoEntry(rate, typed);
        EXPECT_DOUBLE_EQ(world.exposureTime, 0.01);
        EXPECT_EQ(rate->text(), typed + " Hz") << "the refused text stays on show until cancelled";
        EXPECT_EQ(exposure->text(), "10 ms") << "never 'inf'";
        ASSERT_EQ(tooltips.count(), 1);
        // The slowest frame rate is the inverse of the longest exposure.
        EXPECT_EQ(tooltips[0][0].toString(),
                  "'" + typed + QString::fromUtf8(" Hz' is smaller than the authorized minimum of 1 \u00b5Hz"));
        QTest::keyClick(rate, Qt::Key_Escape);
        EXPECT_EQ(rate->text(), "100 Hz");
    }
    EXPECT_EQ(projection.count(), 0);
}

// A scan of no arc would take every view at one angle: the range entry refuses 0 as typed, and shows a
// project's 0 in red until a range replaces it.
TEST_F(AcquisitionChain, AScanOfNoArcIsRefusedAsTypedAndShownInRedFromAProject) {
    world.angleRange = 360;
    AcquisitionChainWidget editor(&world);
    applyProgramStyle(editor);
    editor.resize(380, 620);
    editor.show();
    SpinBox* range = entry(editor, "angleRangeSpinBox");
    QSignalSpy tooltips(range, &SpinBox::showErrorTooltip);
    typeIntoEntry(range, "0");
    EXPECT_EQ(world.angleRange, 360);
    ASSERT_EQ(tooltips.count(), 1);
    EXPECT_EQ(tooltips[0][0].toString(), QString::fromUtf8("'0 \u00b0' must be greater than 0 \u00b0"));
    EXPECT_EQ(other.count(), 0);

    world.angleRange = 0; // as a project file holds it
    editor.updateUI(world);
    EXPECT_TRUE(range->showsValueOutOfRange());
    QTest::qWait(50);
    const QImage shot = saveScreenshot(&editor, "angle-range-of-zero");
    EXPECT_TRUE(childDiffersFromBackground(shot, &editor, range));
    const QColor colour = shot.pixelColor(range->mapTo(&editor, QPoint(range->width() / 4, range->height() / 2)));
    EXPECT_GT(colour.red(), colour.green() + 40) << "red";
    type(range, "180");
    EXPECT_EQ(world.angleRange, 180);
    EXPECT_FALSE(range->showsValueOutOfRange());
}

// The Run refuses a scan whose views are all one radiograph (a step of whole turns, an arc too small to turn the
// field's edge by a thousandth of a pixel): the range and the number of views refuse values that would make
// one, as typed or stepped, with the Run's reason, and change nothing: a typed one stays on show, red.
TEST_F(AcquisitionChain, ARangeOrCountThatRepeatsOneViewIsRefusedWithTheRunsReason) {
    world.n = 4;
    world.angleRange = 720; // two views, each twice: a scan
    AcquisitionChainWidget editor(&world);
    editor.show();
    SpinBox* range = entry(editor, "angleRangeSpinBox");
    SpinBox* count = entry(editor, "numberProjectionsSpinBox");
    QSignalSpy rangeTips(range, &SpinBox::showErrorTooltip);
    QSignalSpy countTips(count, &SpinBox::showErrorTooltip);

    type(count, "2");
    EXPECT_EQ(world.n, 4);
    EXPECT_EQ(count->value(), 4);
    ASSERT_EQ(countTips.count(), 1);
    const QString reason =
        "'2': the scan would take its n = 2 views at one angle (startingAngle = 0), a whole number of turns apart, 2 "
        "copies of one radiograph; give the arc the views cover in degrees (360 for a whole turn).";
    EXPECT_EQ(countTips[0][0].toString(), reason);
    // Refused as a value out of its range is: on show, red, with its reason, to be mended or cancelled.
    EXPECT_EQ(count->text(), "2");
    EXPECT_EQ(count->toolTip(), reason);
    EXPECT_TRUE(count->styleSheet().contains("background: rgb(125, 18, 20)"));
    const QImage shot = saveScreenshot(&editor, "repeated-views-refused");
    EXPECT_TRUE(childDiffersFromBackground(shot, &editor, count));
    QTest::keyClick(count, Qt::Key_Escape);
    EXPECT_EQ(count->text(), "4");

    type(range, "1440");
    EXPECT_EQ(world.angleRange, 720);
    ASSERT_EQ(rangeTips.count(), 1);
    EXPECT_TRUE(rangeTips[0][0].toString().contains(
        "the scan would take its n = 4 views at one angle (startingAngle = 0), a whole number of turns apart"))
        << rangeTips[0][0].toString().toStdString();
    type(range, "1e-9");
    EXPECT_EQ(world.angleRange, 720);
    ASSERT_EQ(rangeTips.count(), 2);
    EXPECT_TRUE(rangeTips[1][0].toString().contains("views at one angle (startingAngle = 0) to within"))
        << rangeTips[1][0].toString().toStdString();
    EXPECT_EQ(other.count(), 0);

    type(range, "360");
    EXPECT_EQ(world.angleRange, 360);
    type(count, "2");
    EXPECT_EQ(world.n, 2);
    EXPECT_EQ(other.count(), 2);
    // A step onto a whole number of turns is refused too.
    range->setSingleStep(false, 360);
    range->setFocus();
    QTest::keyClick(range, Qt::Key_Up);
    EXPECT_EQ(world.angleRange, 360);
    EXPECT_EQ(range->value(), 360);
    EXPECT_EQ(rangeTips.count(), 3);
}

// A scan whose views repeat others, not all of them, runs: the line under the scan's group says so, with
// QuillonCmd's words, from a project as from typed values, and goes once the views are all other angles.
TEST_F(AcquisitionChain, AScanWhoseViewsPartlyRepeatIsSaidUnderTheGroup) {
    world.n = 4;
    world.angleRange = 360;
    AcquisitionChainWidget editor(&world);
    applyProgramStyle(editor);
    editor.resize(380, 820);
    editor.show();
    QLabel* line = child<QLabel>(editor, "repeatedViewsLabel");
    EXPECT_FALSE(line->isVisible());

    type(entry(editor, "angleRangeSpinBox"), "720");
    EXPECT_EQ(world.angleRange, 720);
    ASSERT_TRUE(line->isVisible());
    EXPECT_EQ(line->text(), "Setting angleRange = 720: the scan takes its n = 4 views at 2 angles only, each view "
                            "from view 2 on a whole number of turns past the view 2 before it (view 2 repeats view "
                            "0): each radiograph taken 2 times, alike but for their noise; if 4 angles are meant, "
                            "give the arc the views cover in degrees (360 for a whole turn).");
    QTest::qWait(50);
    const QImage shot = saveScreenshot(&editor, "repeated-views-said");
    EXPECT_TRUE(childDiffersFromBackground(shot, &editor, line));

    type(entry(editor, "numberProjectionsSpinBox"), "3"); // 0, 240 and 480: three angles
    EXPECT_EQ(world.n, 3);
    EXPECT_FALSE(line->isVisible());

    world.n = 6; // as a project file holds it: 1080 in 6 views, two angles three times each
    world.angleRange = 1080;
    editor.updateUI(world);
    ASSERT_TRUE(line->isVisible());
    EXPECT_TRUE(line->text().startsWith("Setting angleRange = 1080: the scan takes its n = 6 views at 2 angles only"))
        << line->text().toStdString();
}

TEST_F(AcquisitionChain, AverageCheckBoxIsGuarded) {
    AcquisitionChainWidget editor(&world);
    editor.show();
    QCheckBox* average = child<QCheckBox>(editor, "averageAccumulationCheckBox");
    writeRadiograph();
    {
        ModalResponder responder;
        responder.press(QDialogButtonBox::Cancel);
        average->click();
    }
    EXPECT_FALSE(average->isChecked());
    EXPECT_FALSE(world.averageAccumulation);
    EXPECT_EQ(projection.count(), 0);
    {
        ModalResponder responder;
        responder.press(QDialogButtonBox::Ok);
        average->click();
    }
    EXPECT_TRUE(average->isChecked());
    EXPECT_TRUE(world.averageAccumulation);
    EXPECT_EQ(projection.count(), 1);
}

TEST_F(AcquisitionChain, ShowingTheWorldWritesNothing) {
    AcquisitionChainWidget editor(&world);
    world.width = 64;
    world.d0 = 0.2;
    world.n = 90;
    world.averageAccumulation = true;
    editor.updateUI(world);
    EXPECT_EQ(entry(editor, "widthSpinBox")->value(), 64);
    EXPECT_DOUBLE_EQ(entry(editor, "sourceDetectorDistanceSpinBox")->value(), 0.5);
    EXPECT_EQ(entry(editor, "numberProjectionsSpinBox")->value(), 90);
    EXPECT_TRUE(child<QCheckBox>(editor, "averageAccumulationCheckBox")->isChecked());
    EXPECT_EQ(geometry.count() + projection.count() + other.count(), 0);
}

TEST_F(AcquisitionChain, ScreenshotShowsTheDrawing) {
    world.width = 1024;
    world.height = 1024;
    world.detector.screen.pixelSize_X = 6.5e-6;
    AcquisitionChainWidget editor(&world);
    applyProgramStyle(editor);
    editor.resize(380, 620);
    editor.show();
    QTest::qWait(50);
    QLabel* drawing = child<QLabel>(editor, "illustration");
    ASSERT_FALSE(drawing->pixmap(Qt::ReturnByValue).isNull());
    const QImage shot = saveScreenshot(&editor, "tube");
    EXPECT_TRUE(isNotOneFlatColour(shot));
    EXPECT_TRUE(childDiffersFromBackground(shot, &editor, drawing));
    EXPECT_TRUE(childDiffersFromBackground(shot, &editor, child<QWidget>(editor, "groupBox_3")));
}

} // namespace
