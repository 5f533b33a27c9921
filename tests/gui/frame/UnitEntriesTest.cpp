// The unit entries of every editor, typed as a user types them in the scene editor: any SI prefix of an
// entry's unit (and a bare number in the unit shown) reaches the World converted; a value the renderer could
// not compute (1e30) is refused where it is typed, with the bound and its unit; a wheel turned over an entry
// or a choice list without the focus scrolls the panel and edits nothing.

#include "FrameFixture.h"
#include "widgets/SpinBox.h"
#include "widgets/WheelNeedsFocus.h"
#include "widgets/WorldAccessor.h"

#include "support/Screenshot.h"
#include "support/TypedEntry.h"
#include "support/Wheel.h"

#include "image/ImageFileUtils.h"
#include "mesh/Mesh.h"
#include "renderer/Noise.h"
#include "renderer/Renderer.h"
#include "renderer/Spectrum.h"

#include <QComboBox>
#include <QJsonObject>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTableWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using Show = std::function<void(SceneElementPropertiesWidget&)>;
using Find = std::function<SpinBox*(QWidget* editor)>;
using Stored = std::function<double(const World&)>;

// An entry of an editor and the World number it edits.
struct UnitEntry {
    const char* name;
    Show show;
    Find find;
    Stored stored;
};

Find named(const char* objectName) {
    return [objectName](QWidget* editor) { return editor->findChild<SpinBox*>(objectName); };
}

Find cell(const char* table, int row, int column) {
    return [table, row, column](QWidget* editor) {
        return qobject_cast<SpinBox*>(editor->findChild<QTableWidget*>(table)->cellWidget(row, column));
    };
}

const Show camera = [](SceneElementPropertiesWidget& p) { p.showCamera(); };
const Show scintillator = [](SceneElementPropertiesWidget& p) { p.showScintillator(); };
const Show lens = [](SceneElementPropertiesWidget& p) { p.showLens(); };
const Show source = [](SceneElementPropertiesWidget& p) { p.showSource(); };
const Show acquisition = [](SceneElementPropertiesWidget& p) { p.showAcquisitionChain(); };
const Show component = [](SceneElementPropertiesWidget& p) { p.showComponent(0, true); };
const Show reconstruction = [](SceneElementPropertiesWidget& p) { p.showReconstruction(); };
const Show monteCarlo = [](SceneElementPropertiesWidget& p) { p.showMonteCarlo(); };

const UnitEntry pitch{"pitch", camera, named("pixelSizeXSpinBox"),
                      [](const World& w) { return w.detector.screen.pixelSize_X; }};
const UnitEntry darkCurrent{"dark current", camera, named("darkCurrentSpinBox"),
                            [](const World& w) { return w.detector.screen.darkElectronPerSeconds; }};
const UnitEntry saturation{"saturation", camera, named("saturationSpinBox"),
                           [](const World& w) { return w.detector.screen.maxCount; }};
const UnitEntry thickness{"scintillator thickness", scintillator, named("thicknessSpinBox"),
                          [](const World& w) { return w.detector.thickness; }};
const UnitEntry scintillatorDensity{"scintillator density", scintillator, named("densitySpinBox"),
                                    [](const World& w) { return w.detector.scintillator.density; }};
const UnitEntry gain{"gain", scintillator, named("gainSpinBox"),
                     [](const World& w) { return w.detector.scintillator.gain; }};
const UnitEntry magnification{"magnification", lens, named("magnificationSpinBox"),
                              [](const World& w) { return w.detector.lens.magnification; }};
const UnitEntry current{"tube current", source, named("tubePowerCurrentSpinBox"),
                        [](const World& w) { return w.source.multiplier; }};
const UnitEntry voltage{"voltage", source, named("voltageSpinBox"), [](const World& w) { return w.source.voltage; }};
const UnitEntry filterDensity{"filter density", source, cell("filtersTableWidget", 0, 2),
                              [](const World& w) { return w.filters[0].density; }};
const UnitEntry filterThickness{"filter thickness", source, cell("filtersTableWidget", 0, 3),
                                [](const World& w) { return w.filters[0].length; }};
const UnitEntry exposure{"exposure", acquisition, named("exposureSpinBox"),
                         [](const World& w) { return w.exposureTime; }};
const UnitEntry frameRate{"frame rate", acquisition, named("frameRateSpinBox"),
                          [](const World& w) { return w.exposureTime; }};
