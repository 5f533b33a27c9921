// The source editor on a real World and the generated resources: kinds and their pages, tube drive arithmetic,
// the monochromatic width, the synchrotron gap, guarded edits, and showing the World without writing it.

#include "interface/worldWidget/source/SourceWidget.h"
#include "interface/worldWidget/acquisition/AcquisitionChainWidget.h"

#include "SourceEditorTestWorld.h"
#include "image/ImageFileUtils.h"
#include "image/MemoryImageUtils.h"
#include "support/ModalResponder.h"
#include "support/Screenshot.h"
#include "support/ShownToolTips.h"
#include "support/TempDir.h"
#include "support/TypedEntry.h"
#include "support/Wheel.h"
#include "widgets/SpinBox.h"
#include "widgets/WorldAccessor.h"
#include "world/PeriodicTable.h"
#include "world/World.h"

#include <boost/filesystem/operations.hpp>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QSignalSpy>
#include <QSlider>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

namespace fs = boost::filesystem;

namespace {

class SourceEditor : public SourceEditorTestWorld {
protected:
    template <typename T> T* child(SourceWidget& editor, const char* name) {
        T* widget = editor.findChild<T*>(name);
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    // Activates the entry of a combo whose item data is `data`, as a user's choice.
    void choose(SourceWidget& editor, const char* combo, const QString& data) {
        QComboBox* box = child<QComboBox>(editor, combo);
        const int index = box->findData(data);
        ASSERT_GE(index, 0) << data.toStdString();
        box->setCurrentIndex(index);
        emit box->activated(index);
    }
    void setMonochromatic(double energy, double sigmaEnergy) {
        world.source.type = 4;
        world.source.name = "Monochromatic";
        world.source.energy = energy;
        world.source.sigmaEnergy = sigmaEnergy;
    }
    void setTube(int type, const std::string& name, double voltage) {
        world.source.type = type;
        world.source.name = name;
        world.source.voltage = voltage;
    }
};

TEST_F(SourceEditor, KindsShowTheirPagesAndStoreTypeAndName) {
    struct Case {
        QString data;
        int type;
        int page;
    } const cases[] = {{"Wiggler_6GeV_50m", 0, 1},
                       {"X-ray tube - Extended", 2, 0},
                       {"X-ray tube - transmission", 3, 0},
                       {"Monochromatic", 4, 2}};
    SourceWidget editor(world);
    editor.show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.data.toStdString());
        projection.clear();
        choose(editor, "typeComboBox", c.data);
        EXPECT_EQ(world.source.type, c.type);
        EXPECT_EQ(QString::fromStdString(world.source.name), c.data);
        EXPECT_EQ(child<QStackedWidget>(editor, "sourceStackedWidget")->currentIndex(), c.page);
        EXPECT_EQ(projection.count(), 1);
    }
}

