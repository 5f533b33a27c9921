// The reconstruction tab on scans the renderer writes into a project's projections folder: runs of the
// volume and of one slice, their results listed and shown, the question about a value refused in an editor,
// refusals and failures that leave the tab ready for the next run, and cancelling.

#include "interface/reconstruction/ReconstructionWidget.h"

#include "core/FileLock.h"
#include "core/Utilities.h"
#include "core/WorkerThreads.h"
#include "image/ImageFileUtils.h"
#include "renderer/Renderer.h"
#include "support/ChildLockHolder.h"
#include "support/ComboTexts.h"
#include "support/LogCapture.h"
#include "support/ModalResponder.h"
#include "support/Screenshot.h"
#include "support/SmallScan.h"
#include "support/TempDir.h"
#include "support/TypedEntry.h"
#include "widgets/RefusedTexts.h"
#include "widgets/SpinBox.h"
#include "widgets/WorldAccessor.h"
#include "widgets/viewer/HistogramWidget.h"
#include "world/OutputFolderLock.h"
#include "world/PeriodicTable.h"
#include "world/UnfinishedRun.h"
#include "world/World.h"

#include <QCoreApplication>
#include <QFormLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>

#include <boost/filesystem/operations.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <numeric>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = boost::filesystem;

namespace {

class ReconstructionTabTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { PeriodicTable::getInstance(false).load(QUILLON_RESOURCES_DIR); }

    void SetUp() override {
        // An empty scene on a 16 × 16 detector, reconstructed into 8 × 8 × 4 voxels on one CPU thread.
        world.setDirectories(QUILLON_RESOURCES_DIR, project.string());
        world.projectionsDirectory = projections.string();
        world.reconstructionDirectory = (project / "reconstructions").string();
        world.initialized = true;
        setSmallScan(world, 16, 16, 8);
        world.setNcpu(1, false);
        world.setGPUids({}, false);
        world.autoGeomConfig = false;
        setVolume(8, 8, 4);
        tab.setWorld(&world);
        tab.resize(1018, 594);
        tab.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&tab));
    }

    // Nothing the tab started runs past the test: its run, the viewers' reads and histograms (the folder they
    // read goes with the test).
    void TearDown() override {
        EXPECT_TRUE(QTest::qWaitFor([this] { return !tab.running; }, 120000));
        EXPECT_TRUE(joinWorkerThreads(std::chrono::minutes(1)));
    }

    void setVolume(int x, int y, int z) {
        world.volumeSize_x = x;
        world.volumeSize_y = y;
        world.volumeSize_z = z;
        const auto voxel = static_cast<float>(world.getPixelSizeAtRotationAxis() * world.width / x);
        world.voxelSize_x = world.voxelSize_y = world.voxelSize_z = voxel;
    }

    void renderScan() {
        fs::create_directories(projections);
        Renderer renderer(world);
        renderer.computeAll(projections.string() + "/");
    }

    Ui::ReconstructionForm& ui() { return tab.form(); }
    Ui::ReconstructionInfoForm& info() { return ui().reconstructionInfoWidget->form(); }
    Ui::ReconstructionStatusBarForm& statusBar() { return ui().reconstructionStatusBarWidget->form(); }

    // Starts a run from the info panel (-1: the volume) and waits for its end.
    bool runAndWait(int sliceId) {
        QSignalSpy finished(&tab, &ReconstructionWidget::finished);
        if (sliceId < 0) {
            QTest::mouseClick(info().startVolumeReconstructionButton, Qt::LeftButton);
        } else {
            info().sliceIdSlider->setValue(sliceId);
            QTest::mouseClick(info().startSliceReconstructionButton, Qt::LeftButton);
        }
        return (finished.count() > 0 || finished.wait(120000)) && !tab.running;
    }

    QStringList listed() { return comboTexts(statusBar().imageComboBox); }

    // A result file of `count` floats: 1, 2, 3 …
    static void writeFloats(const fs::path& file, int count) {
        std::vector<float> values(static_cast<std::size_t>(count));
        std::iota(values.begin(), values.end(), 1.0f);
        writeFile(file, std::string(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(float)));
    }

    // Whether the slice viewer shows this slice of the 8 × 8 × 4 volume file.
    bool showsVolumeSlice(const fs::path& file, int slice) {
        const MemoryImagePtr expected = readFromRawFile(file, FLOAT32, 8, 8, 4, slice, 1);
        const auto* values = reinterpret_cast<const float*>(expected->data);
        QCPColorMapData* cells = ui().sliceViewerWidget->colorMapItem()->data();
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 8; ++x) {
                if (cells->cell(x, y) != static_cast<double>(values[y * 8 + x])) {
                    return false;
                }
            }
        }
        return true;
    }

    void expectIdle() {
        EXPECT_FALSE(tab.running);
        expectIdleButtons();
    }

    // The volume button (not the stop button in its place) and the slice button enabled.
    void expectIdleButtons() {
        EXPECT_EQ(info().stackedReconstructionForm->currentIndex(), 0);
        EXPECT_TRUE(info().startVolumeReconstructionButton->isVisible());
        EXPECT_TRUE(info().startSliceReconstructionButton->isEnabled());
    }

    TempDir dir;
    fs::path project = dir / "project";
    fs::path projections = project / "projections";
    World world;
    ReconstructionWidget tab;
};

} // namespace

