// The 3-D view in a real OpenGL context (virtual X server, software rendering): objects and their actors,
// predefined cameras, the detector texture, mesh replacement, clipping of long scenes, picking, photons drawn
// from a worker thread, and screenshots of a small scene.

#include "widgets/viewer3d/Viewer3D_V2.h"

#include "widgets/WorldAccessor.h"
#include "widgets/viewer3d/MyMouseInteractor.h"
#include "image/MemoryImageUtils.h"
#include "src/world/ObjectSample.h"

#include "support/GuiTestApplication.h"
#include "support/Screenshot.h"
#include "support/VtkScreenshot.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>
#include <glm/gtc/matrix_transform.hpp>
#include <vtkActorCollection.h>
#include <vtkCallbackCommand.h>
#include <vtkCamera.h>
#include <vtkCubeSource.h>
#include <vtkImageData.h>
#include <vtkProperty.h>
#include <vtkRenderWindow.h>
#include <vtkRenderWindowInteractor.h>
#include <vtkRenderer.h>
#include <vtkSphereSource.h>
#include <vtkTexture.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

std::unique_ptr<QApplication> createGuiTestApplication(int& argc, char** argv) {
    return createVtkGuiTestApplication(argc, argv);
}

// objects() returns a reference to the view's own list, so a caller that keeps it sees later
// additions and removals; points() and segments() return the counts at the moment of the call.
struct Viewer3dInspector {
    static vtkRenderer* renderer(const Viewer3D_V2& v) { return v.renderer; }
    static vtkRenderer* outlines(const Viewer3D_V2& v) { return v.outlineRenderer; }
    static const std::vector<vtkSmartPointer<MyVtkObject>>& objects(const Viewer3D_V2& v) { return v.displayObjects; }
    static vtkActor* detector(const Viewer3D_V2& v) { return v.detectorActor; }
    static size_t points(const Viewer3D_V2& v) { return v.pointActors.size(); }
    static size_t segments(const Viewer3D_V2& v) { return v.segmentActors.size(); }
    static vtkCubeAxesActor* axes(const Viewer3D_V2& v) { return v.cubeAxesActor; }
    static MyMouseInteractor* style(const Viewer3D_V2& v) { return v.interactorStyle; }
};