TEST_F(SourceEditor, TheTypeListShowsTheKindTheSpectrumIsComputedAs) {
    // The name is only a label outside the spectrum files: a project's name may belong to another kind.
    struct Case {
        int type;
        const char* name;
        QString entry;
        int page;
    } const cases[] = {{4, "X-ray tube", "Monochromatic", 2},
                       {4, "Wiggler_6GeV_50m", "Monochromatic", 2},
                       {1, "X-ray tube", "X-ray tube - Extended", 0},
                       {2, "Monochromatic", "X-ray tube - Extended", 0},
                       {3, "X-ray tube - Extended", "X-ray tube - transmission", 0},
                       {0, "Wiggler_6GeV_50m", "Wiggler_6GeV_50m", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        SCOPED_TRACE(c.name);
        world.source.type = c.type;
        world.source.name = c.name;
        world.source.gap = 20;
        SourceWidget editor(world);
        editor.show();
        EXPECT_EQ(child<QComboBox>(editor, "typeComboBox")->currentData().toString(), c.entry);
        EXPECT_EQ(child<QStackedWidget>(editor, "sourceStackedWidget")->currentIndex(), c.page);
        EXPECT_EQ(world.source.type, c.type) << "showing writes nothing";
        EXPECT_EQ(world.source.name, c.name);
    }

    // A refused kind change shows the kind again, not the name.
    world.source.type = 4;
    world.source.name = "X-ray tube";
    writeRadiograph();
    SourceWidget editor(world);
    editor.show();
    ModalResponder responder;
    responder.pressEscape();
    choose(editor, "typeComboBox", "X-ray tube - transmission");
    EXPECT_EQ(responder.seen().size(), 1u);
    EXPECT_EQ(world.source.type, 4);
    EXPECT_EQ(child<QComboBox>(editor, "typeComboBox")->currentData().toString(), "Monochromatic");
}

TEST_F(SourceEditor, TubeKindsChooseTheirAnodes) {
    setTube(3, "X-ray tube - transmission", 1e5);
    world.source.anodeCompound = "Tungsten";
    SourceWidget editor(world);
    editor.show();
    QComboBox* anodes = child<QComboBox>(editor, "anodeCompoundComboBox");
    EXPECT_EQ(anodes->currentData().toString(), "Tungsten");

    choose(editor, "typeComboBox", "X-ray tube - Extended");
    EXPECT_EQ(world.source.anodeCompound, "Tungsten");
    QStringList listed;
    for (int i = 0; i < anodes->count(); ++i) {
        listed << anodes->itemData(i).toString();
    }
    EXPECT_EQ(listed, (QStringList{"Copper", "Molybdenum", "Rhodium", "Tungsten"}));

    choose(editor, "anodeCompoundComboBox", "Rhodium");
    EXPECT_EQ(world.source.anodeCompound, "Rhodium");
    // The transmission list has no rhodium: tungsten.
    choose(editor, "typeComboBox", "X-ray tube - transmission");
    EXPECT_EQ(world.source.anodeCompound, "Tungsten");
    EXPECT_EQ(anodes->currentData().toString(), "Tungsten");
    // Reflexion always starts on tungsten; transmission keeps the tungsten shown.
    choose(editor, "typeComboBox", "X-ray tube - Extended");
    EXPECT_EQ(world.source.anodeCompound, "Tungsten");
    choose(editor, "typeComboBox", "X-ray tube - transmission");
    EXPECT_EQ(world.source.anodeCompound, "Tungsten");
}

TEST_F(SourceEditor, TubeDriveArithmetic) {
    setTube(2, "X-ray tube - Extended", 1e5);
    world.source.power = -1;
    world.source.multiplier = 10;
    SourceWidget editor(world);
    editor.show();
    SpinBox* drive = child<SpinBox>(editor, "tubePowerCurrentSpinBox");
    SpinBox* voltage = child<SpinBox>(editor, "voltageSpinBox");
    EXPECT_EQ(drive->unit(), "A");

    // Current mode: the current is stored, the power stays unset, a voltage change keeps the current.
    drive->setValue(100e-6);
    EXPECT_DOUBLE_EQ(world.source.multiplier, 100.0);
    EXPECT_EQ(world.source.power, -1.0);
    const double typed = world.source.multiplier;
    voltage->setValue(5e4);
    EXPECT_DOUBLE_EQ(world.source.voltage, 5e4);
    EXPECT_EQ(world.source.multiplier, typed); // to the last bit: the project file keeps the current typed
    voltage->setValue(1e5);

    // Power mode: 10 W at 100 kV is 100 µA; switching back to current keeps the current, unsets the power.
    choose(editor, "sourcePowerModeComboBox", "power");
    EXPECT_EQ(drive->unit(), "W");
    drive->setValue(10.0);
    EXPECT_DOUBLE_EQ(world.source.power, 10.0);
    EXPECT_DOUBLE_EQ(world.source.multiplier, 100.0);
    voltage->setValue(5e4);
    EXPECT_EQ(world.source.multiplier, 10.0 * 1e6 / 5e4); // as the power entry itself draws it
    voltage->setValue(1e5);
    choose(editor, "sourcePowerModeComboBox", "current");
    EXPECT_DOUBLE_EQ(world.source.multiplier, 100.0);
    EXPECT_EQ(world.source.power, -1.0);
    EXPECT_EQ(drive->unit(), "A");
}

// A power draws power / voltage: the power entry takes the powers whose current the current entry takes at
// the voltage, so that switching modes never shows a value out of range ("1 pW" at 80 kV is 12.5 aA).
TEST_F(SourceEditor, PowerAndCurrentEntriesTakeTheSameTubes) {
    setTube(2, "X-ray tube - Extended", 8e4);
    world.source.power = 10;
    world.source.multiplier = 125;
    SourceWidget editor(world);
    editor.show();
    SpinBox* drive = child<SpinBox>(editor, "tubePowerCurrentSpinBox");
    ASSERT_EQ(drive->unit(), "W");
    const struct {
        const char* typed;
        bool taken;
        double power;      // W, when taken
        double multiplier; // µA, when taken
    } cases[] = {
        {"1 pW", false, 10, 125},
        {"80 nW", true, 8e-8, 1e-6},   // 1 pA, the smallest current
        {"900 kW", false, 8e-8, 1e-6}, // 11.25 A
        {"800 kW", true, 8e5, 1e7},    // 10 A, the largest current
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        typeIntoEntry(drive, c.typed);
        EXPECT_DOUBLE_EQ(world.source.power, c.power);
        EXPECT_DOUBLE_EQ(world.source.multiplier, c.multiplier);
        if (!c.taken) {
            continue;
        }
        choose(editor, "sourcePowerModeComboBox", "current");
        EXPECT_EQ(drive->unit(), "A");
        EXPECT_FALSE(drive->showsValueOutOfRange()) << drive->text().toStdString();
        choose(editor, "sourcePowerModeComboBox", "power");
        EXPECT_FALSE(drive->showsValueOutOfRange()) << drive->text().toStdString();
    }
}

// Power and current are tied by the voltage (power = voltage x current): at every voltage the pair stays within
// both ranges. A voltage change keeps the one that drives the tube where the other allows it, else brings it to
// the value that keeps the other at its bound and says so at the drive's entry; the note under the voltage says
// what a change does beforehand. A reflexion tube's table runs from 20 kV to 1000 kV.
TEST_F(SourceEditor, AVoltageChangeKeepsPowerAndCurrentWithinTheirRanges) {
    const struct {
        const char* what;
        const char* mode;    // "power" or "current"
        const char* drive;   // typed at 80 kV
        const char* voltage; // typed next
        double power;        // W, afterwards; -1 driven by current
        double multiplier;   // µA, afterwards
        const char* said;    // the tool tip at the drive's entry, or none
        const char* note;    // in the note under the voltage afterwards
    } cases[] = {
        {"power kept", "power", "10 W", "160", 10, 62.5, nullptr,
         "Changing the voltage keeps the power and sets the current to power / voltage (now 62.5\u00a0\u00b5A)."},
        {"800 kW at 40 kV would draw 20 A", "power", "800 kW", "40", 4e5, 1e7,
         "At 40\u00a0kV the current, power / voltage, would exceed 10\u00a0A: the power was lowered from 800\u00a0kW "
         "to 400\u00a0kW.",
         "Below 40\u00a0kV the current would exceed 10\u00a0A: the power is lowered to keep it there."},
        {"80 nW at 160 kV would draw 500 fA", "power", "80 nW", "160", 1.6e-7, 1e-6,
         "At 160\u00a0kV the current, power / voltage, would fall below 1\u00a0pA: the power was raised from "
         "80\u00a0nW to 160\u00a0nW.",
         "Above 160\u00a0kV the current would fall below 1\u00a0pA: the power is raised to keep it there."},
        {"current kept", "current", "2 mA", "160", -1, 2000, nullptr,
         "Changing the voltage keeps the current and sets the power to voltage \u00d7 current (now 320\u00a0W)."},
        {"10 A at 160 kV would take 1.6 MW", "current", "10 A", "160", -1, 6.25e6,
         "At 160\u00a0kV the power, voltage \u00d7 current, would exceed 1\u00a0MW: the current was lowered from "
         "10\u00a0A to "
         "6.25\u00a0A.",
         "Above 160\u00a0kV the power would exceed 1\u00a0MW: the current is lowered to keep it there."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        setTube(2, "X-ray tube - Extended", 8e4);
        world.source.power = 10;
        world.source.multiplier = 125;
        SourceWidget editor(world);
        editor.resize(360, 700);
        editor.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
        SpinBox* drive = child<SpinBox>(editor, "tubePowerCurrentSpinBox");
        SpinBox* voltage = child<SpinBox>(editor, "voltageSpinBox");
        QLabel* note = child<QLabel>(editor, "voltageNoteLabel");
        choose(editor, "sourcePowerModeComboBox", c.mode);
        typeIntoEntry(drive, c.drive);
        ShownToolTips tips;
        typeIntoEntry(voltage, c.voltage);
        EXPECT_DOUBLE_EQ(world.source.power, c.power);
        EXPECT_DOUBLE_EQ(world.source.multiplier, c.multiplier);
        EXPECT_FALSE(drive->showsValueOutOfRange()) << drive->text().toStdString();
        EXPECT_TRUE(note->isVisible());
        EXPECT_NE(note->text().indexOf(QString::fromUtf8(c.note)), -1) << note->text().toStdString();
        if (c.said) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return tips.texts.contains(QString::fromUtf8(c.said)); }, 10000))
                << tips.texts.join(" | ").toStdString();
        } else {
            QTest::qWait(300);
            EXPECT_TRUE(tips.texts.isEmpty()) << tips.texts.join(" | ").toStdString();
        }
        // The other mode shows the pair within its range too.
        choose(editor, "sourcePowerModeComboBox", std::string(c.mode) == "power" ? "current" : "power");
        EXPECT_FALSE(drive->showsValueOutOfRange()) << drive->text().toStdString();
        if (std::string(c.what) == "800 kW at 40 kV would draw 20 A") {
            const QImage shot = saveScreenshot(&editor, "voltage-note");
            EXPECT_TRUE(childDiffersFromBackground(shot, &editor, note));
        }
    }
}

