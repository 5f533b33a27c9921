// Every entry of every editor of the properties panel after Ctrl+Z and Ctrl+Y, driven on a copy of the bundled
// example as a user drives it: a value typed and entered, a click into another entry of the editor, Ctrl+Z, then
// Ctrl+Y. The project holds the value before the edit, then the one typed, and the editor shows what the project
// holds each time: every field of it as it showed that state before.

#include "interface/shell/GpuDevices.h"
#include "interface/shell/MainWindow.h"
#include "interface/worldWidget/frame/SceneElementPropertiesWidget.h"
#include "interface/worldWidget/frame/SceneWidget.h"
#include "interface/worldWidget/scene/SceneTreeWidget.h"

#include "ProjectOpening.h"

#include "support/ComboTexts.h"
#include "support/ModalResponder.h"
#include "support/Screenshot.h"
#include "support/TempDir.h"
#include "support/TypedEntry.h"
#include "widgets/SpinBox.h"
#include "world/AngularSubsampling.h"
#include "world/Screen.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSlider>
#include <QStringList>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <QTableWidget>
#include <QTest>

#include <boost/filesystem/operations.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace fs = boost::filesystem;

// Readable failures: texts as text.
static void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace {

const char* const refusedFlag = "background: rgb(125, 18, 20)";

// The window with the example open, without the automatic preview: each edit is recorded at once.
class EditorHistory : public ::testing::Test {
protected:
    void SetUp() override {
        QSettings().clear();
        QSettings().setValue("version", "1.4.11"); // no version notes when the window is shown
        fs::create_directories(project.parent_path());
        QFile example(QUILLON_EXAMPLE_PROJECT);
        ASSERT_TRUE(example.open(QIODevice::ReadOnly));
        QJsonObject form = QJsonDocument::fromJson(example.readAll()).object();
        form["autoPreview"] = false;
        form.remove("hash"); // edited here, not by a save
        QFile copy(q(project));
        ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
        copy.write(QJsonDocument(form).toJson());
        copy.close();
        window = std::make_unique<MainWindow>(QUILLON_RESOURCES_DIR);
        window->resize(1400, 900);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        openProject(*window, project);
        ASSERT_TRUE(window->currentWorld().initialized);
        settle();
    }

    void settle() {
        QCoreApplication::processEvents();
        EXPECT_TRUE(QTest::qWaitFor([this] { return !window->isRecordingPending(); }, 30000));
        QCoreApplication::processEvents();
    }

    const World& world() const { return window->currentWorld(); }
    SceneElementPropertiesWidget* panel() const { return window->findChild<SceneWidget*>()->getProperties(); }

    QTreeWidgetItem* treeItem(const std::vector<int>& path) const {
        QTreeWidgetItem* item = nullptr;
        for (const int position : path) {
            item = item ? item->child(position) : window->findChild<SceneTreeWidget*>()->topLevelItem(position);
        }
        return item;
    }

    // The field on show in the properties panel, without a click: the editor the undo refreshed.
    template <typename Field> Field* shown(const char* name) const {
        for (Field* field : panel()->findChildren<Field*>(name)) {
            if (field->isVisible()) {
                return field;
            }
        }
        return nullptr;
    }

    // Ctrl+Z or Ctrl+Y where the keyboard is.
    void pressControl(Qt::Key key) {
        QWidget* focused = window->focusWidget();
        QTest::keyClick(focused ? focused : window.get(), key, Qt::ControlModifier);
        settle();
    }

    ScopedGpuDevices noGpu{{}};
    TempDir dir;
    fs::path project = dir / "example" / "cylinder-insert.quil";
    std::unique_ptr<MainWindow> window;
};

// What the editor on show shows: each visible field's text or state, by its place among the panel's fields.
std::vector<std::string> shownState(QWidget* panel) {
    std::vector<std::string> state;
    for (QWidget* field : panel->findChildren<QWidget*>()) {
        if (!field->isVisible()) {
            continue;
        }
        QString text;
        if (auto* entry = qobject_cast<QAbstractSpinBox*>(field)) {
            text = entry->text();
        } else if (auto* list = qobject_cast<QComboBox*>(field)) {
            text = list->currentText();
        } else if (auto* box = qobject_cast<QCheckBox*>(field)) {
            text = box->isChecked() ? "checked" : "unchecked";
        } else if (auto* group = qobject_cast<QGroupBox*>(field); group && group->isCheckable()) {
            text = group->isChecked() ? "checked" : "unchecked";
        } else if (auto* line = qobject_cast<QLineEdit*>(field);
                   line && !qobject_cast<QAbstractSpinBox*>(line->parentWidget()) &&
                   !qobject_cast<QComboBox*>(line->parentWidget())) {
            text = line->text();
        } else {
            continue;
        }
        state.push_back((field->objectName() + ": " + text).toStdString());
    }
    return state;
}

std::vector<std::string> flaggedFields(QWidget* panel) {
    std::vector<std::string> flagged;
    for (SpinBox* entry : panel->findChildren<SpinBox*>()) {
        if (entry->isVisible() && entry->styleSheet().contains(refusedFlag)) {
            flagged.push_back(entry->objectName().toStdString() + ": " + entry->text().toStdString());
        }
    }
    return flagged;
}

// A click on the check box of a checkable group, as the user ticks it.
void clickGroupCheck(QGroupBox* group) {
    QStyleOptionGroupBox option;
    option.initFrom(group);
    option.subControls = QStyle::SC_GroupBoxCheckBox | QStyle::SC_GroupBoxLabel;
    option.text = group->title();
    option.features = QStyleOptionFrame::None;
    const QRect box = group->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxCheckBox, group);
    QTest::mouseClick(group, Qt::LeftButton, {}, box.center());
}

