// A tomography run from the main window's projection tab on a copy of the bundled example, as a user starts
// it: the run button, the render of every image, the simulated radiographs; and a scatter run on a reduced
// copy, through its Monte Carlo stage and merge. A virtual X server with software OpenGL, since the main
// window holds the 3-D view.

#include "HeldDeletionsWindow.h"
#include "interface/projection/ProjectionDisplay.h"
#include "interface/projection/ProjectionInfoWidget.h"
#include "interface/projection/ProjectionWidget.h"
#include "interface/shell/GpuDevices.h"
#include "interface/shell/MainWindow.h"
#include "interface/shell/StartUp.h"
#include "interface/worldWidget/frame/MonteCarloWidget.h"
#include "interface/worldWidget/scene/SceneTreeWidget.h"

#include "core/WorkerThreads.h"
#include "image/ImageFileUtils.h"
#include "widgets/SpinBox.h"
#include "widgets/WorldAccessor.h"
#include "widgets/viewer/ImageViewer.h"
#include "widgets/viewer3d/Viewer3D_V2.h"
#include "support/GuiTestApplication.h"
#include "support/LogCapture.h"
#include "support/ModalResponder.h"
#include "support/Screenshot.h"
#include "support/SmallScan.h"
#include "support/TempDir.h"
#include "support/VtkScreenshot.h"

#include <boost/filesystem/operations.hpp>

#include <QAction>
#include <QMessageBox>
#include <QLineEdit>
#include <QAbstractButton>
#include <QJsonObject>
#include <QCheckBox>
#include <QPushButton>
#include <QSettings>
#include <QStringList>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

std::unique_ptr<QApplication> createGuiTestApplication(int& argc, char** argv) {
    return createVtkGuiTestApplication(argc, argv);
}

namespace fs = boost::filesystem;

namespace {

// Two single-precision images of the same size and pixels.
bool sameFloatPixels(const MemoryImage& a, const MemoryImage& b) {
    if (a.xSize != b.xSize || a.ySize != b.ySize) {
        return false;
    }
    const auto* pa = static_cast<const float*>(a.getRawDataPtr(0, 0));
    const auto* pb = static_cast<const float*>(b.getRawDataPtr(0, 0));
    return std::equal(pa, pa + a.xSize * a.ySize, pb);
}

class ProjectionRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        const fs::path example = dir / "example" / "cylinder-insert.quil";
        fs::create_directories(example.parent_path());
        fs::copy_file(QUILLON_EXAMPLE_PROJECT, example);
        applyLookAndFeel(*qApp);
        QSettings().setValue("version", quillonVersionText); // no version notes when the window is shown
        auto held = std::make_unique<HeldDeletionsWindow>(QUILLON_RESOURCES_DIR);
        deletionsWindow = held.get();
        window = std::move(held);
        ModalResponder responder;
        responder.leaveAlone("LoadingDialog");
        window->openProjectFile(QString::fromStdString(example.string()));
        ASSERT_TRUE(window->currentWorld().initialized);
        tab = window->findChild<ProjectionWidget*>("projectionTab");
        ASSERT_NE(tab, nullptr);
        window->resize(1200, 800);
        window->show();
        window->findChild<QTabWidget*>("tabWidget")->setCurrentWidget(tab);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    // Presses the run button and waits for the run's end; the number of `finished` signals.
    int run(int timeoutMs) {
        ModalResponder responder; // a run that asks anything fails the test, its dialog is closed
        QSignalSpy finished(tab, &ProjectionWidget::finished);
        auto* button = tab->infoWidget()->findChild<QPushButton*>("runSimulationButton");
        QTest::mousePress(button, Qt::LeftButton);
        QTest::mouseRelease(button, Qt::LeftButton);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !finished.isEmpty() && !tab->isRunning(); }, timeoutMs));
        QTest::qWait(300); // the last radiograph read and shown
        for (const ModalResponder::Dialog& dialog : responder.seen()) {
            ADD_FAILURE() << dialog.title.toStdString() << ": " << dialog.text.toStdString();
        }
        return finished.size();
    }

    World& world() { return window->currentWorld(); }

    // The new-project dialog of New and Save as, answered as the user does: the name, Ok, then the folder that
    // the project's folder goes into (the test's folder).
    void nameProject(ModalResponder& responder, const QString& name) const {
        responder.act([name](QWidget* dialog) {
            dialog->findChild<QLineEdit*>("projectNameEdit")->setText(name);
            QTimer::singleShot(0, dialog->findChild<QPushButton*>("okButton"), &QPushButton::click);
        });
        responder.chooseFile(QString::fromStdString(dir.path().string()));
    }

    // A picture of the message box is kept, then its button of that text is clicked, as the user answers.
    static ModalResponder::Action shootAndClick(const QString& picture, const QString& text) {
        return [picture, text](QWidget* box) {
            EXPECT_TRUE(isNotOneFlatColour(saveScreenshot(box, picture)));
            for (QAbstractButton* button : qobject_cast<QMessageBox*>(box)->buttons()) {
                if (button->text() == text) {
                    button->click();
                    return;
                }
            }
            ADD_FAILURE() << "no button " << text.toStdString();
            box->close();
        };
    }

    // The files of folder whose names start with prefix.
    // A folder that is not there (a stopped run's, which it made) holds none.
    static long filesStartingWith(const std::string& folder, const std::string& prefix) {
        if (!fs::exists(folder)) {
            return 0;
        }
        const std::set<std::string> files = fileNamesIn(folder);
        return std::count_if(files.begin(), files.end(),
                             [&](const std::string& name) { return name.rfind(prefix, 0) == 0; });
    }

    ScopedGpuDevices noGpu{{}};
    TempDir dir;
    std::unique_ptr<MainWindow> window;
    HeldDeletionsWindow* deletionsWindow = nullptr; // the same window, with a hand on its deletions
    ProjectionWidget* tab = nullptr;
};