namespace {

using Inspector = Viewer3dInspector;

// A VTK source fills its output when it executes, so Update() has to come before GetOutput(). The
// returned smart pointer keeps the data alive after the source itself is released.
vtkSmartPointer<vtkPolyData> spherePolyData(double radius) {
    auto source = vtkSmartPointer<vtkSphereSource>::New();
    source->SetRadius(radius);
    source->SetThetaResolution(32);
    source->SetPhiResolution(32);
    source->Update();
    return source->GetOutput();
}

// The cube is centred on the origin, so a side of 30 spans -15 to 15 on each axis and the object's
// transformation alone decides where it ends up.
vtkSmartPointer<vtkPolyData> cubePolyData(double side) {
    auto source = vtkSmartPointer<vtkCubeSource>::New();
    source->SetXLength(side);
    source->SetYLength(side);
    source->SetZLength(side);
    source->Update();
    return source->GetOutput();
}

// Fills in the geometry and sets the loaded flag by hand, so the paths given to addMesh serve as
// names and no mesh file is needed. A Mesh without this step counts as unloaded in the tests
// below.
MeshPtr loadedMesh(vtkSmartPointer<vtkPolyData> data) {
    auto mesh = std::make_shared<Mesh>();
    mesh->polyData = data;
    mesh->loaded = true;
    return mesh;
}

// An object drawn in millimetres, placed at `centre` metres.
ObjectSample placedObject(vtkSmartPointer<vtkPolyData> data, glm::dvec3 centre, glm::vec4 colour) {
    ObjectSample object;
    object.addMesh("shape.stl", loadedMesh(data));
    // The rightmost factor acts first: the point is scaled to metres, then moved. For the sphere
    // at (0, 0.02, 0.05) the surface point (20, 0, 0) mm becomes (0.02, 0, 0) and then (0.02,
    // 0.02, 0.05). In the other order the centre would shrink by 1000 too.
    object.setTransformationMatrix(glm::translate(glm::dmat4(1.0), centre) *
                                   glm::scale(glm::dmat4(1.0), glm::dvec3(0.001)));
    object.color = colour;
    return object;
}

// Actors of the scene renderer that belong to objects, and all its actors.
int objectActorCount(const Viewer3D_V2& view) {
    // Counts by membership in the renderer and not by a visibility flag: an object hidden with
    // setObjectDisplayMode stays in the view's list but drops out of this count.
    int count = 0;
    vtkActorCollection* actors = Inspector::renderer(view)->GetActors();
    for (const auto& object : Inspector::objects(view)) {
        count += actors->IsItemPresent(object->actor) ? 1 : 0;
    }
    return count;
}

// The display position (VTK: origin bottom left) of a world point.
std::array<int, 2> displayOf(const Viewer3D_V2& view, glm::dvec3 p) {
    return displayPositionOf(Inspector::renderer(view), p);
}

// Sends a press and a release with no move event between them, so the distance between the two
// positions is what tells a click from a drag. The interactor reads position and Ctrl from its
// last SetEventInformation, which is why both are set again before the release.
void leftClick(Viewer3D_V2& view, std::array<int, 2> press, std::array<int, 2> release, bool ctrl) {
    vtkRenderWindowInteractor* interactor = view.renderWindow()->GetInteractor();
    interactor->SetEventInformation(press[0], press[1], ctrl ? 1 : 0, 0);
    interactor->InvokeEvent(vtkCommand::LeftButtonPressEvent);
    interactor->SetEventInformation(release[0], release[1], ctrl ? 1 : 0, 0);
    interactor->InvokeEvent(vtkCommand::LeftButtonReleaseEvent);
}

// Needs at least one recorded emission, as last() on an empty spy is not allowed; check the count
// first where the signal may not have come.
std::vector<uint64_t> lastSelection(const QSignalSpy& spy) {
    return spy.last().at(0).value<std::vector<uint64_t>>();
}

// A shown view with a red sphere and a blue cube inside a beam along -x onto a light detector (the isometric
// camera looks from the source's side).
class SceneView : public ::testing::Test {
protected:
    // The window has to be exposed before anything is drawn into it; if that fails, the fatal
    // assertion also keeps the test body from running. The predefined view is set last, when the
    // objects, the source and the detector that it has to frame are in place.
    void SetUp() override {
        view.resize(640, 480);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        view.setBackgroundColors(QColor(40, 40, 60), QColor(90, 90, 110));
        sphere = placedObject(spherePolyData(20.0), sphereCentre, glm::vec4(1, 0, 0, 1));
        cube = placedObject(cubePolyData(30.0), cubeCentre, glm::vec4(0, 0, 1, 1));
        view.addObjectSample(sphere);
        view.addObjectSample(cube);
        view.setFovColor(glm::vec4(1, 1, 0, 0.15f));
        view.setSourcePosition(glm::vec3(0.3f, 0, 0));
        view.setDetectorGeometry(glm::vec3(-0.3f, 0, 0), glm::vec3(0, 1, 0), glm::vec3(0, 0, 1), glm::vec2(0.3f, 0.3f),
                                 glm::vec4(0.85f, 0.85f, 0.85f, 1));
        view.showDetector = true;
        view.showFieldOfView = true;
        view.setPredefinedView(PredefinedView::Isometric);
    }

    // The mean colour of the 7 x 7 pixels around a world point's projection.
    QColor colourAround(const QImage& shot, glm::dvec3 p) {
        const auto d = displayOf(view, p);
        const int x0 = d[0];
        // VTK counts rows from the bottom and QImage from the top: in a shot 480 pixels high,
        // display y 100 is image row 379.
        const int y0 = shot.height() - 1 - d[1];
        long r = 0, g = 0, b = 0, n = 0;
        for (int y = y0 - 3; y <= y0 + 3; ++y) {
            for (int x = x0 - 3; x <= x0 + 3; ++x) {
                // Near the border the mean is taken over the pixels that exist. If the point
                // projects outside the shot there are none, and the invalid colour returned reads
                // 0 in each channel, so the "greater than" checks of the callers fail as they
                // should.
                if (shot.valid(x, y)) {
                    const QRgb c = shot.pixel(x, y);
                    r += qRed(c);
                    g += qGreen(c);
                    b += qBlue(c);
                    ++n;
                }
            }
        }
        return n == 0 ? QColor() : QColor(int(r / n), int(g / n), int(b / n));
    }

    Viewer3D_V2 view;
    ObjectSample sphere;
    ObjectSample cube;
    // The centres are 0.1 m apart in z, more than the sphere's radius of 0.02 m plus the cube's
    // half side of 0.015 m, so neither hides the other when the scene is seen along y.
    const glm::dvec3 sphereCentre{0.0, 0.02, 0.05};
    const glm::dvec3 cubeCentre{0.0, -0.02, -0.05};
};

} // namespace