void clickCheckBox(QCheckBox* box) {
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(5, box->height() / 2));
}

using Prepare = std::function<void(SceneElementPropertiesWidget*)>;

// The editor offers the entry only with another kind of source chosen in its list.
Prepare sourceKind(const char* kind) {
    return [kind](SceneElementPropertiesWidget* panel) {
        for (QComboBox* list : panel->findChildren<QComboBox*>("typeComboBox")) {
            if (list->isVisible() && list->currentText() != kind) {
                EXPECT_TRUE(chooseComboEntry(list, kind));
            }
        }
    };
}

// A box ticked or unticked as the entry needs it.
Prepare boxSetTo(const char* name, bool checked) {
    return [name, checked](SceneElementPropertiesWidget* panel) {
        for (QCheckBox* box : panel->findChildren<QCheckBox*>(name)) {
            if (box->isVisible() && box->isChecked() != checked) {
                clickCheckBox(box);
            }
        }
    };
}

Prepare groupChecked(const char* name) {
    return [name](SceneElementPropertiesWidget* panel) {
        for (QGroupBox* group : panel->findChildren<QGroupBox*>(name)) {
            if (group->isVisible() && !group->isChecked()) {
                clickGroupCheck(group);
            }
        }
    };
}

struct EntryCase {
    const char* editor;     // the editor, as the scene tree names its entry
    std::vector<int> path;  // that entry's place in the scene tree
    Prepare prepare;        // what makes the editor offer the entry, or nothing
    const char* entry;      // the entry's name, or the table's that holds it in a cell
    int row;                // the cell, in a table; -1 otherwise
    int column;
    const char* typed;      // typed over the whole text, then Return; nullptr: the middle of the entry's range
    std::function<double(const World&)> held; // the project's value the entry edits
};

