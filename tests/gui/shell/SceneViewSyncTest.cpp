// The values the main window pushes into the 3-D view and its undo bookkeeping, without a window: actor
// indices, stage rotation, detector plate and source, colour settings, the move of selected objects, the
// image kinds that reach the detector plate, the undo history and which images a restored state makes stale.

#include "interface/shell/SceneViewSync.h"
#include "interface/shell/StateHistory.h"
#include "interface/shell/WorldChanges.h"

#include "support/TempDir.h"

#include <QSettings>
#include <QVector4D>
#include <glm/gtc/matrix_transform.hpp>
#include <vtkPolyData.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The vtkPolyData stays empty: a mesh takes a view index here by having polyData and the loaded
// flag set, not by having any points. The index test sets neither on its mesh still being read,
// and expects that one to be skipped.
MeshPtr shownMesh() {
    auto mesh = std::make_shared<Mesh>();
    mesh->polyData = vtkSmartPointer<vtkPolyData>::New();
    mesh->loaded = true;
    return mesh;
}

// The number in the key keeps the entries of the keyed container distinct; equal names would
// collapse into one mesh and make the count wrong. A count of 0 gives an object with a colour but
// no meshes.
ObjectSample objectWithMeshes(int count, glm::vec4 color) {
    ObjectSample object;
    for (int i = 0; i < count; ++i) {
        object.meshes["mesh" + std::to_string(i) + ".stl"] = shownMesh();
    }
    object.color = color;
    return object;
}

// One callback of forEachViewObject. The colour is copied as a tag, so that a test can tell which
// object was visited without holding a reference to it.
struct Visit {
    glm::vec4 color;
    std::size_t first;
    std::size_t actors;
};

// The lambda appends to a local by reference, which works because the callbacks have run by the
// time seen is returned. The order of the entries is the order of the visits, and that is what the
// index test checks.
std::vector<Visit> visits(const World& world) {
    std::vector<Visit> seen;
    forEachViewObject(world, [&seen](const ObjectSample& object, std::size_t first, std::size_t actors) {
        seen.push_back({object.color, first, actors});
    });
    return seen;
}

} // namespace

TEST(SceneViewSync, ActorIndicesFollowComponentsThenTheirSubComponentsOnePerShownMesh) {
    World world;
    const glm::vec4 red(1, 0, 0, 1), green(0, 1, 0, 1), blue(0, 0, 1, 1), grey(0.5f, 0.5f, 0.5f, 1);
    SampleComponent first;
    first.objectSample = objectWithMeshes(3, red);
    SampleSubComponent sub;
    sub.objectSample = objectWithMeshes(2, green);
    first.sampleSubComponents.push_back(sub);
    SampleComponent meshless;
    meshless.objectSample = objectWithMeshes(0, grey);
    SampleComponent last;
    last.objectSample = objectWithMeshes(1, blue);
    // A mesh still being read is not in the view and takes no index.
    auto unread = std::make_shared<Mesh>();
    last.objectSample.meshes["reading.stl"] = unread;
    // The braces copy the components, so their meshes and sub-components have to be complete
    // before this line; a later change to first or last would not reach the world.
    world.sampleComponents = {first, meshless, last};

    const std::vector<Visit> seen = visits(world);
    // The loop below indexes expected and colors by the size of seen, so a wrong count has to end
    // the test here.
    ASSERT_EQ(seen.size(), 4u);
    // First index and actor count per object: three meshes take 0 to 2, the sub-component takes 3
    // and 4, the meshless component starts at 5 but uses nothing, so the last component starts at
    // 5 as well. The meshless object is still visited.
    const std::vector<std::pair<std::size_t, std::size_t>> expected = {{0, 3}, {3, 2}, {5, 0}, {5, 1}};
    const std::vector<glm::vec4> colors = {red, green, grey, blue};
    for (std::size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].first, expected[i].first) << "object " << i;
        EXPECT_EQ(seen[i].actors, expected[i].second) << "object " << i;
        EXPECT_EQ(seen[i].color, colors[i]) << "object " << i;
    }
}

