// The main window and its 3-D view in a real OpenGL context (virtual X server, software rendering), on a copy
// of the bundled example: the World pushed into the view (actors, colours, detector plate, field of view,
// stage angle), selections both ways, mouse moves written back through the guard, the radiograph on the
// detector plate, and a screenshot of the 3-D tab.

#include "interface/shell/GpuDevices.h"
#include "interface/shell/MainWindow.h"
#include "interface/shell/SceneViewSync.h"

#include "widgets/WorldAccessor.h"
#include "widgets/viewer3d/MyMouseInteractor.h"
#include "widgets/viewer3d/Viewer3D_V2.h"
#include "widgets/viewer3d/Viewer3dHeaderWidget.h"
#include "image/ImageFileUtils.h"
#include "image/MemoryImageUtils.h"
#include "interface/worldWidget/scene/SceneTreeWidget.h"

#include "ProjectOpening.h"

#include "support/GuiTestApplication.h"
#include "support/ModalResponder.h"
#include "support/Screenshot.h"
#include "support/TempDir.h"
#include "support/VtkScreenshot.h"

#include <QSettings>
#include <QSplitter>
#include <QTabWidget>
#include <QTest>
#include <glm/gtc/matrix_transform.hpp>
#include <vtkActor.h>
#include <vtkProperty.h>
#include <vtkRenderWindow.h>
#include <vtkRenderer.h>

#include <boost/filesystem/operations.hpp>

#include <gtest/gtest.h>

#include <array>
#include <memory>

// This definition decides which application object the tests run in: the VTK one, as the view is
// drawn in a real OpenGL context.
std::unique_ptr<QApplication> createGuiTestApplication(int& argc, char** argv) {
    return createVtkGuiTestApplication(argc, argv);
}

// The tests reach the view's renderer, its actors and its interactor style through this struct. It
// stays outside the anonymous namespace: in there it would be another type, which a friend
// declaration of the global name would not cover.
struct Viewer3dInspector {
    static vtkRenderer* renderer(const Viewer3D_V2& v) { return v.renderer; }
    static const std::vector<vtkSmartPointer<MyVtkObject>>& objects(const Viewer3D_V2& v) { return v.displayObjects; }
    static vtkActor* detector(const Viewer3D_V2& v) { return v.detectorActor; }
    static MyMouseInteractor* style(const Viewer3D_V2& v) { return v.interactorStyle; }
};

namespace fs = boost::filesystem;
using Inspector = Viewer3dInspector;

namespace {

const QColor darkBackground(30, 30, 30);

// Gives each test a fresh window on its own copy of the example project in a temporary folder, so
// edits, renders and deleted radiographs do not reach the bundled files or the next test. The
// tests act on it by emitting the signals of the view and of WorldAccessor, as user input would,
// and then compare the World with what the view holds.
class MainWindowView : public ::testing::Test {
protected:
    // The order counts: the settings are written before the window that uses them is built, and
    // the window is on screen before the project is opened into its view. A failed ASSERT here
    // skips the test's body, but TearDown still runs.
    void SetUp() override {
        QSettings settings;
        settings.clear();
        settings.setValue("version", "1.4.11"); // no version notes when the window is shown
        // A plain dark background, so that the sample, the plate and the beam stand out in the screenshot.
        settings.setValue("backgroundColorTop", darkBackground.rgba());
        settings.setValue("backgroundColorBottom", darkBackground.rgba());
        fs::create_directories(folder);
        fs::copy_file(QUILLON_EXAMPLE_PROJECT, project);
        window = std::make_unique<MainWindow>(QUILLON_RESOURCES_DIR);
        window->resize(1200, 800);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // The view as wide as the window leaves it beside a 400-pixel editor, so that its picture fits this
        // window within the virtual screen (the default layout is checked at 1600 x 1000 elsewhere).
        window->findChild<QSplitter*>("splitter")->setSizes({400, 800});
        openProject(*window, project);
        ASSERT_TRUE(window->currentWorld().initialized);
        view = window->findChild<Viewer3D_V2*>("viewer3dWidget");
        ASSERT_NE(view, nullptr);
        // Runs the event loop for a moment, so that events queued by the opening are handled
        // before a test starts.
        QTest::qWait(50);
    }

