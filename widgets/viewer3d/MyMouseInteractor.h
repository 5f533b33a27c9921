#pragma once

// The interaction style of the 3-D view: VTK's trackball camera, plus picking (a click selects the object under
// the cursor, Ctrl toggles it) and Shift-drags that move, turn or scale the selected objects. It never touches
// the project: it announces the selection as object ids and each drag step as a matrix.

#include "widgets/GuiMetaTypes.h"
#include "widgets/viewer3d/MyVtkObject.h"

#include <QObject>
#include <vtkInteractorStyleTrackballCamera.h>
#include <vtkSmartPointer.h>

#include <array>
#include <cstdint>
#include <list>
#include <map>
#include <vector>

class vtkProp;
class vtkRenderer;

class MyMouseInteractor : public QObject, public vtkInteractorStyleTrackballCamera {
    Q_OBJECT

public:
    static MyMouseInteractor* New();
    vtkTypeMacro(MyMouseInteractor, vtkInteractorStyleTrackballCamera);

    MyMouseInteractor(const MyMouseInteractor&) = delete;
    MyMouseInteractor& operator=(const MyMouseInteractor&) = delete;

    void setRenderers(vtkRenderer* sceneRenderer, vtkRenderer* outlineLayer);

    // Copies the view's object list; a selection, when there is one, is cleared.
    void setObjects(const std::vector<vtkSmartPointer<MyVtkObject>>& objects);
    void addObject(vtkSmartPointer<MyVtkObject> object);
    void removeObject(vtkSmartPointer<MyVtkObject> object);
    // The object at that position got a new actor in place of oldActor: the index follows and a selection of
    // the old actor passes to the new one (its outline shown when the object is visible).
    void replaceActor(vtkProp* oldActor, vtkProp* newActor);
    void rebuildActorIndex();

    void selectActor(vtkProp* actor);
    void deselectActor(vtkProp* actor);
    void clearSelection();
    bool isSelected(vtkProp* actor) const;
    const std::list<vtkProp*>& selection() const { return selectedActors; }

    void OnLeftButtonDown() override;
    void OnLeftButtonUp() override;
    void OnMiddleButtonDown() override;
    void OnMiddleButtonUp() override;
    void OnRightButtonDown() override;
    void OnRightButtonUp() override;
    void OnMouseMove() override;
    void OnMouseWheelForward() override;
    void OnMouseWheelBackward() override;
    // The toolkit's character keys (stereo, wireframe, surface, pick, reset, fly-to, exit, ...) act on the
    // actors and the window behind the project's back, so that the editors would show one display mode and the
    // view another: the view answers none of them.
    void OnChar() override;

signals:
    void objectSelectionChanged(std::vector<uint64_t> selection);
    void selectedObjectsTransformation(glm::dmat4 mat);
    // The button of a Shift-drag that moved the selection was released: the drag's increments are complete.
    void selectedObjectsDragFinished();

protected:
    MyMouseInteractor() = default;
    ~MyMouseInteractor() override = default;

private:
    MyVtkObject* objectOf(vtkProp* actor) const;
    void pickAt(const std::array<int, 2>& position);
    // The display position of the current event.
    std::array<int, 2> eventPosition() const;
    // After any button release: announces the end of a drag that moved the selection.
    void endSelectionDrag();

    std::vector<vtkSmartPointer<MyVtkObject>> displayObjects;
    std::map<vtkProp*, int> actorIndex;
    std::list<vtkProp*> selectedActors;
    std::array<int, 2> pressPosition{0, 0};
    std::array<int, 2> lastPosition{0, 0};
    vtkRenderer* renderer = nullptr;
    vtkRenderer* outlineRenderer = nullptr;
    bool leftButtonDown = false;
    bool middleButtonDown = false;
    bool rightButtonDown = false;
    bool selectionDragged = false; // a Shift-drag emitted an increment since its button went down
};