TEST_F(ReconstructionTabTest, SetWorldOnlyOnce) {
    World other;
    EXPECT_THROW(tab.setWorld(&other), std::runtime_error);
}

TEST_F(ReconstructionTabTest, VolumeAndSliceRunsAreListedAndShown) {
    renderScan();
    tab.loadWorld();
    EXPECT_TRUE(info().startVolumeReconstructionButton->isEnabled());
    EXPECT_EQ(ui().stackedWidget->currentIndex(), 0);
    QSignalSpy processing(&tab, &ReconstructionWidget::processing);
    QSignalSpy progressShown(ui().reconstructionProgressBar, &QProgressBar::valueChanged);

    ASSERT_TRUE(runAndWait(-1));
    EXPECT_EQ(processing.count(), 1);
    EXPECT_GE(progressShown.count(), 1);
    const fs::path volume = project / "reconstructions" / "rec_8x8x4.raw";
    ASSERT_TRUE(fs::exists(volume));
    EXPECT_EQ(fs::file_size(volume), 8u * 8u * 4u * 4u);
    EXPECT_EQ(listed(), QStringList({"Volume"}));
    EXPECT_EQ(statusBar().imageComboBox->currentText(), "Volume");
    EXPECT_EQ(ui().stackedWidget->currentIndex(), 2);
    EXPECT_TRUE(ui().sliceViewerWidget->isVisible());
    EXPECT_FALSE(ui().sliceViewerWidget->messageWidget()->isVisible());
    EXPECT_EQ(ui().sliceViewerWidget->colorMapItem()->data()->keySize(), 8);
    // The new volume opens on its middle slice, not on the first one.
    EXPECT_EQ(statusBar().volumeSliceIdSlider->value(), 2);
    EXPECT_DOUBLE_EQ(statusBar().volumeSliceIdSpinBox->value(), 2.0);
    EXPECT_TRUE(showsVolumeSlice(volume, 2));
    EXPECT_FALSE(showsVolumeSlice(volume, 0)) << "the slices differ: the check above means something";
    expectIdle();
    // Shown again when the project is opened anew: on the same middle slice, not on the empty first one.
    tab.loadWorld();
    EXPECT_EQ(statusBar().imageComboBox->currentText(), "Volume");
    EXPECT_EQ(statusBar().volumeSliceIdSlider->value(), 2);
    EXPECT_TRUE(showsVolumeSlice(volume, 2));

    ASSERT_TRUE(runAndWait(2));
    EXPECT_EQ(processing.count(), 2);
    EXPECT_TRUE(fs::exists(project / "reconstructions" / "slice_2_8x8x1.raw"));
    EXPECT_EQ(listed(), QStringList({"Slice 2", "Volume"}));
    EXPECT_EQ(statusBar().imageComboBox->currentText(), "Slice 2");
    EXPECT_TRUE(statusBar().volumeSliceGroupBox->isHidden());
    expectIdle();

    // A slice chosen for single-slice runs is where the next volume opens.
    info().sliceIdSlider->setValue(3);
    ASSERT_TRUE(runAndWait(-1));
    EXPECT_EQ(statusBar().imageComboBox->currentText(), "Volume");
    EXPECT_EQ(statusBar().volumeSliceIdSlider->value(), 3);
    EXPECT_TRUE(showsVolumeSlice(volume, 3));

    // The volume's other slices through the status bar.
    statusBar().imageComboBox->setCurrentText("Volume");
    statusBar().volumeSliceIdSlider->setValue(3);
    EXPECT_FALSE(ui().sliceViewerWidget->messageWidget()->isVisible());
    EXPECT_EQ(ui().stackedWidget->currentIndex(), 2);

    // Results of other volume sizes are not listed.
    setVolume(6, 6, 4);
    emit tab.doChange();
    EXPECT_TRUE(listed().isEmpty());
    EXPECT_EQ(ui().stackedWidget->currentIndex(), 0);
}