    // Files are deleted in the background. Waiting here, for up to 60 s, ends that work while the
    // window and the temporary folder still exist.
    void TearDown() override { EXPECT_TRUE(window->waitForDeletions(60000)); }

    World& world() { return window->currentWorld(); }
    const std::vector<vtkSmartPointer<MyVtkObject>>& actors() const { return Inspector::objects(*view); }

    // The centre of an actor's bounds (user transform included).
    static glm::dvec3 centreOf(vtkActor* actor) {
        // VTK fills in xmin, xmax, ymin, ymax, zmin, zmax, so the mean of each pair is the centre:
        // an x range from -1 to 3 gives 1. The box is parallel to the axes.
        double b[6];
        actor->GetBounds(b);
        return {(b[0] + b[1]) / 2, (b[2] + b[3]) / 2, (b[4] + b[5]) / 2};
    }

    // Members are destroyed in reverse order, which the declarations rely on: the window goes
    // first, then the folder with its project, and the empty device list last, so it holds for the
    // window's whole life.
    ScopedGpuDevices noGpu{{}};
    TempDir dir;
    fs::path folder = dir / "example";
    fs::path project = folder / "example.quil";
    std::unique_ptr<MainWindow> window;
    Viewer3D_V2* view = nullptr;
};

TEST_F(MainWindowView, TheOpenedExampleIsInTheViewWithItsColoursHeaderAndDefaults) {
    ASSERT_TRUE(window->isOpenGLAvailable());
    EXPECT_NE(window->findChild<Viewer3dHeaderWidget*>(), nullptr);
    EXPECT_TRUE(view->toolTip().contains("Shift key"));
    EXPECT_EQ(view->backgroundColorTop(), darkBackground);
    EXPECT_TRUE(view->showDetector);
    EXPECT_TRUE(view->showFieldOfView);
    auto* tabs = window->findChild<QTabWidget*>("tabWidget");
    EXPECT_EQ(tabs->currentWidget()->objectName(), "viewer3dTab");

    // One component with two sub-components, one mesh each: three actors in the view's order.
    ASSERT_EQ(actors().size(), 3u);
    const SampleComponent& component = world().sampleComponents.at(0);
    // These point into the World's own components, so they hold as long as no component is added
    // or removed and the World is not replaced.
    const std::array<const ObjectSample*, 3> objects = {&component.objectSample,
                                                        &component.sampleSubComponents.at(0).objectSample,
                                                        &component.sampleSubComponents.at(1).objectSample};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(actors()[i]->uuid, objects[i]->getId()) << i;
        EXPECT_EQ(glm::vec4(actors()[i]->color), objects[i]->color) << i;
    }

    // A colour and a display mode edited in the World reach the actor at the object's index.
    world().sampleComponents[0].sampleSubComponents[1].objectSample.color = glm::vec4(0, 1, 0, 1);
    // Mode 1 is expected to come out as a wireframe. The component is actor 0 and its
    // sub-components are 1 and 2, so this edit belongs to actor 2, and actor 1 must stay a
    // surface.
    world().sampleComponents[0].sampleSubComponents[1].objectSample.displayMode = 1;
    window->updateViewer3D_objectsColors();
    window->updateViewer3D_objectsDisplayMode();
    double rgb[3];
    actors()[2]->actor->GetProperty()->GetColor(rgb);
    EXPECT_EQ(glm::dvec3(rgb[0], rgb[1], rgb[2]), glm::dvec3(0, 1, 0));
    EXPECT_EQ(actors()[2]->actor->GetProperty()->GetRepresentation(), VTK_WIREFRAME);
    EXPECT_EQ(actors()[1]->actor->GetProperty()->GetRepresentation(), VTK_SURFACE);
}