// For an angle a, x goes to (cos a, 0, -sin a) and z to (sin a, 0, cos a), a turn about y. The
// vectors have w = 0, so they are directions and a translation would not show in them. The cosine
// of 90 degrees is not exactly zero in floating point, hence the tolerances; y and the zero angle
// are compared exactly.
TEST(SceneViewSync, StageRotationOfNinetyDegreesTurnsXOntoMinusZAndZOntoX) {
    const glm::mat4 m = stageRotation(90.0);
    const glm::vec4 x = m * glm::vec4(1, 0, 0, 0);
    const glm::vec4 z = m * glm::vec4(0, 0, 1, 0);
    const glm::vec4 y = m * glm::vec4(0, 1, 0, 0);
    EXPECT_NEAR(x.x, 0.0f, 1e-6f);
    EXPECT_NEAR(x.z, -1.0f, 1e-6f);
    EXPECT_NEAR(z.x, 1.0f, 1e-6f);
    EXPECT_NEAR(z.z, 0.0f, 1e-6f);
    EXPECT_EQ(y, glm::vec4(0, 1, 0, 0));
    EXPECT_EQ(stageRotation(0.0), glm::mat4(1.0f));
}

TEST(SceneViewSync, DetectorPlateAndSourceComeFromTheGeometry) {
    World world;
    world.d0 = 0.3;
    world.d1 = 0.2;
    world.width = 1000;
    world.height = 500;
    world.source.pos_x = 0.01;
    world.source.pos_y = -0.02;
    // Effective pixel size 1e-4 m: a directly coupled camera of that pixel size.
    world.detector.screen.pixelSize_X = 1e-4;
    world.detector.screen.pixelSize_Y = 1e-4;
    // The plate size below is the pixel count times this effective size, so a wrong precondition
    // stops the test before it can look like an error in the plate.
    ASSERT_DOUBLE_EQ(world.getEffectivePixelSizeX(), 1e-4);
    ASSERT_DOUBLE_EQ(world.getEffectivePixelSizeY(), 1e-4);

    // The origin lies between source and detector on the z axis: the detector is at +d1 and the
    // source at -d0. The plate measures 1000 x 1e-4 = 0.1 by 500 x 1e-4 = 0.05, and the source
    // offsets go straight into x and y.
    const ViewGeometry geometry = viewGeometryOf(world);
    EXPECT_EQ(geometry.detectorCentre, glm::vec3(0.0f, 0.0f, 0.2f));
    EXPECT_FLOAT_EQ(geometry.detectorSize.x, 0.1f);
    EXPECT_FLOAT_EQ(geometry.detectorSize.y, 0.05f);
    EXPECT_EQ(geometry.source, glm::vec3(0.01f, -0.02f, -0.3f));
}

TEST(SceneViewSync, ColourSettingsFallBackToTheirDefaultsThenToTransparentBlack) {
    // QSettings outlives the test, so both keys are removed first, to see the defaults rather than
    // left-over values, and again at the end, so that later readers do not pick up the values set
    // here.
    QSettings settings;
    settings.remove(screenColorKey);
    settings.remove(fovColorKey);
    EXPECT_EQ(colorSetting(screenColorKey, defaultScreenColor), glm::vec4(0.5f, 0.5f, 1.0f, 0.8f));
    EXPECT_EQ(colorSetting(fovColorKey, defaultFovColor), glm::vec4(1.0f, 1.0f, 1.0f, 0.05f));

    settings.setValue(screenColorKey, QVector4D(0.1f, 0.2f, 0.3f, 0.4f));
    EXPECT_EQ(colorSetting(screenColorKey, defaultScreenColor), glm::vec4(0.1f, 0.2f, 0.3f, 0.4f));
    // The default stands in for a missing key, not for a bad value. A string that does not convert
    // to a QVector4D gives the null vector, hence four zeros here instead of defaultFovColor.
    settings.setValue(fovColorKey, QString("not a colour"));
    EXPECT_EQ(colorSetting(fovColorKey, defaultFovColor), glm::vec4(0.0f));
    settings.remove(screenColorKey);
    settings.remove(fovColorKey);
}