const UnitEntry angleRange{"angle range", acquisition, named("angleRangeSpinBox"),
                           [](const World& w) { return w.angleRange; }};
const UnitEntry detectorDistance{"sample to detector", acquisition, named("sampleDetectorDistanceSpinBox"),
                                 [](const World& w) { return w.d1; }};
const UnitEntry translation{"translation", component, cell("transformationTable", 0, 0),
                            [](const World& w) { return w.sampleComponents[0].objectSample.translation.x; }};
const UnitEntry rotation{"rotation", component, cell("transformationTable", 1, 0),
                         [](const World& w) { return w.sampleComponents[0].objectSample.rotation.x; }};
const UnitEntry objectDensity{"object density", component, named("densitySpinBox"),
                              [](const World& w) { return w.sampleComponents[0].objectSample.getDensity(); }};
const UnitEntry deltaOverBeta{"delta over beta", reconstruction, named("deltaBetaSpinBox"),
                              [](const World& w) { return double(w.deltaOverBeta); }};
const UnitEntry scatterScaling{"scatter scaling", monteCarlo, named("scatterScalingSpinBox"),
                               [](const World& w) { return w.monteCarlo.scaling; }};

const UnitEntry refractiveIndex{"refractive index", scintillator, named("refractiveIndexSpinBox"),
                                [](const World& w) { return w.detector.scintillator.refractiveIndex; }};
const UnitEntry aperture{"numerical aperture", lens, named("apertureSpinBox"),
                         [](const World& w) { return w.detector.lens.numericalAperture; }};
const UnitEntry transmission{"lens transmission", lens, named("transmissionSpinBox"),
                             [](const World& w) { return w.detector.lens.transmission; }};
const UnitEntry efficiency{"quantum efficiency", camera, named("quantumEfficiencySpinBox"),
                           [](const World& w) { return w.detector.screen.quantumEfficiency; }};
const UnitEntry conversion{"counts per electron", camera, named("conversionSpinBox"),
                           [](const World& w) { return w.detector.screen.countsPerElectron; }};
const UnitEntry pixelSurface{"pixel surface", camera, named("pixelEffectiveSurfaceSpinBox"),
                             [](const World& w) { return w.detector.screen.effectivePixelSurface; }};
const UnitEntry sourceDistance{"source to sample", acquisition, named("sourceSampleDistanceSpinBox"),
                               [](const World& w) { return w.d0; }};
const UnitEntry blurWidth{"blur width", [](SceneElementPropertiesWidget& p) { p.showPSF(); }, named("fwhmSpinBox"),
                          [](const World& w) { return w.detector.mtf.param.at(0); }};

// The preview the projection tab would show of the World's set-up, on a sample of one aluminium cube: the
// flat-field read-outs (as its data worker computes them) and one radiograph with noise.
struct Preview {
    double meanCounts = 0;
    double noisePercent = 0;
    double meanEnergy = 0;
    float lowestCount = 0;
    bool finitePixels = false;
};

Preview previewOf(const World& edited, const boost::filesystem::path& folder) {
    World world = edited;
    world.width = world.height = 32;
    world.n = 1;
    world.disableNoise = false;
    world.setNcpu(1, false);
    world.setGPUids({}, false);
    auto mesh = std::make_shared<Mesh>();
    EXPECT_EQ(mesh->load((boost::filesystem::path(QUILLON_RESOURCES_DIR) / "meshes" / "cube_1mm.stl").string()), "");
    SampleComponent cube;
    cube.name = "Cube";
    EXPECT_TRUE(cube.objectSample.setMaterialFromFormula("Al"));
    cube.objectSample.setDensity(2700.0);
    const double side = 8 * world.getPixelSizeAtRotationAxis(); // a quarter of the field
    cube.objectSample.scale = glm::dvec3(side);
    cube.objectSample.meshes["cube_1mm.stl"] = mesh;
    world.sampleComponents = {cube};
    world.initialized = true;
    const auto problems = world.check();
    EXPECT_TRUE(problems.empty()) << problems.begin()->second;

    Preview preview;
    Spectrum spectrum;
    spectrum.compute(world);
    Noise noise;
    noise.init(world, false, spectrum.components);
    preview.meanCounts = noise.meanCounts;
    preview.noisePercent = noise.countNoise * 100.0 / noise.meanCounts;
    preview.meanEnergy = spectrum.getMeanDetectedEnergy();
    boost::filesystem::create_directories(folder);
    Renderer renderer(world);
    renderer.computeAll(folder.string() + "/");
    const MemoryImagePtr image = readFromTiffFile((folder / "proj_0000.tif").string(), -1, -1);
    const auto* pixels = static_cast<const float*>(image->getRawDataPtr(0, 0));
    const std::vector<float> values(pixels, pixels + image->xSize * image->ySize);
    preview.finitePixels = std::all_of(values.begin(), values.end(), [](float v) { return std::isfinite(v); });
    preview.lowestCount = *std::min_element(values.begin(), values.end());
    return preview;
}

