// The scintillator editor: the formula checked while typed (only valid formulas reach the World, each
// announced), density scaling, the thickness that leaves the detector preset, and a screenshot.

#include "interface/worldWidget/detector/ScintillatorWidget.h"
#include "DetectorEditorTestWorld.h"
#include "support/ModalResponder.h"
#include "support/Screenshot.h"
#include "support/TypedEntry.h"
#include "widgets/SpinBox.h"

#include <QLabel>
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

// A refused formula says why, in the field's tool tip and in the line under the fields, for as long as the
// text is on show; Escape brings back the World's formula, the last one taken, without colour or reason.
TEST_F(ScintillatorEditor, ARefusedFormulaSaysWhyUntilEscapeBringsBackTheFormulaTaken) {
    world.detector.scintillator.formula = "CsI";
    ScintillatorWidget editor(&world, customScintillator);
    editor.resize(420, 360);
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    auto* edit = editor.findChild<QLineEdit*>("compositionLineEdit");
    auto* line = editor.findChild<QLabel*>("refusalLine");
    ASSERT_NE(line, nullptr);
    const struct {
        const char* typed;
        const char* reason; // a part of what the reason says
    } cases[] = {{"Xx9", "\"Xx\" at position 1"}, {"abc", "position 1"}, {"0", "starts with an element symbol"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        edit->setFocus();
        retype(edit, c.typed);
        EXPECT_EQ(edit->styleSheet(), ScintillatorWidget::invalidFormulaStyle);
        EXPECT_TRUE(edit->toolTip().startsWith(QString("'") + c.typed + "' is no material: "))
            << edit->toolTip().toStdString();
        EXPECT_TRUE(edit->toolTip().contains(c.reason)) << edit->toolTip().toStdString();
        EXPECT_TRUE(line->isVisible());
        EXPECT_EQ(line->text(), edit->toolTip());
        if (QString(c.typed) == "Xx9") {
            const QImage shot = saveScreenshot(&editor, "refused-formula");
            EXPECT_TRUE(childDiffersFromBackground(shot, &editor, line));
        }
        QTest::keyClick(edit, Qt::Key_Escape);
        EXPECT_EQ(edit->text(), "CsI");
        EXPECT_TRUE(edit->styleSheet().isEmpty());
        EXPECT_TRUE(edit->toolTip().isEmpty());
        EXPECT_FALSE(line->isVisible());
    }
    EXPECT_EQ(world.detector.scintillator.formula, "CsI");
    EXPECT_EQ(projection.count(), 0);

    // A valid formula typed after a refused one ends the reason as it is taken.
    retype(edit, "Xx");
    retype(edit, "Gd2O2S");
    EXPECT_EQ(world.detector.scintillator.formula, "Gd2O2S");
    EXPECT_FALSE(line->isVisible());
    EXPECT_TRUE(edit->toolTip().isEmpty());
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

// A lens collects the light in the cone of NA = n sin θ: an index typed below the lens's numerical aperture,
// which a run refuses, is refused by the entry, naming the aperture; the aperture itself is taken. A flat
// panel forms no cone: any index is taken.
TEST_F(ScintillatorEditor, AnIndexBelowTheLenssApertureIsRefusedNamingIt) {
    const struct {
        bool directCoupling;
        const char* typed;
        const char* reason; // empty: taken
    } cases[] = {
        {false, "1.2", "'1.2' must be at least the lens's numerical aperture (1.4)."},
        {false, "1.4", ""},
        {true, "1.2", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.typed) + (c.directCoupling ? " flat panel" : " lens"));
        world.initialized = true; // checked as a run checks it
        world.detector.scintillator.refractiveIndex = 1.79;
        world.detector.lens.directCoupling = c.directCoupling;
        world.detector.lens.numericalAperture = 1.4; // an oil immersion objective
        world.detector.lens.Fnumber = 0;
        ScintillatorWidget editor(&world, customScintillator);
        editor.resize(420, 360);
        editor.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
        auto* index = editor.findChild<SpinBox*>("refractiveIndexSpinBox");
        retypeEntry(index, c.typed);
        if (*c.reason) {
            EXPECT_DOUBLE_EQ(world.detector.scintillator.refractiveIndex, 1.79);
            EXPECT_EQ(index->text(), c.typed);
            EXPECT_EQ(index->toolTip(), c.reason);
            EXPECT_EQ(editor.findChild<QLabel*>("refusalLine")->text(), c.reason);
        } else {
            EXPECT_DOUBLE_EQ(world.detector.scintillator.refractiveIndex, QString(c.typed).toDouble());
            EXPECT_EQ(world.check(World::CheckScope::SpectrumReport).count("lens.numericalAperture"), 0u);
        }
    }
}

} // namespace