TEST_F(MainWindowView, TheDetectorPlateSourceAndStageAngleFollowTheGeometry) {
    world().d0 = 0.3;
    world().d1 = 0.2;
    world().width = 1000;
    world().height = 500;
    world().detector.screen.pixelSize_X = 1e-4;
    world().detector.screen.pixelSize_Y = 1e-4;
    // Writing the fields does not move anything in the view. The signal makes the window push the
    // new geometry, so it comes after the last of them.
    WorldAccessor::emitSceneGeometryParamsModified();
    double b[6];
    Inspector::detector(*view)->GetBounds(b);
    // The plate's size is pixels times pixel size: 1000 * 1e-4 = 0.1 wide and 500 * 1e-4 = 0.05
    // high. It is flat and stands at z = d1, so both z bounds are 0.2.
    EXPECT_NEAR(b[1] - b[0], 0.1, 1e-6);
    EXPECT_NEAR(b[3] - b[2], 0.05, 1e-6);
    EXPECT_NEAR(b[4], 0.2, 1e-6);
    EXPECT_NEAR(b[5], 0.2, 1e-6);
    EXPECT_NEAR(world().monteCarlo.scatterBlur, world().getScatterBlur(), 1e-15) << "the automatic blur follows d1";

    // The PMMA insert sits at x = +3 mm: a stage turned by 90 degrees carries it to z = -3 mm.
    WorldAccessor::emitPreviewAngleChanged(90.0);
    EXPECT_FLOAT_EQ(world().previewAngle, 90.0f);
    const glm::dvec3 insert = centreOf(actors()[1]->actor);
    // The turn is about the y axis: x' = x cos a + z sin a and z' = -x sin a + z cos a. For x =
    // 0.003, z = 0 and a = 90 degrees this gives x' = 0 and z' = -0.003.
    EXPECT_NEAR(insert.x, 0.0, 1e-6);
    EXPECT_NEAR(insert.z, -0.003, 1e-6);
}

TEST_F(MainWindowView, SelectionsGoBothWaysAndAMoveRefusedByTheGuardLeavesWorldAndViewAsTheyWere) {
    const ObjectSample& insert = world().sampleComponents[0].sampleSubComponents[0].objectSample;
    const uint64_t id = insert.getId();
    // Emitting the view's own signal stands in for a mouse pick; the window has to pass the id on
    // to its selection and to the tree.
    emit view->objectSelectionChanged({id});
    EXPECT_EQ(window->currentSelection(), std::vector<uint64_t>{id});
    auto* tree = window->findChild<SceneTreeWidget*>();
    ASSERT_EQ(tree->selectedItems().size(), 1);
    EXPECT_EQ(tree->selectedItems()[0]->text(0), "PMMA insert");

    // Radiographs on disk: a mouse move asks first.
    world().n = 1;
    world().Nrefs = 0;
    world().Ndarks = 0;
    fs::create_directories(world().projectionsDirectory);
    writeToTiffFile(fs::path(world().projectionsDirectory) / "proj_0000.tif",
                    *createMemoryImage(FLOAT32, world().width, world().height, 1));
    // Taken by value: insert is a reference into the World and would show a changed matrix after
    // the move.
    const glm::dmat4 before = insert.getTransformationMatrix();
    const glm::dvec3 shownBefore = centreOf(actors()[1]->actor);
    const glm::dmat4 move = glm::translate(glm::dmat4(1.0), glm::dvec3(0.0, 0.004, 0.0));
    {
        ModalResponder responder;
        // The answer is queued before the drag, because the question is modal and the emit does
        // not return until it is closed.
        responder.press(QDialogButtonBox::Cancel);
        // The view draws the drag itself before it reports it.
        view->setObjectTransformation(1, glm::mat4(move * before));
        emit view->selectedObjectsTransformation(move);
        emit view->selectedObjectsTransformation(move); // the rest of a refused drag asks nothing more
        emit view->selectedObjectsDragFinished();
        ASSERT_EQ(responder.seen().size(), 1u);
        EXPECT_EQ(responder.seen()[0].title, "Simulation already generated");
    }
    EXPECT_EQ(insert.getTransformationMatrix(), before);
    // The actor was moved by 4 mm directly above, so a distance of zero proves that the refusal
    // made the window draw the World's matrix again.
    EXPECT_NEAR(glm::distance(centreOf(actors()[1]->actor), shownBefore), 0.0, 1e-9) << "the view shows the World";
    EXPECT_TRUE(window->isSaved());

    {
        ModalResponder responder;
        responder.press(QDialogButtonBox::Ok);
        // The refusal ended with the drag it belonged to. The same step now starts a new drag, and
        // Ok lets it through to the World.
        emit view->selectedObjectsTransformation(move);
        emit view->selectedObjectsDragFinished();
    }
    EXPECT_NEAR(insert.getTranslation().y, 0.004, 1e-12);
    // The view takes its matrix as a glm::mat4 in single precision, so the drawn position is
    // compared to 1e-6, while the World's value in double precision is held to 1e-12.
    EXPECT_NEAR(centreOf(actors()[1]->actor).y - shownBefore.y, 0.004, 1e-6);
    EXPECT_FALSE(window->isSaved());
    // The accepted move deletes the radiographs in the background, so the file may still be there
    // until this wait is over.
    ASSERT_TRUE(window->waitForDeletions(60000));
    EXPECT_FALSE(fs::exists(fs::path(world().projectionsDirectory) / "proj_0000.tif"));
}