class UnitEntries : public FrameFixture {
protected:
    void SetUp() override {
        FrameFixture::SetUp();
        world.detector.lens.directCoupling = false; // a lens: its magnification is shown
        world.doPaganin = true;                     // delta over beta is enabled
        world.monteCarlo.autoScaling = false;       // so is the scatter scaling
        world.sampleComponents[0].objectSample.setDensity(1000.0);
        FilterSettings copper;
        copper.name = "Cu";
        copper.length = 0.001;
        copper.density = 8940.0;
        world.filters = {copper};
        scene.show();
    }

    // The entry in its editor, shown in the scene editor's panel.
    SpinBox* open(const UnitEntry& entry) {
        entry.show(panel());
        QTest::qWait(1);
        QWidget* editor = panel().getEditor();
        EXPECT_NE(editor, nullptr) << entry.name;
        SpinBox* found = editor ? entry.find(editor) : nullptr;
        EXPECT_NE(found, nullptr) << entry.name;
        if (found) {
            scrollArea()->ensureWidgetVisible(found);
        }
        return found;
    }
    QScrollArea* scrollArea() { return scene.findChild<QScrollArea*>("scrollArea"); }
};

TEST_F(UnitEntries, TypedTextsInAnyPrefixOfTheUnitReachTheWorldConverted) {
    const struct {
        const UnitEntry& entry;
        const char* typed;
        double stored;
    } cases[] = {
        {pitch, "0.00015 m", 1.5e-4}, // the field's unit is µm
        {pitch, "2 mm", 2e-3},
        {pitch, "500 um", 5e-4},
        {pitch, "3e-3 m", 3e-3},
        {pitch, "7", 7e-6}, // a bare number is in the unit shown
        {pitch, "40 nm", 4e-8},
        {thickness, "0.5 mm", 5e-4},
        {thickness, "150 \u00b5m", 1.5e-4},
        {scintillatorDensity, "4.5 g/cm3", 4500.0},
        {scintillatorDensity, "7130 mg/cm\u00b3", 7130.0},
        {current, "250 mA", 2.5e5}, // the source's multiplier: 1e6 per ampere
        {current, "0.3 A", 3e5},
        {voltage, "80 kV", 80000.0},
        {voltage, "0.09 MV", 90000.0},
        {filterThickness, "2 mm", 2e-3},
        {filterThickness, "0.5 cm", 5e-3},
        {filterDensity, "2.7 g/cm3", 2700.0},
        {exposure, "500 ms", 0.5},
        {exposure, "250000 us", 0.25},
        {exposure, "2", 2e-3}, // in the unit on show, "250 ms"
        {frameRate, "4 Hz", 0.25},
        {frameRate, "2 kHz", 5e-4},
        {detectorDistance, "25 cm", 0.25},
        {translation, "2 mm", 2e-3},
        {translation, "-1.5 cm", -0.015},
        {objectDensity, "2.7 g/cm3", 2700.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.entry.name) + ": " + c.typed);
        SpinBox* entry = open(c.entry);
        ASSERT_NE(entry, nullptr);
        retypeEntry(entry, QString::fromUtf8(c.typed));
        EXPECT_DOUBLE_EQ(c.entry.stored(world), c.stored);
    }
}