const std::vector<EntryCase>& entryCases() {
    static const std::vector<EntryCase> cases = {
        {"Acquisition Setup", {0}, {}, "widthSpinBox", -1, -1, "300", [](const World& w) { return w.width; }},
        {"Acquisition Setup", {0}, {}, "heightSpinBox", -1, -1, "200", [](const World& w) { return w.height; }},
        {"Acquisition Setup", {0}, {}, "sourceSampleDistanceSpinBox", -1, -1, "20 cm",
         [](const World& w) { return w.d0; }},
        {"Acquisition Setup", {0}, {}, "sampleDetectorDistanceSpinBox", -1, -1, "20 cm",
         [](const World& w) { return w.d1; }},
        {"Acquisition Setup", {0}, {}, "sourceDetectorDistanceSpinBox", -1, -1, "80 cm",
         [](const World& w) { return w.d0 + w.d1; }},
        {"Acquisition Setup", {0}, {}, "exposureSpinBox", -1, -1, "250 ms",
         [](const World& w) { return w.exposureTime; }},
        {"Acquisition Setup", {0}, {}, "frameRateSpinBox", -1, -1, "8 Hz",
         [](const World& w) { return w.exposureTime; }},
        {"Acquisition Setup", {0}, {}, "accumulationSpinBox", -1, -1, "3",
         [](const World& w) { return w.accumulation; }},
        {"Acquisition Setup", {0}, {}, "startAngleSpinBox", -1, -1, "10",
         [](const World& w) { return w.startingAngle; }},
        {"Acquisition Setup", {0}, {}, "angleRangeSpinBox", -1, -1, "180",
         [](const World& w) { return w.angleRange; }},
        {"Acquisition Setup", {0}, {}, "numberProjectionsSpinBox", -1, -1, "45", [](const World& w) { return w.n; }},
        {"Acquisition Setup", {0}, {}, "numberReferencesSpinBox", -1, -1, "4",
         [](const World& w) { return w.Nrefs; }},
        {"Acquisition Setup", {0}, {}, "numberDarksSpinBox", -1, -1, "3", [](const World& w) { return w.Ndarks; }},

        {"Source", {0, 0}, {}, "spotWidthSpinBox", -1, -1, "7 um", [](const World& w) { return w.source.dim_x; }},
        {"Source", {0, 0}, {}, "spotHeightSpinBox", -1, -1, "7 um", [](const World& w) { return w.source.dim_y; }},
        {"Source", {0, 0}, {}, "spectrumSamplesSpinBox", -1, -1, "8",
         [](const World& w) { return w.components; }},
        {"Source", {0, 0}, {}, "tubePowerCurrentSpinBox", -1, -1, "200 uA",
         [](const World& w) { return w.source.multiplier; }},
        {"Source", {0, 0}, {}, "voltageSpinBox", -1, -1, "90 kV", [](const World& w) { return w.source.voltage; }},
        {"Source", {0, 0}, {}, "anodeDataSpinBox", -1, -1, "20",
         [](const World& w) { return w.source.anodeAngle; }},
        {"Source", {0, 0}, {}, "filtersTableWidget", 0, 2, "2.5",
         [](const World& w) { return w.filters.at(0).density; }},
        {"Source", {0, 0}, {}, "filtersTableWidget", 0, 3, "2 mm",
         [](const World& w) { return w.filters.at(0).length; }},
        {"Source", {0, 0}, sourceKind("X-ray tube - transmission"), "anodeDataSpinBox", -1, -1, nullptr,
         [](const World& w) { return w.source.anodeThickness; }},
        {"Source", {0, 0}, sourceKind("Monochromatic"), "monochromaticFluxSpinBox", -1, -1, "2",
         [](const World& w) { return w.source.multiplier; }},
        {"Source", {0, 0}, sourceKind("Monochromatic"), "energySpinBox", -1, -1, "50 keV",
         [](const World& w) { return w.source.energy; }},
        {"Source", {0, 0}, sourceKind("Monochromatic"), "sigmaEnergySpinBox", -1, -1, "2",
         [](const World& w) { return w.source.sigmaEnergy; }},
        {"Source", {0, 0}, sourceKind("Wiggler_6GeV_50m"), "ringCurrentSpinBox", -1, -1, "150 mA",
         [](const World& w) { return w.source.multiplier; }},
        {"Source", {0, 0}, sourceKind("Wiggler_6GeV_50m"), "gapSpinBox", -1, -1, "20 mm",
         [](const World& w) { return w.source.gap; }},

        {"Scintillator", {0, 1, 0}, {}, "densitySpinBox", -1, -1, "5",
         [](const World& w) { return w.detector.scintillator.density; }},
        {"Scintillator", {0, 1, 0}, {}, "gainSpinBox", -1, -1, "60",
         [](const World& w) { return w.detector.scintillator.gain; }},
        {"Scintillator", {0, 1, 0}, {}, "refractiveIndexSpinBox", -1, -1, "1.9",
         [](const World& w) { return w.detector.scintillator.refractiveIndex; }},
        {"Scintillator", {0, 1, 0}, {}, "thicknessSpinBox", -1, -1, "500",
         [](const World& w) { return w.detector.thickness; }},

        {"Sensor", {0, 1, 1}, {}, "pixelSizeXSpinBox", -1, -1, "100",
         [](const World& w) { return w.detector.screen.pixelSize_X; }},
        {"Sensor", {0, 1, 1}, {}, "pixelSizeYSpinBox", -1, -1, "100",
         [](const World& w) { return w.detector.screen.pixelSize_Y; }},
        {"Sensor", {0, 1, 1}, {}, "pixelEffectiveSurfaceSpinBox", -1, -1, "80",
         [](const World& w) { return w.detector.screen.effectivePixelSurface; }},
        {"Sensor", {0, 1, 1}, {}, "saturationSpinBox", -1, -1, "60000",
         [](const World& w) { return w.detector.screen.maxCount; }},
        {"Sensor", {0, 1, 1}, {}, "conversionSpinBox", -1, -1, "0.01",
         [](const World& w) { return w.detector.screen.countsPerElectron; }},
        {"Sensor", {0, 1, 1}, {}, "quantumEfficiencySpinBox", -1, -1, "0.5",
         [](const World& w) { return w.detector.screen.quantumEfficiency; }},
        {"Sensor", {0, 1, 1}, {}, "readoutNoiseLineEdit", -1, -1, "3",
         [](const World& w) { return w.detector.screen.readoutDeviation; }},
        {"Sensor", {0, 1, 1}, {}, "darkOffsetSpinBox", -1, -1, "100",
         [](const World& w) { return w.detector.screen.darkCountOffset; }},
        {"Sensor", {0, 1, 1}, {}, "darkCurrentSpinBox", -1, -1, "5000",
         [](const World& w) { return w.detector.screen.darkElectronPerSeconds; }},

        {"Lens", {0, 1, 2}, {}, "transmissionSpinBox", -1, -1, "60",
         [](const World& w) { return w.detector.lens.transmission; }},
        {"Lens", {0, 1, 2}, boxSetTo("DirectCouplingCheckBox", false), "apertureSpinBox", -1, -1, "0.3",
         [](const World& w) { return w.detector.lens.numericalAperture; }},
        {"Lens", {0, 1, 2}, boxSetTo("DirectCouplingCheckBox", false), "magnificationSpinBox", -1, -1, "2",
         [](const World& w) { return w.detector.lens.magnification; }},

        {"PSF", {0, 1, 3}, {}, "fwhmSpinBox", -1, -1, "2",
         [](const World& w) { return w.detector.mtf.param.at(0); }},

        {"Aluminium cylinder", {1, 0}, {}, "densitySpinBox", -1, -1, "2",
         [](const World& w) { return w.sampleComponents.at(0).objectSample.getDensity(); }},
        {"Aluminium cylinder", {1, 0}, {}, "transformationTable", 0, 0, "2 mm",
         [](const World& w) { return w.sampleComponents.at(0).objectSample.translation[0]; }},
        {"Aluminium cylinder", {1, 0}, {}, "transformationTable", 1, 2, "30",
         [](const World& w) { return w.sampleComponents.at(0).objectSample.rotation[2]; }},
        {"Aluminium cylinder", {1, 0}, {}, "transformationTable", 2, 1, "15",
         [](const World& w) { return w.sampleComponents.at(0).objectSample.scale[1]; }},
        {"Copper wire", {1, 0, 1}, {}, "densitySpinBox", -1, -1, "9",
         [](const World& w) { return w.sampleComponents.at(0).sampleSubComponents.at(1).objectSample.getDensity(); }},
        {"Copper wire", {1, 0, 1}, {}, "transformationTable", 0, 2, "1 mm",
         [](const World& w) {
             return w.sampleComponents.at(0).sampleSubComponents.at(1).objectSample.translation[2];
         }},

        {"Reconstruction", {2}, {}, "minTransmissionSpinBox", -1, -1, "1",
         [](const World& w) { return w.minTransmission; }},
        {"Reconstruction", {2}, {}, "apodizationSpinBox", -1, -1, "60",
         [](const World& w) { return w.apodizationStart; }},
        {"Reconstruction", {2}, groupChecked("phaseRetrievalGroupBox"), "deltaBetaSpinBox", -1, -1, "20",
         [](const World& w) { return w.deltaOverBeta; }},
        {"Reconstruction", {2}, groupChecked("geometryGroupBox"), "axisSpinBox", -1, -1, "1.5",
         [](const World& w) { return w.rotationAxis; }},

        {"Scatter Simulation", {3}, {}, "NparticlesSpinBox", -1, -1, "2000",
         [](const World& w) { return double(w.monteCarlo.Nparticles); }},
        {"Scatter Simulation", {3}, {}, "angularSubsamplingSpinBox", -1, -1, "5",
         [](const World& w) { return angularSubsampling(w); }},
        {"Scatter Simulation", {3}, {}, "NpreviewParticlesSpinBox", -1, -1, "50",
         [](const World& w) { return double(w.monteCarlo.NdrawnPhotons); }},
        {"Scatter Simulation", {3}, {}, "seedSpinBox", -1, -1, "123",
         [](const World& w) { return double(w.monteCarlo.seed); }},
        {"Scatter Simulation", {3}, {}, "maxScattersSpinBox", -1, -1, "5",
         [](const World& w) { return w.monteCarlo.maxScatter; }},
        {"Scatter Simulation", {3}, boxSetTo("autoScatterBlurCheckBox", false), "scatterBlurSpinBox", -1, -1, "2 mm",
         [](const World& w) { return w.monteCarlo.scatterBlur; }},
        {"Scatter Simulation", {3}, boxSetTo("autoScatterScalingCheckBox", false), "scatterScalingSpinBox", -1, -1,
         "2", [](const World& w) { return w.monteCarlo.scaling; }},
    };
    return cases;
}