// Compares the colour channels with each other instead of expecting exact values, because lighting
// changes the brightness of a surface with the view. A margin of 60 still tells red from blue and
// from the greyish background.
TEST_F(SceneView, ScreenshotsShowTheObjectsInTheirColours) {
    struct Shot {
        PredefinedView view;
        const char* name;
    };
    for (const Shot s : {Shot{PredefinedView::Isometric, "iso"}, Shot{PredefinedView::XZ, "xz"}}) {
        view.setPredefinedView(s.view);
        const QImage shot = saveVtkScreenshot(view.renderWindow(), s.name);
        ASSERT_FALSE(shot.isNull());
        EXPECT_TRUE(isNotOneFlatColour(shot)) << s.name;
        const QColor red = colourAround(shot, sphereCentre);
        EXPECT_GT(red.red(), red.green() + 60) << s.name << " " << red.name().toStdString();
        EXPECT_GT(red.red(), red.blue() + 60) << s.name << " " << red.name().toStdString();
        const QColor blue = colourAround(shot, cubeCentre);
        EXPECT_GT(blue.blue(), blue.red() + 60) << s.name << " " << blue.name().toStdString();
        EXPECT_GT(blue.blue(), blue.green() + 60) << s.name << " " << blue.name().toStdString();
        if (s.view == PredefinedView::Isometric) { // the other view sees the plate edge on
            // The point lies on the 0.3 m plate, 0.05 m inside two of its edges and away from the
            // beam's middle. The background's green is at most 90, so a value above 150 must come
            // from the light plate (0.85 of 255 is about 217).
            const QColor plate = colourAround(shot, glm::dvec3(-0.3, 0.1, 0.1));
            EXPECT_GT(plate.green(), 150) << s.name << " " << plate.name().toStdString();
        }
    }
}

TEST(Viewer3D, UnloadedMeshesAreSkippedAndTheAxesWaitForObjects) {
    Viewer3D_V2 view;
    view.resize(400, 300);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.refresh();
    EXPECT_FALSE(Inspector::axes(view)->GetVisibility()) << "no object: no axes box of 1e38 m";

    ObjectSample first = placedObject(spherePolyData(5.0), {0, 0, 0}, {1, 0, 0, 1});
    ObjectSample second = placedObject(cubePolyData(5.0), {0.02, 0, 0}, {0, 1, 0, 1});
    // The third object: one mesh never loaded ("a.stl"), one loaded ("b.stl"), in path order.
    ObjectSample third = placedObject(cubePolyData(3.0), {0, 0.02, 0}, {0, 0, 1, 1});
    // The third object now has two meshes, and "a.stl" sorts before "shape.stl". Four meshes in
    // three objects must still give three display objects, so the unloaded one may not take up an
    // index.
    auto unloaded = std::make_shared<Mesh>();
    third.addMesh("a.stl", unloaded);
    third.visible = false; // still shown until the main window says otherwise
    for (const ObjectSample* object : {&first, &second, &third}) {
        view.addObjectSample(*object);
    }
    view.refresh();
    const auto& objects = Inspector::objects(view);
    ASSERT_EQ(objects.size(), 3u);
    EXPECT_EQ(objectActorCount(view), 3);
    EXPECT_EQ(objects[2]->uuid, third.getId());
    EXPECT_TRUE(Inspector::axes(view)->GetVisibility());
    // The second object is the green one, so a full green channel shows that index 1 follows the
    // order in which the objects were added.
    const double* colour = objects[1]->actor->GetProperty()->GetColor();
    EXPECT_EQ(colour[1], 1.0);

    // Index 2 is the third object's loaded mesh; an index past the end changes nothing.
    view.setObjectDisplayMode(2, false, 1);
    view.setObjectDisplayMode(3, false, 1);
    EXPECT_EQ(objectActorCount(view), 2);
    // The indices close up after a removal: the second object moves from 1 to 0. The third is
    // hidden by now but still counts in the list, hence a size of 2.
    view.removeObject(0);
    ASSERT_EQ(Inspector::objects(view).size(), 2u);
    EXPECT_EQ(Inspector::objects(view)[0]->uuid, second.getId());
    view.clearObjects();
    view.refresh();
    EXPECT_EQ(objectActorCount(view), 0);
    EXPECT_EQ(Inspector::renderer(view)->GetActors()->GetNumberOfItems(), 2); // the axes and the detector
    EXPECT_FALSE(Inspector::axes(view)->GetVisibility());
}