// A value the renderer could not compute is refused where it is typed, as a value below the minimum is: the
// World keeps its number, the tool tip gives the bound with its unit.
TEST_F(UnitEntries, ATyped1e30IsRefusedAtEveryKindOfEntryWithTheBound) {
    const struct {
        const UnitEntry& entry;
        const char* bound;
    } cases[] = {
        {pitch, "1 m"},
        {darkCurrent, "1e+9 e-/s"},
        {saturation, "4294967295 ADU"},
        {thickness, "1 m"},
        {scintillatorDensity, "100 g/cm\u00b3"},
        {gain, "1e+6"},
        {magnification, "1000"},
        {current, "10 A"},
        {voltage, "1000 kV"}, // in the unit on show
        {filterDensity, "100 g/cm\u00b3"},
        {filterThickness, "10 m"},
        {exposure, "1 Ms"},
        {frameRate, "1 GHz"},
        {angleRange, "3600 \u00b0"},
        {translation, "10 km"},
        {rotation, "3600 \u00b0"},
        {objectDensity, "100 g/cm\u00b3"},
        {deltaOverBeta, "1e+6"},
        {scatterScaling, "1e+20"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry.name);
        SpinBox* entry = open(c.entry);
        ASSERT_NE(entry, nullptr);
        const double before = c.entry.stored(world);
        QSignalSpy refusals(entry, &SpinBox::showErrorTooltip);
        retypeEntry(entry, "1e30");
        EXPECT_EQ(c.entry.stored(world), before);
        ASSERT_EQ(refusals.count(), 1);
        EXPECT_EQ(refusals[0][0].toString(),
                  "'1e30' is greater than the authorized maximum of " + QString::fromUtf8(c.bound));
    }
    // The bound typed back as printed is taken.
    SpinBox* entry = open(pitch);
    retypeEntry(entry, "1 m");
    EXPECT_DOUBLE_EQ(world.detector.screen.pixelSize_X, 1.0);
}

// What an entry writes is true: a minimum of 1e-10 % is not "0 %", and a rotation range of 1e30 degrees (from
// an older project) is no string of thirty digits.
TEST_F(UnitEntries, BoundsAndValuesAreWrittenWithTheDigitsThatMakeThemTrue) {
    const UnitEntry minTransmission{"min transmission", reconstruction, named("minTransmissionSpinBox"),
                                    [](const World& w) { return double(w.minTransmission); }};
    SpinBox* entry = open(minTransmission);
    ASSERT_NE(entry, nullptr);
    QSignalSpy refusals(entry, &SpinBox::showErrorTooltip);
    retypeEntry(entry, "0");
    ASSERT_EQ(refusals.count(), 1);
    EXPECT_EQ(refusals[0][0].toString(), "'0' is smaller than the authorized minimum of 1e-10 %");
    retypeEntry(entry, "1e-10");
    EXPECT_FLOAT_EQ(world.minTransmission, 1e-12f) << "the bound as printed is taken";

    world.angleRange = 1e30;
    entry = open(angleRange);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->text(), QString::fromUtf8("1e+30 \u00b0"));
    EXPECT_TRUE(entry->showsValueOutOfRange());
}

// Scrolling the editor over an entry or a choice list edits nothing: the panel scrolls. A click gives the
// entry the focus, and then the wheel steps it.
TEST_F(UnitEntries, AWheelOverAnUnfocusedEntryScrollsThePanelAndChangesNothing) {
    WheelNeedsFocus rule; // as the main window installs it
    qApp->installEventFilter(&rule);
    scene.resize(520, 420);
    SpinBox* entry = open(exposure);
    ASSERT_NE(entry, nullptr);
    QScrollBar* bar = scrollArea()->verticalScrollBar();
    ASSERT_TRUE(QTest::qWaitFor([bar] { return bar->maximum() > 0; }, 30000)) << "the editor is taller than the panel";
    bar->setValue(bar->minimum());
    scrollArea()->ensureWidgetVisible(entry);
    const int scrolled = bar->value();
    const bool wheelDown = scrolled < bar->maximum();

    turnWheelOver(&scene, entry, wheelDown ? -120 : 120);
    EXPECT_EQ(world.exposureTime, 1.0);
    EXPECT_FALSE(entry->hasFocus());
    EXPECT_NE(bar->value(), scrolled) << "the panel scrolled";
    const QImage shot = saveScreenshot(&scene, "scrolled-by-the-wheel");
    EXPECT_TRUE(childDiffersFromBackground(shot, &scene, scrollArea()));

    scrollArea()->ensureWidgetVisible(entry);
    QTest::mouseClick(entry->findChild<QLineEdit*>(), Qt::LeftButton);
    ASSERT_TRUE(entry->hasFocus());
    turnWheelOver(&scene, entry, -120);
    EXPECT_LT(world.exposureTime, 1.0) << "the focused entry stepped down";

    // The source kind, a choice list of the same panel.
    open(current);
    auto* kinds = panel().getEditor()->findChild<QComboBox*>("typeComboBox");
    ASSERT_NE(kinds, nullptr);
    scrollArea()->ensureWidgetVisible(kinds);
    const std::string kind = world.source.name;
    turnWheelOver(&scene, kinds, -120);
    turnWheelOver(&scene, kinds, 120);
    EXPECT_EQ(world.source.name, kind);
    EXPECT_FALSE(kinds->hasFocus());
}

} // namespace

