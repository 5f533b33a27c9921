// The main window's signal wiring and undo history, offscreen (no OpenGL, so the 3-D view is never used):
// the deletions a parameter change starts in the background, the modified flag and title, a project switch
// while a deletion waits, the preview angle, the tab handler, change() and its error box, undo and redo.

#include "interface/reconstruction/ReconstructionWidget.h"
#include "interface/shell/GpuDevices.h"
#include "interface/shell/MainWindow.h"

#include "interface/projection/ProjectionInfoWidget.h"
#include "interface/projection/ProjectionWidget.h"
#include "interface/worldWidget/frame/SceneElementPropertiesWidget.h"
#include "interface/worldWidget/frame/SceneWidget.h"

#include "core/WorkerThreads.h"
#include "widgets/WorldAccessor.h"
#include "widgets/viewer3d/Viewer3D_V2.h"
#include "image/MemoryImageUtils.h"
#include "interface/worldWidget/scene/SceneTreeWidget.h"
#include "world/ProjectFileHash.h"

#include "ProjectOpening.h"

#include "support/ModalResponder.h"
#include "support/TempDir.h"

#include <QLineEdit>
#include <QSettings>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <boost/filesystem/operations.hpp>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

struct Viewer3dInspector {
    static std::size_t objects(const Viewer3D_V2& v) { return v.displayObjects.size(); }
};

namespace fs = boost::filesystem;

namespace {

// A project folder with its project file and one generated image in each of its three image folders.
struct TestProject {
    TestProject(const fs::path& folder, const std::string& name) : folder(folder), file(folder / (name + ".quil")) {
        fs::create_directories(folder);
        World world;
        world.setDirectories(QUILLON_RESOURCES_DIR, folder.string());
        world.projectionsDirectory = (folder / "projections").string();
        world.reconstructionDirectory = (folder / "reconstructions").string();
        world.width = 16;
        world.height = 12;
        world.n = 4;
        std::string problem;
        EXPECT_TRUE(saveProjectFile(world, file, problem)) << problem;
        writeImages();
    }

    void writeImages() const {
        writeFile(projection(), "image");
        writeFile(reconstruction(), "image");
        writeFile(temporary(), "image");
    }

    fs::path projection() const { return folder / "projections" / "proj_0000.tif"; }
    fs::path reconstruction() const { return folder / "reconstructions" / "rec_2x2x1.raw"; }
    fs::path temporary() const { return folder / "tmp" / "processedProjs_2x2x1.raw"; }

    fs::path folder;
    fs::path file;
};

class MainWindowWiring : public ::testing::Test {
protected:
    void SetUp() override {
        QSettings().clear();
        window = std::make_unique<MainWindow>(QUILLON_RESOURCES_DIR);
        open(first);
    }

    void TearDown() override {
        if (window) {
            EXPECT_TRUE(window->waitForDeletions(60000));
        }
    }

    void open(const TestProject& project) {
        openProject(*window, project.file);
        ASSERT_TRUE(window->currentWorld().initialized);
        ASSERT_EQ(window->currentWorld().projectDir, project.folder.string());
    }

    // Runs the event loop past the state timer, so that the edits so far are recorded.
    // Until the edits made so far are recorded (the state timer has fired) and the deletions they started have
    // ended, however loaded the machine: the queued signals of the edits are delivered first.
    void letTheStateSettle() {
        QCoreApplication::processEvents();
        EXPECT_TRUE(QTest::qWaitFor([this] { return !window->isRecordingPending(); }, 30000));
        EXPECT_TRUE(window->waitForDeletions(30000));
    }

    World& world() { return window->currentWorld(); }
    ProjectionInfoWidget* projectionPanel() { return window->findChild<ProjectionInfoWidget*>(); }

