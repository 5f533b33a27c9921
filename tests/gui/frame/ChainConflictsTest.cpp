// Settings of the detector chain that a run refuses together: a lens's numerical aperture above the
// scintillator's refractive index is said on both editors, in the words of the validity check a run makes,
// whichever of the two was typed last, and the line goes once the two agree again.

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

TEST_F(ChainConflicts, AnApertureAboveTheIndexIsSaidOnTheLensAndTheScintillatorEditorsWithTheCheckReason) {
    const struct {
        const char* what;
        bool lens; // typed in the lens editor, else in the scintillator editor
        const char* entry;
        const char* typed;
        bool conflict;
    } steps[] = {
        {"index 7", false, "refractiveIndexSpinBox", "7", false},
        {"aperture 8 above index 7", true, "apertureSpinBox", "8", true},
        {"index raised to 9", false, "refractiveIndexSpinBox", "9", false},
        {"index lowered to 7.5 below aperture 8", false, "refractiveIndexSpinBox", "7.5", true},
        {"aperture lowered to 7.5, the index", true, "apertureSpinBox", "7.5", false},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        QWidget* editor = step.lens ? showLens() : showScintillator();
        SpinBox* entry = editor->findChild<SpinBox*>(step.entry);
        ASSERT_NE(entry, nullptr);
        retypeEntry(entry, step.typed);
        const std::string reason = checkReason();
        ASSERT_EQ(!reason.empty(), step.conflict) << reason;
        // Said where it was typed, and on the other editor when it is shown.
        expectSays(editor, reason);
        expectSays(step.lens ? showScintillator() : showLens(), reason);
    }
    EXPECT_DOUBLE_EQ(world.detector.lens.numericalAperture, 7.5);
    EXPECT_DOUBLE_EQ(world.detector.scintillator.refractiveIndex, 7.5);
}

// An f-number gives the aperture 1 / (2 N): 0.05 is an aperture of 10, above an index of 1.8.
TEST_F(ChainConflicts, AnFNumberWhoseApertureExceedsTheIndexIsSaidAndShown) {
    QWidget* lens = showLens();
    auto* kind = lens->findChild<QComboBox*>("apertureComboBox");
    ASSERT_NE(kind, nullptr);
    kind->setCurrentIndex(1);
    retypeEntry(lens->findChild<SpinBox*>("apertureSpinBox"), "0.05");
    EXPECT_DOUBLE_EQ(world.detector.lens.numericalAperture, 10.0);
    QLabel* line = conflictLine(lens);
    ASSERT_NE(line, nullptr);
    EXPECT_TRUE(line->isVisible());
    EXPECT_NE(line->text().indexOf("refractive index"), -1) << line->text().toStdString();
    const QImage lensShot = saveScreenshot(&scene, "lens-editor");
    EXPECT_TRUE(childDiffersFromBackground(lensShot, &scene, line));

    QWidget* scintillator = showScintillator();
    line = conflictLine(scintillator);
    ASSERT_NE(line, nullptr);
    EXPECT_TRUE(line->isVisible());
    const QImage scintillatorShot = saveScreenshot(&scene, "scintillator-editor");
    EXPECT_TRUE(childDiffersFromBackground(scintillatorShot, &scene, line));
}

} // namespace