TEST_F(SceneView, PredefinedViewsLookAlongTheirAxes) {
    struct Case {
        // A plain int, so that values outside the enumeration can be tried: -1 and 7 have to fall
        // back to the same direction as view 1.
        int id;
        glm::dvec3 direction; // of projection, from the camera towards the focal point
    };
    const double c20 = std::cos(20.0 * M_PI / 180.0);
    const double s20 = std::sin(20.0 * M_PI / 180.0);
    // The camera stands at 120 degrees around y and 20 degrees up, and the minus sign turns its
    // position into a viewing direction: about (-0.81, -0.34, 0.47). It therefore looks down from
    // the +x side, where the fixture puts the source.
    const Case cases[] = {{0, -glm::dvec3(std::sin(2 * M_PI / 3) * c20, s20, std::cos(2 * M_PI / 3) * c20)},
                          {1, {0, 0, -1}},
                          {2, {0, 1, 0}},
                          {3, {-1, 0, 0}},
                          {-1, {0, 0, -1}},
                          {7, {0, 0, -1}}};
    for (const Case& c : cases) {
        view.setPredefinedView(static_cast<PredefinedView>(c.id));
        vtkCamera* camera = Inspector::renderer(view)->GetActiveCamera();
        const double* d = camera->GetDirectionOfProjection();
        EXPECT_NEAR(d[0], c.direction.x, 1e-6) << c.id;
        EXPECT_NEAR(d[1], c.direction.y, 1e-6) << c.id;
        EXPECT_NEAR(d[2], c.direction.z, 1e-6) << c.id;
        // Both renderers must share one camera object; with a camera of its own the outline layer
        // would draw the selection from another viewpoint than the scene.
        EXPECT_EQ(Inspector::outlines(view)->GetActiveCamera(), camera) << c.id;
        EXPECT_TRUE(Inspector::detector(view)->GetVisibility()) << c.id;
    }
}

namespace {

template <typename T> MemoryImagePtr rampImage(ImageDataType type) {
    // 4 x 3 x 2 pixels holding 10 k at position k.
    MemoryImagePtr image = createMemoryImage(type, 4, 3, 2);
    // T has to be the pixel type that `type` names: the buffer is sized by `type` but written
    // through T, so a wider T would write past its end.
    auto* pixels = reinterpret_cast<T*>(image->data);
    // x runs fastest, so pixel (i, j) of the first slice holds 10 (i + 4 j), from 0 to 110, and
    // the second slice goes on from 120. The largest value, 230, still fits the 8-bit type.
    for (int k = 0; k < 24; ++k) {
        pixels[k] = static_cast<T>(10 * k);
    }
    return image;
}

} // namespace

TEST_F(SceneView, RadiographsOfEveryPixelTypeTextureTheDetector) {
    // Reads one grey level of the texture on the plate. The result -1 means that there is no
    // texture, which cannot be mixed up with a level from 0 to 255.
    auto texel = [this](int i, int j) {
        vtkTexture* texture = Inspector::detector(view)->GetTexture();
        if (!texture) {
            return -1;
        }
        auto* image = vtkImageData::SafeDownCast(texture->GetInput());
        return static_cast<int>(*static_cast<unsigned char*>(image->GetScalarPointer(i, j, 0)));
    };
    const std::pair<const char*, MemoryImagePtr> images[] = {
        {"float", rampImage<float>(FLOAT32)},         {"double", rampImage<double>(FLOAT64)},
        {"8-bit", rampImage<uint8_t>(UINT8)},         {"16-bit", rampImage<uint16_t>(UINT16)},
        {"signed 16-bit", rampImage<int16_t>(INT16)}, {"32-bit", rampImage<uint32_t>(UINT32)}};
    for (const auto& [name, image] : images) {
        view.detectorImage = image;
        // The window is 50 wide, so a value v becomes (v - 20) * 255 / 50, cut off at 0 and 255.
        // Texel (3, 0) also guards the row order: with the rows flipped it would hold 110 and read
        // 255 instead of 51.
        view.detectorDisplayRange = {20.0, 70.0};
        view.refresh();
        EXPECT_EQ(texel(0, 0), 0) << name;   // 0, below the window
        EXPECT_EQ(texel(3, 0), 51) << name;  // 30: 10 * 255 / 50
        EXPECT_EQ(texel(1, 1), 153) << name; // 50: 30 * 255 / 50
        EXPECT_EQ(texel(3, 2), 255) << name; // 110, above the window
    }
    // A window without width shows one grey.
    view.detectorDisplayRange = {5.0, 5.0};
    view.refresh();
    EXPECT_EQ(texel(0, 0), 128);
    EXPECT_EQ(texel(3, 2), 128);

    // An image without a pixel type or without pixels is not drawn: the plate keeps its colour.
    auto typeless = std::make_shared<MemoryImage>();
    typeless->xSize = 4;
    typeless->ySize = 3;
    typeless->zSize = 1;
    // 4 x 3 x 1 pixels at 4 bytes each need 48 bytes, so the missing type is all that is wrong
    // with this image. The data pointer is taken after the resize, which may move the storage.
    typeless->storage.resize(48);
    typeless->data = typeless->storage.data();
    // A texture is still on the plate from the images above, so -1 shows that an image that cannot
    // be drawn also removes the old picture.
    for (const MemoryImagePtr& image : {typeless, std::make_shared<MemoryImage>()}) {
        view.detectorImage = image;
        view.refresh();
        EXPECT_EQ(texel(0, 0), -1);
        EXPECT_NEAR(Inspector::detector(view)->GetProperty()->GetColor()[0], 0.85, 1e-6);
    }
    const QImage shot = saveVtkScreenshot(view.renderWindow(), "plain-detector");
    EXPECT_TRUE(isNotOneFlatColour(shot));
}