class EveryEntry : public EditorHistory, public ::testing::WithParamInterface<const char*> {
protected:
    // The entry of the case in the editor on show.
    SpinBox* entryOf(const EntryCase& c) const {
        if (c.row < 0) {
            return shown<SpinBox>(c.entry);
        }
        auto* table = shown<QTableWidget>(c.entry);
        return table ? qobject_cast<SpinBox*>(table->cellWidget(c.row, c.column)) : nullptr;
    }

    // Another field of the editor, clicked before the key as the user leaves the entry typed into: another entry,
    // else a read-out (a flat panel's lens editor has one entry); none in an editor of one field.
    QWidget* otherField(const SpinBox* typedInto) const {
        for (SpinBox* entry : panel()->findChildren<SpinBox*>()) {
            if (entry != typedInto && entry->isVisible() && entry->isEnabled()) {
                return entry;
            }
        }
        for (QLineEdit* line : panel()->findChildren<QLineEdit*>()) {
            if (line->isVisible() && !qobject_cast<QAbstractSpinBox*>(line->parentWidget())) {
                return line;
            }
        }
        return nullptr;
    }

    // A click on the scene tree's entry, until its editor shows its fields.
    void showEditor(const std::vector<int>& path) {
        auto* tree = window->findChild<SceneTreeWidget*>();
        tree->expandAll();
        QTreeWidgetItem* item = treeItem(path);
        ASSERT_NE(item, nullptr);
        tree->scrollToItem(item);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(item).center());
        EXPECT_TRUE(QTest::qWaitFor(
            [this] {
                for (SpinBox* entry : panel()->findChildren<SpinBox*>()) {
                    if (entry->isVisible()) {
                        return true;
                    }
                }
                return false;
            },
            30000));
    }
};