TEST_F(MainWindowView, ADragAtAStageAngleMovesTheCylinderWithItsInsertAndWireAsOneUndoStep) {
    world().previewAngle = 37.0f;
    window->updateViewer3D_sceneGeometry();
    const SampleComponent& cylinder = world().sampleComponents[0];
    ASSERT_EQ(cylinder.sampleSubComponents.size(), 2u);
    // Both sub-components have to be bound to the cylinder, or there would be no reason for them
    // to follow it in the checks below.
    ASSERT_TRUE(cylinder.sampleSubComponents[0].bin2parent && cylinder.sampleSubComponents[1].bin2parent);
    emit view->objectSelectionChanged({cylinder.objectSample.getId()});
    // A copy of the whole World, since the drag changes the original and the old matrices are
    // needed for the comparisons and after the undo.
    const World before = world();
    const std::size_t recorded = window->undoHistory().size();

    // Three steps of one Shift-drag, as the view reports them: in its own frame, about the drawn centre.
    const glm::dmat4 stage(stageRotation(37.0));
    // The cylinder's position turned with the stage, which is where the view draws it. The fourth
    // coordinate 1.0 marks a point, so that a translation in the matrix would count as well.
    const glm::dvec3 centre(stage * glm::dvec4(cylinder.objectSample.translation, 1.0));
    const auto aboutCentre = [&centre](const glm::dmat4& m) {
        // Read from right to left: the centre is moved to the origin, m is applied, and the centre
        // is moved back, so it stays fixed. With the scale of 1.2 a point 10 mm away from it ends
        // 12 mm away.
        return glm::translate(glm::dmat4(1.0), centre) * m * glm::translate(glm::dmat4(1.0), -centre);
    };
    const glm::dmat4 steps[] = {glm::translate(glm::dmat4(1.0), glm::dvec3(0.002, 0.001, 0.0)),
                                aboutCentre(glm::scale(glm::dmat4(1.0), glm::dvec3(1.2))),
                                aboutCentre(glm::rotate(glm::dmat4(1.0), 0.3, glm::dvec3(0.0, 0.0, 1.0)))};
    glm::dmat4 total(1.0);
    {
        ModalResponder nothingAsked; // no radiograph on disk
        for (const glm::dmat4& step : steps) {
            emit view->selectedObjectsTransformation(step);
            // The steps follow one another in the view's fixed frame, so a later one multiplies
            // from the left: after the loop, total is rotation * scale * translation.
            total = step * total;
            // Picks the second step by its address. This works because the loop variable is a
            // reference; a copy would have an address of its own and the pause would never happen.
            if (&step == &steps[1]) {
                QTest::qWait(700); // a pause within the drag, longer than the undo history's
            }
        }
        EXPECT_EQ(window->undoHistory().size(), recorded) << "nothing recorded before the drag ends";
        emit view->selectedObjectsDragFinished();
    }
    EXPECT_EQ(window->undoHistory().size(), recorded + 1) << "one undo step per drag";
    EXPECT_FALSE(window->isSaved());

    const auto near = [](const glm::dmat4& a, const glm::dmat4& b) {
        // The largest difference among the 16 elements decides, so one wrong element is enough to
        // fail. glm matrices are indexed by column first, then row.
        double worst = 0.0;
        for (int c = 0; c < 4; ++c) {
            for (int r = 0; r < 4; ++r) {
                worst = std::max(worst, std::abs(a[c][r] - b[c][r]));
            }
        }
        return worst < 1e-6;
    };
    const glm::dmat4 oldMatrix = before.sampleComponents[0].objectSample.getTransformationMatrix();
    const glm::dmat4 newMatrix = cylinder.objectSample.getTransformationMatrix();
    // The World stores matrices without the stage angle, and the view draws stage * matrix. A drag
    // reported in the view's frame must therefore satisfy stage * new = total * stage * old, which
    // means new = inverse(stage) * total * stage * old. Applying total straight to the old matrix
    // would be right only at angle 0.
    EXPECT_TRUE(near(stage * newMatrix, total * stage * oldMatrix)) << "where the drag put it on screen";
    for (std::size_t s = 0; s < 2; ++s) {
        // inverse(parent) * child is the sub-component's place in the cylinder's own frame. If it
        // is the same before and after, the insert and the wire have taken part in the shift, the
        // scaling and the rotation alike.
        const glm::dmat4 relativeBefore =
            glm::inverse(oldMatrix) * before.sampleComponents[0].sampleSubComponents[s].objectSample.getTransformationMatrix();
        const glm::dmat4 relativeAfter =
            glm::inverse(newMatrix) * cylinder.sampleSubComponents[s].objectSample.getTransformationMatrix();
        EXPECT_TRUE(near(relativeAfter, relativeBefore)) << cylinder.sampleSubComponents[s].name << " stays in place";
    }

    window->undo();
    // The matrices are read through world() again and not through the reference taken before the
    // undo, which would dangle if the undo put another list of components in place. One undo has
    // to take back all three steps.
    EXPECT_TRUE(near(world().sampleComponents[0].objectSample.getTransformationMatrix(), oldMatrix));
    EXPECT_TRUE(near(world().sampleComponents[0].sampleSubComponents[0].objectSample.getTransformationMatrix(),
                     before.sampleComponents[0].sampleSubComponents[0].objectSample.getTransformationMatrix()));
    EXPECT_FALSE(Inspector::style(*view)->selection().empty()) << "the rebuilt view keeps showing the selection";
}