namespace {

// Compares element by element with an absolute bound. A difference equal to the tolerance still
// passes, so a tolerance of 0 asks for equal elements.
bool nearMatrix(const glm::dmat4& a, const glm::dmat4& b, double tolerance) {
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r) {
            if (std::abs(a[c][r] - b[c][r]) > tolerance) {
                return false;
            }
        }
    }
    return true;
}

// The example's layout in small: a cylinder with two bound sub-components (an insert and a wire), one loose
// sub-component, and another component; every object placed off the axis and turned.
World dragFixture(bool bound) {
    World world;
    SampleComponent cylinder;
    cylinder.objectSample.translation = glm::dvec3(0.02, 0.001, -0.003);
    cylinder.objectSample.rotation = glm::dvec3(0.1, 0.2, 0.3);
    cylinder.objectSample.scale = glm::dvec3(0.001);
    // Sub-component placements are in the same frame as the component's, not relative to it: the
    // first one, at x = 0.021, sits 1 mm along x from the cylinder at 0.02.
    for (const glm::dvec3& at : {glm::dvec3(0.021, 0.0, 0.0), glm::dvec3(0.018, 0.002, 0.001)}) {
        SampleSubComponent sub;
        sub.bin2parent = bound;
        sub.objectSample.translation = at;
        sub.objectSample.rotation = glm::dvec3(0.0, 0.5, 0.0);
        sub.objectSample.scale = glm::dvec3(0.0005);
        cylinder.sampleSubComponents.push_back(sub);
    }
    SampleSubComponent loose;
    // Stays loose whatever the parameter says, so index 2 is an object that must not follow the
    // cylinder in any of the cases.
    loose.bin2parent = false;
    loose.objectSample.translation = glm::dvec3(0.0, -0.01, 0.0);
    cylinder.sampleSubComponents.push_back(loose);
    SampleComponent other;
    other.objectSample.translation = glm::dvec3(-0.02, 0.0, 0.0);
    // The tests address these by position: 0 is the cylinder and 1 is the bystander that has to
    // stay put.
    world.sampleComponents = {cylinder, other};
    return world;
}

// PrintTo uses the value as an index into its array of names, so a new or reordered enumerator
// needs the same change there.
enum class Drag { Translate, Turn, Scale };

struct DragCase {
    double stageAngle;
    bool bound;
    Drag drag;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// DragCase; otherwise failures would show the parameter as raw bytes.
void PrintTo(const DragCase& c, std::ostream* os) {
    const char* drags[] = {"translation", "rotation", "scale"};
    *os << "stage " << c.stageAngle << " degrees, " << (c.bound ? "bound" : "loose") << " sub-components, "
        << drags[static_cast<int>(c.drag)];
}

// A drag as the view reports it: in the view's frame, about the centre of the selection as drawn (the
// component's origin turned by the stage).
glm::dmat4 viewDrag(Drag drag, const glm::dvec3& centre) {
    // In the products below the rightmost factor acts first: the centre is moved to the origin,
    // the turn or scale is applied, and the centre is moved back. The centre is therefore the
    // fixed point of the drag.
    const glm::dmat4 toCentre = glm::translate(glm::dmat4(1.0), centre);
    const glm::dmat4 fromCentre = glm::translate(glm::dmat4(1.0), -centre);
    switch (drag) {
    case Drag::Translate:
        return glm::translate(glm::dmat4(1.0), glm::dvec3(0.003, -0.002, 0.004));
    case Drag::Turn:
        // The angle is in radians. The axis is tilted away from y, so this turn does not commute
        // with the stage rotation, and mixing up the order of the two would show at a stage angle
        // other than 0.
        return toCentre * glm::rotate(glm::dmat4(1.0), 0.4, glm::normalize(glm::dvec3(0.2, 1.0, 0.3))) * fromCentre;
    case Drag::Scale:
        // The factor is the same on all axes, so the result is still a translation, a rotation and
        // a scale, without shear, whatever the orientation of the object.
        return toCentre * glm::scale(glm::dmat4(1.0), glm::dvec3(0.5)) * fromCentre;
    }
    return glm::dmat4(1.0);
}

class SelectionDragInTheSampleFrame : public ::testing::TestWithParam<DragCase> {};

} // namespace