// For each entry of the editor: the value typed and entered, then Ctrl+Z with the focus in another entry of the
// editor, then Ctrl+Y. The project holds the value before, then the one typed, and every field of the editor
// shows what it showed in that state, unflagged.
TEST_P(EveryEntry, ShowsTheProjectsValueAfterUndoAndRedo) {
    int count = 0;
    for (const EntryCase& c : entryCases()) {
        if (std::string(c.editor) != GetParam()) {
            continue;
        }
        ++count;
        SCOPED_TRACE(std::string(c.entry) + (c.row >= 0 ? " " + std::to_string(c.row) + "," + std::to_string(c.column)
                                                          : std::string()));
        showEditor(c.path);
        if (c.prepare) {
            c.prepare(panel());
            settle();
        }
        SpinBox* entry = entryOf(c);
        ASSERT_NE(entry, nullptr);
        const double before = c.held(world());
        const std::vector<std::string> shownBefore = shownState(panel());
        const std::vector<std::string> flaggedBefore = flaggedFields(panel());
        const QString typed =
            c.typed ? QString(c.typed)
                    : QString::number((entry->typingMinimum() + entry->typingMaximum()) / 2, 'g', 6) + " " + entry->unit();

        retypeEntry(entry, typed);
        settle();
        const double taken = c.held(world());
        ASSERT_NE(taken, before) << "the value typed, " << typed.toStdString() << ", is taken";
        const std::vector<std::string> shownTaken = shownState(panel());
        ASSERT_NE(shownTaken, shownBefore);

        if (QWidget* other = otherField(entry)) {
            QTest::mouseClick(other, Qt::LeftButton);
        }
        pressControl(Qt::Key_Z);
        EXPECT_EQ(c.held(world()), before) << "undone";
        EXPECT_EQ(shownState(panel()), shownBefore) << "the editor shows the state undone to";
        EXPECT_EQ(flaggedFields(panel()), flaggedBefore);

        pressControl(Qt::Key_Y);
        EXPECT_EQ(c.held(world()), taken) << "redone";
        EXPECT_EQ(shownState(panel()), shownTaken) << "the editor shows the state redone to";
        EXPECT_EQ(flaggedFields(panel()), flaggedBefore);
    }
    EXPECT_GT(count, 0);
    const QImage shot = saveScreenshot(panel(), "after-redo");
    EXPECT_TRUE(isNotOneFlatColour(shot));
}

