// The whole-number entries of every editor, typed as a user types them in the scene editor: an entry shows
// exactly what the project holds. A number that is not whole, or beyond the entry's bounds, is refused naming
// why (on Enter the project's value shows again; as the focus leaves the typed text stays, flagged red, to be
// mended), and a whole number within them is stored as typed.

#include "FrameFixture.h"
#include "core/SiPrefix.h"
#include "widgets/SpinBox.h"

#include "support/Screenshot.h"
#include "support/TypedEntry.h"

#include <QLineEdit>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using Show = std::function<void(SceneElementPropertiesWidget&)>;
using Stored = std::function<double(const World&)>;

struct CountEntry {
    const char* name;
    Show show;
    const char* objectName;
    Stored stored;
    const char* largest; // the maximum as a refusal writes it
};

const Show acquisition = [](SceneElementPropertiesWidget& p) { p.showAcquisitionChain(); };
const Show camera = [](SceneElementPropertiesWidget& p) { p.showCamera(); };
const Show source = [](SceneElementPropertiesWidget& p) { p.showSource(); };
const Show monteCarlo = [](SceneElementPropertiesWidget& p) { p.showMonteCarlo(); };

const CountEntry counts[] = {
    {"projections", acquisition, "numberProjectionsSpinBox", [](const World& w) { return double(w.n); }, "2147483647"},
    {"flat images", acquisition, "numberReferencesSpinBox", [](const World& w) { return double(w.Nrefs); },
     "2147483647"},
    {"dark images", acquisition, "numberDarksSpinBox", [](const World& w) { return double(w.Ndarks); }, "2147483647"},
    {"accumulation", acquisition, "accumulationSpinBox", [](const World& w) { return double(w.accumulation); },
     "2147483647"},
    {"region width", acquisition, "widthSpinBox", [](const World& w) { return double(w.width); }, "8192"},
    {"region height", acquisition, "heightSpinBox", [](const World& w) { return double(w.height); }, "8192"},
    {"saturation", camera, "saturationSpinBox", [](const World& w) { return w.detector.screen.maxCount; },
     "4294967295 ADU"},
    {"spectrum samples", source, "spectrumSamplesSpinBox", [](const World& w) { return double(w.components); }, "100"},
    {"Monte Carlo photons", monteCarlo, "NparticlesSpinBox",
     [](const World& w) { return double(w.monteCarlo.Nparticles); }, "1e+12"},
    {"angular subsampling", monteCarlo, "angularSubsamplingSpinBox",
     [](const World& w) { return double(w.monteCarlo.angularSubsampling.value_or(0)); }, "20"}, // 200 / 10
    {"drawn photons", monteCarlo, "NpreviewParticlesSpinBox",
     [](const World& w) { return double(w.monteCarlo.NdrawnPhotons); }, "10000"},
    {"seed", monteCarlo, "seedSpinBox", [](const World& w) { return double(w.monteCarlo.seed); }, "4294967295"},
    {"scatter limit", monteCarlo, "maxScattersSpinBox", [](const World& w) { return double(w.monteCarlo.maxScatter); },
     "127"},
};

class CountEntries : public FrameFixture {
protected:
    void SetUp() override {
        FrameFixture::SetUp();
        // Counts within every entry's range, so that only what the typing does shows.
        world.n = 200;
        world.Nrefs = 20;
        world.Ndarks = 10;
        world.width = 64;
        world.height = 32;
        world.monteCarlo.angularSubsampling = 5;
        scene.show();
    }

    SpinBox* open(const CountEntry& count) {
        count.show(panel());
        QTest::qWait(1);
        QWidget* editor = panel().getEditor();
        EXPECT_NE(editor, nullptr) << count.name;
        SpinBox* entry = editor ? editor->findChild<SpinBox*>(count.objectName) : nullptr;
        EXPECT_NE(entry, nullptr) << count.name;
        if (entry) {
            scene.findChild<QScrollArea*>("scrollArea")->ensureWidgetVisible(entry);
        }
        return entry;
    }