// The note under the voltage follows what the user types into the drive's entry, not only voltage changes.
TEST_F(SourceEditor, TheVoltageNoteFollowsATypedDrive) {
    const struct {
        const char* mode;
        const char* drive; // typed at 80 kV
        const char* note;  // in the note afterwards
    } cases[] = {
        {"current", "2 mA", "(now 160\u00a0W)"},
        {"power", "800 kW", "(now 10\u00a0A). Below 80\u00a0kV the current would exceed 10\u00a0A"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.drive);
        setTube(2, "X-ray tube - Extended", 8e4);
        world.source.power = -1;
        world.source.multiplier = 100;
        SourceWidget editor(world);
        editor.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
        QLabel* note = child<QLabel>(editor, "voltageNoteLabel");
        choose(editor, "sourcePowerModeComboBox", c.mode);
        typeIntoEntry(child<SpinBox>(editor, "tubePowerCurrentSpinBox"), c.drive);
        EXPECT_NE(note->text().indexOf(QString::fromUtf8(c.note)), -1) << note->text().toStdString();
    }
}

// At a voltage above 100 kV a tube's current stops short of 10 A: it would take more than 1 MW.
TEST_F(SourceEditor, TheCurrentsRangeFollowsTheVoltage) {
    setTube(2, "X-ray tube - Extended", 1.6e5);
    world.source.power = -1;
    world.source.multiplier = 100;
    SourceWidget editor(world);
    editor.show();
    SpinBox* drive = child<SpinBox>(editor, "tubePowerCurrentSpinBox");
    ASSERT_EQ(drive->unit(), "A");
    QSignalSpy refusals(drive, &SpinBox::showErrorTooltip);
    typeIntoEntry(drive, "10 A");
    EXPECT_EQ(world.source.multiplier, 100);
    ASSERT_EQ(refusals.count(), 1);
    EXPECT_EQ(refusals[0][0].toString(), "'10 A' is greater than the authorized maximum of 6.25 A");
    typeIntoEntry(drive, "6.25 A");
    EXPECT_DOUBLE_EQ(world.source.multiplier, 6.25e6);
}

TEST_F(SourceEditor, MonochromaticWidthIsAPercentageFwhm) {
    setMonochromatic(1e5, 1000);
    SourceWidget editor(world);
    editor.show();
    SpinBox* fwhm = child<SpinBox>(editor, "sigmaEnergySpinBox");
    EXPECT_NEAR(fwhm->value(), 2.355, 0.01);

    fwhm->setValue(1.0);
    EXPECT_NEAR(world.source.sigmaEnergy, 1e5 / 235.5, 1e-9);
    const double sigma = world.source.sigmaEnergy;
    child<SpinBox>(editor, "energySpinBox")->setValue(5e4);
    EXPECT_DOUBLE_EQ(world.source.energy, 5e4);
    EXPECT_NEAR(world.source.sigmaEnergy, sigma / 2, 1e-9);
}

TEST_F(SourceEditor, TheEnergyWidthGoesDownToCrystalMonochromators) {
    setMonochromatic(1e5, 1000);
    SourceWidget editor(world);
    editor.show();
    SpinBox* fwhm = child<SpinBox>(editor, "sigmaEnergySpinBox");
    struct Typed {
        const char* text;
        double percent;    // the FWHM stored, in percent, when accepted
        const char* bound; // the bound the refusal names; none when accepted
    } const typed[] = {{"0.014", 0.014, nullptr}, {"0.01", 0.01, nullptr}, {"0.005", 0, "0.01 %"},
                       {"0", 0, "0.01 %"},        {"300", 300, nullptr},   {"301", 0, "300 %"}};
    for (const Typed& t : typed) {
        SCOPED_TRACE(t.text);
        const double before = world.source.sigmaEnergy;
        QSignalSpy tooltips(fwhm, &SpinBox::showErrorTooltip);
        typeIntoEntry(fwhm, t.text);
        if (t.bound == nullptr) {
            EXPECT_NEAR(world.source.sigmaEnergy, t.percent * 1e5 / 235.5, 1e-9);
            EXPECT_EQ(tooltips.count(), 0);
        } else {
            EXPECT_EQ(world.source.sigmaEnergy, before);
            ASSERT_EQ(tooltips.count(), 1);
            EXPECT_TRUE(tooltips[0][0].toString().contains(t.bound)) << tooltips[0][0].toString().toStdString();
        }
    }
}

