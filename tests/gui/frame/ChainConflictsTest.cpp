// Settings of the detector chain that a run refuses together: a lens's numerical aperture above the
// scintillator's refractive index is refused where it is typed, in either editor; a project's pair that holds
// one is said on both editors, in the words of the validity check a run makes.

#include "FrameFixture.h"
#include "widgets/SpinBox.h"

#include "support/Screenshot.h"
#include "support/TypedEntry.h"

#include <QComboBox>
#include <QLabel>
#include <QScrollArea>
#include <QTest>

#include <gtest/gtest.h>

#include <string>

namespace {

class ChainConflicts : public FrameFixture {
protected:
    void SetUp() override {
        FrameFixture::SetUp();
        world.initialized = true; // a project as the window holds it: the validity check speaks
        world.detector.lens.directCoupling = false;
        world.detector.lens.setNumericalAperture(0.3);
        world.detector.scintillator.refractiveIndex = 1.8;
        scene.resize(520, 800);
        scene.show();
    }

    QWidget* showLens() {
        panel().showLens();
        QTest::qWait(1);
        return panel().getEditor();
    }
    QWidget* showScintillator() {
        panel().showScintillator();
        QTest::qWait(1);
        return panel().getEditor();
    }
    // The editor's line says the reason, or is hidden without one.
    static void expectSays(QWidget* editor, const std::string& reason) {
        QLabel* line = conflictLine(editor);
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(line->isVisible(), !reason.empty());
        EXPECT_EQ(line->text().toStdString(), reason);
    }
    static QLabel* conflictLine(QWidget* editor) { return editor->findChild<QLabel*>("conflictLabel"); }
    // What the check says of the aperture, or empty.
    std::string checkReason() const {
        const auto problems = world.check(World::CheckScope::SpectrumReport);
        const auto found = problems.find("lens.numericalAperture");
        return found == problems.end() ? std::string() : found->second;
    }
};

// Typed in either editor, an aperture above the index is refused by the entry it was typed in, naming the
// other setting, as a value out of range is: it never reaches the World, so a run never refuses the pair and no
// conflict is said. The index itself is taken.
TEST_F(ChainConflicts, AValueThatWouldPutTheApertureAboveTheIndexIsRefusedInEitherEditor) {
    const struct {
        const char* what;
        bool lens; // typed in the lens editor, else in the scintillator editor
        const char* entry;
        const char* typed;
        const char* refusal; // empty: taken
    } steps[] = {
        {"index 7", false, "refractiveIndexSpinBox", "7", ""},
        {"aperture 8 above index 7", true, "apertureSpinBox", "8",
         "'8' must be at most the scintillator's refractive index (7)."},
        {"aperture 7, the index", true, "apertureSpinBox", "7", ""},
        {"index lowered to 6.5 below aperture 7", false, "refractiveIndexSpinBox", "6.5",
         "'6.5' must be at least the lens's numerical aperture (7)."},
        {"index raised to 9", false, "refractiveIndexSpinBox", "9", ""},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        QWidget* editor = step.lens ? showLens() : showScintillator();
        SpinBox* entry = editor->findChild<SpinBox*>(step.entry);
        ASSERT_NE(entry, nullptr);
        retypeEntry(entry, step.typed);
        if (*step.refusal) {
            EXPECT_EQ(entry->text(), step.typed) << "on show, to be mended";
            EXPECT_EQ(entry->toolTip(), step.refusal);
            const QImage shot = saveScreenshot(&scene, step.lens ? "aperture-refused" : "index-refused");
            EXPECT_TRUE(childDiffersFromBackground(shot, &scene, entry));
            QTest::keyClick(entry, Qt::Key_Escape);
        }
        EXPECT_EQ(checkReason(), "") << "never in the World";
        expectSays(editor, "");
    }
    EXPECT_DOUBLE_EQ(world.detector.lens.numericalAperture, 7);
    EXPECT_DOUBLE_EQ(world.detector.scintillator.refractiveIndex, 9);
}

// A project's pair that a run refuses (from its file, or a preset chosen) is said on both editors, in the words
// of the validity check, and the entries show it red. An f-number gives the aperture 1 / (2 N): 0.05 typed,
// an aperture of 10, is refused; the smallest f-number the index allows is taken.
TEST_F(ChainConflicts, AProjectsApertureAboveTheIndexIsSaidOnBothEditorsAndAnFNumberBeyondItRefused) {
    world.detector.lens.setNumericalAperture(10.0);
    const std::string reason = checkReason();
    ASSERT_FALSE(reason.empty());
    QWidget* lens = showLens();
    expectSays(lens, reason);
    EXPECT_TRUE(lens->findChild<SpinBox*>("apertureSpinBox")->showsValueOutOfRange()) << "red";
    const QImage lensShot = saveScreenshot(&scene, "lens-editor");
    EXPECT_TRUE(childDiffersFromBackground(lensShot, &scene, conflictLine(lens)));
    QWidget* scintillator = showScintillator();
    expectSays(scintillator, reason);
    EXPECT_TRUE(scintillator->findChild<SpinBox*>("refractiveIndexSpinBox")->showsValueOutOfRange()) << "red";
    const QImage scintillatorShot = saveScreenshot(&scene, "scintillator-editor");
    EXPECT_TRUE(childDiffersFromBackground(scintillatorShot, &scene, conflictLine(scintillator)));

    world.detector.lens.setNumericalAperture(0.3);
    lens = showLens();
    auto* kind = lens->findChild<QComboBox*>("apertureComboBox");
    ASSERT_NE(kind, nullptr);
    kind->setCurrentIndex(1);
    SpinBox* fNumber = lens->findChild<SpinBox*>("apertureSpinBox");
    retypeEntry(fNumber, "0.05");
    EXPECT_EQ(fNumber->toolTip(),
              "'0.05' must be at least the f-number of an aperture equal to the scintillator's refractive index "
              "(0.27778).");
    EXPECT_DOUBLE_EQ(world.detector.lens.numericalAperture, 0.3);
    retypeEntry(fNumber, "0.27778");
    EXPECT_DOUBLE_EQ(world.detector.lens.Fnumber, 0.27778);
    EXPECT_EQ(checkReason(), "") << "a run takes it";
}

} // namespace
