// The camera sensor editor: what each entry shows and stores, which announcement it makes, refused guards,
// and a screenshot on a real World.

#include "interface/worldWidget/detector/CameraWidget.h"
#include "DetectorEditorTestWorld.h"
#include "support/ModalResponder.h"
#include "support/Screenshot.h"
#include "support/TypedEntry.h"
#include "widgets/SpinBox.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace {

// Each test builds a CameraWidget on the fixture's `world` and `customScreen`, then reads back the
// World's screen and the counts in `geometry` and `projection`. The fixture adds nothing to its
// base but the suite's name.
class CameraEditor : public DetectorEditorTestWorld {};

TEST_F(CameraEditor, EntriesScaleStoreAndAnnounce) {
    struct Case {
        const char* entry;
        double typed;
        // A pointer to member lets one loop read a different field of the World's screen for each
        // row. `stored` is the typed number after the entry's scale: 6.5 µm becomes 6.5e-6 m and
        // 55 % becomes 0.55, while 65535 ADU stays as typed.
        double Screen::*field;
        double stored;
        // Only the two pixel sizes are expected to announce a geometry change; the projection
        // announcement is expected for every row.
        bool geometry;
        const char* unit;
    } const cases[] = {
        {"pixelSizeXSpinBox", 6.5, &Screen::pixelSize_X, 6.5e-6, true, "\u00b5m"},
        {"pixelSizeYSpinBox", 13, &Screen::pixelSize_Y, 13e-6, true, "\u00b5m"},
        {"pixelEffectiveSurfaceSpinBox", 55, &Screen::effectivePixelSurface, 0.55, false, "%"},
        {"saturationSpinBox", 65535, &Screen::maxCount, 65535, false, "ADU"},
        {"conversionSpinBox", 0.46, &Screen::countsPerElectron, 0.46, false, "ADU/e-"},
        {"quantumEfficiencySpinBox", 0.7, &Screen::quantumEfficiency, 0.7, false, "e-/optical photon"},
        {"readoutNoiseLineEdit", 1.6, &Screen::readoutDeviation, 1.6, false, "e-"},
        {"darkOffsetSpinBox", 100, &Screen::darkCountOffset, 100, false, "ADU"},
        {"darkCurrentSpinBox", 0.5, &Screen::darkElectronPerSeconds, 0.5, false, "e-/s"},
    };
    CameraWidget editor(&world, customScreen);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        auto* entry = editor.findChild<SpinBox*>(c.entry);
        // Stops the test at a renamed or missing entry, before the pointer is used.
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->unit(), QString::fromUtf8(c.unit));
        // Cleared for each row, so that the counts below belong to one setValue() alone and an
        // entry that announces twice fails too.
        geometry.clear();
        projection.clear();
        entry->setValue(c.typed);
        // The tolerance is relative, since the stored values run from 6.5e-6 to 65535: it leaves
        // room for the rounding of the scale and no more.
        EXPECT_NEAR(world.detector.screen.*c.field, c.stored, 1e-12 * c.stored);
        EXPECT_EQ(geometry.count(), c.geometry ? 1 : 0);
        EXPECT_EQ(projection.count(), 1);
        // The kept custom screen must follow each edit, in all its fields and not just the edited
        // one.
        EXPECT_EQ(customScreen, world.detector.screen);
    }
    // A World value is shown with the display scale.
    world.detector.screen.pixelSize_X = 75e-6;
    // The field was written straight into the World, so the editor has to be told to read it
    // again: 75e-6 m then shows as 75.
    editor.updateUI(world);
    EXPECT_DOUBLE_EQ(editor.findChild<SpinBox*>("pixelSizeXSpinBox")->value(), 75);
}

TEST_F(CameraEditor, ARefusedGuardPutsTheWorldsValueBack) {
    world.detector.screen.pixelSize_X = 2e-5;
    CameraWidget editor(&world, customScreen);
    writeRadiograph();
    // The responder has to stand ready before setValue(), because the question opens inside that
    // call and waits there for its answer. The radiograph written above is what makes the editor
    // ask.
    ModalResponder responder;
    responder.press(QDialogButtonBox::Cancel);
    auto* entry = editor.findChild<SpinBox*>("pixelSizeXSpinBox");
    entry->setValue(40);
    EXPECT_DOUBLE_EQ(world.detector.screen.pixelSize_X, 2e-5);
    // The entry is back at the World's 2e-5 m, shown as 20, and not at the refused 40.
    EXPECT_DOUBLE_EQ(entry->value(), 20);
    EXPECT_EQ(geometry.count(), 0);
    EXPECT_EQ(projection.count(), 0);
    // Exactly one question: putting the old value back must not ask again.
    ASSERT_EQ(responder.seen().size(), 1u);
}

// A saturation typed below the dark offset clips every pixel at the saturation but where the noise takes it
// below: the editor says so, naming both, until one of them is mended.
TEST_F(CameraEditor, ASaturationBelowTheDarkOffsetIsSaid) {
    world.detector.screen.darkCountOffset = 200;
    world.detector.screen.maxCount = 65535;
    CameraWidget editor(&world, customScreen);
    editor.resize(420, 520);
    editor.show();
    auto* label = editor.findChild<QLabel*>("conflictLabel");
    ASSERT_NE(label, nullptr);
    // isVisible() is true only when the parents are shown as well, so without the show() above
    // this check would pass whatever the label's state.
    EXPECT_FALSE(label->isVisible());
    typeIntoEntry(editor.findChild<SpinBox*>("saturationSpinBox"), "1");
    ASSERT_EQ(world.detector.screen.maxCount, 1.0);
    EXPECT_TRUE(label->isVisible());
    // No readout noise: nothing takes a pixel below the saturation.
    ASSERT_EQ(world.detector.screen.readoutDeviation, 0.0);
    // The wording "every pixel" goes with a readout noise of 0, hence the check just before it.
    EXPECT_EQ(label->text(), "Setting screen.maxCount = 1 is below screen.darkCountOffset = 200: the dark offset "
                             "alone is above the saturation, so every pixel of every image holds 1 counts.");
    QTest::qWait(50); // the layout makes room for the text's lines
    const QImage shot = saveScreenshot(&editor, "saturation-below-offset");
    EXPECT_TRUE(childDiffersFromBackground(shot, &editor, label));
    // The other way out of the conflict: the saturation stays at 1, which is no longer below an
    // offset of 0.
    typeIntoEntry(editor.findChild<SpinBox*>("darkOffsetSpinBox"), "0");
    EXPECT_FALSE(label->isVisible());
}

TEST_F(CameraEditor, ScreenshotOnAPreset) {
    // The preset is copied into the World before the editor is built, so the editor shows it from
    // the start.
    world.detector.screen = DataBase<Screen>::getInstance().getElement("sCMOS 6.5um");
    CameraWidget editor(&world, customScreen);
    editor.resize(420, 420);
    editor.show();
    const QImage shot = saveScreenshot(&editor, "sCMOS");
    EXPECT_TRUE(isNotOneFlatColour(shot));
    EXPECT_TRUE(childDiffersFromBackground(shot, &editor, editor.findChild<QComboBox*>("typeComboBox")));
    EXPECT_TRUE(childDiffersFromBackground(shot, &editor, editor.findChild<SpinBox*>("pixelSizeXSpinBox")));
}

} // namespace