TEST_F(ProjectionRunTest, RunButtonRendersTheExampleAndShowsItsRadiographs) {
    LogCapture log;
    QSignalSpy computed(tab, &ProjectionWidget::projectionsComputed);
    EXPECT_EQ(run(900000), 1);
    EXPECT_EQ(computed.size(), 1);
    const std::string projections = world().projectionsDirectory;
    EXPECT_EQ(filesStartingWith(projections, "proj_"), 90);
    EXPECT_EQ(filesStartingWith(projections, "ref_"), 10);
    EXPECT_EQ(filesStartingWith(projections, "dark_"), 5);
    const std::vector<std::string> info = log.messages(boost::log::trivial::info);
    EXPECT_EQ(std::count(info.begin(), info.end(), "Simulation done"), 1);
    EXPECT_TRUE(tab->isShowingSimulatedProjections());
    EXPECT_FALSE(world().isBusy());

    const QImage shot = saveScreenshot(tab, "after-run");
    EXPECT_TRUE(isNotOneFlatColour(shot));
    EXPECT_TRUE(childDiffersFromBackground(shot, tab, tab->viewer()->plotWidget()));
}

TEST_F(ProjectionRunTest, ScatterRunOnAReducedCopyMergesTheSubsampledScatter) {
    World& w = world();
    setSmallScan(w, 64, 64, 8);
    w.scatterSimulationEnabled = true;
    w.monteCarlo.angularSubsampling = 3;
    w.monteCarlo.Nparticles = 20000;
    w.setNcpu(2, false);
    LogCapture log;
    QSignalSpy computed(tab, &ProjectionWidget::projectionsComputed);
    QSignalSpy shown(tab, &ProjectionWidget::newProjection);
    EXPECT_EQ(run(900000), 1);
    EXPECT_EQ(computed.size(), 1);
    // The viewer shows the radiograph its page names as the merge left it, not as the render wrote it.
    ASSERT_TRUE(QTest::qWaitFor([this] { return !tab->isReadingImage(); }, 10000));
    EXPECT_EQ(tab->infoWidget()->findChild<SpinBox*>("simulationImageSpinBox")->value(), 0.0);
    ASSERT_FALSE(shown.isEmpty());
    const MemoryImagePtr onScreen = shown.last()[0].value<MemoryImagePtr>();
    ASSERT_NE(onScreen, nullptr);
    const MemoryImagePtr onDisk = readFromTiffFile(fs::path(w.projectionsDirectory) / "proj_0000.tif", -1, -1);
    EXPECT_TRUE(sameFloatPixels(*onScreen, *onDisk));
    const auto* diskPixels = static_cast<const float*>(onDisk->getRawDataPtr(0, 0));
    const QCPRange range = tab->viewer()->valueRange();
    const auto [low, high] = std::minmax_element(diskPixels, diskPixels + onDisk->xSize * onDisk->ySize);
    EXPECT_EQ(range.lower, *low);
    EXPECT_EQ(range.upper, *high);

    const std::set<std::string> files = fileNamesIn(w.projectionsDirectory);
    for (const char* name : {"MCS_scatter_filtered_0000.tif", "MCS_scatter_filtered_0003.tif",
                             "MCS_scatter_filtered_0006.tif", "MCS_scatter_filtered_0007.tif", "proj_0007.tif"}) {
        EXPECT_EQ(files.count(name), 1u) << name;
    }
    EXPECT_EQ(files.count("MCS_scatter_filtered_0001.tif"), 0u);
    const std::vector<std::string> info = log.messages(boost::log::trivial::info);
    EXPECT_EQ(std::count(info.begin(), info.end(), "Simulation done"), 1);
    EXPECT_TRUE(log.messages(boost::log::trivial::error).empty());
}