TEST_F(SourceEditor, ATubeVoltageOutsideTheTableIsFlaggedUntilMended) {
    // A transmission tube of an older project at 300 kV: its table ends at 278 kV.
    setTube(3, "X-ray tube - transmission", 3e5);
    world.source.power = -1;
    SourceWidget editor(world);
    editor.show();
    SpinBox* voltage = child<SpinBox>(editor, "voltageSpinBox");
    QLabel* error = child<QLabel>(editor, "spectrumErrorLabel");
    EXPECT_EQ(voltage->text(), "300 kV");
    EXPECT_TRUE(voltage->showsValueOutOfRange());
    EXPECT_TRUE(voltage->toolTip().contains("278 kV")) << voltage->toolTip().toStdString();
    EXPECT_TRUE(error->isVisible());
    EXPECT_TRUE(error->text().contains("outside the range of the tube table")) << error->text().toStdString();
    EXPECT_EQ(world.source.voltage, 3e5) << "showing writes nothing";

    typeIntoEntry(voltage, "250");
    EXPECT_EQ(world.source.voltage, 2.5e5);
    EXPECT_FALSE(voltage->showsValueOutOfRange());
    EXPECT_EQ(voltage->text(), "250 kV");
    EXPECT_FALSE(error->isVisible()) << "the spectrum of the mended tube is computed";
    EXPECT_EQ(projection.count(), 1);
}

// The anode angle entry takes the reflection table's angles, 5 to 30 degrees, as a run does: a value a fraction
// of a degree past either end is refused as typed, and one a project holds is flagged, with the spectrum's
// refusal in words, until mended; no value past the table is computed as the table's end without a word.
TEST_F(SourceEditor, TheAnodeAngleEntryTakesTheAnglesOfTheTubeTableAsARunDoes) {
    setTube(2, "X-ray tube - Extended", 1e5);
    world.source.anodeAngle = 30.9; // an older project's, a run refuses it
    SourceWidget editor(world);
    editor.show();
    SpinBox* angle = child<SpinBox>(editor, "anodeDataSpinBox");
    QLabel* error = child<QLabel>(editor, "spectrumErrorLabel");
    EXPECT_TRUE(angle->showsValueOutOfRange());
    EXPECT_TRUE(error->isVisible());
    EXPECT_TRUE(error->text().contains("Anode angle 30.9 degrees is outside the range of the tube table: 5 to 30 "
                                       "degrees"))
        << error->text().toStdString();

    for (const char* typed : {"30.9", "4.9", "31"}) {
        SCOPED_TRACE(typed);
        retypeEntry(angle, typed);
        EXPECT_EQ(world.source.anodeAngle, 30.9) << "refused";
        EXPECT_FALSE(angle->styleSheet().isEmpty()) << "red";
    }
    EXPECT_EQ(angle->typingMaximum(), 30.0);
    EXPECT_EQ(angle->typingMinimum(), 5.0);
    retypeEntry(angle, "30");
    EXPECT_EQ(world.source.anodeAngle, 30.0);
    EXPECT_FALSE(angle->showsValueOutOfRange());
    EXPECT_FALSE(error->isVisible()) << "the spectrum of the mended tube is computed";
}

