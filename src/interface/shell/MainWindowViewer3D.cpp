// The 3-D view follows the World: the view keeps its own actors and never reads the World, so every change of
// objects, colours, display modes, poses or geometry is pushed here. Without OpenGL the view is never used.

#include "interface/shell/MainWindow.h"
#include "interface/shell/SceneViewSync.h"

#include "widgets/WorldAccessor.h"
#include "widgets/viewer3d/Viewer3dHeaderWidget.h"

#include <QSettings>

#include <functional>

namespace {

constexpr float stageAngleMin = 0.0f;
constexpr float stageAngleMax = 360.0f;

// Every mesh of one object gets the same colour, display mode and matrix: `update` runs for each actor index
// with its object, then the view renders once.
void updateEachActor(Viewer3D_V2& view, const World& world,
                     const std::function<void(unsigned index, const ObjectSample& object)>& update) {
    forEachViewObject(world, [&update](const ObjectSample& object, std::size_t first, std::size_t actors) {
        for (std::size_t i = first; i < first + actors; ++i) {
            update(static_cast<unsigned>(i), object);
        }
    });
    view.refresh();
}

} // namespace

void MainWindow::addViewObjects() {
    ui.viewer3dWidget->clearObjects();
    forEachViewObject(world, [this](const ObjectSample& object, std::size_t, std::size_t) {
        ui.viewer3dWidget->addObjectSample(object);
    });
    // A new object list clears the view's selection; the tree and the panel keep theirs, so it is shown again.
    ui.viewer3dWidget->setSelectedObjects(selectedObjects);
}

void MainWindow::updateViewer3D_objects() {
    if (!openGLAvailable) {
        return;
    }
    addViewObjects();
    ui.viewer3dWidget->refresh();
}

void MainWindow::updateViewer3D_objectsColors() {
    if (!openGLAvailable) {
        return;
    }
    updateEachActor(*ui.viewer3dWidget, world, [this](unsigned i, const ObjectSample& object) {
        ui.viewer3dWidget->setObjectColor(i, object.color);
    });
}

void MainWindow::updateViewer3D_objectsDisplayMode() {
    if (!openGLAvailable) {
        return;
    }
    updateEachActor(*ui.viewer3dWidget, world, [this](unsigned i, const ObjectSample& object) {
        ui.viewer3dWidget->setObjectDisplayMode(i, object.visible, object.displayMode);
    });
}

void MainWindow::updateViewer3D_objectsTransformations() {
    if (!openGLAvailable) {
        return;
    }
    updateEachActor(*ui.viewer3dWidget, world, [this](unsigned i, const ObjectSample& object) {
        ui.viewer3dWidget->setObjectTransformation(i, glm::mat4(object.getTransformationMatrix()));
    });
}

void MainWindow::updateViewer3D_sceneGeometry() {
    if (!openGLAvailable) {
        return;
    }
    const glm::vec4 screenColor = colorSetting(screenColorKey, defaultScreenColor);
    const glm::vec4 fovColor = colorSetting(fovColorKey, defaultFovColor);
    Viewer3D_V2& view = *ui.viewer3dWidget;
    view.detectorImage.reset();
    showStageAngle(world.previewAngle);
    const ViewGeometry geometry = viewGeometryOf(world);
    view.setDetectorGeometry(geometry.detectorCentre, glm::vec3(1.0f, 0.0f, 0.0f), glm::vec3(0.0f, 1.0f, 0.0f),
                             geometry.detectorSize, screenColor);
    view.setSourcePosition(geometry.source);
    view.setFovColor(fovColor);
    view.refresh();
}

void MainWindow::showStageAngle(double angle) {
    ui.viewer3dWidget->setSceneTransformation(stageRotation(angle));
    viewer3dHeader->setStageAngle(static_cast<float>(angle), stageAngleMin, stageAngleMax);
}

void MainWindow::resetViewer3D() {
    if (!openGLAvailable) {
        return;
    }
    updateViewer3D_sceneGeometry();
    addViewObjects();
    ui.viewer3dWidget->showDetector = true;
    ui.viewer3dWidget->showFieldOfView = true;
    ui.viewer3dWidget->setPredefinedView(PredefinedView::Isometric);
}

// One drag is one edit: the guard asks once, at its first step (a refusal ignores the rest of the drag), the
// World and the view follow every step, and the change is announced and recorded for undo once, when the
// view reports the end of the drag. A drag whose end never comes (its button released over a dialog) ends
// once no step has come for dragEndTimeoutMs.
void MainWindow::onSelectedObjectsTransformation(glm::dmat4 mat) {
    if (dragGuard == DragGuard::None) {
        dragGuard = WorldAccessor::confirmProjectionsDeletion(world) ? DragGuard::Allowed : DragGuard::Refused;
        // What the question counted stays held until the drag's end deletes it.
        dragQuestion = WorldAccessor::takeAnsweredQuestion();
    }
    if (dragGuard == DragGuard::Allowed) {
        moveSelectedObjects(world, selectedObjects, mat);
        ui.sceneWidget->updateTransformation();
    }
    // The view has already drawn the step itself: it shows the World's poses again (moved or not).
    updateViewer3D_objectsTransformations();
    dragEndTimer->start();
}

void MainWindow::onSelectedObjectsDragFinished() {
    dragEndTimer->stop();
    const bool moved = dragGuard == DragGuard::Allowed;
    dragGuard = DragGuard::None;
    std::shared_ptr<ImagesAskedAbout> asked = std::move(dragQuestion);
    if (!moved) {
        return;
    }
    WorldAccessor::keepAnsweredQuestion(std::move(asked));
    WorldAccessor::emitProjectionParamsModified();
    // Recorded now, as one step, rather than after the pause that ends a burst of edits.
    stateTimer->stop();
    onStateTimeout();
}

void MainWindow::onSceneGeometryParamsModified() {
    updateViewer3D_sceneGeometry();
    WorldAccessor::emitClearMonteCarloPreview();
    if (world.monteCarlo.autoScatterBlur) {
        world.monteCarlo.scatterBlur = world.getScatterBlur();
    }
}

void MainWindow::onBackgroundColorsModified(QColor top, QColor bottom) {
    ui.viewer3dWidget->setBackgroundColors(top, bottom);
    ui.viewer3dWidget->refresh();
    QSettings settings;
    settings.setValue("backgroundColorTop", top.rgba());
    settings.setValue("backgroundColorBottom", bottom.rgba());
}

void MainWindow::showScreenImage(MemoryImagePtr image) {
    if (!openGLAvailable || !isDetectorImageKind(world.imageType)) {
        return;
    }
    ui.viewer3dWidget->detectorImage = std::move(image);
    ui.viewer3dWidget->refresh();
}

void MainWindow::showScreenRange(double low, double high) {
    if (!openGLAvailable || !isDetectorImageKind(world.imageType)) {
        return;
    }
    ui.viewer3dWidget->detectorDisplayRange = {low, high};
    ui.viewer3dWidget->refresh();
}