// The scatter panel of the example as it comes: its defaults (the angular subsampling among them, for a scan of
// 90 projections) are within their ranges, and showing them changes nothing in the project.
TEST_F(ProjectionRunTest, ThePristineExamplesScatterPanelShowsItsDefaultsInRangeAndChangesNothing) {
    QJsonObject before;
    world().write(before);
    ASSERT_TRUE(window->isSaved());
    QSignalSpy edits(WorldAccessor::instance(), &WorldAccessor::onOtherParamsModified);
    QSignalSpy scatterEdits(WorldAccessor::instance(), &WorldAccessor::onMCSParamsModified);

    auto* tree = window->findChild<SceneTreeWidget*>();
    ASSERT_NE(tree, nullptr);
    tree->clearSelection();
    tree->topLevelItem(3)->setSelected(true); // the scatter simulation's entry
    auto* panel = window->findChild<MonteCarloWidget*>();
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([panel] { return panel->isVisible(); }, 5000));
    auto* subsampling = panel->findChild<SpinBox*>("angularSubsamplingSpinBox");
    EXPECT_EQ(subsampling->value(), 9.0);
    EXPECT_EQ(subsampling->maximum(), 9.0);
    for (const SpinBox* entry : panel->findChildren<SpinBox*>()) {
        EXPECT_FALSE(entry->showsValueOutOfRange()) << entry->objectName().toStdString();
    }
    QTest::qWait(800); // past the state timer
    QJsonObject after;
    world().write(after);
    QStringList changed;
    for (const QString& key : after.keys() + before.keys()) {
        if (after.value(key) != before.value(key) && !changed.contains(key)) {
            changed << key;
        }
    }
    EXPECT_TRUE(changed.isEmpty()) << changed.join(", ").toStdString();
    EXPECT_EQ(world().monteCarlo.angularSubsampling, std::nullopt);
    EXPECT_TRUE(window->isSaved());
    EXPECT_EQ(edits.size() + scatterEdits.size(), 0);

    const QImage shot = saveScreenshot(panel, "example-scatter-panel");
    EXPECT_TRUE(isNotOneFlatColour(shot));
    EXPECT_TRUE(childDiffersFromBackground(shot, panel, subsampling));
}