// A sample object's editor beyond its entries: the opacity set with the slider and then a density typed (one
// recorded state), and the scales linked with the button, each undone and redone. The slider, the display mode
// and the scale cells show what the project holds each time.
TEST_F(EditorHistory, AnObjectsLookAndLinkedScalesFollowUndoAndRedo) {
    const auto cylinder = [this]() -> const ObjectSample& { return world().sampleComponents.at(0).objectSample; };
    auto* slider = clickTreeThenField<QSlider>(*window, treeItem({1, 0}), "transparencySlider");
    ASSERT_NE(slider, nullptr);
    const int opacity = slider->value();
    slider->setFocus();
    QTest::keyClick(slider, Qt::Key_PageDown);
    ASSERT_NE(slider->value(), opacity);
    const int lowered = slider->value();
    retypeEntry(shown<SpinBox>("densitySpinBox"), "2");
    settle();
    pressControl(Qt::Key_Z);
    EXPECT_EQ(slider->value(), opacity);
    EXPECT_EQ(int(cylinder().color.a * 255), opacity);
    pressControl(Qt::Key_Y);
    EXPECT_EQ(slider->value(), lowered);

    // The example's cylinder has unequal scales: three cells, unlinked.
    auto* link = shown<QPushButton>("lockScaleButton");
    ASSERT_NE(link, nullptr);
    ASSERT_FALSE(link->isChecked());
    auto* table = shown<QTableWidget>("transformationTable");
    const auto scaleTexts = [table] {
        QStringList texts;
        for (int column = 0; column < 3; ++column) {
            auto* cell = qobject_cast<SpinBox*>(table->cellWidget(2, column));
            texts << (cell && cell->isVisible() ? cell->text() : QString());
        }
        return texts;
    };
    const QStringList unlinked = scaleTexts();
    QTest::mouseClick(link, Qt::LeftButton);
    settle();
    ASSERT_TRUE(link->isChecked());
    EXPECT_EQ(cylinder().scale.y, cylinder().scale.x);
    const QStringList linked = scaleTexts();
    pressControl(Qt::Key_Z);
    EXPECT_FALSE(link->isChecked()) << "the scales the undo brought back are unequal";
    EXPECT_EQ(scaleTexts(), unlinked);
    EXPECT_NE(cylinder().scale.y, cylinder().scale.x);
    pressControl(Qt::Key_Y);
    EXPECT_EQ(cylinder().scale.y, cylinder().scale.x);
    EXPECT_TRUE(link->isChecked()) << "the scales the redo brought back are equal: linked, as a new editor shows them";
    EXPECT_EQ(scaleTexts(), linked);
    const QImage shot = saveScreenshot(panel(), "after-redo");
    EXPECT_TRUE(isNotOneFlatColour(shot));

    // A scale typed into the linked cell is the three axes' and stays linked through its undo and redo; one
    // typed into an unlinked cell makes the scales unequal, and its undo brings the link back with them.
    const struct {
        const char* name;
        bool unlinkFirst;
        int column;
        const char* typed;
    } typedScales[] = {{"linked", false, 0, "2000"}, {"unlinked", true, 1, "3000"}};
    for (const auto& c : typedScales) {
        SCOPED_TRACE(c.name);
        if (c.unlinkFirst) {
            QTest::mouseClick(link, Qt::LeftButton);
            settle();
            ASSERT_FALSE(link->isChecked());
        }
        const QStringList before = scaleTexts();
        const auto scaleBefore = cylinder().scale;
        auto* cell = qobject_cast<SpinBox*>(table->cellWidget(2, c.column));
        ASSERT_NE(cell, nullptr);
        typeIntoEntry(cell, c.typed);
        settle();
        const QStringList typed = scaleTexts();
        const auto scaleTyped = cylinder().scale;
        ASSERT_NE(scaleTyped, scaleBefore);
        EXPECT_EQ(link->isChecked(), !c.unlinkFirst);
        pressControl(Qt::Key_Z);
        EXPECT_EQ(cylinder().scale, scaleBefore);
        EXPECT_TRUE(link->isChecked()) << "equal scales again";
        const QStringList equalAgain = c.unlinkFirst ? QStringList{before.at(0), "", ""} : before;
        EXPECT_EQ(scaleTexts(), equalAgain);
        pressControl(Qt::Key_Y);
        EXPECT_EQ(cylinder().scale, scaleTyped);
        EXPECT_EQ(link->isChecked(), !c.unlinkFirst);
        EXPECT_EQ(scaleTexts(), typed);
    }
}

