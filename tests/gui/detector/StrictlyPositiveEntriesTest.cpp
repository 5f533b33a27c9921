// The detector-chain quantities that only make sense above zero (pixel pitches, lens magnification,
// scintillator thickness and density), typed as a user types them: zero and negative values, and values too
// small for the renderer, are refused with a tool tip that names the bound in the entry's unit, and the World
// keeps its value.

#include "interface/worldWidget/detector/CameraWidget.h"
#include "interface/worldWidget/detector/LensWidget.h"
#include "interface/worldWidget/detector/ScintillatorWidget.h"
#include "DetectorEditorTestWorld.h"
#include "widgets/SpinBox.h"
#include "support/TypedEntry.h"

#include <QSignalSpy>

#include <functional>
#include <memory>

namespace {

enum class Editor { Camera, Lens, Scintillator };

struct PositiveEntry {
    Editor editor;
    const char* entry;
    double (*stored)(const World&);
    const char* typed;
    const char* tooltip;
};

void PrintTo(const PositiveEntry& c, std::ostream* os) {
    *os << c.entry << " '" << c.typed << "'";
}

class StrictlyPositiveEntries : public DetectorEditorTestWorld, public ::testing::WithParamInterface<PositiveEntry> {
protected:
    std::unique_ptr<QWidget> makeEditor(Editor kind) {
        switch (kind) {
        case Editor::Camera:
            return std::make_unique<CameraWidget>(&world, customScreen);
        case Editor::Lens:
            world.detector.lens = DataBase<Lens>::getInstance().getElement("Objective 10x");
            return std::make_unique<LensWidget>(&world, customLens);
        case Editor::Scintillator:
            return std::make_unique<ScintillatorWidget>(&world, customScintillator);
        }
        return nullptr;
    }
};

TEST_P(StrictlyPositiveEntries, RefuseZeroAndNegativeTypedValues) {
    const PositiveEntry c = GetParam();
    std::unique_ptr<QWidget> editor = makeEditor(c.editor);
    editor->show();
    auto* entry = editor->findChild<SpinBox*>(c.entry);
    ASSERT_NE(entry, nullptr);
    const double before = c.stored(world);
    const QString shownBefore = entry->text();
    QSignalSpy tooltips(entry, &SpinBox::showErrorTooltip);

    typeIntoEntry(entry, QString::fromUtf8(c.typed));

    EXPECT_EQ(c.stored(world), before) << "the World keeps its value";
    QTest::keyClick(entry, Qt::Key_Escape); // the refused text stays on show until cancelled
    EXPECT_EQ(entry->text(), shownBefore);
    EXPECT_EQ(geometry.count() + projection.count(), 0) << "nothing announced";
    ASSERT_EQ(tooltips.count(), 1);
    EXPECT_EQ(tooltips[0][0].toString().toStdString(), c.tooltip);
}

double pitchX(const World& w) {
    return w.detector.screen.pixelSize_X;
}
double pitchY(const World& w) {
    return w.detector.screen.pixelSize_Y;
}
double magnification(const World& w) {
    return w.detector.lens.magnification;
}
double thickness(const World& w) {
    return w.detector.thickness;
}
double density(const World& w) {
    return w.detector.scintillator.density;
}

INSTANTIATE_TEST_SUITE_P(DetectorChain, StrictlyPositiveEntries,
                         ::testing::Values(
                             // A pitch whose pixel area single precision still holds, behind any magnification.
                             PositiveEntry{Editor::Camera, "pixelSizeXSpinBox", pitchX, "0",
                                           "'0 \u00b5m' is smaller than the authorized minimum of 1 pm"},
                             PositiveEntry{Editor::Camera, "pixelSizeXSpinBox", pitchX, "-6.5",
                                           "'-6.5 \u00b5m' is smaller than the authorized minimum of 1 pm"},
                             PositiveEntry{Editor::Camera, "pixelSizeYSpinBox", pitchY, "1e-20 m",
                                           "'1e-20 m' is smaller than the authorized minimum of 1 pm"},
                             // A reduction the renderer can still compute behind the largest pitch.
                             PositiveEntry{Editor::Lens, "magnificationSpinBox", magnification, "0",
                                           "'0' is smaller than the authorized minimum of 1e-3"},
                             PositiveEntry{Editor::Lens, "magnificationSpinBox", magnification, "-2",
                                           "'-2' is smaller than the authorized minimum of 1e-3"},
                             PositiveEntry{Editor::Scintillator, "thicknessSpinBox", thickness, "0",
                                           "'0 \u00b5m' is smaller than the authorized minimum of 1 pm"},
                             PositiveEntry{Editor::Scintillator, "thicknessSpinBox", thickness, "-10",
                                           "'-10 \u00b5m' is smaller than the authorized minimum of 1 pm"},
                             PositiveEntry{Editor::Scintillator, "densitySpinBox", density, "0",
                                           "'0 g/cm\u00b3' is smaller than the authorized minimum of 1 fg/cm\u00b3"}));

} // namespace