// The example's Monte Carlo preview, pressed on its scatter panel (its photons lowered for the test's time): its
// memory and open beam are judged and it runs, nothing asked, its four images written.
TEST_F(ProjectionRunTest, TheExamplesMonteCarloPreviewIsJudgedAndRuns) {
    world().monteCarlo.Nparticles = 20000;
    auto* tree = window->findChild<SceneTreeWidget*>();
    ASSERT_NE(tree, nullptr);
    tree->clearSelection();
    tree->topLevelItem(3)->setSelected(true); // the scatter simulation's entry
    auto* panel = window->findChild<MonteCarloWidget*>();
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([panel] { return panel->isVisible(); }, 5000));
    LogCapture log;
    ModalResponder responder; // a box would fail the test
    QSignalSpy finished(tab, &ProjectionWidget::finished);
    QTest::mouseClick(panel->findChild<QPushButton*>("runSimulationButton"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !finished.isEmpty() && tab->runningMonteCarlo() == nullptr; }, 600000));
    for (const ModalResponder::Dialog& dialog : responder.seen()) {
        ADD_FAILURE() << dialog.title.toStdString() << ": " << dialog.text.toStdString();
    }
    for (const char* kind : {"direct_", "scatter_", "scatter_filtered_", "total_"}) {
        EXPECT_TRUE(fs::exists(fs::path(world().projectDir) / ("preview_MCS_" + std::string(kind) + "0000.tif")))
            << kind;
    }
    EXPECT_TRUE(log.messages(boost::log::trivial::error).empty());
}

// A scan long enough to be under way when the test acts on it: small images, many of them.
class ProjectionRunUnderWayTest : public ProjectionRunTest {
protected:
    void SetUp() override {
        ProjectionRunTest::SetUp();
        World& w = world();
        setSmallScan(w, 32, 32, 2000);
        w.setNcpu(1, false);
    }
    void TearDown() override {
        if (window) {
            tab->stopSimulation();
            EXPECT_TRUE(QTest::qWaitFor([this] { return !tab->isRunning(); }, 60000));
            EXPECT_TRUE(window->waitForDeletions(60000));
        }
    }

    // Presses the run button and waits for its second radiograph.
    void startRun() {
        auto* button = tab->infoWidget()->findChild<QPushButton*>("runSimulationButton");
        QTest::mouseClick(button, Qt::LeftButton);
        ASSERT_TRUE(tab->isRunning());
        const fs::path second = fs::path(world().projectionsDirectory) / "proj_0001.tif";
        ASSERT_TRUE(QTest::qWaitFor([&] { return fs::exists(second); }, 300000));
    }

    // Clicks "Disable noise" in the advanced settings, answers the question that follows, closes the dialog.
    std::vector<ModalResponder::Dialog> toggleNoise(QDialogButtonBox::StandardButton answer) {
        ModalResponder responder;
        responder.act([](QWidget* dialog) {
            QTimer::singleShot(0, dialog->findChild<QCheckBox*>("disableNoiseCheckBox"), &QCheckBox::click);
        });
        // Close is for the settings dialog, open since the first answer: named, or it would be taken for one
        // still busy with that answer's work.
        responder.press(answer).press(QDialogButtonBox::Close, "Advanced settings");
        window->findChild<QAction*>("actionAdvancedSettings")->trigger();
        return responder.seen();
    }

    static long radiographsIn(const std::string& folder) { return filesStartingWith(folder, "proj_"); }