TEST_F(SceneView, ReplacingAMeshLeavesOneActorThatKeepsTheLookAndTheSelection) {
    const int actorsBefore = Inspector::renderer(view)->GetActors()->GetNumberOfItems();
    view.setSelectedObjects({sphere.getId()});
    // Holding the old actor in a smart pointer keeps its address in use. Without that, the new
    // actor could be allocated at the same address and the comparison below would mean nothing.
    const vtkSmartPointer<vtkActor> old = Inspector::objects(view)[0]->actor;
    EXPECT_TRUE(Inspector::outlines(view)->GetActors()->IsItemPresent(Inspector::objects(view)[0]->outlineActor));

    // Index 0 is the sphere, which the fixture adds first. The new geometry is in millimetres
    // again, so the object's transformation has to come with it.
    view.setObjectMesh(0, spherePolyData(10.0), glm::mat4(sphere.getTransformationMatrix()));
    view.refresh();
    // Fetched again after the replacement, so the checks see the view's present state.
    const MyVtkObject& replaced = *Inspector::objects(view)[0];
    EXPECT_NE(replaced.actor.Get(), old.Get());
    EXPECT_FALSE(Inspector::renderer(view)->GetActors()->IsItemPresent(old));
    // An unchanged total means one actor out and one in; a leftover of the old mesh would make it
    // one higher.
    EXPECT_EQ(Inspector::renderer(view)->GetActors()->GetNumberOfItems(), actorsBefore);
    EXPECT_EQ(objectActorCount(view), 2);
    EXPECT_EQ(replaced.actor->GetProperty()->GetColor()[0], 1.0);
    // The selection moved to the new actor: one outline, the new one.
    EXPECT_EQ(Inspector::outlines(view)->GetActors()->GetNumberOfItems(), 1);
    EXPECT_TRUE(Inspector::outlines(view)->GetActors()->IsItemPresent(replaced.outlineActor));
    EXPECT_TRUE(Inspector::style(view)->isSelected(replaced.actor));

    // The new actor is the one picked.
    QSignalSpy selections(&view, &Viewer3D_V2::objectSelectionChanged);
    const auto centre = displayOf(view, sphereCentre);
    leftClick(view, centre, centre, false);
    ASSERT_EQ(selections.count(), 1);
    EXPECT_EQ(lastSelection(selections), std::vector<uint64_t>{sphere.getId()});
}

TEST_F(SceneView, LongBeamlinesAreNotClipped) {
    // Source 12 m before the sample, detector 8 m behind it.
    view.setSourcePosition(glm::vec3(-12.0f, 0, 0));
    view.setDetectorGeometry(glm::vec3(8.0f, 0, 0), glm::vec3(0, 1, 0), glm::vec3(0, 0, 1), glm::vec2(0.5f, 0.5f),
                             glm::vec4(0.85f, 0.85f, 0.85f, 1));
    view.setPredefinedView(PredefinedView::XZ);
    auto covered = [this](const char* when) {
        vtkCamera* camera = Inspector::renderer(view)->GetActiveCamera();
        const double* range = camera->GetClippingRange();
        const double* position = camera->GetPosition();
        const double* direction = camera->GetDirectionOfProjection();
        // The source and two opposite corners of the 0.5 m plate. The depth is the offset from the
        // camera projected on its unit viewing direction, the same measure as the clipping range,
        // so a point outside the range would be cut away.
        for (const glm::dvec3 p : {glm::dvec3(-12, 0, 0), glm::dvec3(8, 0.25, 0.25), glm::dvec3(8, -0.25, -0.25)}) {
            const double depth = (p.x - position[0]) * direction[0] + (p.y - position[1]) * direction[1] +
                                 (p.z - position[2]) * direction[2];
            EXPECT_LE(range[0], depth) << when;
            EXPECT_GE(range[1], depth) << when;
        }
    };
    covered("after the view's reset");
    const QImage shot = saveVtkScreenshot(view.renderWindow(), "long");
    EXPECT_TRUE(isNotOneFlatColour(shot));
    // A camera change by the mouse (zoom, turn) renders without the view's refresh.
    vtkCamera* camera = Inspector::renderer(view)->GetActiveCamera();
    // Dolly(3) brings the camera to a third of its distance from the focal point and Azimuth turns
    // it, and neither adjusts the clipping range. The Render() below has to lead to a new range by
    // itself, or the check after it fails.
    camera->Dolly(3.0);
    camera->Azimuth(30.0);
    view.renderWindow()->Render();
    covered("after a camera change");
}