// Values within a single-precision step past a tube table's end, which a run used to take as the end in silence
// and now refuses as any value past it: the entry shows each flagged and the spectrum's refusal says it, as
// written; showing writes nothing.
TEST_F(SourceEditor, ValuesAHairPastTheTubeTablesAreFlaggedAsARunRefusesThem) {
    const struct {
        const char* what;
        int type;
        double voltage;
        double second; // anode angle (degrees) or thickness (micrometres)
        const char* entry;
        const char* refusal;
    } cases[] = {
        {"a voltage a micro-volt past 1000 kV", 2, 1000000.000001, 15, "voltageSpinBox",
         "Tube voltage 1000000.000001 V is outside the range of the tube table: 20000 to 1000000 V"},
        {"a voltage a hair short of 20 kV", 2, 19999.99999998, 15, "voltageSpinBox",
         "Tube voltage 19999.99999998 V is outside the range of the tube table: 20000 to 1000000 V"},
        {"a transmission voltage a hair past 278 kV", 3, 278000.000000278, 10, "voltageSpinBox",
         "Tube voltage 278000.0000003 V is outside the range of the tube table: 2000 to 278000 V"},
        {"an anode angle a hair past 30 degrees", 2, 1e5, 30.00000000003, "anodeDataSpinBox",
         "Anode angle 30.00000000003 degrees is outside the range of the tube table: 5 to 30 degrees"},
        {"an anode thickness a hair past 100 micrometres", 3, 1e5, 100.0000000001, "anodeDataSpinBox",
         "Anode thickness 100.0000000001 micrometres is outside the range of the tube table: 1 to 100 micrometres"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        setTube(c.type, c.type == 3 ? "X-ray tube - transmission" : "X-ray tube - Extended", c.voltage);
        world.source.power = -1;
        (c.type == 3 ? world.source.anodeThickness : world.source.anodeAngle) = c.second;
        SourceWidget editor(world);
        editor.resize(420, 560);
        editor.show();
        SpinBox* entry = child<SpinBox>(editor, c.entry);
        QLabel* error = child<QLabel>(editor, "spectrumErrorLabel");
        EXPECT_TRUE(entry->showsValueOutOfRange()) << entry->text().toStdString();
        EXPECT_TRUE(error->isVisible());
        EXPECT_TRUE(error->text().contains(c.refusal)) << error->text().toStdString();
        EXPECT_EQ(world.source.voltage, c.voltage) << "showing writes nothing";
        if (std::string(c.entry) == "voltageSpinBox" && c.type == 2 && c.voltage > 1e6) {
            const QImage shot = saveScreenshot(&editor, "voltage-past-the-table");
            EXPECT_TRUE(childDiffersFromBackground(shot, &editor, error));
            EXPECT_TRUE(childDiffersFromBackground(shot, &editor, entry));
        }
    }
    // The table's ends themselves are taken.
    setTube(2, "X-ray tube - Extended", 1e6);
    world.source.anodeAngle = 30;
    SourceWidget editor(world);
    editor.show();
    EXPECT_FALSE(child<SpinBox>(editor, "voltageSpinBox")->showsValueOutOfRange());
    EXPECT_FALSE(child<SpinBox>(editor, "anodeDataSpinBox")->showsValueOutOfRange());
    EXPECT_FALSE(child<QLabel>(editor, "spectrumErrorLabel")->isVisible());
}

TEST_F(SourceEditor, GapControlsStepThroughTheColumnsTheSpectrumUses) {
    world.source.type = 0;
    world.source.name = "BendingMagnet_6GeV_50m";
    SourceWidget editor(world);
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    QSlider* slider = child<QSlider>(editor, "gapSlider");
    SpinBox* gap = child<SpinBox>(editor, "gapSpinBox");
    EXPECT_FALSE(slider->isEnabled());
    EXPECT_FALSE(gap->isEnabled());

    // The wiggler's columns are 15 mm to 100 mm every 5 mm; the source had no gap (0): the first column.
    choose(editor, "typeComboBox", "Wiggler_6GeV_50m");
    EXPECT_EQ(world.source.gap, 15.0);
    EXPECT_EQ(gap->text(), "15 mm");
    EXPECT_FALSE(gap->showsValueOutOfRange());
    EXPECT_TRUE(slider->isEnabled());
    EXPECT_EQ(slider->minimum(), 0);
    EXPECT_EQ(slider->maximum(), 17);
    EXPECT_EQ(slider->value(), 0);

    const auto keyOnEntry = [gap](Qt::Key key) {
        gap->setFocus();
        QTest::keyClick(gap, key);
    };
    const auto keyOnSlider = [slider](Qt::Key key) {
        slider->setFocus();
        QTest::keyClick(slider, key);
    };
    struct Action {
        const char* what;
        std::function<void()> act;
        double gap; // mm, stored and shown
    } const actions[] = {
        {"typed 59.9 mm: the spectrum takes the 55 mm column", [&] { retypeEntry(gap, "59.9 mm"); }, 55},
        {"typed 60 mm", [&] { retypeEntry(gap, "60 mm"); }, 60},
        {"typed 0.0625 m", [&] { retypeEntry(gap, "0.0625 m"); }, 60},
        {"arrow up in the entry: the next column", [&] { keyOnEntry(Qt::Key_Up); }, 65},
        {"arrow down in the entry", [&] { keyOnEntry(Qt::Key_Down); }, 60},
        {"page down in the entry: ten columns, held at the first", [&] { keyOnEntry(Qt::Key_PageDown); }, 15},
        {"wheel up over the entry being edited", [&] { turnWheelOver(&editor, gap, 120); }, 20},
        {"arrow right on the slider", [&] { keyOnSlider(Qt::Key_Right); }, 25},
        {"arrow left on the slider", [&] { keyOnSlider(Qt::Key_Left); }, 20},
        {"End on the slider", [&] { keyOnSlider(Qt::Key_End); }, 100},
        {"arrow up in the entry at the last column", [&] { keyOnEntry(Qt::Key_Up); }, 100},
        {"wheel towards the user over the slider", [&] { turnWheelOver(&editor, slider, -120); }, -1},
    };
    for (const Action& action : actions) {
        SCOPED_TRACE(action.what);
        const double before = world.source.gap;
        action.act();
        QApplication::processEvents();
        if (action.gap < 0) {
            // The wheel steps the slider down by some columns, as it does any slider.
            EXPECT_LT(world.source.gap, before);
        } else {
            EXPECT_EQ(world.source.gap, action.gap);
        }
        EXPECT_EQ(gap->text(), QString::number(world.source.gap) + " mm");
        EXPECT_EQ(slider->value(), int(std::lround((world.source.gap - 15.0) / 5.0)));
        EXPECT_FALSE(gap->showsValueOutOfRange());
    }
}

// The spectrum file holds spectra at some gaps only (the wiggler's every 5 mm from 15 mm): a gap typed
// between two of them is set to the one below, and the note under the gap says so until the next gap.
TEST_F(SourceEditor, AGapTypedBetweenTheFilesGapsIsSaidToBeSetToTheOneBelow) {
    world.source.type = 0;
    world.source.name = "Wiggler_6GeV_50m";
    world.source.gap = 40;
    SourceWidget editor(world);
    editor.resize(420, 400);
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    SpinBox* gap = child<SpinBox>(editor, "gapSpinBox");
    QLabel* note = child<QLabel>(editor, "gapNoteLabel");
    EXPECT_FALSE(note->isVisible());
    const auto mm = [](const char* gap) { return QString(gap) + QString::fromUtf8("\u00a0mm"); };
    const struct {
        const char* typed;
        double gap;        // mm, stored and shown
        const char* below; // the note's gaps around it; none: no note
        const char* above;
    } cases[] = {{"17 mm", 15, "15", "20"},   {"16.5 mm", 15, "15", "20"}, {"23 mm", 20, "20", "25"},
                 {"99 mm", 95, "95", "100"}, {"60 mm", 60, nullptr, nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        retypeEntry(gap, c.typed);
        EXPECT_EQ(world.source.gap, c.gap);
        EXPECT_EQ(gap->text(), QString::number(c.gap) + " mm");
        if (c.below == nullptr) {
            EXPECT_FALSE(note->isVisible());
            continue;
        }
        ASSERT_TRUE(note->isVisible());
        const QString typed = QString(c.typed).chopped(3);
        EXPECT_EQ(note->text(), "The spectrum file holds no spectrum between the gaps of " + mm(c.below) + " and " +
                                    mm(c.above) + ": " + mm(typed.toUtf8().constData()) + " was set to " +
                                    mm(c.below) + ", the gap below, whose spectrum is used.");
        if (c.gap == 15) {
            const QImage shot = saveScreenshot(&editor, "gap-set-to-the-one-below");
            EXPECT_TRUE(childDiffersFromBackground(shot, &editor, note));
        }
    }
}

TEST_F(SourceEditor, ChoosingASpectrumFileGivesAGapOfItsColumns) {
    struct Case {
        double gap; // mm, before the choice
        double chosen;
    } const cases[] = {{0, 15}, {-3, 15}, {15, 15}, {59.9, 55}, {100, 100}, {250, 100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gap);
        setTube(2, "X-ray tube - Extended", 1e5);
        world.source.gap = c.gap;
        SourceWidget editor(world);
        editor.show();
        choose(editor, "typeComboBox", "Wiggler_6GeV_50m");
        EXPECT_EQ(world.source.type, 0);
        EXPECT_EQ(world.source.gap, c.chosen);
        EXPECT_FALSE(child<SpinBox>(editor, "gapSpinBox")->showsValueOutOfRange());
        // The single column of the bending magnet: its gap, controls disabled.
        choose(editor, "typeComboBox", "BendingMagnet_6GeV_50m");
        EXPECT_EQ(world.source.gap, 0.0);
        EXPECT_FALSE(child<QSlider>(editor, "gapSlider")->isEnabled());
    }
}

TEST_F(SourceEditor, AProjectGapBetweenColumnsShowsTheColumnInUseAndIsKept) {
    world.source.type = 0;
    world.source.name = "Wiggler_6GeV_50m";
    world.source.gap = 59.9;
    SourceWidget editor(world);
    editor.show();
    EXPECT_EQ(child<SpinBox>(editor, "gapSpinBox")->text(), "55 mm");
    EXPECT_EQ(child<QSlider>(editor, "gapSlider")->value(), 8);
    EXPECT_EQ(world.source.gap, 59.9) << "showing writes nothing";
    EXPECT_EQ(projection.count(), 0);
}

TEST_F(SourceEditor, AGapOutsideTheSpectrumTableIsFlaggedAndTypingStaysWithinTheTable) {
    world.source.type = 0;
    world.source.name = "Wiggler_6GeV_50m";
    world.source.gap = 0; // a project written without a gap
    SourceWidget editor(world);
    editor.show();
    SpinBox* gap = child<SpinBox>(editor, "gapSpinBox");
    EXPECT_EQ(gap->text(), "0 m") << "the project's value, shown as it is";
    EXPECT_TRUE(gap->showsValueOutOfRange());
    EXPECT_TRUE(gap->toolTip().contains("15 mm to 100 mm")) << gap->toolTip().toStdString();

    QSignalSpy projection(WorldAccessor::instance(), &WorldAccessor::onProjectionParamsModified);
    struct Refusal {
        const char* typed;
        const char* tooltip;
    } const refusals[] = {{"10 mm", "'10 mm' is smaller than the authorized minimum of 15 mm"},
                          {"0", "'0' is smaller than the authorized minimum of 15 mm"},
                          {"-5 mm", "'-5 mm' is smaller than the authorized minimum of 15 mm"},
                          {"200 mm", "'200 mm' is greater than the authorized maximum of 100 mm"}};
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.typed);
        QSignalSpy tooltips(gap, &SpinBox::showErrorTooltip);
        retypeEntry(gap, refusal.typed);
        EXPECT_EQ(world.source.gap, 0.0);
        EXPECT_TRUE(gap->showsValueOutOfRange());
        ASSERT_EQ(tooltips.count(), 1);
        EXPECT_EQ(tooltips[0][0].toString().toStdString(), refusal.tooltip);
    }
    EXPECT_EQ(projection.count(), 0);

    // A valid gap refused by the guard (a radiograph on disk): the project's value comes back, still flagged.
    writeRadiograph();
    {
        ModalResponder responder;
        responder.pressEscape();
        retypeEntry(gap, "40 mm");
        EXPECT_EQ(responder.seen().size(), 1u);
    }
    EXPECT_EQ(world.source.gap, 0.0);
    EXPECT_EQ(gap->text(), "0 m");
    EXPECT_TRUE(gap->showsValueOutOfRange());
    EXPECT_EQ(projection.count(), 0);

    {
        ModalResponder responder;
        responder.press(QDialogButtonBox::Ok);
        retypeEntry(gap, "40 mm");
    }
    EXPECT_NEAR(world.source.gap, 40.0, 1e-9);
    EXPECT_FALSE(gap->showsValueOutOfRange());
    EXPECT_EQ(child<QSlider>(editor, "gapSlider")->value(), 5) << "the sixth column, 40 mm";
}