namespace {

// Each entry typed at its smallest value, as a user types it, takes it without flagging it or a value the
// program sets from it (the frame rate of an exposure, the other distance of a held total) in red, and the
// set-up previews with finite read-outs and no count below the dark offset's noise; a tenth of it is refused.
TEST_F(UnitEntries, EachEntryTypedAtItsSmallestValuePreviewsFiniteCountsAndLessIsRefused) {
    const struct {
        const UnitEntry& entry;
        const char* typed;
        double stored;
        const char* below;
    } cases[] = {
        {thickness, "1e-6", 1e-12, "1e-7"},             // µm
        {scintillatorDensity, "1e-15", 1e-12, "1e-16"}, // g/cm³
        {gain, "1e-12", 1e-12, "1e-13"},
        {refractiveIndex, "1", 1.0, "0.9"},
        {magnification, "0.001", 1e-3, "0.0001"},
        {aperture, "1e-12", 1e-12, "1e-13"},
        {transmission, "1e-10", 1e-12, "1e-11"}, // %
        {pitch, "1e-6", 1e-12, "1e-7"},          // µm
        {efficiency, "1e-12", 1e-12, "1e-13"},
        {conversion, "1e-12", 1e-12, "1e-13"},
        {pixelSurface, "0.1", 1e-3, "0.01"}, // %
        {saturation, "1", 1.0, "0"},
        {exposure, "1 ns", 1e-9, "0.1 ns"},
        {frameRate, "1 GHz", 1e-9, "10 GHz"},
        {sourceDistance, "1 um", 1e-6, "0.1 um"},
        {detectorDistance, "1 um", 1e-6, "0.1 um"},
        {current, "1e-12 A", 1e-6, "1e-13 A"}, // the multiplier is in µA
        {blurWidth, "0.1", 0.1, "0.01"},       // pixels
    };
    world.detector.mtf.setModel(1, {1.5}); // a Gaussian blur: its width is shown
    world.detector.lens.setNumericalAperture(0.3);
    world.detector.screen.darkCountOffset = 100;
    world.detector.screen.readoutDeviation = 10;
    const World initial = world;
    int previews = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.entry.name) + ": " + c.typed);
        world = initial;
        SpinBox* entry = open(c.entry);
        ASSERT_NE(entry, nullptr);
        // The fixture's one-radiograph scan is below the editors' counts: only what the typing flags counts.
        std::set<QString> flaggedBefore;
        for (const SpinBox* shown : panel().getEditor()->findChildren<SpinBox*>()) {
            if (shown->showsValueOutOfRange()) {
                flaggedBefore.insert(shown->objectName());
            }
        }
        retypeEntry(entry, QString::fromUtf8(c.typed));
        EXPECT_NEAR(c.entry.stored(world), c.stored, 1e-9 * c.stored);
        for (const SpinBox* shown : panel().getEditor()->findChildren<SpinBox*>()) {
            if (flaggedBefore.count(shown->objectName()) == 0) {
                EXPECT_FALSE(shown->showsValueOutOfRange())
                    << shown->objectName().toStdString() << " in red: " << shown->toolTip().toStdString();
            }
        }
        const Preview preview = previewOf(world, dir.path() / ("preview" + std::to_string(previews++)));
        EXPECT_GT(preview.meanCounts, 0.0);
        EXPECT_TRUE(std::isfinite(preview.meanCounts));
        EXPECT_TRUE(std::isfinite(preview.noisePercent));
        EXPECT_TRUE(std::isfinite(preview.meanEnergy));
        EXPECT_TRUE(preview.finitePixels);
        const Screen& screen = world.detector.screen;
        // No count below what the readout noise takes off the dark offset, or the saturation where it is lower.
        const double noiseFloor = screen.darkCountOffset - 6 * screen.readoutDeviation * screen.countsPerElectron;
        EXPECT_GE(preview.lowestCount, std::min(noiseFloor, screen.maxCount));

        const double bound = c.entry.stored(world);
        retypeEntry(entry, QString::fromUtf8(c.below));
        EXPECT_EQ(c.entry.stored(world), bound) << "refused: " << c.below;
    }
}