    static std::set<std::string> hiddenFiles(const std::string& folder) {
        std::set<std::string> hidden;
        if (!fs::exists(folder)) {
            return hidden;
        }
        for (const std::string& name : fileNamesIn(folder)) {
            if (name.rfind('.', 0) == 0 && name != ".QuillonCmd.lock") {
                hidden.insert(name);
            }
        }
        return hidden;
    }
};

TEST_F(ProjectionRunUnderWayTest, ASettingChangedDuringTheRunAsksBeforeStoppingIt) {
    tab->makePreview(); // of this scan, so that the preview is there whatever the timing of the next one
    ASSERT_TRUE(QTest::qWaitFor([this] { return !tab->_isActive(); }, 60000));
    const fs::path preview = previewStem(world()) + ".tif";
    ASSERT_TRUE(fs::exists(preview));
    startRun();
    LogCapture log;
    std::vector<ModalResponder::Dialog> seen = toggleNoise(QDialogButtonBox::Cancel);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[1].title, "Simulation running");
    EXPECT_FALSE(world().disableNoise);
    QTest::qWait(800); // past the state timer, whose preview must not cancel the run
    EXPECT_TRUE(tab->isRunning());

    QSignalSpy shown(tab, &ProjectionWidget::newProjection);
    QSignalSpy finished(tab, &ProjectionWidget::finished);
    seen = toggleNoise(QDialogButtonBox::Ok);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_TRUE(world().disableNoise);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tab->isRunning(); }, 60000));
    EXPECT_TRUE(window->waitForDeletions(60000));
    const std::vector<std::string> info = log.messages(boost::log::trivial::info);
    EXPECT_EQ(std::count(info.begin(), info.end(), "Simulation done"), 0);
    EXPECT_EQ(std::count(info.begin(), info.end(), "Simulation has been cancelled by the user"), 1);
    EXPECT_EQ(radiographsIn(world().projectionsDirectory), 0);
    // The radiograph on show was deleted with the others: the viewer and the 3-D detector are back on the
    // preview (made anew for the new settings, maybe), neither on a deleted image nor on a message about it.
    const auto showsThePreview = [&] {
        if (tab->_isActive() || tab->isReadingImage() || shown.isEmpty()) {
            return false;
        }
        const MemoryImagePtr image = shown.last()[0].value<MemoryImagePtr>();
        return image && sameFloatPixels(*image, *readFromTiffFile(preview, -1, -1));
    };
    EXPECT_TRUE(QTest::qWaitFor(showsThePreview, 60000));
    EXPECT_TRUE(tab->viewer()->messageWidget()->isHidden()) << tab->viewer()->messageWidget()->text().toStdString();
    EXPECT_EQ(window->findChild<Viewer3D_V2*>("viewer3dWidget")->detectorImage, shown.last()[0].value<MemoryImagePtr>());
}

TEST_F(ProjectionRunUnderWayTest, DuringARunOutsideTheProjectTheStopQuestionIsTheOnlyOneAndNamesTheFolder) {
    const fs::path scratch = dir / "scratch";
    world().projectionsDirectory = scratch.string();
    startRun();
    const std::vector<ModalResponder::Dialog> seen = toggleNoise(QDialogButtonBox::Ok);
    ASSERT_EQ(seen.size(), 3u) << "no second question while the run stops and its images go";
    EXPECT_EQ(seen[1].title, "Simulation running");
    EXPECT_TRUE(
        seen[1].informativeText.contains(QString::fromStdString(scratch.string()) + " (outside the project folder)"))
        << seen[1].informativeText.toStdString();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !tab->isRunning(); }, 60000));
    EXPECT_TRUE(window->waitForDeletions(60000));
    EXPECT_EQ(radiographsIn(scratch.string()), 0);
    EXPECT_FALSE(fs::exists(scratch)) << "the folder the stopped run made goes with its images";
}