// The sensor's dark offset typed and entered, then the preset line's save icon clicked, a name typed and OK
// clicked, as the user does: the Name shows the preset just saved and has the keyboard focus (not the next
// field, whose text a key would replace). Ctrl+Z steps back over the edit to the preset the sensor was, and
// Ctrl+Y brings the saved preset back: naming the sensor is no step of its own.
TEST_F(EditorHistory, ASensorSavedAsAPresetShowsItsNameAndUndoStepsBackOverTheEdit) {
    QApplication::setActiveWindow(window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    auto* offset = clickTreeThenField<SpinBox>(*window, treeItem({0, 1, 1}), "darkOffsetSpinBox");
    ASSERT_NE(offset, nullptr);
    auto* list = shown<QComboBox>("typeComboBox");
    ASSERT_NE(list, nullptr);
    const Screen before = world().detector.screen;
    ASSERT_EQ(list->currentText().toStdString(), before.name) << "the example's sensor is a preset";
    const QString offsetBefore = offset->text();
    typeIntoEntry(offset, "202");
    settle();
    ASSERT_EQ(world().detector.screen.darkCountOffset, 202.0);
    ASSERT_EQ(list->currentText().toStdString(), before.name + "*");
    const QString offsetTyped = offset->text();

    ModalResponder responder;
    responder.act([](QWidget* dialog) {
        auto* name = dialog->findChild<QLineEdit*>();
        ASSERT_NE(name, nullptr);
        QTest::keyClicks(name, "Cooled sensor");
        for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
            if (button->text().remove('&') == "OK") {
                QTest::mouseClick(button, Qt::LeftButton);
                return;
            }
        }
        ADD_FAILURE() << "no OK button";
    });
    QTest::mouseClick(shown<QPushButton>("saveButton"), Qt::LeftButton);
    EXPECT_TRUE(responder.waitForAll());
    settle();
    QApplication::setActiveWindow(window.get()); // the name's dialog gone, the window is the user's again
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    EXPECT_EQ(world().detector.screen.name, "Cooled sensor");
    EXPECT_EQ(list->currentText(), "Cooled sensor");
    EXPECT_EQ(window->focusWidget(), list) << "the focus is in "
                                           << (window->focusWidget() ? window->focusWidget()->objectName().toStdString()
                                                                     : std::string("nothing"));
    const QImage shot = saveScreenshot(panel(), "sensor-saved-as-a-preset");
    EXPECT_TRUE(isNotOneFlatColour(shot));
    EXPECT_TRUE(childDiffersFromBackground(shot, panel(), list));

    pressControl(Qt::Key_Z);
    EXPECT_EQ(world().detector.screen, before) << "the first Ctrl+Z undoes the edit";
    EXPECT_EQ(list->currentText().toStdString(), before.name);
    EXPECT_EQ(shown<SpinBox>("darkOffsetSpinBox")->text(), offsetBefore);

    pressControl(Qt::Key_Y);
    EXPECT_EQ(world().detector.screen.name, "Cooled sensor");
    EXPECT_EQ(world().detector.screen.darkCountOffset, 202.0);
    EXPECT_EQ(list->currentText(), "Cooled sensor");
    EXPECT_EQ(shown<SpinBox>("darkOffsetSpinBox")->text(), offsetTyped);
}