TEST_F(MainWindowView, AClickOnEmptySpaceClearsTheSelectionOfTheTreeAndThePanelToo) {
    const uint64_t id = world().sampleComponents[0].objectSample.getId();
    emit view->objectSelectionChanged({id});
    auto* tree = window->findChild<SceneTreeWidget*>();
    // Makes sure that something is selected first; otherwise the checks for an empty selection
    // below would hold without the second signal doing anything.
    ASSERT_EQ(tree->selectedItems().size(), 1);
    emit view->objectSelectionChanged({});
    EXPECT_TRUE(tree->selectedItems().isEmpty());
    EXPECT_TRUE(window->currentSelection().empty());
    EXPECT_TRUE(Inspector::style(*view)->selection().empty());
}

TEST_F(MainWindowView, APreviewAngleRendersAPreviewHalfASecondLaterAndItsRadiographReachesThePlate) {
    const fs::path preview = folder / "preview_proj_0000.tif";
    // A preview or a plate image from before would meet the checks below at once, so both are
    // cleared before the angle changes. Removing a file that does not exist is no error.
    fs::remove(preview);
    // Without the automatic preview the angle would start no render, and the long wait below would
    // only run out.
    ASSERT_TRUE(world().autoPreview);
    view->detectorImage.reset();
    WorldAccessor::emitPreviewAngleChanged(30.0);
    // 300 ms lies well inside the half second of the timer. qWait keeps the event loop running, so
    // a render started too early would have its chance to show.
    QTest::qWait(300);
    EXPECT_FALSE(fs::exists(preview)) << "not before the state timer ends";
    EXPECT_TRUE(QTest::qWaitFor([&] { return view->detectorImage != nullptr; }, 120000))
        << "the tab's new radiograph is shown on the detector plate";
    EXPECT_TRUE(fs::exists(preview));
    // One edit since the opening gives two entries, so the opened state counts as the first.
    EXPECT_EQ(window->undoHistory().size(), 2u);
}