TEST_F(SourceEditor, ATypedVoltageBeyondTheTubeIsRefusedInKilovolts) {
    setTube(2, "X-ray tube - Extended", 1e5);
    SourceWidget editor(world);
    editor.show();
    SpinBox* voltage = child<SpinBox>(editor, "voltageSpinBox");
    ASSERT_EQ(voltage->text(), "100 kV");
    const QString maximum = QString::number(voltage->typingMaximum() / 1000.0) + " kV";
    QSignalSpy tooltips(voltage, &SpinBox::showErrorTooltip);
    typeIntoEntry(voltage, "2000");
    EXPECT_DOUBLE_EQ(world.source.voltage, 1e5);
    EXPECT_EQ(voltage->text(), "2000 kV") << "the refused text stays on show";
    ASSERT_EQ(tooltips.count(), 1);
    EXPECT_EQ(tooltips[0][0].toString(), "'2000 kV' is greater than the authorized maximum of " + maximum);
    EXPECT_EQ(projection.count(), 0);
}

// A refused value stays red in its entry with its reason as the entry's tool tip, and the reason stays in
// sight under the entry's group (the tube's parameters, the filters table) after the tip has gone, until the
// next value typed there is taken. With two refusals under one group, each one still on show is said.
TEST_F(SourceEditor, ARefusedValueStaysRedWithItsReasonUnderItsGroupUntilMended) {
    setTube(2, "X-ray tube - Extended", 1e5);
    world.filters = {FilterSettings{"Cu", 0.001, 8940}};
    SourceWidget editor(world);
    editor.resize(420, 700);
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    auto* table = child<QTableWidget>(editor, "filtersTableWidget");
    SpinBox* voltage = child<SpinBox>(editor, "voltageSpinBox");
    auto* density = qobject_cast<SpinBox*>(table->cellWidget(0, 2));
    auto* thickness = qobject_cast<SpinBox*>(table->cellWidget(0, 3));
    ASSERT_TRUE(density && thickness);
    // The parameters' line in their group; the filters' line under the table, in the editor itself.
    auto* parametersLine = child<QWidget>(editor, "groupBox")->findChild<QLabel*>("refusalLine");
    auto* filtersLine = editor.findChild<QLabel*>("refusalLine", Qt::FindDirectChildrenOnly);
    ASSERT_TRUE(parametersLine && filtersLine && parametersLine != filtersLine);
    EXPECT_FALSE(parametersLine->isVisible());
    EXPECT_FALSE(filtersLine->isVisible());

    const QString beyondTube = "'9000 kV' is greater than the authorized maximum of 1000 kV";
    const QString noDensity = QString::fromUtf8("'0 g/cm\u00b3' must be greater than 0 g/cm\u00b3");
    retypeEntry(voltage, "9000 kV");
    typeIntoEntry(density, "0");
    QTest::qWait(3300); // past the flashes and the tips
    const struct {
        SpinBox* entry;
        QLabel* line;
        QString text;
        QString reason;
    } refused[] = {{voltage, parametersLine, "9000 kV", beyondTube},
                   {density, filtersLine, QString::fromUtf8("0 g/cm\u00b3"), noDensity}};
    for (const auto& r : refused) {
        SCOPED_TRACE(r.reason.toStdString());
        EXPECT_EQ(r.entry->text(), r.text);
        EXPECT_EQ(r.entry->toolTip(), r.reason);
        EXPECT_FALSE(r.entry->styleSheet().isEmpty()) << "red";
        EXPECT_TRUE(r.line->isVisible());
        EXPECT_EQ(r.line->text(), r.reason);
    }
    EXPECT_EQ(world.source.voltage, 1e5);
    EXPECT_EQ(world.filters[0].density, 8940);
    const QImage shot = saveScreenshot(&editor, "refusals-said-under-their-groups");
    EXPECT_TRUE(childDiffersFromBackground(shot, &editor, parametersLine));
    EXPECT_TRUE(childDiffersFromBackground(shot, &editor, filtersLine));

    // A unit the voltage does not take says the unit a number alone is read in; a negative thickness under
    // the density's refusal is said on a line of its own, after the density's.
    retypeEntry(voltage, "5 mm");
    EXPECT_EQ(parametersLine->text(), "'5 mm' isn't a valid number: the entry takes a number in V, with or without an "
                                      "SI prefix (kV, mV, \u00b5V). A number alone is read in kV, as shown.");
    typeIntoEntry(thickness, "-3");
    EXPECT_EQ(filtersLine->text(), noDensity + "\n'-3 mm' is smaller than the authorized minimum of 0 mm");
    QTest::qWait(3300); // past the flashes and the tips
    const QImage both = saveScreenshot(&editor, "two-refusals-under-one-group");
    EXPECT_TRUE(childDiffersFromBackground(both, &editor, filtersLine));

    retypeEntry(voltage, "100 kV");
    EXPECT_FALSE(parametersLine->isVisible());
    EXPECT_TRUE(voltage->toolTip().isEmpty());
    typeIntoEntry(thickness, "2");
    EXPECT_EQ(world.filters[0].length, 0.002);
    EXPECT_EQ(filtersLine->text(), noDensity) << "the density's refusal is still on show";
    typeIntoEntry(density, "2.7");
    EXPECT_EQ(world.filters[0].density, 2700);
    EXPECT_FALSE(filtersLine->isVisible());
}