TEST_F(SceneView, ClicksSelectCtrlTogglesDragsKeepAndHiddenObjectsAreNotPicked) {
    view.setPredefinedView(PredefinedView::XZ);
    QSignalSpy selections(&view, &Viewer3D_V2::objectSelectionChanged);
    const auto onSphere = displayOf(view, sphereCentre);
    const auto onCube = displayOf(view, cubeCentre);
    const uint64_t s = sphere.getId();
    const uint64_t c = cube.getId();

    leftClick(view, onSphere, {onSphere[0] + 1, onSphere[1] + 1}, false); // 2 px: a click
    ASSERT_EQ(selections.count(), 1);
    EXPECT_EQ(lastSelection(selections), std::vector<uint64_t>{s});
    EXPECT_EQ(Inspector::outlines(view)->GetActors()->GetNumberOfItems(), 1);

    // Ctrl adds the cube to the selection and, on the next click, takes the sphere out again. Each
    // click emits the whole selection and not just the change.
    leftClick(view, onCube, onCube, true);
    EXPECT_EQ(lastSelection(selections), (std::vector<uint64_t>{s, c}));
    leftClick(view, onSphere, onSphere, true);
    EXPECT_EQ(lastSelection(selections), std::vector<uint64_t>{c});
    leftClick(view, {5, 5}, {5, 5}, true); // Ctrl on empty space keeps, and still tells
    ASSERT_EQ(selections.count(), 4);
    EXPECT_EQ(lastSelection(selections), std::vector<uint64_t>{c});

    // Counted as |dx| + |dy|, this offset is 3 px where the first click had 2, so the two calls
    // pin the limit from both sides. Taken as a click it would have selected the sphere; the cube
    // stays selected and the count stays at 4.
    leftClick(view, onSphere, {onSphere[0] + 2, onSphere[1] + 1}, false); // 3 px: a drag
    EXPECT_EQ(selections.count(), 4);
    EXPECT_TRUE(Inspector::style(view)->isSelected(Inspector::objects(view)[1]->actor));

    // Hidden: the outline goes and the selection stays (also when the selection is set again while hidden);
    // shown again, the outline is back.
    auto outlineCount = [this] { return Inspector::outlines(view)->GetActors()->GetNumberOfItems(); };
    view.setObjectDisplayMode(1, false, 0);
    EXPECT_EQ(outlineCount(), 0);
    EXPECT_TRUE(Inspector::style(view)->isSelected(Inspector::objects(view)[1]->actor));
    // Setting the selection from code emits nothing, as the count of 4 below confirms; the signal
    // reports the user's clicks.
    view.setSelectedObjects({c});
    EXPECT_EQ(outlineCount(), 0);
    view.setObjectDisplayMode(1, true, 0);
    EXPECT_EQ(outlineCount(), 1);
    EXPECT_EQ(selections.count(), 4);

    // Hidden: not pickable, the click clears the selection.
    view.setObjectDisplayMode(1, false, 0);
    view.refresh();
    EXPECT_EQ(outlineCount(), 0);
    // The cube is still in the list and still selected here. With its actor not pickable, the
    // click counts as one on empty space, and without Ctrl that empties the selection.
    leftClick(view, onCube, onCube, false);
    ASSERT_EQ(selections.count(), 5);
    EXPECT_TRUE(lastSelection(selections).empty());
}