TEST_F(MainWindowView, EndToEndAnEditDeletesTheImagesRendersAgainAndIsUndone) {
    // Starts from a saved project, so that the star in the title further down can come only from
    // the edit.
    window->save();
    ASSERT_TRUE(window->isSaved());
    const fs::path radiograph = fs::path(world().projectionsDirectory) / "proj_0000.tif";
    fs::create_directories(radiograph.parent_path());
    // The picture's content and its 8 x 8 size play no part; the file is there to be deleted by
    // the edit.
    writeToTiffFile(radiograph, *createMemoryImage(FLOAT32, 8, 8, 1));
    const fs::path preview = folder / "preview_proj_0000.tif";
    fs::remove(preview);
    view->detectorImage.reset();

    // A projection parameter written by an editor, then announced.
    const double d1 = world().d1;
    // The value is written before the signal goes out, because whoever handles the signal reads
    // the World as it is then.
    world().d1 = d1 + 0.05;
    WorldAccessor::emitProjectionParamsModified();
    ASSERT_TRUE(window->waitForDeletions(60000));
    EXPECT_FALSE(fs::exists(radiograph));
    EXPECT_EQ(window->windowTitle(), "example.quil* - Quillon 1.4.11");
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->detectorImage != nullptr; }, 120000))
        << "the projection tab renders the new geometry";
    EXPECT_TRUE(fs::exists(preview));
    EXPECT_EQ(window->undoHistory().size(), 2u);
    // The tab's contrast follows once its histogram is made.
    EXPECT_TRUE(QTest::qWaitFor([&] { return view->detectorDisplayRange != std::make_pair(0.0, 1.0); }, 30000));
    view->setPredefinedView(PredefinedView::XY);
    const QImage shot = saveVtkScreenshot(view->renderWindow(), "preview-on-the-plate");
    EXPECT_TRUE(isNotOneFlatColour(shot));

    // Saving in between makes the edited state the one on disk. The undo then leads away from the
    // file, so the project must count as changed again although it is back at its first geometry.
    window->save();
    window->undo();
    EXPECT_DOUBLE_EQ(world().d1, d1);
    EXPECT_FALSE(window->isSaved());
    EXPECT_EQ(window->windowTitle(), "example.quil* - Quillon 1.4.11");
    double b[6];
    Inspector::detector(*view)->GetBounds(b);
    EXPECT_NEAR(b[4], d1, 1e-6) << "the plate is back at the old distance";
}

TEST_F(MainWindowView, OnlyDetectorImageKindsReachTheDetectorPlate) {
    for (int kind = 0; kind <= 10; ++kind) {
        // Image and range are put back for each kind, or those of a kind that was shown would
        // still be there for the next one.
        view->detectorImage.reset();
        view->detectorDisplayRange = {0.0, 1.0};
        world().imageType = kind;
        window->showScreenImage(createMemoryImage(FLOAT32, 16, 16, 1));
        // The range differs from the (0, 1) set above, so a range that was held back can be told
        // from one that was passed on. Kinds 0 and 3 to 6 reach the plate; 1, 2 and 7 to 10 must
        // leave both as they were.
        window->showScreenRange(2.0, 3.0);
        const bool shown = kind == 0 || (kind >= 3 && kind <= 6);
        EXPECT_EQ(view->detectorImage != nullptr, shown) << "kind " << kind;
        EXPECT_EQ(view->detectorDisplayRange == std::make_pair(2.0, 3.0), shown) << "kind " << kind;
    }
}