// Escape cancels what was typed at every kind of entry, and an entry left erased shows its value again: the
// entry shows the value it had and the World, as the project file holds it, is untouched, with no edit
// announced (the main window would mark the project changed and record it for undo).
TEST_F(UnitEntries, EscapeOrAnErasedEntryAtEveryKindOfEntryPutsBackItsValueAndEditsNothing) {
    const UnitEntry* const entries[] = {&pitch,
                                        &darkCurrent,
                                        &saturation,
                                        &thickness,
                                        &scintillatorDensity,
                                        &gain,
                                        &magnification,
                                        &current,
                                        &voltage,
                                        &filterDensity,
                                        &filterThickness,
                                        &exposure,
                                        &frameRate,
                                        &angleRange,
                                        &detectorDistance,
                                        &translation,
                                        &rotation,
                                        &objectDensity,
                                        &deltaOverBeta,
                                        &scatterScaling,
                                        &refractiveIndex,
                                        &aperture,
                                        &transmission,
                                        &efficiency,
                                        &conversion,
                                        &pixelSurface,
                                        &sourceDistance,
                                        &blurWidth};
    world.detector.mtf.setModel(1, {1.5}); // a Gaussian blur: its width is shown
    const auto projectForm = [this] {
        QJsonObject json;
        world.write(json);
        return json;
    };
    const auto edits = {
        &WorldAccessor::onSceneGeometryParamsModified,  &WorldAccessor::onProjectionParamsModified,
        &WorldAccessor::onOtherParamsModified,          &WorldAccessor::onMCSParamsModified,
        &WorldAccessor::onReconstructionParamsModified, &WorldAccessor::onReconstructionGeometryModified};
    const struct {
        const char* name;
        std::function<void(SpinBox*)> cancel; // after a click into the entry
    } ways[] = {
        {"7 typed, Escape, Tab",
         [](SpinBox* e) {
             QTest::keyClicks(e, "7");
             QTest::keyClick(e, Qt::Key_Escape);
             QTest::keyClick(e, Qt::Key_Tab);
         }},
        {"all erased, Tab",
         [](SpinBox* e) {
             e->findChild<QLineEdit*>()->selectAll();
             QTest::keyClick(e, Qt::Key_Backspace);
             QTest::keyClick(e, Qt::Key_Tab);
         }},
    };
    for (const UnitEntry* shown : entries) {
        for (const auto& way : ways) {
            SCOPED_TRACE(std::string(shown->name) + ": " + way.name);
            SpinBox* entry = open(*shown);
            ASSERT_NE(entry, nullptr);
            const QString text = entry->text();
            const QJsonObject before = projectForm();
            std::vector<std::unique_ptr<QSignalSpy>> announced;
            for (const auto edit : edits) {
                announced.push_back(std::make_unique<QSignalSpy>(WorldAccessor::instance(), edit));
            }
            QTest::mouseClick(entry->findChild<QLineEdit*>(), Qt::LeftButton);
            ASSERT_TRUE(entry->hasFocus());
            QTest::qWait(5); // the click's selection of the number
            way.cancel(entry);
            EXPECT_FALSE(entry->hasFocus());
            EXPECT_EQ(entry->text(), text);
            EXPECT_FALSE(entry->showsValueOutOfRange());
            EXPECT_TRUE(projectForm() == before);
            for (const auto& spy : announced) {
                EXPECT_EQ(spy->count(), 0);
            }
        }
    }
    // As the user sees it: the current back at its value, not red, the cursor still in the entry.
    SpinBox* entry = open(current);
    ASSERT_NE(entry, nullptr);
    QTest::mouseClick(entry->findChild<QLineEdit*>(), Qt::LeftButton);
    QTest::keyClicks(entry, "7");
    QTest::keyClick(entry, Qt::Key_Escape);
    EXPECT_TRUE(entry->hasFocus());
    const QImage shot = saveScreenshot(&scene, "current-after-escape");
    EXPECT_TRUE(childDiffersFromBackground(shot, &scene, entry));
}

} // namespace