TEST_P(SelectionDragInTheSampleFrame, MovesAsDrawnAndCarriesBoundSubComponentsAsTheTransformationEditorDoes) {
    const DragCase c = GetParam();
    World world = dragFixture(c.bound);
    // The move gets its stage angle through the world, as it has no parameter for it. The angles
    // used, 0, 37 and 90, are exact in float, so the stage matrix built from the double below
    // describes the same rotation.
    world.previewAngle = static_cast<float>(c.stageAngle);
    // The copy has to be taken before the move: the old matrices and the expected placements are
    // computed from it, while cylinder refers into the world that changes.
    const World before = world;
    const glm::dmat4 stage(stageRotation(c.stageAngle));
    SampleComponent& cylinder = world.sampleComponents[0];
    // The w of 1 makes this a point. It is the component's origin as seen on screen, not its
    // stored translation, except at stage angle 0.
    const glm::dvec3 drawnCentre = glm::dvec3(stage * glm::dvec4(cylinder.objectSample.translation, 1.0));
    const glm::dmat4 drag = viewDrag(c.drag, drawnCentre);

    moveSelectedObjects(world, {cylinder.objectSample.getId()}, drag);

    // The view draws stage x matrix: the component lands where the drag put it on screen.
    const glm::dmat4 oldMatrix = before.sampleComponents[0].objectSample.getTransformationMatrix();
    const glm::dmat4 newMatrix = cylinder.objectSample.getTransformationMatrix();
    // With stage S and drag D this means M_new = S^-1 x D x S x M_old. At 90 degrees the view's
    // translation (0.003, -0.002, 0.004) becomes (-0.004, -0.002, 0.003) in the sample's frame.
    EXPECT_TRUE(nearMatrix(stage * newMatrix, drag * stage * oldMatrix, 1e-6));
    if (c.drag != Drag::Translate) {
        EXPECT_NEAR(glm::distance(cylinder.objectSample.translation, before.sampleComponents[0].objectSample.translation),
                    0.0, 1e-6)
            << "a turn or a scale about the drawn centre leaves the component where it is";
    }

    // The transformation editor's rule for what follows the component: a bound sub-component keeps its
    // placement relative to the component (M_new x M_old^-1 x M_sub); a translation moves it by the same
    // offset, exactly. Loose ones and other components stay.
    World edited = before;
    SampleComponent& editor = edited.sampleComponents[0];
    if (c.drag == Drag::Translate) {
        // The offset is read back from the moved component, whose own position was checked above,
        // so this branch tests what happens to the sub-components. Nothing here touches them
        // directly: the bound ones have to be carried by the setters.
        const glm::dvec3 offset = cylinder.objectSample.translation - editor.objectSample.translation;
        editor.setTranslationX(editor.objectSample.translation.x + offset.x);
        editor.setTranslationY(editor.objectSample.translation.y + offset.y);
        editor.setTranslationZ(editor.objectSample.translation.z + offset.z);
    } else {
        // The editor's component keeps its old matrix in this branch, since just the
        // sub-components are compared afterwards. Loose ones are left as they were in before,
        // which is the expected result for them.
        for (SampleSubComponent& sub : editor.sampleSubComponents) {
            if (sub.bin2parent) {
                sub.objectSample.setTransformationMatrix(newMatrix * glm::inverse(oldMatrix) *
                                                         sub.objectSample.getTransformationMatrix());
            }
        }
    }
    // A translation has to match without rounding error; a turn or scale goes through an inverse
    // and matrix products, so it gets a small allowance.
    const double tolerance = c.drag == Drag::Translate ? 0.0 : 1e-6;
    for (std::size_t s = 0; s < cylinder.sampleSubComponents.size(); ++s) {
        const ObjectSample& moved = cylinder.sampleSubComponents[s].objectSample;
        const ObjectSample& expected = editor.sampleSubComponents[s].objectSample;
        EXPECT_TRUE(nearMatrix(moved.getTransformationMatrix(), expected.getTransformationMatrix(), tolerance))
            << "sub-component " << s;
        if (c.drag == Drag::Translate) {
            EXPECT_EQ(moved.rotation, expected.rotation) << "a translation leaves the angles exactly";
        }
    }
    EXPECT_TRUE(nearMatrix(world.sampleComponents[1].objectSample.getTransformationMatrix(),
                           before.sampleComponents[1].objectSample.getTransformationMatrix(), 0.0));
}