// A value refused in an editor of the project, on show when the volume or a slice is asked for: the box says
// what the button does, a reconstruction with the values the project holds, which it saves first. Cancel starts
// nothing and leaves the text to mend; the other answer reconstructs, and the field shows the value used.
TEST_F(ReconstructionTabTest, ARefusedValueIsAskedAboutInTheWordsOfAReconstruction) {
    renderScan();
    tab.loadWorld();
    QWidget editor;
    RefusedTexts::setPlace(&editor, "Source");
    auto* form = new QFormLayout(&editor);
    auto* voltage = new SpinBox(&editor, SpinBox::SiPrefixNoCenti);
    voltage->setUnit("V");
    voltage->setMaximum(true, 1e6);
    voltage->setRoundedValue(false, 80e3);
    form->addRow("Voltage:", voltage);
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    for (const int slice : {-1, 2}) {
        SCOPED_TRACE(slice < 0 ? "volume" : "slice");
        retypeEntry(voltage, "9000 kV");
        ASSERT_EQ(RefusedTexts::pending().size(), 1u);
        QSignalSpy processing(&tab, &ReconstructionWidget::processing);
        QSignalSpy finished(&tab, &ReconstructionWidget::finished);
        QPushButton* button =
            slice < 0 ? info().startVolumeReconstructionButton : info().startSliceReconstructionButton;
        info().sliceIdSlider->setValue(std::max(slice, 0));
        {
            ModalResponder responder;
            responder.act(
                [this](QWidget* box) {
                    EXPECT_TRUE(isNotOneFlatColour(saveScreenshot(box, "reconstruct-question")));
                    expectIdleButtons();
                    qobject_cast<QMessageBox*>(box)->button(QMessageBox::Cancel)->click();
                },
                "Refused values");
            QTest::mouseClick(button, Qt::LeftButton);
            ASSERT_TRUE(responder.waitForAll());
            ASSERT_EQ(responder.seen().size(), 1u);
            EXPECT_TRUE(responder.seen()[0].text.contains(
                "Source, Voltage: '9000 kV' is greater than the authorized maximum of 1000 kV. The project keeps "
                "80 kV."))
                << responder.seen()[0].text.toStdString();
            EXPECT_EQ(responder.seen()[0].informativeText,
                      "Reconstruct with the values the project holds? The project is saved with them first.");
        }
        EXPECT_EQ(processing.count(), 0);
        EXPECT_EQ(finished.count(), 1);
        expectIdle();
        EXPECT_EQ(voltage->text(), "9000 kV") << "left to mend";
        {
            ModalResponder responder;
            responder.pressButtonText("Reconstruct with these values", "Refused values");
            QTest::mouseClick(button, Qt::LeftButton);
            ASSERT_TRUE(responder.waitForAll());
        }
        EXPECT_TRUE(finished.count() > 1 || finished.wait(120000));
        EXPECT_EQ(processing.count(), 1);
        expectIdle();
        EXPECT_EQ(voltage->text(), "80 kV") << "the value the project holds, on show";
        EXPECT_TRUE(RefusedTexts::pending().empty());
    }
    EXPECT_EQ(listed(), QStringList({"Slice 2", "Volume"}));
}

