// The scene editor and the 3-D view wired as the main window wires them (the editor's object list and selection
// drive the view; a pick in the view selects in the editor), in a real OpenGL context (virtual X server,
// software rendering).

#include "FrameFixture.h"

#include "widgets/viewer3d/MyMouseInteractor.h"
#include "widgets/viewer3d/Viewer3D_V2.h"

#include "support/GuiTestApplication.h"
#include "support/Screenshot.h"
#include "support/VtkScreenshot.h"

#include <QSignalSpy>
#include <glm/gtc/matrix_transform.hpp>
#include <vtkRenderWindow.h>
#include <vtkRenderWindowInteractor.h>
#include <vtkRenderer.h>

#include <gtest/gtest.h>

std::unique_ptr<QApplication> createGuiTestApplication(int& argc, char** argv) {
    return createVtkGuiTestApplication(argc, argv);
}

struct Viewer3dInspector {
    static vtkRenderer* renderer(const Viewer3D_V2& v) { return v.renderer; }
    static const std::vector<vtkSmartPointer<MyVtkObject>>& objects(const Viewer3D_V2& v) { return v.displayObjects; }
    static MyMouseInteractor* style(const Viewer3D_V2& v) { return v.interactorStyle; }
};

namespace {

using Inspector = Viewer3dInspector;

class SceneAndView : public FrameFixture {
protected:
    void SetUp() override {
        FrameFixture::SetUp();
        view.resize(640, 480);
        view.setBackgroundColors(QColor(40, 40, 60), QColor(90, 90, 110));
        QObject::connect(&scene, &SceneWidget::objectsChange, &view, [this] { showSample(); });
        QObject::connect(&scene, &SceneWidget::objectSelectionChanged, &view, &Viewer3D_V2::setSelectedObjects);
        QObject::connect(&view, &Viewer3D_V2::objectSelectionChanged, &scene, &SceneWidget::setSelectedObjects);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    }

    // Every loaded object of the sample, as the main window shows it after a change of the object list.
    void showSample() {
        view.clearObjects();
        for (const SampleComponent& component : world.sampleComponents) {
            view.addObjectSample(component.objectSample);
            for (const SampleSubComponent& sub : component.sampleSubComponents) {
                view.addObjectSample(sub.objectSample);
            }
        }
        view.refresh();
    }

    // The index in the view of the object with that id.
    int indexOf(uint64_t id) const {
        const auto& objects = Inspector::objects(view);
        for (size_t i = 0; i < objects.size(); ++i) {
            if (objects[i]->uuid == id) {
                return static_cast<int>(i);
            }
        }
        return -1;
    }

    // The display position (VTK: origin bottom left) of a world point.
    std::array<int, 2> displayOf(glm::dvec3 p) { return displayPositionOf(Inspector::renderer(view), p); }

    Viewer3D_V2 view;
};

TEST_F(SceneAndView, TheCubeSelectedInTheTreeIsOutlinedAndAPickInTheViewSelectsItAgain) {
    world.sampleComponents.clear();
    scene.updateTree();
    scene.addSphereComponent();
    scene.addCubeComponent();
    ASSERT_TRUE(waitForReadings());
    ASSERT_EQ(world.sampleComponents.size(), 2u);
    // Side by side, 3 mm apart, so both show.
    const glm::dvec3 sphereCentre(0.0, -0.0015, 0.0);
    const glm::dvec3 cubeCentre(0.0, 0.0015, 0.0);
    ObjectSample& sphere = world.sampleComponents[0].objectSample;
    ObjectSample& cube = world.sampleComponents[1].objectSample;
    sphere.setTransformationMatrix(glm::translate(glm::dmat4(1.0), sphereCentre) * sphere.getTransformationMatrix());
    cube.setTransformationMatrix(glm::translate(glm::dmat4(1.0), cubeCentre) * cube.getTransformationMatrix());
    sphere.color = glm::vec4(1, 0, 0, 1);
    cube.color = glm::vec4(0, 0, 1, 1);
    showSample();
    view.setPredefinedView(PredefinedView::Isometric);
    ASSERT_EQ(Inspector::objects(view).size(), 2u);
    const int cubeIndex = indexOf(cube.getId());
    ASSERT_GE(cubeIndex, 0);

    tree().clearSelection();
    item(1, -1)->setSelected(true);
    QTest::qWait(20);
    MyMouseInteractor* style = Inspector::style(view);
    EXPECT_TRUE(style->isSelected(Inspector::objects(view)[cubeIndex]->actor)) << "the tree's choice reaches the view";
    EXPECT_EQ(style->selection().size(), 1u);

    const QImage shot = saveVtkScreenshot(view.renderWindow(), "cube-selected");
    ASSERT_FALSE(shot.isNull());
    EXPECT_TRUE(isNotOneFlatColour(shot));

    // A click on the sphere, then one on the cube: the view reports the picked id and the tree follows.
    QSignalSpy reported(&view, &Viewer3D_V2::objectSelectionChanged);
    for (const glm::dvec3& centre : {sphereCentre, cubeCentre}) {
        const auto at = displayOf(centre);
        vtkRenderWindowInteractor* interactor = view.renderWindow()->GetInteractor();
        interactor->SetEventInformation(at[0], at[1], 0, 0);
        interactor->InvokeEvent(vtkCommand::LeftButtonPressEvent);
        interactor->InvokeEvent(vtkCommand::LeftButtonReleaseEvent);
        QTest::qWait(20);
    }
    ASSERT_EQ(reported.size(), 2);
    EXPECT_EQ(reported.at(0).at(0).value<std::vector<uint64_t>>(), std::vector<uint64_t>{sphere.getId()});
    EXPECT_EQ(reported.at(1).at(0).value<std::vector<uint64_t>>(), std::vector<uint64_t>{cube.getId()});
    EXPECT_TRUE(item(1, -1)->isSelected());
    EXPECT_FALSE(item(0, -1)->isSelected());
}

} // namespace