TEST_F(MainWindowView, TheThreeDTabShowsTheSampleTheDetectorPlateAndTheBeam) {
    // Draws the scene anew and lets the events run, so the picture does not show an earlier state.
    view->refresh();
    QTest::qWait(50);
    const QImage shot = saveVtkScreenshot(view->renderWindow(), "viewer3d-tab");
    ASSERT_FALSE(shot.isNull());
    ASSERT_TRUE(isNotOneFlatColour(shot));
    EXPECT_TRUE(isNotOneFlatColour(saveScreenshot(window.get(), "main-window")));

    vtkRenderer* renderer = Inspector::renderer(*view);
    // The colour near a world point (VTK's display origin is bottom left, the picture's top left).
    const auto pixelNear = [&](glm::dvec3 point, auto accept) {
        const auto at = displayPositionOf(renderer, point);
        // Looks at 7 x 7 pixels and is content with one match, since a thin line or an edge can be
        // drawn a pixel or two beside the computed position.
        for (int dy = -3; dy <= 3; ++dy) {
            for (int dx = -3; dx <= 3; ++dx) {
                const int x = at[0] + dx;
                // Turns the y axis over: in a picture 600 pixels high, display row 100 is picture
                // row 600 - 1 - 100 = 499, and dy then steps around it. The bounds are checked
                // next because a point near the border has neighbours outside the picture.
                const int y = shot.height() - 1 - at[1] + dy;
                if (x >= 0 && y >= 0 && x < shot.width() && y < shot.height() && accept(shot.pixelColor(x, y))) {
                    return true;
                }
            }
        }
        return false;
    };
    const ViewGeometry geometry = viewGeometryOf(world());
    // Takes bright tones whose red and green are close, as grey has. The background, with 30 in
    // each channel, is too dark to pass.
    const auto sample = [](const QColor& c) { return c.red() > 80 && std::abs(c.red() - c.green()) < 40; };
    // The opened project's preview lies on the plate (its refresh is automatic); a plate without one is blue.
    const bool previewShown = view->detectorImage != nullptr;
    const auto plate = [previewShown](const QColor& c) {
        if (previewShown) {
            // Adds up the distance from the background over the three channels. The background
            // itself gives 0, and a grey of 60 gives 3 * 30 = 90 and passes, so the preview may
            // have any shade that is clear of the background.
            return std::abs(c.red() - darkBackground.red()) + std::abs(c.green() - darkBackground.green()) +
                       std::abs(c.blue() - darkBackground.blue()) >
                   60;
        }
        return c.blue() > 100 && c.blue() > c.red() + 40;
    };
    const auto beamLine = [](const QColor& c) { return c.red() > 200 && c.green() > 200 && c.blue() > 200; };
    EXPECT_TRUE(pixelNear(glm::dvec3(0.0, 0.0, 0.0), sample)) << "the aluminium cylinder";
    // The plate is centred on the beam axis, so half its width and half its height give one of its
    // corners, at the plate's own distance.
    const glm::dvec3 corner(geometry.detectorSize.x / 2, geometry.detectorSize.y / 2, geometry.detectorCentre.z);
    // The point tested lies 80 % of the way from the plate's centre to the corner: on a plate of
    // 0.1 x 0.05 that is (0.04, 0.02). It is still on the plate, but clear of the beam's edge,
    // which ends in the corner, and away from the middle, where the sample can stand in front.
    EXPECT_TRUE(
        pixelNear(glm::dvec3(geometry.detectorCentre) + (corner - glm::dvec3(geometry.detectorCentre)) * 0.8, plate))
        << "the detector plate" << (previewShown ? " with the preview" : "");
    // The beam's edge runs straight from the source to the corner, so the mean of the two points
    // lies on it, halfway along and off the plate.
    EXPECT_TRUE(pixelNear((glm::dvec3(geometry.source) + corner) / 2.0, beamLine)) << "an edge of the beam";
}

} // namespace