// The focal spot is seen on the detector magnified by d1 / d0, and a run refuses one seen wider than any
// detector: the spot's entry and the distances' entries refuse a value that would make it so, with the run's
// reason, as a value out of their range is refused (on show, red), and change nothing.
TEST_F(SourceEditor, AFocalSpotTheDistancesMagnifyPastAnyDetectorIsRefusedByEachEntry) {
    const struct {
        bool spotEntry; // the spot's width, else the acquisition editor's source-to-detector distance
        const char* typed;
        bool refused;
    } cases[] = {
        {true, "1 m", true},    // 1 m x 10 m / 1 µm: ten thousand kilometres
        {true, "5 cm", false},  // 500 km: far, but still a size
        {false, "100 m", true}, // 5 cm x 100 m / 1 µm
        {false, "15 m", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        world.initialized = true; // checked as a run checks it
        setTube(1, "X-ray tube", 8e4);
        world.d0 = 1e-6;
        world.d1 = 10;
        world.source.dim_x = c.spotEntry ? 5e-6 : 0.05;
        const World before = world;
        geometry.clear();
        std::unique_ptr<QWidget> editor;
        SpinBox* entry = nullptr;
        if (c.spotEntry) {
            editor = std::make_unique<SourceWidget>(world);
            entry = editor->findChild<SpinBox*>("spotWidthSpinBox");
        } else {
            editor = std::make_unique<AcquisitionChainWidget>(&world);
            entry = editor->findChild<SpinBox*>("sourceDetectorDistanceSpinBox");
        }
        editor->show();
        ASSERT_NE(entry, nullptr);
        QSignalSpy tips(entry, &SpinBox::showErrorTooltip);
        retypeEntry(entry, c.typed);
        if (c.refused) {
            EXPECT_EQ(world.source.dim_x, before.source.dim_x);
            EXPECT_EQ(world.d1, before.d1);
            EXPECT_EQ(geometry.count(), 0);
            EXPECT_EQ(entry->text(), c.typed) << "on show, to be mended";
            EXPECT_TRUE(entry->styleSheet().contains("background: rgb(125, 18, 20)")) << "red";
            ASSERT_EQ(tips.count(), 1);
            EXPECT_TRUE(entry->toolTip().contains("the focal spot seen on the detector"))
                << entry->toolTip().toStdString();
            EXPECT_EQ(entry->toolTip(), tips[0][0].toString());
        } else {
            EXPECT_EQ(geometry.count(), 1);
            EXPECT_EQ(tips.count(), 0);
            EXPECT_EQ(world.check(World::CheckScope::SpectrumReport).count("source.dim_x"), 0u);
        }
    }
}

TEST_F(SourceEditor, AKindChangeClampsTheVoltageOnceThroughTheGuard) {
    for (const bool accept : {true, false}) {
        SCOPED_TRACE(accept);
        setTube(2, "X-ray tube - Extended", 5e5);
        writeRadiograph();
        SourceWidget editor(world);
        editor.show();
        projection.clear();
        ModalResponder responder;
        accept ? responder.press(QDialogButtonBox::Ok) : responder.pressEscape();
        choose(editor, "typeComboBox", "X-ray tube - transmission");
        EXPECT_EQ(responder.seen().size(), 1u);
        EXPECT_EQ(world.source.type, accept ? 3 : 2);
        EXPECT_DOUBLE_EQ(world.source.voltage, accept ? 278000.0 : 5e5);
        EXPECT_EQ(projection.count(), accept ? 1 : 0);
        EXPECT_DOUBLE_EQ(child<SpinBox>(editor, "voltageSpinBox")->value(), world.source.voltage);
        EXPECT_EQ(child<QComboBox>(editor, "typeComboBox")->currentData().toString(),
                  QString::fromStdString(world.source.name));
    }
}

TEST_F(SourceEditor, ShowingTheWorldWritesNothing) {
    // The World's original tube kind, and an anode changed behind the editor's back (an undo).
    const SourceSettings before = world.source;
    SourceWidget editor(world);
    editor.show();
    EXPECT_EQ(world.source, before);
    EXPECT_EQ(child<QComboBox>(editor, "typeComboBox")->currentData().toString(), "X-ray tube - Extended");

    choose(editor, "anodeCompoundComboBox", "Copper");
    world.source.anodeCompound = "Molybdenum";
    const SourceSettings undone = world.source;
    editor.updateUI();
    EXPECT_EQ(world.source, undone);
    EXPECT_EQ(child<QComboBox>(editor, "anodeCompoundComboBox")->currentData().toString(), "Molybdenum");
}

TEST_F(SourceEditor, RefusedEditsKeepTheWorld) {
    setTube(2, "X-ray tube - Extended", 1e5);
    writeRadiograph();
    SourceWidget editor(world);
    editor.show();
    const SourceSettings before = world.source;
    ModalResponder responder;
    for (int i = 0; i < 4; ++i) {
        responder.pressEscape();
    }
    child<SpinBox>(editor, "voltageSpinBox")->setValue(6e4);
    child<SpinBox>(editor, "spotWidthSpinBox")->setValue(5e-6);
    choose(editor, "anodeCompoundComboBox", "Copper");
    choose(editor, "typeComboBox", "Monochromatic");
    EXPECT_EQ(world.source, before);
    EXPECT_DOUBLE_EQ(child<SpinBox>(editor, "voltageSpinBox")->value(), 1e5);
    EXPECT_DOUBLE_EQ(child<SpinBox>(editor, "spotWidthSpinBox")->value(), before.dim_x);
    EXPECT_EQ(child<QComboBox>(editor, "anodeCompoundComboBox")->currentData().toString(), "Tungsten");
    EXPECT_EQ(child<QComboBox>(editor, "typeComboBox")->currentData().toString(), "X-ray tube - Extended");
    EXPECT_EQ(projection.count() + geometry.count(), 0);
}

TEST_F(SourceEditor, ASpectrumErrorIsShownNotThrown) {
    world.source.type = 0;
    world.source.name = "no such spectrum";
    std::unique_ptr<SourceWidget> editor;
    EXPECT_NO_THROW(editor.reset(new SourceWidget(world)));
    editor->show();
    QLabel* error = child<QLabel>(*editor, "spectrumErrorLabel");
    EXPECT_TRUE(error->isVisible());
    EXPECT_FALSE(error->text().isEmpty());
    EXPECT_NO_THROW(editor->updateUI());
}

TEST_F(SourceEditor, ScreenshotsOfTheSynchrotronAndMonochromaticPages) {
    struct Page {
        int type;
        const char* name;
        const char* shot;
        const char* entry;
    } const pages[] = {{0, "Wiggler_6GeV_50m", "synchrotron-page", "gapSpinBox"},
                       {4, "Monochromatic", "monochromatic-page", "sigmaEnergySpinBox"}};
    for (const Page& page : pages) {
        SCOPED_TRACE(page.shot);
        world.source.type = page.type;
        world.source.name = page.name;
        world.source.gap = 60;
        world.source.sigmaEnergy = 0.014 * world.source.energy / 235.5;
        SourceWidget editor(world);
        editor.resize(420, 560);
        editor.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
        const QImage shot = saveScreenshot(&editor, page.shot);
        EXPECT_TRUE(isNotOneFlatColour(shot));
        EXPECT_TRUE(childDiffersFromBackground(shot, &editor, child<QWidget>(editor, page.entry)));
        EXPECT_TRUE(childDiffersFromBackground(shot, &editor, child<QWidget>(editor, "typeComboBox")));
    }
}

TEST_F(SourceEditor, ScreenshotOfTheTubePage) {
    setTube(2, "X-ray tube - Extended", 1e5);
    world.filters = {FilterSettings{"Cu", 0.001, 8940}};
    SourceWidget editor(world);
    editor.resize(420, 560);
    editor.show();
    QApplication::processEvents();
    const QImage shot = saveScreenshot(&editor, "tube-page");
    EXPECT_TRUE(isNotOneFlatColour(shot));
    EXPECT_TRUE(childDiffersFromBackground(shot, &editor, child<QWidget>(editor, "voltageSpinBox")));
    EXPECT_TRUE(childDiffersFromBackground(shot, &editor, child<QWidget>(editor, "anodeCompoundComboBox")));
}

} // namespace