// What the toolkit's character keys would change: the objects' representation (which the editors show), stereo,
// the camera, the actors of the scene, and the exit and user callbacks of the interactor.
struct ViewState {
    std::vector<int> representations;
    int actors = 0;
    int stereo = 0;
    // Position, focal point and view up, three numbers each.
    std::array<double, 9> camera{};
    int exits = 0;
    int userCalls = 0;
    // Compares doubles exactly on purpose: a camera that no key touched keeps the same bits, so a
    // tolerance could only hide a small change.
    bool operator==(const ViewState& other) const {
        return std::tie(representations, actors, stereo, camera, exits, userCalls) ==
               std::tie(other.representations, other.actors, other.stereo, other.camera, other.exits,
                        other.userCalls);
    }
};

TEST_F(SceneView, CharacterKeysOfTheToolkitChangeNothingAfterADeselectClick) {
    view.setObjectDisplayMode(1, true, 1); // the cube as wireframe: "s" would make it a surface
    view.setSelectedObjects({sphere.getId()});
    view.refresh();
    ViewState calls;
    // VTK takes a plain function pointer, so the callback can capture nothing and gets the address
    // of its counter as client data.
    const auto counter = [](int& count) {
        auto command = vtkSmartPointer<vtkCallbackCommand>::New();
        command->SetClientData(&count);
        command->SetCallback([](vtkObject*, unsigned long, void* n, void*) { ++*static_cast<int*>(n); });
        return command;
    };
    vtkRenderWindowInteractor* interactor = view.renderWindow()->GetInteractor();
    interactor->AddObserver(vtkCommand::ExitEvent, counter(calls.exits));
    interactor->AddObserver(vtkCommand::UserEvent, counter(calls.userCalls));
    // Each snapshot starts as a copy of `calls`, so it holds the counts so far, while the
    // observers go on counting in `calls` itself.
    const auto state = [&] {
        ViewState now = calls;
        for (const auto& object : Inspector::objects(view)) {
            now.representations.push_back(object->actor->GetProperty()->GetRepresentation());
        }
        now.actors = Inspector::renderer(view)->GetActors()->GetNumberOfItems();
        now.stereo = view.renderWindow()->GetStereoRender();
        vtkCamera* camera = Inspector::renderer(view)->GetActiveCamera();
        std::copy_n(camera->GetPosition(), 3, now.camera.begin());
        std::copy_n(camera->GetFocalPoint(), 3, now.camera.begin() + 3);
        std::copy_n(camera->GetViewUp(), 3, now.camera.begin() + 6);
        return now;
    };

    QSignalSpy selections(&view, &Viewer3D_V2::objectSelectionChanged);
    view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    // A click through Qt, unlike leftClick, which talks to the VTK interactor directly. The keys
    // below go wherever Qt has the focus, so the route from click to focus is part of the test.
    QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5)); // empty space: deselects
    ASSERT_EQ(selections.count(), 1);
    EXPECT_TRUE(lastSelection(selections).empty());
    ASSERT_EQ(QApplication::focusWidget(), &view) << "the keys below go to the view";

    // Makes sure that the cube really is a wireframe; otherwise the "s" key would have nothing to
    // change and the loop could pass without proof.
    ASSERT_EQ(state().representations.at(1), VTK_WIREFRAME);
    // In VTK's usual interactor style, 3 toggles stereo, w and s switch between wireframe and
    // surface, r resets the camera, f flies to a point, p picks, u fires UserEvent, and q and e
    // exit. The state is taken anew before each key, so a failure names the key that caused it.
    for (const char key : std::string("3wsSWprRfFuUjtmqQeE")) {
        const ViewState before = state();
        QTest::keyClick(QGuiApplication::focusWindow(), key);
        EXPECT_TRUE(state() == before) << "after " << key;
    }
    EXPECT_EQ(selections.count(), 1);
    EXPECT_TRUE(view.isVisible());
    const QImage shot = saveVtkScreenshot(view.renderWindow(), "after-keys");
    EXPECT_TRUE(isNotOneFlatColour(shot));
}

TEST_F(SceneView, AHiddenViewDrawsNothingUntilItIsShown) {
    int renders = 0;
    auto counter = vtkSmartPointer<vtkCallbackCommand>::New();
    counter->SetClientData(&renders);
    counter->SetCallback([](vtkObject*, unsigned long, void* count, void*) { ++*static_cast<int*>(count); });
    // A render window fires StartEvent when it begins to render, so the counter sees each attempt
    // to draw, whoever asks for it.
    view.renderWindow()->AddObserver(vtkCommand::StartEvent, counter);
    view.detectorImage = rampImage<float>(FLOAT32);
    view.hide();
    // A refresh while hidden is put off, not lost: it leaves the pending flag set, and showing the
    // view has to catch up on it, including the texture of the image assigned above.
    view.refresh();
    EXPECT_EQ(renders, 0);
    EXPECT_TRUE(view.isRefreshPending());
    EXPECT_EQ(Inspector::detector(view)->GetTexture(), nullptr) << "no picture made for a hidden plate";

    view.show();
    // Processes events until the postponed refresh has run. The long limit allows for slow
    // software rendering, and the wait ends as soon as the flag clears.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view.isRefreshPending(); }, 30000));
    EXPECT_GT(renders, 0);
    EXPECT_NE(Inspector::detector(view)->GetTexture(), nullptr);
}

