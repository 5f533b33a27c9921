// The scintillator editor: the formula checked while typed (only valid formulas reach the World, each
// announced), density scaling, the thickness that leaves the detector preset, and a screenshot.

#include "interface/worldWidget/detector/ScintillatorWidget.h"
#include "DetectorEditorTestWorld.h"
#include "widgets/SpinBox.h"
#include "support/ModalResponder.h"
#include "support/Screenshot.h"

#include <QLineEdit>
#include <QTest>

namespace {

class ScintillatorEditor : public DetectorEditorTestWorld {
protected:
    static void retype(QLineEdit* edit, const QString& text) {
        edit->selectAll();
        QTest::keyClicks(edit, text);
    }
};

TEST_F(ScintillatorEditor, OnlyValidFormulasReachTheWorldEachAnnounced) {
    world.detector.scintillator.formula = "CsI";
    ScintillatorWidget editor(&world, customScintillator);
    editor.show();
    auto* edit = editor.findChild<QLineEdit*>("compositionLineEdit");

    retype(edit, "Qz");
    EXPECT_EQ(world.detector.scintillator.formula, "CsI");
    EXPECT_EQ(edit->styleSheet(), ScintillatorWidget::invalidFormulaStyle);
    EXPECT_EQ(projection.count(), 0);

    // "C", "Cd", "CdW", "CdWO", "CdWO4": every one a valid formula, written and announced.
    retype(edit, "CdWO4");
    EXPECT_EQ(world.detector.scintillator.formula, "CdWO4");
    EXPECT_EQ(edit->styleSheet(), ScintillatorWidget::validFormulaStyle);
    EXPECT_EQ(projection.count(), 5);
    EXPECT_EQ(edit->text(), "CdWO4");
    EXPECT_EQ(customScintillator.formula, "CdWO4");
}

TEST_F(ScintillatorEditor, ARefusedGuardKeepsTheFormula) {
    world.detector.scintillator.formula = "CsI";
    ScintillatorWidget editor(&world, customScintillator);
    editor.show();
    writeRadiograph();
    ModalResponder responder;
    responder.press(QDialogButtonBox::Cancel);
    auto* edit = editor.findChild<QLineEdit*>("compositionLineEdit");
    edit->setCursorPosition(3);
    QTest::keyClicks(edit, "2");
    EXPECT_EQ(world.detector.scintillator.formula, "CsI");
    EXPECT_EQ(edit->text(), "CsI");
    EXPECT_EQ(projection.count(), 0);
}

TEST_F(ScintillatorEditor, DensityIsShownInGramsPerCubicCentimetre) {
    ScintillatorWidget editor(&world, customScintillator);
    editor.findChild<SpinBox*>("densitySpinBox")->setValue(7.9);
    EXPECT_DOUBLE_EQ(world.detector.scintillator.density, 7900);
    EXPECT_EQ(projection.count(), 1);
}

TEST_F(ScintillatorEditor, ThicknessLeavesTheDetectorPresetButNotThePartPreset) {
    world.detector = DataBase<Detector>::getInstance().getElement("GGG 10x sCMOS");
    const std::string part = world.detector.scintillator.name;
    ScintillatorWidget editor(&world, customScintillator);
    editor.resize(420, 300);
    editor.show();
    auto* list = editor.findChild<QComboBox*>("typeComboBox");
    EXPECT_EQ(list->currentText().toStdString(), part);
    const QImage shot = saveScreenshot(&editor, "preset");
    EXPECT_TRUE(isNotOneFlatColour(shot));
    EXPECT_TRUE(childDiffersFromBackground(shot, &editor, list));

    editor.findChild<SpinBox*>("thicknessSpinBox")->setValue(50);
    EXPECT_DOUBLE_EQ(world.detector.thickness, 5e-5);
    EXPECT_EQ(world.detector.name, "");
    EXPECT_EQ(world.detector.scintillator.name, part);
    EXPECT_EQ(list->currentText().toStdString(), part);
    EXPECT_EQ(projection.count(), 1);
}

} // namespace
