// The lens editor: numerical aperture and f-number, bounded by the scintillator's refractive index, the
// flat-panel switch that keeps and restores the lens, the pixel-size read-outs, and screenshots of both modes.

#include "interface/worldWidget/detector/LensWidget.h"
#include "DetectorEditorTestWorld.h"
#include "support/ModalResponder.h"
#include "support/Screenshot.h"
#include "support/TypedEntry.h"
#include "widgets/SpinBox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

namespace {

class LensEditor : public DetectorEditorTestWorld {
protected:
    void SetUp() override {
        DetectorEditorTestWorld::SetUp();
        world.detector.lens.directCoupling = false;
    }
};

TEST_F(LensEditor, ApertureAndFnumberRoundTrip) {
    world.detector.lens.numericalAperture = 0.25;
    world.detector.lens.Fnumber = 0;
    LensWidget editor(&world, customLens);
    auto* kind = editor.findChild<QComboBox*>("apertureComboBox");
    auto* aperture = editor.findChild<SpinBox*>("apertureSpinBox");
    EXPECT_EQ(kind->currentIndex(), 0);
    EXPECT_DOUBLE_EQ(aperture->value(), 0.25);

    kind->setCurrentIndex(1);
    EXPECT_DOUBLE_EQ(world.detector.lens.Fnumber, 2);
    EXPECT_DOUBLE_EQ(world.detector.lens.numericalAperture, 0.25);
    EXPECT_DOUBLE_EQ(aperture->value(), 2);
    EXPECT_EQ(projection.count(), 0);

    aperture->setValue(4);
    EXPECT_DOUBLE_EQ(world.detector.lens.Fnumber, 4);
    EXPECT_DOUBLE_EQ(world.detector.lens.numericalAperture, 0.125);
    EXPECT_EQ(projection.count(), 1);

    kind->setCurrentIndex(0);
    EXPECT_DOUBLE_EQ(world.detector.lens.Fnumber, 0);
    EXPECT_DOUBLE_EQ(aperture->value(), 0.125);
}

TEST_F(LensEditor, FlatPanelOnThenOffRestoresTheLens) {
    world.detector.lens = DataBase<Lens>::getInstance().getElement("Objective 10x");
    const Lens objective = world.detector.lens;
    LensWidget editor(&world, customLens);
    editor.resize(480, 380);
    editor.show();
    auto* flat = editor.findChild<QCheckBox*>("DirectCouplingCheckBox");
    auto* list = editor.findChild<QComboBox*>("typeComboBox");
    EXPECT_EQ(list->currentText(), "Objective 10x");
    EXPECT_EQ(editor.findChild<QLabel*>("transmissionLabel")->text(), "Optical transmission");
    const QImage lensShot = saveScreenshot(&editor, "lens");
    EXPECT_TRUE(isNotOneFlatColour(lensShot));
    EXPECT_TRUE(childDiffersFromBackground(lensShot, &editor, list));

    flat->setChecked(true);
    const Lens& lens = world.detector.lens;
    EXPECT_EQ(lens.name, "DC");
    EXPECT_TRUE(lens.directCoupling);
    EXPECT_DOUBLE_EQ(lens.numericalAperture, 1.0);
    EXPECT_DOUBLE_EQ(lens.magnification, 1.0);
    EXPECT_DOUBLE_EQ(lens.transmission, 0.4);
    EXPECT_EQ(geometry.count(), 1);
    EXPECT_FALSE(list->isVisible());
    EXPECT_FALSE(editor.findChild<SpinBox*>("magnificationSpinBox")->isVisible());
    EXPECT_EQ(editor.findChild<QLabel*>("transmissionLabel")->text(), "Scintillator/Sensor coupling efficiency");
    QCoreApplication::processEvents(); // the layout without the lens rows
    const QImage flatShot = saveScreenshot(&editor, "flat-panel");
    EXPECT_TRUE(isNotOneFlatColour(flatShot));

    flat->setChecked(false);
    EXPECT_EQ(world.detector.lens, objective);
    EXPECT_EQ(list->currentText(), "Objective 10x");
    EXPECT_TRUE(list->isVisible());
    EXPECT_EQ(geometry.count(), 2);
}

TEST_F(LensEditor, ARefusedFlatPanelSwitchChangesNothing) {
    LensWidget editor(&world, customLens);
    writeRadiograph();
    ModalResponder responder;
    responder.press(QDialogButtonBox::Cancel);
    auto* flat = editor.findChild<QCheckBox*>("DirectCouplingCheckBox");
    flat->setChecked(true);
    EXPECT_FALSE(flat->isChecked());
    EXPECT_FALSE(world.detector.lens.directCoupling);
    EXPECT_EQ(geometry.count(), 0);
}

// One length for square pixels, both pitches (horizontal x vertical) for others.
// A value refused in the lens's fields is said under them, as long as its text is on show, not only in the
// entry's tool tip.
TEST_F(LensEditor, ARefusedValueIsSaidUnderTheFields) {
    world.detector.lens.magnification = 10;
    LensWidget editor(&world, customLens);
    editor.resize(480, 420);
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    auto* magnification = editor.findChild<SpinBox*>("magnificationSpinBox");
    auto* line = editor.findChild<QLabel*>("refusalLine");
    ASSERT_NE(line, nullptr);
    EXPECT_FALSE(line->isVisible());
    magnification->setFocus();
    magnification->findChild<QLineEdit*>()->selectAll();
    QTest::keyClicks(magnification, "0");
    QTest::keyClick(magnification, Qt::Key_Return);
    EXPECT_DOUBLE_EQ(world.detector.lens.magnification, 10);
    EXPECT_TRUE(line->isVisible());
    EXPECT_TRUE(line->text().startsWith("'0' is smaller than the authorized minimum of "))
        << line->text().toStdString();
    EXPECT_EQ(line->text(), magnification->toolTip());
    const QImage shot = saveScreenshot(&editor, "refused-magnification");
    EXPECT_TRUE(childDiffersFromBackground(shot, &editor, line));
    QTest::keyClick(magnification, Qt::Key_Escape);
    EXPECT_FALSE(line->isVisible());
}

// The light leaves the scintillator in the cone of NA = n sin θ: an aperture typed above its refractive index
// (an f-number below 1 / (2 n)), which a run refuses, is refused by the entry as a value out of its range is:
// red, the index named in its tool tip and under the fields, and kept out of the World. The index itself and
// the f-number the entry names are taken, and the run accepts them. A project's aperture above the index is
// shown red.
TEST_F(LensEditor, AnApertureAboveTheScintillatorsIndexIsRefusedNamingIt) {
    const struct {
        int kind; // 0 numerical aperture, 1 f-number
        const char* typed;
        const char* reason; // empty: taken
        double aperture;    // the World's numerical aperture afterwards
    } cases[] = {
        {0, "2", "'2' must be at most the scintillator's refractive index (1.79).", 0.25},
        {0, "1.8", "'1.8' must be at most the scintillator's refractive index (1.79).", 0.25},
        {0, "1.79", "", 1.79},
        {1, "0.2",
         "'0.2' must be at least the f-number of an aperture equal to the scintillator's refractive index (0.27933).",
         0.25},
        {1, "0.27933", "", 0.5 / 0.27933},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        world.initialized = true; // checked as a run checks it
        world.detector.scintillator.refractiveIndex = 1.79;
        world.detector.lens.numericalAperture = 0.25;
        world.detector.lens.Fnumber = c.kind == 1 ? 2 : 0;
        projection.clear();
        LensWidget editor(&world, customLens);
        editor.resize(480, 420);
        editor.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
        auto* aperture = editor.findChild<SpinBox*>("apertureSpinBox");
        auto* line = editor.findChild<QLabel*>("refusalLine");
        ASSERT_EQ(editor.findChild<QComboBox*>("apertureComboBox")->currentIndex(), c.kind);
        retypeEntry(aperture, c.typed);
        EXPECT_DOUBLE_EQ(world.detector.lens.numericalAperture, c.aperture);
        if (*c.reason) {
            EXPECT_EQ(aperture->text(), c.typed) << "on show, to be mended";
            EXPECT_EQ(aperture->toolTip(), c.reason);
            EXPECT_TRUE(aperture->styleSheet().contains("background: rgb(125, 18, 20)")) << "red";
            EXPECT_TRUE(line->isVisible());
            EXPECT_EQ(line->text(), c.reason);
            EXPECT_EQ(projection.count(), 0);
            if (c.kind == 0) {
                const QImage shot = saveScreenshot(&editor, "aperture-above-the-index");
                EXPECT_TRUE(childDiffersFromBackground(shot, &editor, line));
            }
        } else {
            EXPECT_FALSE(line->isVisible());
            EXPECT_EQ(projection.count(), 1);
            EXPECT_EQ(world.check(World::CheckScope::SpectrumReport).count("lens.numericalAperture"), 0u);
        }
    }

    // From a project file: shown as it is, red, as every value its entry refuses.
    world.detector.lens.numericalAperture = 2;
    world.detector.lens.Fnumber = 0;
    LensWidget editor(&world, customLens);
    EXPECT_TRUE(editor.findChild<SpinBox*>("apertureSpinBox")->showsValueOutOfRange());
}

TEST_F(LensEditor, PixelSizesFollowTheChain) {
    world.detector.screen.pixelSize_X = 6.5e-6;
    world.detector.screen.pixelSize_Y = 6.5e-6;
    world.detector.lens.magnification = 10;
    world.d0 = 0.2;
    world.d1 = 0.2;
    LensWidget editor(&world, customLens);
    auto* atScintillator = editor.findChild<QLineEdit*>("pixelSizeScintillatorLineEdit");
    auto* atAxis = editor.findChild<QLineEdit*>("pixelSizeObjectLineEdit");
    EXPECT_EQ(atScintillator->text(), QString::fromUtf8("650 nm"));
    EXPECT_EQ(atAxis->text(), QString::fromUtf8("325 nm"));
    world.detector.lens.directCoupling = true;
    editor.updateUI(world);
    EXPECT_EQ(atScintillator->text(), QString::fromUtf8("6.5 \u00b5m"));
    world.detector.screen.pixelSize_X = 2.5e-6;
    world.detector.screen.pixelSize_Y = 150e-6;
    editor.updateUI(world);
    EXPECT_EQ(atScintillator->text(), QString::fromUtf8("2.5 \u00b5m \u00d7 150 \u00b5m"));
    EXPECT_EQ(atAxis->text(), QString::fromUtf8("1.25 \u00b5m \u00d7 75 \u00b5m"));
    editor.resize(420, 260);
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    // Two pitches are longer than one: each read-out is wide enough to show all of it, from its start.
    for (QLineEdit* field : {atScintillator, atAxis}) {
        EXPECT_GE(field->contentsRect().width(), field->fontMetrics().horizontalAdvance(field->text()))
            << field->text().toStdString();
        EXPECT_EQ(field->cursorPosition(), 0);
    }
    const QImage shot = saveScreenshot(&editor, "pixel-sizes-of-non-square-pixels");
    EXPECT_TRUE(childDiffersFromBackground(shot, &editor, atScintillator));
}

} // namespace