// Each refusal or failure before the worker starts: one box, no run, `finished` once, the tab idle; then a
// good scan reconstructs.
TEST_F(ReconstructionTabTest, RefusalsAndFailedPreparationsLeaveTheTabReady) {
    const auto remove = [this](const char* name) { fs::remove(projections / name); };
    // The lock every run takes in the projections folder, held by another program or another window.
    std::optional<ChildLockHolder> otherRun;
    std::optional<OutputFolderLock> otherWindow;
    const struct {
        const char* name;
        std::function<void()> prepare;
        const char* title;
        QString text;
    } cases[] = {
        {"no projections folder", [] {}, "Warning", "Projections not found, please process projections before use"},
        {"no reference",
         [&] {
             renderScan();
             remove("ref_0000.tif");
         },
         "Warning",
         "No reference images found. Please check in general settings that you simulated more than zero reference "
         "images."},
        {"empty folder", [&] { fs::create_directories(projections); }, "Warning",
         "No reference images found. Please check in general settings that you simulated more than zero reference "
         "images."},
        {"no dark",
         [&] {
             renderScan();
             remove("dark_0000.tif");
         },
         "Warning",
         "No dark images found. Please check in general settings that you simulated more than zero dark images."},
        {"no projection",
         [&] {
             renderScan();
             for (int i = 0; i < 8; ++i)
                 remove(("proj_000" + std::to_string(i) + ".tif").c_str());
         },
         "Warning", "Projections not found, please process projections before use"},
        {"one projection missing",
         [&] {
             renderScan();
             remove("proj_0003.tif");
         },
         "Warning",
         "The projections folder holds 7 projection images, but the scan has 8 projection angles. Please simulate "
         "the projections again."},
        {"unreadable first projection",
         [&] {
             renderScan();
             writeFile(projections / "proj_0000.tif", "not a TIFF");
         },
         "Reconstruction error", "Error while computing reconstruction :\n"},
        {"a simulation running",
         [&] {
             renderScan();
             WorldAccessor::setSimulationRunning(true); // still writing the radiographs
         },
         "Warning", "A simulation is running: wait for its end before reconstructing its projections."},
        {"another program writing the projections",
         [&] {
             renderScan();
             otherRun.emplace((projections / ".QuillonCmd.lock").string());
         },
         "Warning", "Another simulation is writing into " + QString::fromStdString(projections.string()) + ".\n"},
        {"a reconstruction of another window",
         [&] {
             renderScan();
             otherWindow.emplace(projections.string(), FileLock::Create::IfMissing, OutputFolderUser::Reconstruction);
         },
         "Warning",
         "A reconstruction of the projections in " + QString::fromStdString(projections.string()) +
             " is running.\nWait for it to end before reconstructing its projections."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        otherRun.reset();
        otherWindow.reset();
        fs::remove_all(projections);
        c.prepare();
        QSignalSpy processing(&tab, &ReconstructionWidget::processing);
        QSignalSpy finished(&tab, &ReconstructionWidget::finished);
        {
            ModalResponder responder;
            responder.press(QDialogButtonBox::Ok);
            QTest::mouseClick(info().startVolumeReconstructionButton, Qt::LeftButton);
            ASSERT_TRUE(responder.waitForAll());
            ASSERT_EQ(responder.seen().size(), 1u);
            EXPECT_EQ(responder.seen()[0].title, c.title);
            EXPECT_TRUE(responder.seen()[0].text.startsWith(c.text)) << responder.seen()[0].text.toStdString();
        }
        WorldAccessor::setSimulationRunning(false);
        EXPECT_EQ(processing.count(), 0);
        EXPECT_EQ(finished.count(), 1);
        expectIdle();
    }

    otherRun.reset();
    otherWindow.reset();
    fs::remove_all(projections);
    renderScan();
    ASSERT_TRUE(runAndWait(-1));
    EXPECT_TRUE(fs::exists(project / "reconstructions" / "rec_8x8x4.raw"));
    EXPECT_EQ(listed(), QStringList({"Volume"}));
    // The run held the projections folder's lock, and let it go.
    const FileLock probe((projections / ".QuillonCmd.lock").string(), FileLock::Create::Never);
    EXPECT_EQ(probe.state(), FileLock::State::Held);
}

// Another window's deletion of the images while the volume is being computed (its edit made them stale) is
// refused, naming the reconstruction, for as long as the run has not written its volume: the radiographs, the
// processed stack and the result stay, and the result is listed and shown.
// The radiographs of a run that did not finish (killed while its scatter was added) are not reconstructed in
// silence: the question says what they lack, No starts nothing, Yes reconstructs them. While it is up, the
// buttons keep their idle look: the stop button shows only once the run has started.
TEST_F(ReconstructionTabTest, TheRadiographsOfARunThatDidNotFinishAreReconstructedOnlyOnYes) {
    renderScan();
    tab.loadWorld();
    UnfinishedRun run = UnfinishedRun::of(OutputFolderUser::DesktopSimulation, world);
    run.stage = RunStage::Merge;
    ASSERT_TRUE(markUnfinishedRun(projections.string(), run));
    const fs::path volume = project / "reconstructions" / "rec_8x8x4.raw";
    for (const QMessageBox::StandardButton answer : {QMessageBox::No, QMessageBox::Yes}) {
        SCOPED_TRACE(answer == QMessageBox::Yes ? "Yes" : "No");
        QSignalSpy pages(info().stackedReconstructionForm, &QStackedWidget::currentChanged);
        ModalResponder responder;
        responder.act(
            [this, answer](QWidget* box) {
                EXPECT_TRUE(isNotOneFlatColour(saveScreenshot(box, "unfinished-run-reconstruction")));
                expectIdleButtons();
                EXPECT_TRUE(isNotOneFlatColour(saveScreenshot(ui().reconstructionInfoWidget, "buttons-while-asked")));
                qobject_cast<QMessageBox*>(box)->button(answer)->click();
            },
            "Unfinished run");
        EXPECT_TRUE(runAndWait(-1));
        EXPECT_EQ(pages.count(), answer == QMessageBox::Yes ? 2 : 0) << "the stop button, then back";
        ASSERT_EQ(responder.seen().size(), 1u);
        EXPECT_EQ(responder.seen()[0].text, "The last simulation run into " +
                                                QString::fromStdString(projections.string()) +
                                                " did not finish: it stopped while the scatter was added to its "
                                                "radiographs.");
        EXPECT_EQ(responder.seen()[0].informativeText,
                  "Some of its 8 projection(s) hold scatter, the others none.\n\nA reconstruction of them does not "
                  "show the set-up. Reconstruct them anyway?");
        EXPECT_EQ(fs::exists(volume), answer == QMessageBox::Yes);
        expectIdle();
    }
}

// That question deletes nothing and holds nothing while it is up: a simulation may take the folder meanwhile (here
// one that stops during its render). Its Yes is about the radiographs on disk then: changed since, they are asked
// about anew, and No there starts nothing.
TEST_F(ReconstructionTabTest, TheQuestionAboutARunThatDidNotFinishHoldsNothingAndAsksAgainWhenTheRunChanged) {
    renderScan();
    tab.loadWorld();
    UnfinishedRun merge = UnfinishedRun::of(OutputFolderUser::DesktopSimulation, world);
    merge.stage = RunStage::Merge;
    ASSERT_TRUE(markUnfinishedRun(projections.string(), merge));
    ModalResponder responder;
    responder.act(
        [this](QWidget* box) {
            EXPECT_FALSE(outputFolderHeld(projections.string()));
            {
                const OutputFolderLock run(projections.string(), FileLock::Create::IfMissing,
                                           OutputFolderUser::CommandLineSimulation);
                EXPECT_TRUE(run.held()) << "a simulation may start while the question is up";
                ASSERT_TRUE(markUnfinishedRun(projections.string(),
                                              UnfinishedRun::of(OutputFolderUser::CommandLineSimulation, world)));
            }
            qobject_cast<QMessageBox*>(box)->button(QMessageBox::Yes)->click();
        },
        "Unfinished run");
    responder.press(QDialogButtonBox::No, "Unfinished run");
    EXPECT_TRUE(runAndWait(-1));
    ASSERT_EQ(responder.seen().size(), 2u);
    EXPECT_TRUE(responder.seen()[0].text.endsWith("while the scatter was added to its radiographs."));
    EXPECT_NE(responder.seen()[1].text, responder.seen()[0].text) << "asked about the run that stopped since";
    EXPECT_FALSE(fs::exists(project / "reconstructions" / "rec_8x8x4.raw"));
    EXPECT_FALSE(outputFolderHeld(projections.string()));
    expectIdle();
}

TEST_F(ReconstructionTabTest, ADeletionElsewhereDuringTheBackprojectionIsRefusedAndTheVolumeIsWritten) {
    world.width = 128;
    world.height = 128;
    world.n = 180;
    setVolume(128, 128, 128); // a backprojection of more than a second on one thread
    renderScan();
    tab.loadWorld();
    const World otherWindow = world;
    const QString folder = QString::fromStdString(projections.string());
    QSignalSpy finished(&tab, &ReconstructionWidget::finished);

    QTest::mouseClick(info().startVolumeReconstructionButton, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor(
        [this] { return ui().reconstructionProgressLabel->text().startsWith("Backprojection") || !tab.running; },
        120000));
    ASSERT_TRUE(tab.running) << "the run ended before its backprojection was seen";
    for (const auto& folders :
         {std::vector<ImageFolder>{ImageFolder::Reconstructions, ImageFolder::Temporary},
          std::vector<ImageFolder>{ImageFolder::Projections, ImageFolder::Reconstructions, ImageFolder::Temporary}}) {
        World deleting = otherWindow;
        const World::RemovalReport report = deleting.removeImagesUnderLock(folders, World::OutputLock::Take);
        EXPECT_EQ(report.outcome, World::Removal::OtherWriter);
        EXPECT_EQ(report.holder, OutputFolderUser::Reconstruction);
        EXPECT_EQ(WorldAccessor::folderInUseText(report.holder, folder),
                  "A reconstruction of the projections in " + folder + " is running.");
    }
    EXPECT_FALSE(otherWindow.imagesToRemove(ImageFolder::Temporary).empty()) << "the processed stack stays";
    EXPECT_TRUE(otherWindow.hasProjectionFiles()) << "so do the radiographs";
    const QImage shot = saveScreenshot(&tab, "backprojection-running");
    EXPECT_TRUE(childDiffersFromBackground(shot, &tab, ui().reconstructionProgressBar));

    ASSERT_TRUE(finished.count() > 0 || finished.wait(120000));
    const fs::path volume = project / "reconstructions" / "rec_128x128x128.raw";
    ASSERT_TRUE(fs::exists(volume));
    EXPECT_EQ(fs::file_size(volume), 128u * 128u * 128u * 4u);
    EXPECT_EQ(listed(), QStringList({"Volume"}));
    EXPECT_FALSE(ui().sliceViewerWidget->messageWidget()->isVisible()) << "shown, not \"Failed to load\"";
    // Once written, the lock is free: the other window's deletion goes through.
    World deleting = otherWindow;
    EXPECT_EQ(
        deleting.removeImagesUnderLock({ImageFolder::Reconstructions, ImageFolder::Temporary}, World::OutputLock::Take)
            .outcome,
        World::Removal::Done);
    EXPECT_FALSE(fs::exists(volume));
}

// A second request during a run, and the stop button, cancel the run; it ends as cancelled, writes nothing.
TEST_F(ReconstructionTabTest, RequestsDuringARunCancelIt) {
    world.width = 64;
    world.height = 64;
    world.n = 90;
    setVolume(64, 64, 64);
    renderScan();
    tab.loadWorld();
    QSignalSpy processing(&tab, &ReconstructionWidget::processing);
    QSignalSpy finished(&tab, &ReconstructionWidget::finished);
    LogCapture log;

    QTest::mouseClick(info().startVolumeReconstructionButton, Qt::LeftButton);
    ASSERT_TRUE(tab.running);
    emit ui().reconstructionInfoWidget->onRunReconstruction(-1);
    ASSERT_TRUE(finished.wait(120000));
    EXPECT_EQ(processing.count(), 1);
    EXPECT_EQ(finished.count(), 1);
    const std::vector<std::string> infos = log.messages(boost::log::trivial::info);
    EXPECT_EQ(std::count(infos.begin(), infos.end(), "Reconstruction has been cancelled by user"), 1);
    EXPECT_FALSE(fs::exists(project / "reconstructions" / "rec_64x64x64.raw"));
    expectIdle();

    QTest::mouseClick(info().startVolumeReconstructionButton, Qt::LeftButton);
    QTest::mouseClick(info().stopReconstructionButton, Qt::LeftButton);
    EXPECT_EQ(ui().stackedWidget->currentIndex(), 0);
    ASSERT_TRUE(finished.wait(120000));
    EXPECT_EQ(processing.count(), 2);
    const std::vector<std::string> later = log.messages(boost::log::trivial::info);
    EXPECT_EQ(std::count(later.begin(), later.end(), "Reconstruction has been cancelled by user"), 2);
    EXPECT_FALSE(fs::exists(project / "reconstructions" / "rec_64x64x64.raw"));
    expectIdle();
}

TEST_F(ReconstructionTabTest, ResultsThatCannotBeShownGiveTheViewerMessage) {
    LogCapture log;
    tab.loadWorld();
    tab.loadResult("Slice 9", 0);
    EXPECT_EQ(ui().stackedWidget->currentIndex(), 2);
    EXPECT_EQ(ui().sliceViewerWidget->messageWidget()->text(), "Failed to load: slice_9_8x8x1");
    EXPECT_TRUE(ui().sliceViewerWidget->messageWidget()->isVisible());
    const std::vector<std::string> errors = log.messages(boost::log::trivial::error);
    EXPECT_NE(std::find(errors.begin(), errors.end(), "Failed to load slice_9_8x8x1"), errors.end());

    // A volume file of the wrong length: the message only, nothing logged, the list kept.
    writeFile(project / "reconstructions" / "rec_8x8x4.raw", std::string(100, '\0'));
    tab.loadWorld();
    EXPECT_EQ(listed(), QStringList({"Volume"}));
    EXPECT_EQ(ui().sliceViewerWidget->messageWidget()->text(), "Failed to load: rec_8x8x4");
    EXPECT_TRUE(ui().sliceViewerWidget->messageWidget()->isVisible());
    EXPECT_EQ(listed(), QStringList({"Volume"}));
}

// Results deleted behind the tab's back (by the program's stale-image deletion, another program or the user):
// the one on show leaves the viewer, the others leave the list and leave what is on show as it is.
TEST_F(ReconstructionTabTest, DeletedResultsLeaveTheListAndTheViewer) {
    const fs::path results = project / "reconstructions";
    const fs::path volume = results / "rec_8x8x4.raw";
    writeFloats(volume, 8 * 8 * 4);
    writeFloats(results / "slice_1_8x8x1.raw", 8 * 8);
    writeFloats(results / "slice_2_8x8x1.raw", 8 * 8);
    tab.loadWorld();
    ASSERT_EQ(listed(), QStringList({"Slice 1", "Slice 2", "Volume"}));
    QTest::keyClick(statusBar().imageComboBox, Qt::Key_End); // the user picks the volume
    ASSERT_EQ(statusBar().imageComboBox->currentText(), "Volume");
    statusBar().volumeSliceIdSlider->setValue(3);
    ASSERT_TRUE(showsVolumeSlice(volume, 3));

    fs::remove(results / "slice_1_8x8x1.raw");
    ASSERT_TRUE(QTest::qWaitFor(
        [this] {
            return listed() == QStringList({"Slice 2", "Volume"});
        },
        10000))
        << listed().join(", ").toStdString();
    EXPECT_EQ(statusBar().imageComboBox->currentText(), "Volume");
    EXPECT_EQ(statusBar().volumeSliceIdSlider->value(), 3) << "the volume on show is not loaded again";
    EXPECT_TRUE(showsVolumeSlice(volume, 3));

    LogCapture log;
    fs::remove(volume);
    ASSERT_TRUE(QTest::qWaitFor([this] { return listed() == QStringList({"Slice 2"}); }, 10000))
        << listed().join(", ").toStdString();
    EXPECT_EQ(statusBar().imageComboBox->currentText(), "Slice 2");
    EXPECT_EQ(ui().stackedWidget->currentIndex(), 2);
    EXPECT_EQ(ui().sliceViewerWidget->valueRange().upper, 64.0) << "the values of the slice";
    const std::vector<std::string> info = log.messages(boost::log::trivial::info);
    EXPECT_NE(std::find(info.begin(), info.end(), "The reconstruction result on show was deleted: Volume"), info.end());
    QCoreApplication::processEvents(); // the viewer's queued replot
    const QImage shot = saveScreenshot(&tab, "slice-after-volume-deleted");
    EXPECT_TRUE(childDiffersFromBackground(shot, &tab, ui().sliceViewerWidget->plotWidget()));

    // The whole folder goes: nothing is listed or shown any more, and the viewer says what became of the
    // result on show instead of going blank.
    fs::remove_all(results);
    ASSERT_TRUE(QTest::qWaitFor([this] { return listed().isEmpty(); }, 10000)) << listed().join(", ").toStdString();
    EXPECT_EQ(ui().stackedWidget->currentIndex(), 2);
    const QLabel* message = ui().sliceViewerWidget->messageWidget();
    EXPECT_TRUE(message->isVisible());
    EXPECT_EQ(message->text(), "The reconstruction on show (Slice 2) was deleted from " +
                                   QString::fromStdString(results.string()) + ".");
    EXPECT_FALSE(ui().sliceViewerWidget->plotWidget()->isVisible());
    EXPECT_FALSE(ui().reconstructionInfoWidget->form().histogramWidget->isEnabled()) << "the histogram went too";
    EXPECT_TRUE(childDiffersFromBackground(saveScreenshot(&tab, "deleted-result-said"), &tab, message));

    // Made again (by the next run), it is watched again.
    writeFloats(results / "slice_2_8x8x1.raw", 8 * 8);
    tab.loadWorld();
    ASSERT_EQ(listed(), QStringList({"Slice 2"}));
    EXPECT_TRUE(message->isHidden()) << "the result shown again";
    fs::remove(results / "slice_2_8x8x1.raw");
    EXPECT_TRUE(QTest::qWaitFor([this] { return listed().isEmpty(); }, 10000));
}

// The volume on show deleted, then shown again before the folder's watch has told the tab: by a refresh of the
// project (an edit's deletion runs beside the listing the edit makes) or by the user's move of its slice. It is
// the deletion of the result on show, said as such, never a failure to load it; the histogram of the slices shown
// before goes with it, also one that was still being computed.
TEST_F(ReconstructionTabTest, AVolumeDeletedBeforeTheFoldersWatchTellsIsSaidDeleted) {
    const fs::path results = project / "reconstructions";
    const fs::path volume = results / "rec_8x8x4.raw";
    const struct {
        const char* name;
        std::function<void()> showAgain;
    } cases[] = {
        {"the project refreshed", [this] { tab.loadWorld(); }},
        {"its slice moved", [this] { QTest::keyClick(statusBar().volumeSliceIdSlider, Qt::Key_Left); }},
    };
    HistogramWidget* histogram = info().histogramWidget;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFloats(volume, 8 * 8 * 4);
        tab.loadWorld();
        ASSERT_EQ(listed(), QStringList({"Volume"}));
        ASSERT_TRUE(QTest::qWaitFor([histogram] { return histogram->isEnabled(); }, 30000));
        ASSERT_TRUE(showsVolumeSlice(volume, 2));

        LogCapture log;
        fs::remove(volume);
        c.showAgain();
        const QLabel* message = ui().sliceViewerWidget->messageWidget();
        EXPECT_TRUE(QTest::qWaitFor([message] { return message->isVisible(); }, 10000));
        EXPECT_TRUE(listed().isEmpty()) << listed().join(", ").toStdString();
        EXPECT_EQ(ui().stackedWidget->currentIndex(), 2);
        EXPECT_EQ(message->text().toStdString(),
                  "The reconstruction on show (Volume) was deleted from " + results.string() + ".");
        EXPECT_FALSE(ui().sliceViewerWidget->plotWidget()->isVisible());
        ASSERT_TRUE(joinWorkerThreads(std::chrono::minutes(1))); // every histogram asked for has arrived
        EXPECT_FALSE(histogram->isEnabled()) << "the deleted volume's histogram went with it";
        EXPECT_EQ(log.messages(boost::log::trivial::error), std::vector<std::string>());
        const std::vector<std::string> said = log.messages(boost::log::trivial::info);
        EXPECT_EQ(std::count(said.begin(), said.end(), "The reconstruction result on show was deleted: Volume"), 1);
    }
    const QImage shot = saveScreenshot(&tab, "volume-deleted-before-the-watch-told");
    EXPECT_TRUE(childDiffersFromBackground(shot, &tab, ui().sliceViewerWidget->messageWidget()));
}