    // The entry shows the project's number, as the project file will hold it: its text reads back as it.
    static void expectShowsStored(SpinBox* entry, double stored) {
        EXPECT_EQ(entry->value(), stored);
        const TypedQuantity shown = readTypedQuantity(entry->text(), entry->unit());
        EXPECT_EQ(shown.kind, TypedQuantity::Number) << entry->text().toStdString();
        EXPECT_EQ(shown.value, stored) << entry->text().toStdString();
    }
};

TEST_F(CountEntries, AFractionOrANumberBeyondTheBoundsIsRefusedNamingWhyAndAWholeOneIsStoredAsTyped) {
    const struct {
        const char* typed;
        const char* refusal; // %1: the entry's maximum; empty when taken
    } typed[] = {
        {"2.5", "'2.5' isn't a whole number."},
        {"12.000001", "'12.000001' isn't a whole number."},
        {"1e30", "'1e30' is greater than the authorized maximum of %1"},
        {"12", ""},
        {"1.2e1", ""}, // whole, in exponent form
    };
    const World initial = world;
    for (const CountEntry& count : counts) {
        world = initial; // the subsampling's range follows the number of projections
        SpinBox* entry = open(count);
        ASSERT_NE(entry, nullptr) << count.name;
        for (const auto& t : typed) {
            SCOPED_TRACE(std::string(count.name) + ": " + t.typed);
            const double before = count.stored(world);
            QSignalSpy refusals(entry, &SpinBox::showErrorTooltip);
            retypeEntry(entry, t.typed);
            if (*t.refusal == '\0') {
                EXPECT_EQ(count.stored(world), 12);
                EXPECT_EQ(refusals.count(), 0);
            } else {
                EXPECT_EQ(count.stored(world), before);
                ASSERT_EQ(refusals.count(), 1);
                EXPECT_EQ(refusals[0][0].toString().toStdString(),
                          QString::fromUtf8(t.refusal).arg(QString::fromUtf8(count.largest)).toStdString());
                EXPECT_EQ(entry->text(), t.typed) << "the refused text stays on show until cancelled";
                QTest::keyClick(entry, Qt::Key_Escape);
            }
            expectShowsStored(entry, count.stored(world));
        }
    }
}

// As the focus leaves (Tab), a refused count stays as typed, flagged red with its refusal, and the project
// keeps its number; the next Enter reads it anew and refuses it again, Escape shows the project's number.
TEST_F(CountEntries, AFractionLeftByTabStaysFlaggedAndThePojectKeepsItsNumber) {
    scene.resize(520, 700);
    for (const CountEntry& count : counts) {
        SCOPED_TRACE(count.name);
        SpinBox* entry = open(count);
        ASSERT_NE(entry, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&scene));
        const double before = count.stored(world);
        entry->setFocus();
        entry->findChild<QLineEdit*>()->selectAll();
        QTest::keyClicks(entry, "2.5");
        QTest::keyClick(entry, Qt::Key_Tab);
        EXPECT_FALSE(entry->hasFocus());
        EXPECT_EQ(count.stored(world), before);
        EXPECT_EQ(entry->text(), "2.5");
        EXPECT_EQ(entry->toolTip(), "'2.5' isn't a whole number.");
        EXPECT_TRUE(entry->styleSheet().contains("rgb(125, 18, 20)")) << "flagged red";
        if (count.objectName == std::string("numberReferencesSpinBox")) {
            const QImage shot = saveScreenshot(&scene, "flat-images-refused");
            EXPECT_TRUE(childDiffersFromBackground(shot, &scene, entry));
        }
        entry->setFocus();
        QTest::keyClick(entry, Qt::Key_Return);
        EXPECT_EQ(entry->text(), "2.5");
        EXPECT_EQ(count.stored(world), before);
        QTest::keyClick(entry, Qt::Key_Escape);
        expectShowsStored(entry, before);
        EXPECT_TRUE(QTest::qWaitFor([entry] { return !entry->styleSheet().contains("rgb(125, 18, 20)"); }, 5000))
            << "cancelled, the red ends";
    }
}

} // namespace