// The example's aluminium cylinder (2700 kg/m³) is no catalogue material: its list shows "<custom>" and says
// why. "Get density" gives it the catalogue's aluminium, and the list names it; Ctrl+Z and Ctrl+Y show each
// state as the edit did.
TEST_F(EditorHistory, TheMaterialListNamesTheCatalogueEntryAfterAnEditAnUndoAndARedo) {
    auto* getDensity = clickTreeThenField<QPushButton>(*window, treeItem({1, 0}), "autoDensityPushButton");
    ASSERT_NE(getDensity, nullptr);
    auto* list = shown<QComboBox>("friendlyNameComboBox");
    auto* note = shown<QLabel>("catalogueNote");
    ASSERT_TRUE(list && note);
    const QString why = QString::fromUtf8("Custom: the catalogue's Aluminium has this composition at 2.6989 "
                                          "g/cm\u00b3; this material's density is 2.7 g/cm\u00b3.");
    const auto shows = [&](const QString& entry, bool custom) {
        EXPECT_EQ(list->currentText(), entry);
        EXPECT_EQ(note->isVisible(), custom);
        EXPECT_EQ(list->toolTip().contains(why), custom);
    };
    shows("<custom>", true);
    EXPECT_EQ(note->text(), why);
    QTest::mouseClick(getDensity, Qt::LeftButton);
    settle();
    ASSERT_NE(world().sampleComponents.at(0).objectSample.getDensity(), 2700.0);
    shows("Aluminium", false);
    pressControl(Qt::Key_Z);
    EXPECT_EQ(world().sampleComponents.at(0).objectSample.getDensity(), 2700.0);
    shows("<custom>", true);
    pressControl(Qt::Key_Y);
    shows("Aluminium", false);
}

INSTANTIATE_TEST_SUITE_P(Editors, EveryEntry,
                         ::testing::Values("Acquisition Setup", "Source", "Scintillator", "Sensor", "Lens", "PSF",
                                           "Aluminium cylinder", "Copper wire", "Reconstruction", "Scatter Simulation"),
                         [](const auto& info) {
                             std::string name = info.param;
                             name.erase(std::remove(name.begin(), name.end(), ' '), name.end());
                             return name;
                         });

} // namespace