// A change of the volume's slices leaves the volume of the former sizes alone: it is no result of the project any
// more (the edit's deletion removes it), so nothing is listed or shown, and no failure to load is said.
TEST_F(ReconstructionTabTest, AVolumeOfFormerSizesIsNeitherShownNorSaidMissing) {
    const fs::path volume = project / "reconstructions" / "rec_8x8x4.raw";
    writeFloats(volume, 8 * 8 * 4);
    tab.loadWorld();
    ASSERT_EQ(listed(), QStringList({"Volume"}));
    QTest::keyClick(statusBar().volumeSliceIdSlider, Qt::Key_End); // the last slice
    ASSERT_TRUE(showsVolumeSlice(volume, 3));

    LogCapture log;
    setVolume(8, 8, 2);
    tab.loadWorld();
    EXPECT_TRUE(listed().isEmpty());
    EXPECT_EQ(ui().stackedWidget->currentIndex(), 0);
    EXPECT_EQ(log.messages(boost::log::trivial::error), std::vector<std::string>());
    EXPECT_EQ(log.messages(boost::log::trivial::info), std::vector<std::string>());
    ASSERT_TRUE(joinWorkerThreads(std::chrono::minutes(1)));
    EXPECT_FALSE(info().histogramWidget->isEnabled());
    EXPECT_TRUE(fs::exists(volume));
}