// Each kind of drag runs at all three angles and once with loose sub-components. At 0 the view and
// sample frames coincide, at 90 the axes change places, and at 37 sine and cosine both contribute,
// so a wrong sign or order cannot hide.
INSTANTIATE_TEST_SUITE_P(
    StageAngles, SelectionDragInTheSampleFrame,
    ::testing::Values(DragCase{0, true, Drag::Translate}, DragCase{0, true, Drag::Turn}, DragCase{0, false, Drag::Scale},
                      DragCase{90, true, Drag::Translate}, DragCase{90, false, Drag::Turn},
                      DragCase{90, true, Drag::Scale}, DragCase{37, true, Drag::Translate},
                      DragCase{37, false, Drag::Translate}, DragCase{37, true, Drag::Turn},
                      DragCase{37, true, Drag::Scale}));

TEST(SceneViewSync, AShiftScaleAtNinetyDegreesKeepsTheSphereWhereItIs) {
    World world;
    SampleComponent sphere;
    sphere.objectSample.translation = glm::dvec3(0.02, 0.0, 0.0);
    sphere.objectSample.scale = glm::dvec3(0.001);
    world.sampleComponents = {sphere};
    world.previewAngle = 90.0f;
    // The view draws the sphere at (0, 0, -20 mm) and scales about that point.
    const glm::dvec3 drawn(0.0, 0.0, -0.02);
    // Applied to the stored position without regard to the stage, this matrix would send (0.02, 0,
    // 0) to (0.01, 0, -0.01). Taken through the stage frame it leaves the centre alone and halves
    // the scale from 0.001 to 0.0005.
    const glm::dmat4 halve = glm::translate(glm::dmat4(1.0), drawn) * glm::scale(glm::dmat4(1.0), glm::dvec3(0.5)) *
                             glm::translate(glm::dmat4(1.0), -drawn);
    moveSelectedObjects(world, {world.sampleComponents[0].objectSample.getId()}, halve);
    const ObjectSample& moved = world.sampleComponents[0].objectSample;
    EXPECT_NEAR(moved.scale.x, 0.0005, 1e-12);
    EXPECT_NEAR(glm::distance(moved.translation, glm::dvec3(0.02, 0.0, 0.0)), 0.0, 1e-9);
}

TEST(SceneViewSync, AComponentAndItsBoundSubComponentBothSelectedMoveOnce) {
    World world = dragFixture(true);
    SampleComponent& cylinder = world.sampleComponents[0];
    // These references point into the world's vectors, so they show the positions after the move;
    // the copies below hold the positions before it.
    ObjectSample& insert = cylinder.sampleSubComponents[0].objectSample;
    ObjectSample& loose = cylinder.sampleSubComponents[2].objectSample;
    const glm::dvec3 insertBefore = insert.translation;
    const glm::dvec3 looseBefore = loose.translation;
    // The step runs along y, the stage's axis, so it is the same in the view and in the sample at
    // any preview angle.
    const glm::dvec3 step(0.0, 0.002, 0.0);
    moveSelectedObjects(world, {cylinder.objectSample.getId(), insert.getId(), loose.getId()},
                        glm::translate(glm::dmat4(1.0), step));
    // The insert is reached twice, by its own id and through its parent. Moved twice it would end
    // at y = 0.004 instead of 0.002.
    EXPECT_EQ(insert.translation, insertBefore + step);
    EXPECT_EQ(loose.translation, looseBefore + step) << "a selected loose sub-component moves by itself";
}