TEST_F(SceneView, ShiftDragsOfTheSelectionEmitOneMatrixPerMove) {
    view.setPredefinedView(PredefinedView::XZ);
    view.setSelectedObjects({sphere.getId()});
    QSignalSpy moves(&view, &Viewer3D_V2::selectedObjectsTransformation);
    QSignalSpy ends(&view, &Viewer3D_V2::selectedObjectsDragFinished);
    vtkCamera* camera = Inspector::renderer(view)->GetActiveCamera();
    // Copies the three numbers, because GetPosition() points into the camera and would show the
    // later position as well.
    const glm::dvec3 positionBefore(camera->GetPosition()[0], camera->GetPosition()[1], camera->GetPosition()[2]);
    vtkRenderWindowInteractor* interactor = view.renderWindow()->GetInteractor();
    const auto start = displayOf(view, sphereCentre);
    // The last two arguments are Ctrl and Shift. Shift makes the drag act on the selected objects;
    // the camera has to stay exactly where it was, which the last check confirms.
    interactor->SetEventInformation(start[0], start[1], 0, 1);
    interactor->InvokeEvent(vtkCommand::RightButtonPressEvent);
    interactor->SetEventInformation(start[0], start[1] + 250, 0, 1);
    interactor->InvokeEvent(vtkCommand::MouseMoveEvent);
    // A move without a distance would give an identity matrix; it must not be emitted, hence the
    // count of 1 below.
    interactor->InvokeEvent(vtkCommand::MouseMoveEvent); // same place: nothing
    EXPECT_EQ(ends.count(), 0);
    interactor->InvokeEvent(vtkCommand::RightButtonReleaseEvent);
    ASSERT_EQ(moves.count(), 1);
    EXPECT_EQ(ends.count(), 1) << "the release ends the drag";
    // A click that moved nothing ends no drag.
    interactor->InvokeEvent(vtkCommand::RightButtonPressEvent);
    interactor->InvokeEvent(vtkCommand::RightButtonReleaseEvent);
    EXPECT_EQ(ends.count(), 1);
    const glm::dmat4 m = moves.at(0).at(0).value<glm::dmat4>();
    // 250 px up: scale 1.5 about the sphere's centre.
    EXPECT_NEAR(m[0][0], 1.5, 1e-9);
    const glm::dvec4 centre = m * glm::dvec4(sphereCentre, 1.0);
    EXPECT_NEAR(glm::length(glm::dvec3(centre) - sphereCentre), 0.0, 1e-4);
    const double* positionAfter = camera->GetPosition();
    EXPECT_EQ(glm::dvec3(positionAfter[0], positionAfter[1], positionAfter[2]), positionBefore);
}

TEST_F(SceneView, PhotonsDrawnFromAWorkerThreadArriveQueued) {
    std::thread worker([] {
        WorldAccessor::emitDrawPoint(glm::vec3(0, 0, 0.1f), glm::vec3(0, 1, 0));
        WorldAccessor::emitDrawSegment(glm::vec3(-0.3f, 0, 0), glm::vec3(0, 0, 0.1f), glm::vec3(0, 1, 0));
        WorldAccessor::emitRefresh3D();
    });
    worker.join();
    // All three calls have returned by now, yet no point exists: they are queued for the thread
    // that owns the view and wait for its event loop.
    EXPECT_EQ(Inspector::points(view), 0u); // nothing runs on the worker's thread
    QElapsedTimer waited;
    waited.start();
    // Waits for the segment because it was sent after the point. Queued calls from one thread
    // arrive in order, so once the segment is there the point is too.
    while (Inspector::segments(view) == 0 && waited.elapsed() < 5000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    EXPECT_EQ(Inspector::segments(view), 1u);
    EXPECT_EQ(Inspector::points(view), 1u);
    const int before = Inspector::renderer(view)->GetActors()->GetNumberOfItems();
    view.clearPoints();
    view.clearSegments();
    // One actor for the point and one for the segment: clearing has to take both out of the
    // renderer and not just empty the view's lists.
    EXPECT_EQ(Inspector::renderer(view)->GetActors()->GetNumberOfItems(), before - 2);
}