TEST_F(ReconstructionTabTest, AReconstructionsFolderThatCannotBeMadeRefusesTheRun) {
    renderScan();
    tab.loadWorld();
    writeFile(project / "blocked", "a file where the folder would go");
    world.reconstructionDirectory = (project / "blocked" / "reconstructions").string();
    LogCapture log;
    QSignalSpy finished(&tab, &ReconstructionWidget::finished);
    {
        ModalResponder responder;
        responder.press(QDialogButtonBox::Ok);
        QTest::mouseClick(info().startVolumeReconstructionButton, Qt::LeftButton);
        ASSERT_TRUE(responder.waitForAll());
        ASSERT_EQ(responder.seen().size(), 1u);
        EXPECT_EQ(responder.seen()[0].title, "Warning");
        EXPECT_EQ(responder.seen()[0].text,
                  "Failed to create reconstruction directory" + QString::fromStdString(world.reconstructionDirectory));
    }
    const std::vector<std::string> errors = log.messages(boost::log::trivial::error);
    EXPECT_NE(std::find(errors.begin(), errors.end(),
                        "Failed to create reconstruction directory \"" + world.reconstructionDirectory + "\""),
              errors.end());
    EXPECT_EQ(finished.count(), 1);
    expectIdle();
}

// Reconstruct, pressed as a user presses it, for a volume or a slice whose memory is not there under the limit of
// QUILLON_MEMORY_LIMIT (a 1200-voxel cube, whose slabs alone take 0.5 GB; a slice of 20000 x 20000 voxels, 1.6 GB):
// refused in a box naming what to lower, before the folder is held or anything written (the project's folder as it
// was, the reconstructions folder not made); the tab's small volume runs under the same limit.
TEST_F(ReconstructionTabTest, AReconstructionBeyondTheMemoryAvailableIsRefusedBeforeAnythingIsWritten) {
    renderScan();
    const auto projectFiles = [this] {
        std::set<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(project)) {
            names.insert(entry.path().string());
        }
        return names;
    };
    const struct {
        const char* what;
        int x, y, z;
        int slice; // -1: the volume
        bool refused;
    } cases[] = {
        {"a volume of 1200 x 1200 x 1200 voxels", 1200, 1200, 1200, -1, true},
        {"a slice of 20000 x 20000 voxels", 20000, 20000, 4, 2, true},
        {"the small volume", 8, 8, 4, -1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        setVolume(c.x, c.y, c.z);
        tab.loadWorld();
        const std::set<std::string> before = projectFiles();
        LogCapture log;
        ModalResponder responder;
        if (c.refused) {
            responder.press(QDialogButtonBox::Ok, "Reconstruction refused");
        }
        setenv("QUILLON_MEMORY_LIMIT", std::to_string(residentBytes() + 300000000).c_str(), 1);
        const bool ended = runAndWait(c.slice);
        unsetenv("QUILLON_MEMORY_LIMIT");
        ASSERT_TRUE(ended);
        expectIdle();
        if (!c.refused) {
            EXPECT_TRUE(responder.seen().empty());
            EXPECT_TRUE(fs::exists(project / "reconstructions" / "rec_8x8x4.raw"));
            continue;
        }
        ASSERT_EQ(responder.seen().size(), 1u);
        const std::string text = responder.seen()[0].text.toStdString();
        EXPECT_EQ(text.rfind("The reconstruction was not started: nothing was written into the projections or "
                             "reconstructions folders.\n\n"
                             "The reconstruction needs up to ",
                             0),
                  0u)
            << text;
        EXPECT_NE(text.find("lower the ROI (voxels) of the reconstruction, the Number of threads of the Advanced "
                            "settings or the width and height of the projections"),
                  std::string::npos)
            << text;
        EXPECT_EQ(projectFiles(), before);
        EXPECT_FALSE(fs::exists(project / "reconstructions"));
        const std::vector<std::string> errors = log.messages(boost::log::trivial::error);
        EXPECT_TRUE(std::any_of(errors.begin(), errors.end(), [](const std::string& line) {
            return line.rfind("The reconstruction needs up to ", 0) == 0;
        }));
    }
}