// A quarter turn of a component carries its bound sub-component from 2 mm along x to 2 mm along y. Carried in
// single precision it would keep some 90 pm along x, shown as a value of its own in the translation cell; what
// a drag writes is rounded to the cells' precision, so x is 0 again.
TEST(SceneViewSync, ATurnLeavesNoSinglePrecisionNoiseInTheCarriedTranslation) {
    World world;
    SampleComponent component;
    SampleSubComponent carried;
    carried.bin2parent = true;
    carried.objectSample.translation = glm::dvec3(0.002, 0.0, 0.0);
    component.sampleSubComponents = {carried};
    world.sampleComponents = {component};
    const double quarter = 3.141592653589793 / 2;
    moveSelectedObjects(world, {world.sampleComponents[0].objectSample.getId()},
                        glm::rotate(glm::dmat4(1.0), quarter, glm::dvec3(0.0, 0.0, 1.0)));
    const glm::dvec3& moved = world.sampleComponents[0].sampleSubComponents[0].objectSample.translation;
    // The cosine of a quarter turn in float is about -4.4e-8, which times 0.002 m gives the noise
    // described above. In double it is still about 6e-17 and not zero, so this exact comparison
    // depends on the rounding of the written value.
    EXPECT_EQ(moved.x, 0.0);
    EXPECT_DOUBLE_EQ(moved.y, 0.002);
    EXPECT_EQ(moved.z, 0.0);
    EXPECT_DOUBLE_EQ(world.sampleComponents[0].objectSample.rotation.z, quarter);
}

TEST(SceneViewSync, OnlyProjectionsAndTheRenderersPixelMapsReachTheDetectorPlate) {
    for (int kind = 0; kind <= 10; ++kind) {
        // Kinds 0 and 3 to 6 are accepted. The loop also runs through 1, 2 and 7 to 10, so both
        // edges of the accepted range are tested.
        const bool expected = kind == 0 || (kind >= 3 && kind <= 6);
        EXPECT_EQ(isDetectorImageKind(kind), expected) << "kind " << kind;
    }
}

TEST(StateHistory, RecordsUndoesRedoesAndDropsTheRedoStatesOnANewRecording) {
    StateHistory<int> history(100);
    EXPECT_EQ(history.undo(), nullptr);
    EXPECT_EQ(history.redo(), nullptr);
    // The first recording is the baseline, a state to return to and not an edit, which is why undo
    // still has nothing to give after it.
    history.record(0);
    EXPECT_EQ(history.undo(), nullptr) << "one entry: nothing to undo";
    EXPECT_EQ(history.redo(), nullptr);
    for (int edit = 1; edit <= 3; ++edit) {
        history.record(edit);
    }
    // The position is on 3 after the recordings, and undo steps back before it returns, so the
    // first result is 2 and not the current state. At either end the call returns a null pointer,
    // hence the assertion before each dereference.
    for (int expected : {2, 1, 0}) {
        const int* state = history.undo();
        ASSERT_NE(state, nullptr);
        EXPECT_EQ(*state, expected);
    }
    EXPECT_EQ(history.undo(), nullptr);
    for (int expected : {1, 2, 3}) {
        const int* state = history.redo();
        ASSERT_NE(state, nullptr);
        EXPECT_EQ(*state, expected);
    }
    EXPECT_EQ(history.redo(), nullptr);

    history.undo();
    history.undo();
    // The two undos went from 3 back to 1. Recording here drops 2 and 3 and leaves 0, 1, 7, which
    // makes the size 3 and the next undo land on 1.
    history.record(7);
    EXPECT_EQ(history.size(), 3u);
    EXPECT_EQ(history.redo(), nullptr) << "the two later states are gone";
    EXPECT_EQ(*history.undo(), 1);

    // A state amended takes the place of the current one, and the states after it go as after a recording.
    history.redo();
    history.undo();
    // The position is on 1, with 7 as a redo state. Amending overwrites the 1 and drops the 7,
    // leaving 0, 8 with position 1; a recording would have kept the 1 and added a third entry.
    history.amend(8);
    EXPECT_EQ(history.size(), 2u);
    EXPECT_EQ(history.position(), 1u);
    EXPECT_EQ(history.redo(), nullptr);
    EXPECT_EQ(*history.undo(), 0);
    EXPECT_EQ(*history.redo(), 8);
}