    ScopedGpuDevices noGpu{{}};
    TempDir dir;
    TestProject first{dir.path() / "first", "first"};
    std::unique_ptr<MainWindow> window;
};

TEST_F(MainWindowWiring, ParameterChangesDeleteTheImagesTheyMakeStaleAndMarkTheProjectModified) {
    struct Case {
        const char* name;
        void (*announce)();
        bool projectionsKept;
        bool reconstructionsKept;
        bool temporaryKept;
        bool previewPageShown;
    };
    const Case cases[] = {
        {"Monte Carlo", &WorldAccessor::emitMCSParamsModified, true, true, true, false},
        {"reconstruction geometry", &WorldAccessor::emitReconstructionGeometryModified, true, false, true, false},
        {"reconstruction", &WorldAccessor::emitReconstructionParamsModified, true, false, false, false},
        {"other", &WorldAccessor::emitOtherParamsModified, false, false, false, true},
        {"projection", &WorldAccessor::emitProjectionParamsModified, false, false, false, true},
    };
    ASSERT_NE(projectionPanel(), nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        first.writeImages();
        projectionPanel()->showSimulatedProjectionsPage();
        window->save();
        ASSERT_TRUE(window->isSaved());
        ASSERT_EQ(window->windowTitle(), "first.quil - Quillon 1.4.11");
        // The edit the announcement follows: the project then differs from its file (which setting makes no
        // difference to what the announcement deletes).
        ++world().monteCarlo.seed;
        c.announce();
        ASSERT_TRUE(window->waitForDeletions(60000));
        EXPECT_FALSE(window->isSaved());
        EXPECT_EQ(window->windowTitle(), "first.quil* - Quillon 1.4.11");
        EXPECT_EQ(fs::exists(first.projection()), c.projectionsKept);
        EXPECT_EQ(fs::exists(first.reconstruction()), c.reconstructionsKept);
        EXPECT_EQ(fs::exists(first.temporary()), c.temporaryKept);
        EXPECT_EQ(!projectionPanel()->isShowingSimulatedProjections(), c.previewPageShown);
    }
}

TEST_F(MainWindowWiring, ADeletionWaitingWhileAnotherProjectOpensDeletesTheOldProjectsImagesOnly) {
    const TestProject second(dir.path() / "second", "second");
    // A run of the first project holds its images.
    World holder = world();
    holder.setBusy(true);
    WorldAccessor::emitDeleteProjections();
    WorldAccessor::emitDeleteReconstruction();
    {
        ModalResponder responder;
        responder.pressButtonText("Close anyway");
        responder.leaveAlone("LoadingDialog");
        window->openProjectFile(q(second.file));
    }
    ASSERT_EQ(world().projectDir, second.folder.string());
    EXPECT_FALSE(window->waitForDeletions(300)) << "the deletions wait for the first project's run";
    holder.setBusy(false);
    ASSERT_TRUE(window->waitForDeletions(60000));
    EXPECT_FALSE(fs::exists(first.projection()));
    EXPECT_FALSE(fs::exists(first.reconstruction()));
    EXPECT_TRUE(fs::exists(second.projection()));
    EXPECT_TRUE(fs::exists(second.reconstruction()));
    EXPECT_TRUE(fs::exists(second.temporary()));
}

TEST_F(MainWindowWiring, TheWindowsEndWaitsForTheThreadsItStarted) {
    // A run (of another window, say) still holds the images: the deletion's thread waits for it.
    World holder = world();
    holder.setBusy(true);
    WorldAccessor::emitDeleteProjections();
    ASSERT_GE(runningWorkerThreads(), 1u);
    QTimer::singleShot(300, [&holder] { holder.setBusy(false); });
    window.reset();
    EXPECT_EQ(runningWorkerThreads(), 0u) << "nothing runs past the window";
    EXPECT_FALSE(fs::exists(first.projection()));
}

TEST_F(MainWindowWiring, ThePreviewAngleMovesTheShownProjectionOrSchedulesAPreviewAndARecording) {
    letTheStateSettle();
    ASSERT_EQ(window->undoHistory().size(), 1u);
    // Simulated projections on show: the angle moves the shown projection; nothing is scheduled.
    projectionPanel()->showSimulatedProjectionsPage();
    WorldAccessor::emitPreviewAngleChanged(37.5);
    EXPECT_FLOAT_EQ(world().previewAngle, 37.5f);
    letTheStateSettle();
    EXPECT_EQ(window->undoHistory().size(), 1u);
    EXPECT_TRUE(projectionPanel()->isShowingSimulatedProjections());

    // The preview page: the angle is recorded (and a preview made, with auto preview on) 500 ms later.
    projectionPanel()->showPreviewPage();
    WorldAccessor::emitPreviewAngleChanged(45.0);
    EXPECT_FLOAT_EQ(world().previewAngle, 45.0f);
    EXPECT_EQ(window->undoHistory().size(), 1u);
    letTheStateSettle();
    EXPECT_EQ(window->undoHistory().size(), 2u);
    EXPECT_FALSE(window->isOpenGLAvailable());
    EXPECT_EQ(Viewer3dInspector::objects(*window->findChild<Viewer3D_V2*>("viewer3dWidget")), 0u);
}

TEST_F(MainWindowWiring, TheProjectionTabsRunsDisableThePropertiesAndItsFluxReachesTheWorld) {
    auto* projection = window->findChild<ProjectionWidget*>("projectionTab");
    auto* scene = window->findChild<SceneWidget*>("sceneWidget");
    ASSERT_NE(projection, nullptr);
    ASSERT_NE(scene, nullptr);
    emit projection->processing();
    EXPECT_FALSE(scene->getProperties()->isEnabled());
    emit projection->finished();
    EXPECT_TRUE(scene->getProperties()->isEnabled());
    emit projection->filteredFluxChanged(1234.5);
    EXPECT_DOUBLE_EQ(world().filteredFluxPerPixel, 1234.5);
    // A reconstruction keeps the panel disabled too, until both have ended.
    auto* reconstruction = window->findChild<ReconstructionWidget*>("reconstructionTab");
    emit projection->processing();
    emit reconstruction->processing();
    emit projection->finished();
    EXPECT_FALSE(scene->getProperties()->isEnabled());
    emit reconstruction->finished();
    EXPECT_TRUE(scene->getProperties()->isEnabled());
}

TEST_F(MainWindowWiring, DeletionsWaitForTheEndOfARunningReconstruction) {
    auto* reconstruction = window->findChild<ReconstructionWidget*>("reconstructionTab");
    reconstruction->running = true; // as from a run's start: it reads and writes without the busy flag
    emit reconstruction->processing();
    WorldAccessor::emitDeleteReconstruction();
    WorldAccessor::emitDeleteReconstructionPreprocessing();
    ASSERT_TRUE(window->waitForDeletions(60000));
    EXPECT_TRUE(fs::exists(first.reconstruction()));
    EXPECT_TRUE(fs::exists(first.temporary()));
    reconstruction->running = false;
    emit reconstruction->finished();
    ASSERT_TRUE(window->waitForDeletions(60000));
    EXPECT_FALSE(fs::exists(first.reconstruction()));
    EXPECT_FALSE(fs::exists(first.temporary()));
    EXPECT_TRUE(fs::exists(first.projection()));
}

TEST_F(MainWindowWiring, WithoutOpenGLTheViewIsNeverTouched) {
    auto* view = window->findChild<Viewer3D_V2*>("viewer3dWidget");
    ASSERT_NE(view, nullptr);
    EXPECT_FALSE(window->isOpenGLAvailable());
    EXPECT_TRUE(view->toolTip().isEmpty());
    world().imageType = 0;
    window->showScreenImage(createMemoryImage(FLOAT32, 16, 12, 1));
    window->showScreenRange(1.0, 2.0);
    EXPECT_EQ(view->detectorImage, nullptr);
    EXPECT_EQ(view->detectorDisplayRange, std::make_pair(0.0, 1.0));
    window->updateViewer3D_objects();
    window->resetViewer3D();
    EXPECT_EQ(Viewer3dInspector::objects(*view), 0u);
    EXPECT_FALSE(view->showDetector);
}

TEST_F(MainWindowWiring, TheReconstructionTabSelectsTheReconstructionEntryOfTheSceneTree) {
    auto* tabs = window->findChild<QTabWidget*>("tabWidget");
    auto* tree = window->findChild<SceneTreeWidget*>();
    ASSERT_NE(tree, nullptr);
    tree->clearSelection();
    tabs->setCurrentIndex(3);
    EXPECT_TRUE(tree->selectedItems().isEmpty());
    tabs->setCurrentIndex(4);
    ASSERT_EQ(tree->selectedItems().size(), 1);
    EXPECT_EQ(tree->selectedItems()[0], tree->topLevelItem(2));
}

TEST_F(MainWindowWiring, UndoAndRedoWalkTheRecordedStatesAndMarkTheProjectModified) {
    EXPECT_EQ(window->undoHistory().size(), 1u) << "the opened World";
    window->undo();
    window->redo();
    EXPECT_EQ(world().width, 16);
    EXPECT_TRUE(window->isSaved()) << "nothing to undo changes nothing";

    // Three edits 600 ms apart, each recorded.
    for (int width : {20, 24, 28}) {
        world().width = width;
        WorldAccessor::emitProjectionParamsModified();
        letTheStateSettle();
    }
    EXPECT_EQ(window->undoHistory().size(), 4u);
    window->save();
    ASSERT_TRUE(window->waitForDeletions(60000));
    first.writeImages();
    {
        ModalResponder responder; // asked as the edit of the width was
        responder.press(QDialogButtonBox::Yes);
        window->undo();
        ASSERT_EQ(responder.seen().size(), 1u);
        EXPECT_EQ(responder.seen()[0].title, "Simulation already generated");
    }
    EXPECT_EQ(world().width, 24);
    EXPECT_FALSE(window->isSaved()) << "an undo leaves the World unlike the saved file";
    EXPECT_EQ(window->windowTitle(), "first.quil* - Quillon 1.4.11");
    ASSERT_TRUE(window->waitForDeletions(60000));
    EXPECT_FALSE(fs::exists(first.projection())) << "radiographs of another detector width are stale";
    window->undo();
    window->undo();
    EXPECT_EQ(world().width, 16);
    window->undo();
    EXPECT_EQ(world().width, 16) << "the first state is the oldest";
    for (int width : {20, 24, 28}) {
        window->redo();
        EXPECT_EQ(world().width, width);
    }
    window->redo();
    EXPECT_EQ(world().width, 28);

    // Two edits 200 ms apart are one entry; a new edit after two undos drops the states that could be redone.
    window->undo();
    window->undo();
    world().width = 30;
    WorldAccessor::emitProjectionParamsModified();
    QTest::qWait(200);
    world().width = 32;
    WorldAccessor::emitProjectionParamsModified();
    letTheStateSettle();
    EXPECT_EQ(window->undoHistory().size(), 3u);
    window->redo();
    EXPECT_EQ(world().width, 32);
    window->undo();
    EXPECT_EQ(world().width, 20);

    // A restore of a state that only differs in Monte Carlo settings deletes nothing.
    letTheStateSettle();
    first.writeImages();
    world().monteCarlo.Nparticles = 123;
    WorldAccessor::emitMCSParamsModified();
    letTheStateSettle();
    window->undo();
    ASSERT_TRUE(window->waitForDeletions(60000));
    EXPECT_TRUE(fs::exists(first.projection()));
}

// The bundled example (a sample of three components) opened in place of the fixture's empty project.
class MainWindowWiringExample : public MainWindowWiring {
protected:
    void SetUp() override {
        MainWindowWiring::SetUp();
        const fs::path example = dir / "example" / "cylinder-insert.quil";
        fs::create_directories(example.parent_path());
        fs::copy_file(QUILLON_EXAMPLE_PROJECT, example);
        openProject(*window, example);
        ASSERT_TRUE(world().initialized);
        ASSERT_FALSE(world().sampleComponents.empty());
        letTheStateSettle();
    }
    SceneTreeWidget* tree() { return window->findChild<SceneTreeWidget*>(); }
};

TEST_F(MainWindowWiringExample, ARenameIsRecordedForUndoAndKeepsTheSelection) {
    const std::string oldName = world().sampleComponents[0].name;
    tree()->selectComponent(0);
    ASSERT_EQ(tree()->selectedItems().size(), 1);
    QTreeWidgetItem* item = tree()->selectedItems().front();
    tree()->setCurrentItem(item, 0);
    tree()->editItem(item, 0);
    auto* editor = tree()->viewport()->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    editor->setText("Renamed");
    QTest::keyClick(editor, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([this] { return world().sampleComponents[0].name == "Renamed"; }, 10000));
    ASSERT_EQ(tree()->selectedItems().size(), 1) << "the rebuilt tree selects the renamed component again";
    EXPECT_EQ(tree()->selectedItems().front()->text(0), "Renamed");
    EXPECT_EQ(window->currentSelection(), std::vector<uint64_t>{world().sampleComponents[0].objectSample.getId()});
    letTheStateSettle();
    EXPECT_EQ(window->undoHistory().size(), 2u);

    {
        ModalResponder responder;
        responder.press(QDialogButtonBox::Ok);
        window->findChild<SceneWidget*>()->deleteObjects({{0, -1}});
    }
    letTheStateSettle();
    // The sample entry of the tree (the second top-level one) and its first component.
    const auto shownName = [this] { return tree()->topLevelItem(1)->child(0)->text(0).toStdString(); };
    window->undo();
    EXPECT_EQ(world().sampleComponents[0].name, "Renamed") << "the undo of the deletion keeps the rename";
    EXPECT_EQ(shownName(), "Renamed");
    window->undo();
    EXPECT_EQ(world().sampleComponents[0].name, oldName);
    EXPECT_EQ(shownName(), oldName) << "the tree shows the name the undo brought back";
}

TEST_F(MainWindowWiringExample, OpeningTheScatterPanelWritesNothing) {
    window->save();
    ASSERT_TRUE(window->isSaved());
    const World before = world();
    QSettings().setValue("version", "1.4.11"); // no version notes when the window is shown
    window->resize(1200, 800);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // As the user opens the panel and goes on to another entry: clicks on the scene tree.
    SceneTreeWidget* sceneTree = tree();
    for (QTreeWidgetItem* item : {sceneTree->topLevelItem(3), sceneTree->topLevelItem(2)}) {
        sceneTree->scrollToItem(item);
        QTest::mouseClick(sceneTree->viewport(), Qt::LeftButton, {}, sceneTree->visualItemRect(item).center());
        QTest::qWait(100);
    }
    letTheStateSettle();
    EXPECT_TRUE(window->isSaved());
    EXPECT_EQ(world().monteCarlo.scatterBlur, before.monteCarlo.scatterBlur);
    EXPECT_EQ(window->undoHistory().size(), 1u);
}

TEST_F(MainWindowWiring, AHundredAndFiftyRecordingsKeepTheLastHundred) {
    for (int i = 0; i < 150; ++i) {
        world().startingAngle = i;
        window->saveStateInHistory();
    }
    EXPECT_EQ(window->undoHistory().size(), 100u);
    {
        // The fixture's images: the first undo asks, and its deletion takes them for the later ones too.
        ModalResponder responder;
        responder.press(QDialogButtonBox::Yes);
        for (int i = 0; i < 99; ++i) {
            window->undo();
        }
        EXPECT_EQ(responder.seen().size(), 1u);
    }
    EXPECT_EQ(world().startingAngle, 50.0);
    window->undo();
    EXPECT_EQ(world().startingAngle, 50.0);
}

TEST_F(MainWindowWiring, AChangeWhoseSpectrumCannotBeBuiltShowsWhyAndStaysModified) {
    FilterSettings filter;
    filter.name = "Xq9";
    filter.length = 1e-3;
    filter.density = 1000.0;
    world().filters.push_back(filter);
    ModalResponder responder;
    responder.press(QDialogButtonBox::Ok);
    emit window->doChange();
    ASSERT_EQ(responder.seen().size(), 1u);
    EXPECT_EQ(responder.seen()[0].title, "Could refresh the simulation!");
    EXPECT_EQ(responder.seen()[0].text, "Invalid filter material: Xq9");
    EXPECT_FALSE(window->isSaved());
    EXPECT_EQ(window->windowTitle(), "first.quil* - Quillon 1.4.11");
}

} // namespace