// The tab hands the scan's arc to the engine: an arc short of a whole turn is weighted as a short scan, one
// past a whole turn by angle, one short of a half turn plus the fan warns, naming the arc it needs, in the log
// and in the notice over the result, which stays until the project changes.
TEST_F(ReconstructionTabTest, TheScansArcReachesTheReconstruction) {
    const struct {
        double arc;
        boost::log::trivial::severity_level severity;
        const char* begins;
    } cases[] = {
        {270.0, boost::log::trivial::info, "Short scan of 270 degrees (fan angle "},
        {540.0, boost::log::trivial::info,
         "Scan of 540 degrees, 180 degrees past a whole turn: every line is weighted to count once"},
        {150.0, boost::log::trivial::warning, "The scan covers 150.000 degrees: a cone-beam scan needs at least "},
    };
    for (const auto& c : cases) {
        world.angleRange = c.arc;
        fs::remove_all(projections);
        fs::remove_all(project / "tmp");
        renderScan();
        tab.loadWorld();
        LogCapture log;
        ASSERT_TRUE(runAndWait(-1)) << c.arc;
        const std::vector<std::string> lines = log.messages(c.severity);
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [&c](const std::string& line) { return line.rfind(c.begins, 0) == 0; }),
                  1)
            << c.arc;
        expectIdle();
        QLabel* notice = tab.warningNotice();
        const bool warned = c.severity == boost::log::trivial::warning;
        EXPECT_EQ(notice->isVisible(), warned) << c.arc;
        if (warned) {
            EXPECT_EQ(std::vector<std::string>{notice->text().toStdString()}, lines);
            EXPECT_EQ(ui().stackedWidget->currentIndex(), 2) << "the notice shows over the result";
            const QImage shot = saveScreenshot(&tab, "short-arc-warning");
            EXPECT_TRUE(childDiffersFromBackground(shot, &tab, notice));
            emit tab.doChange();
            EXPECT_FALSE(notice->isVisible());
        }
    }
}