TEST(StateHistory, KeepsTheLastHundredOfHundredAndFiftyRecordings) {
    StateHistory<int> history(100);
    for (int i = 0; i < 150; ++i) {
        history.record(i);
    }
    // At the limit the oldest entry makes room for the new one, so 50 to 149 remain. The position
    // counts from zero, so 99 is the newest entry; 99 undos reach 50 and the next one finds
    // nothing.
    EXPECT_EQ(history.size(), 100u);
    EXPECT_EQ(history.position(), 99u);
    const int* state = nullptr;
    for (int step = 0; step < 99; ++step) {
        state = history.undo();
        ASSERT_NE(state, nullptr) << "step " << step;
    }
    EXPECT_EQ(*state, 50);
    EXPECT_EQ(history.undo(), nullptr);
}

// The answer is a single level, so when several values differ the one that reaches furthest
// decides. The mixed rows check this: a voxel size alone gives Volumes, but together with the
// apodization it gives Reconstructions, and together with a distance Projections.
TEST(WorldChanges, ARestoredStateMakesStaleTheImagesItsDifferencesReachTo) {
    TempDir dir;
    struct Case {
        const char* name;
        // A plain function pointer, so the lambdas in the table cannot capture anything; an edit
        // works on the world it is given.
        void (*edit)(World&);
        ImageStaleness expected;
        // The initializer lets rows leave this out, which then expects onlyPresetNamesDiffer to be
        // false. A row can expect no stale images and still have false here: a renamed component
        // is a change, but not one of preset names.
        bool presetNamesOnly = false; // the same set-up under other preset names (onlyPresetNamesDiffer)
    };
    const Case cases[] = {
        {"nothing", [](World&) {}, ImageStaleness::None},
        {"preview angle", [](World& w) { w.previewAngle = 45.0f; }, ImageStaleness::None},
        {"Monte Carlo photons", [](World& w) { w.monteCarlo.Nparticles = 17; }, ImageStaleness::None},
        {"voxel size", [](World& w) { w.voxelSize_x = 2.0f; }, ImageStaleness::Volumes},
        {"region and offset",
         [](World& w) {
             w.volumeSize_x = 180;
             w.volumePos_z = 3;
         },
         ImageStaleness::Volumes},
        {"rotation axis of a whole turn", [](World& w) { w.rotationAxis = 1.5f; }, ImageStaleness::Volumes},
        {"voxel size and apodization",
         [](World& w) {
             w.voxelSize_x = 2.0f;
             w.apodizationStart = 0.25f;
         },
         ImageStaleness::Reconstructions},
        {"ramp filter", [](World& w) { w.doRampFilter = !w.doRampFilter; }, ImageStaleness::Reconstructions},
        {"detector width", [](World& w) { w.width = 17; }, ImageStaleness::Projections},
        {"distance and voxels",
         [](World& w) {
             w.d1 = 0.5;
             w.voxelSize_x = 2.0f;
         },
         ImageStaleness::Projections},
        {"component added", [](World& w) { w.sampleComponents.emplace_back(); }, ImageStaleness::Projections},
        {"component renamed", [](World& w) { w.sampleComponents[0].name = "Wire2"; }, ImageStaleness::None},
        {"sub-component renamed",
         [](World& w) { w.sampleComponents[0].sampleSubComponents[0].name = "Insert2"; }, ImageStaleness::None},
        {"hidden, recoloured, wireframe",
         [](World& w) {
             ObjectSample& object = w.sampleComponents[0].sampleSubComponents[0].objectSample;
             object.visible = false;
             object.color = glm::vec4(1.0f, 0.0f, 0.0f, 1.0f);
             object.displayMode = 1;
         },
         ImageStaleness::None},
        {"sub-component unbound from its parent",
         [](World& w) { w.sampleComponents[0].sampleSubComponents[0].bin2parent = false; }, ImageStaleness::None},
        {"detector presets renamed",
         [](World& w) {
             w.detector.name = "My panel";
             w.detector.lens.name = "My lens";
             w.detector.scintillator.name = "My scintillator";
         },
         ImageStaleness::None, true},
        {"sensor saved as a preset", [](World& w) { w.detector.screen.name = "Cooled sensor"; }, ImageStaleness::None,
         true},
        {"sensor saved as a preset, the automatic scatter blur brought up to date",
         [](World& w) {
             w.detector.screen.name = "Cooled sensor";
             // The automatic blur is left as it was, so this value counts as derived and its
             // change does not spoil the names-only result. The next row switches the automatic
             // off, and the same number then counts as a change of the set-up.
             w.monteCarlo.scatterBlur = 0.0013;
         },
         ImageStaleness::None, true},
        {"sensor renamed and a scatter blur typed",
         [](World& w) {
             w.detector.screen.name = "Cooled sensor";
             w.monteCarlo.autoScatterBlur = false;
             w.monteCarlo.scatterBlur = 0.0013;
         },
         ImageStaleness::None},
        {"sensor renamed and hidden",
         [](World& w) {
             w.detector.screen.name = "Cooled sensor";
             // Hiding an object makes no image stale, yet it is a difference beyond the preset
             // names, so the two functions answer differently here.
             w.sampleComponents[0].objectSample.visible = false;
         },
         ImageStaleness::None},
        {"sensor renamed and its offset changed",
         [](World& w) {
             w.detector.screen.name = "Cooled sensor";
             w.detector.screen.darkCountOffset += 2.0;
         },
         ImageStaleness::Projections},
        {"sub-component density",
         [](World& w) { w.sampleComponents[0].sampleSubComponents[0].objectSample.setDensity(1200.0); },
         ImageStaleness::Projections},
        {"component moved", [](World& w) { w.sampleComponents[0].translate(0.001, 0.0, 0.0); },
         ImageStaleness::Projections},
        {"sub-components swapped",
         [](World& w) {
             std::vector<SampleSubComponent>& subs = w.sampleComponents[0].sampleSubComponents;
             // The swap matters because sub-components are compared by position and these two have
             // different densities. With equal densities the rows would differ in names alone,
             // which do not make images stale.
             std::swap(subs[0], subs[1]);
         },
         ImageStaleness::Projections},
        {"scatter simulated", [](World& w) { w.scatterSimulationEnabled = !w.scatterSimulationEnabled; },
         ImageStaleness::Projections},
        {"scatter angles", [](World& w) { w.monteCarlo.angularSubsampling = 3; }, ImageStaleness::Projections},
        {"detector value", [](World& w) { w.detector.lens.magnification = 2.0; }, ImageStaleness::Projections},
    };
    for (const Case& c : cases) {
        // Both worlds are built anew for each row, so edits do not add up. Rows index component 0
        // and its sub-components 0 and 1, so the set-up has to hold at least these.
        World before;
        before.setDirectories(std::string(), dir.path().string());
        // A component holding an insert and a wire, of different densities.
        SampleComponent component;
        component.name = "Cylinder";
        component.objectSample.setDensity(2700.0);
        for (const char* name : {"Insert", "Wire"}) {
            SampleSubComponent sub;
            sub.name = name;
            // Compares the std::string member and not the const char* loop variable, which would
            // compare addresses instead of text.
            sub.objectSample.setDensity(sub.name == "Insert" ? 1190.0 : 8960.0);
            component.sampleSubComponents.push_back(sub);
        }
        before.sampleComponents.push_back(component);
        // Copied once the set-up is complete, so the edit is the sole difference between the two.
        // The row that edits nothing confirms that a copy by itself makes nothing stale.
        World after = before;
        c.edit(after);
        EXPECT_EQ(staleImagesBetween(before, after), c.expected) << c.name;
        // A state can be restored by undo or by redo, so the result must not depend on which of
        // the two worlds came first.
        EXPECT_EQ(staleImagesBetween(after, before), c.expected) << c.name << " (the other way)";
        EXPECT_EQ(onlyPresetNamesDiffer(before, after), c.presetNamesOnly) << c.name;
    }
}