// Closing the window, New, Open and a recent project each ask before they stop the run, naming what it is and
// which images a stop deletes; Cancel keeps the run going, its images and the project open.
TEST_F(ProjectionRunUnderWayTest, ClosingOrOpeningDuringTheRunAsksFirstAndCancelKeepsTheRun) {
    const fs::path other = dir / "other" / "other.quil";
    fs::create_directories(other.parent_path());
    fs::copy_file(QUILLON_EXAMPLE_PROJECT, other);
    startRun();
    const QString project = window->currentProjectFile().absoluteFilePath();
    const struct {
        const char* name;
        std::function<void(ModalResponder&)> firstSteps; // the dialogs before the question
        std::function<void()> action;
    } cases[] = {
        {"closing the window", [](ModalResponder&) {}, [this] { window->close(); }},
        {"File > Open", [&other](ModalResponder& r) { r.chooseFile(QString::fromStdString(other.string())); },
         [this] { window->findChild<QAction*>("actionOpen")->trigger(); }},
        {"a recent project", [](ModalResponder&) {},
         [this, &other] { window->openProjectFile(QString::fromStdString(other.string())); }},
        {"New", [this](ModalResponder& r) { nameProject(r, "fresh"); },
         [this] { window->findChild<QAction*>("actionNew")->trigger(); }},
        {"Save as", [this](ModalResponder& r) { nameProject(r, "sa"); },
         [this] { window->findChild<QAction*>("actionSaveAs")->trigger(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const long before = radiographsIn(world().projectionsDirectory);
        ModalResponder responder;
        responder.leaveAlone("LoadingDialog");
        c.firstSteps(responder);
        responder.act(shootAndClick("stop-running-work", "Cancel"), "Work in progress");
        c.action();
        EXPECT_TRUE(responder.waitForAll(30000));
        const ModalResponder::Dialog& question = responder.seen().back();
        EXPECT_EQ(question.title, "Work in progress");
        EXPECT_TRUE(question.text.startsWith("A simulation is running. Stopping it deletes at least "))
            << question.text.toStdString();
        EXPECT_TRUE(question.text.endsWith(" image(s) in " +
                                           WorldAccessor::shownFolderName(world().projectionsDirectory) +
                                           ": those written so far and those it writes until it stops."))
            << question.text.toStdString();
        EXPECT_TRUE(tab->isRunning());
        EXPECT_TRUE(window->isVisible());
        EXPECT_TRUE(world().initialized);
        EXPECT_EQ(window->currentProjectFile().absoluteFilePath(), project);
        EXPECT_GE(radiographsIn(world().projectionsDirectory), before) << "no image deleted";
    }
    EXPECT_FALSE(fs::exists(dir / "fresh")) << "the cancelled new project left no folder";
    EXPECT_FALSE(fs::exists(dir / "sa")) << "the cancelled save as left no folder";
}

// Save as during the Monte Carlo stage of a scatter run asks first, naming the folder the run writes; Stop ends
// the run there and deletes its images there (and the folder it made), and the wait lasts until they are gone: the
// deletion is held here past the run's end, as a loaded machine holds its start. Then the project takes its new
// name and folders, and the tab shows them. Quitting afterwards finds nothing running.
TEST_F(ProjectionRunTest, SaveAsDuringTheScatterStageStopsTheRunInItsOwnFolder) {
    World& w = world();
    setSmallScan(w, 32, 32, 8);
    w.scatterSimulationEnabled = true;
    w.monteCarlo.angularSubsampling = 1;
    w.monteCarlo.Nparticles = 2000000000; // far more than the test waits for
    w.setNcpu(1, false);
    const std::string first = w.projectionsDirectory;
    QTest::mouseClick(tab->infoWidget()->findChild<QPushButton*>("runSimulationButton"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([this] { return tab->runningMonteCarlo() != nullptr; }, 300000));
    ASSERT_EQ(filesStartingWith(first, "proj_"), 8);

    const fs::path saved = dir / "sa" / "sa.quil";
    deletionsWindow->hold = true;
    ModalResponder responder;
    responder.leaveAlone("LoadingDialog");
    nameProject(responder, "sa");
    responder.act(shootAndClick("save-as-during-run", "Stop"), "Work in progress");
    responder.act(
        [&](QWidget* box) {
            // The run ends, and the deletion of its images it asks for is held: the wait goes on, saving nothing.
            EXPECT_TRUE(QTest::qWaitFor([&] { return deletionsWindow->heldDeletions() > 0; }, 60000));
            EXPECT_FALSE(tab->isRunning());
            QTest::qWait(1000); // ten times as long as the box takes to see that nothing else runs
            EXPECT_TRUE(box->isVisible()) << "the wait ended before the deletion the stop started";
            EXPECT_FALSE(fs::exists(saved));
            const QImage shot = saveScreenshot(box, "save-as-waits-for-the-deletion");
            EXPECT_TRUE(isNotOneFlatColour(shot));
            deletionsWindow->releaseDeletions(); // the box closes by itself once the images are gone
        },
        "Quillon");
    window->findChild<QAction*>("actionSaveAs")->trigger();
    EXPECT_TRUE(responder.waitForAll(60000));
    ASSERT_EQ(responder.seen().size(), 4u);
    EXPECT_EQ(responder.seen()[0].title, "New project");
    EXPECT_EQ(responder.seen()[3].text,
              "Saving the project under the new name once the running work has stopped, please wait.");
    const QString question = responder.seen()[2].text;
    EXPECT_TRUE(question.startsWith("A simulation is running. Stopping it deletes at least "))
        << question.toStdString();
    EXPECT_TRUE(question.endsWith(" image(s) in " + WorldAccessor::shownFolderName(first) +
                                  ": those written so far and those it writes until it stops."))
        << question.toStdString();
    EXPECT_EQ(responder.seen()[2].informativeText, "Stop it and save the project under the new name?");
    EXPECT_FALSE(tab->isRunning());
    EXPECT_TRUE(window->waitForDeletions(0)) << "the save waited for them";
    // The run made its folder: with its images gone, the folder goes too.
    EXPECT_FALSE(fs::exists(first)) << "the stopped run's images are deleted where it wrote them, then its folder";

    EXPECT_EQ(window->currentProjectFile().absoluteFilePath(), QString::fromStdString(saved.string()));
    EXPECT_TRUE(fs::exists(saved));
    EXPECT_TRUE(window->isSaved());
    EXPECT_EQ(world().projectionsDirectory, (dir / "sa").string() + "/projections/");
    EXPECT_FALSE(tab->isShowingSimulatedProjections());

    ModalResponder quit;
    window->findChild<QAction*>("actionQuit")->trigger();
    EXPECT_TRUE(quit.seen().empty()) << "nothing runs any more";
    EXPECT_FALSE(window->isVisible());
}

TEST_F(ProjectionRunUnderWayTest, QuittingDuringTheRunLeavesNoThreadAndNoHiddenFile) {
    startRun();
    {
        ModalResponder responder;
        responder.leaveAlone("closingWaitBox"); // closes by itself once the run has stopped
        // On a slow machine the stopped run's images may still be going once it has: Quit says so, and that box
        // too closes by itself once they are gone.
        responder.leaveAlone("quitWaitBox");
        responder.pressButtonText("Stop", "Work in progress");
        window->findChild<QAction*>("actionQuit")->trigger();
    }
    EXPECT_FALSE(window->isVisible());
    const std::string projections = world().projectionsDirectory;
    window.reset();
    EXPECT_EQ(runningWorkerThreads(), 0u);
    EXPECT_EQ(hiddenFiles(projections), std::set<std::string>());
    EXPECT_EQ(radiographsIn(projections), 0) << "the stopped run's images are deleted before the program ends";
    EXPECT_FALSE(fs::exists(projections)) << "and the folder it made with them";
}

} // namespace
