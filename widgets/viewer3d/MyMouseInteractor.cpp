/*
 * Lets a user select shown objects by clicking and move the selection by dragging with Shift held,
 * while other mouse input drives the trackball camera. The object list is the base: an index from
 * actor to list position is rebuilt after each change to it, and selecting, picking and outlining
 * look objects up there. Press handlers record button state and position, move events turn the
 * distance since the last event into a transformation increment, and release handlers decide on a
 * click and end the drag. Increments are only emitted as signals; nothing here moves an object
 * itself.
 */
#include "widgets/viewer3d/MyMouseInteractor.h"

#include "widgets/viewer3d/SelectionDrag.h"

#include <vtkCamera.h>
#include <vtkObjectFactory.h>
#include <vtkPropAssembly.h>
#include <vtkPropCollection.h>
#include <vtkPropPicker.h>
#include <vtkRenderWindowInteractor.h>
#include <vtkRenderer.h>

#include <algorithm>
#include <cstdlib>

vtkStandardNewMacro(MyMouseInteractor);

void MyMouseInteractor::setRenderers(vtkRenderer* sceneRenderer, vtkRenderer* outlineLayer) {
    renderer = sceneRenderer;
    outlineRenderer = outlineLayer;
}

void MyMouseInteractor::setObjects(const std::vector<vtkSmartPointer<MyVtkObject>>& objects) {
    displayObjects = objects;
    rebuildActorIndex();
    if (!selectedActors.empty()) {
        clearSelection();
    }
}

void MyMouseInteractor::addObject(vtkSmartPointer<MyVtkObject> object) {
    displayObjects.push_back(object);
    rebuildActorIndex();
}

// An object whose actor is not in the index leaves the list as it was. After an erase the later
// objects move down one place, so with three objects, removing position 1 puts the last at 1 while
// the index still says 2 until it is rebuilt.
void MyMouseInteractor::removeObject(vtkSmartPointer<MyVtkObject> object) {
    if (!object) {
        return;
    }
    const auto found = actorIndex.find(object->actor);
    if (found != actorIndex.end()) {
        displayObjects.erase(displayObjects.begin() + found->second);
    }
    rebuildActorIndex();
}

// Expects the object to carry newActor already, because the rebuild takes its keys from the
// objects' current actors. The selection is moved from one actor to the other without a signal.
void MyMouseInteractor::replaceActor(vtkProp* oldActor, vtkProp* newActor) {
    const bool wasSelected = isSelected(oldActor);
    if (wasSelected) {
        deselectActor(oldActor); // while the index still knows the old actor's object
    }
    rebuildActorIndex();
    if (wasSelected) {
        selectActor(newActor);
        MyVtkObject* object = objectOf(newActor);
        // selectActor adds the outline whether or not the object is visible, so a hidden object
        // has it taken away again and stays selected without one.
        if (object && !object->visible && outlineRenderer) {
            outlineRenderer->RemoveActor(object->outlineActor);
        }
    }
}

// Null objects and objects without an actor get no entry but still take up a position, so the
// stored numbers stay valid for displayObjects.
void MyMouseInteractor::rebuildActorIndex() {
    actorIndex.clear();
    for (size_t i = 0; i < displayObjects.size(); ++i) {
        if (displayObjects[i] && displayObjects[i]->actor) {
            actorIndex[displayObjects[i]->actor] = static_cast<int>(i);
        }
    }
}

MyVtkObject* MyMouseInteractor::objectOf(vtkProp* actor) const {
    const auto found = actorIndex.find(actor);
    return found == actorIndex.end() ? nullptr : displayObjects[found->second].Get();
}

// Does not check for duplicates: callers first make sure that the actor is not selected. An actor
// without an object still joins the selection, only without an outline.
void MyMouseInteractor::selectActor(vtkProp* actor) {
    selectedActors.push_back(actor);
    MyVtkObject* object = objectOf(actor);
    if (object && outlineRenderer) {
        outlineRenderer->AddActor(object->outlineActor);
    }
}

void MyMouseInteractor::deselectActor(vtkProp* actor) {
    selectedActors.remove(actor);
    MyVtkObject* object = objectOf(actor);
    if (object && outlineRenderer) {
        outlineRenderer->RemoveActor(object->outlineActor);
    }
}

// Outlines go first, since the loop needs the list that is emptied afterwards. Emits nothing;
// pickAt announces the result of a click.
void MyMouseInteractor::clearSelection() {
    for (vtkProp* actor : selectedActors) {
        MyVtkObject* object = objectOf(actor);
        if (object && outlineRenderer) {
            outlineRenderer->RemoveActor(object->outlineActor);
        }
    }
    selectedActors.clear();
}

bool MyMouseInteractor::isSelected(vtkProp* actor) const {
    return std::find(selectedActors.begin(), selectedActors.end(), actor) != selectedActors.end();
}

std::array<int, 2> MyMouseInteractor::eventPosition() const {
    const int* p = Interactor->GetEventPosition();
    return {p[0], p[1]};
}

void MyMouseInteractor::OnLeftButtonDown() {
    pressPosition = eventPosition();
    lastPosition = pressPosition;
    leftButtonDown = true;
    vtkInteractorStyleTrackballCamera::OnLeftButtonDown();
}

// Only the press and release points are compared: from (100, 100) to (101, 101) gives 1 + 1 = 2
// and picks, to (102, 101) gives 3 and does not. The button flag is cleared first because
// endSelectionDrag tests it.
void MyMouseInteractor::OnLeftButtonUp() {
    leftButtonDown = false;
    const std::array<int, 2> p = eventPosition();
    // A release within 2 pixels (Manhattan) of the press is a click; farther, it ended a drag.
    if (std::abs(p[0] - pressPosition[0]) + std::abs(p[1] - pressPosition[1]) <= 2) {
        pickAt(p);
    }
    endSelectionDrag();
    vtkInteractorStyleTrackballCamera::OnLeftButtonUp();
}

// With several buttons held, the drag ends at the last release. Resetting the flag makes the
// signal fire once per drag, and not at all after a plain click or camera move.
void MyMouseInteractor::endSelectionDrag() {
    if (selectionDragged && !leftButtonDown && !middleButtonDown && !rightButtonDown) {
        selectionDragged = false;
        emit selectedObjectsDragFinished();
    }
}

void MyMouseInteractor::pickAt(const std::array<int, 2>& position) {
    // Only shown objects can be picked.
    auto candidates = vtkSmartPointer<vtkPropCollection>::New();
    for (const auto& object : displayObjects) {
        if (object && object->visible && object->actor) {
            candidates->AddItem(object->actor);
        }
    }
    auto picker = vtkSmartPointer<vtkPropPicker>::New();
    vtkProp* picked = nullptr;
    if (renderer && candidates->GetNumberOfItems() > 0 &&
        picker->PickProp(position[0], position[1], renderer, candidates)) {
        picked = picker->GetViewProp();
    }
    const bool ctrl = Interactor->GetControlKey() != 0;
    // A miss clears the selection, but with Ctrl held it is kept, so a slip while collecting
    // several objects loses nothing.
    if (!picked || actorIndex.count(picked) == 0) {
        if (!ctrl) {
            clearSelection();
        }
    } else if (ctrl) {
        if (isSelected(picked)) {
            deselectActor(picked);
        } else {
            selectActor(picked);
        }
    } else {
        clearSelection();
        selectActor(picked);
    }

    // Ids follow the order of selection and are emitted after every click, even when the selection
    // did not change.
    std::vector<uint64_t> ids;
    for (vtkProp* actor : selectedActors) {
        for (const auto& object : displayObjects) {
            if (object && object->actor.Get() == actor) {
                ids.push_back(object->uuid);
            }
        }
    }
    emit objectSelectionChanged(ids);
}

void MyMouseInteractor::OnMiddleButtonDown() {
    middleButtonDown = true;
    lastPosition = eventPosition();
    vtkInteractorStyleTrackballCamera::OnMiddleButtonDown();
}

void MyMouseInteractor::OnMiddleButtonUp() {
    middleButtonDown = false;
    endSelectionDrag();
    vtkInteractorStyleTrackballCamera::OnMiddleButtonUp();
}

void MyMouseInteractor::OnRightButtonDown() {
    rightButtonDown = true;
    lastPosition = eventPosition();
    vtkInteractorStyleTrackballCamera::OnRightButtonDown();
}

void MyMouseInteractor::OnRightButtonUp() {
    rightButtonDown = false;
    endSelectionDrag();
    vtkInteractorStyleTrackballCamera::OnRightButtonUp();
}

void MyMouseInteractor::OnMouseMove() {
    const std::array<int, 2> p = eventPosition();
    // Without movement there is no increment to report, so the event goes straight to the base
    // class.
    if (p == lastPosition) {
        vtkInteractorStyleTrackballCamera::OnMouseMove();
        return;
    }
    vtkRenderer* current = CurrentRenderer ? CurrentRenderer : renderer;
    const bool anyButton = leftButtonDown || middleButtonDown || rightButtonDown;
    if (Interactor->GetShiftKey() && !selectedActors.empty() && anyButton && current) {
        vtkCamera* camera = current->GetActiveCamera();
        camera->ComputeViewPlaneNormal();
        DragView view;
        const double* up = camera->GetViewUp();
        const double* normal = camera->GetViewPlaneNormal();
        view.viewUp = {up[0], up[1], up[2]};
        view.viewNormal = {normal[0], normal[1], normal[2]};
        view.focalDistance = camera->GetDistance();
        // A temporary assembly yields the box around all selected actors, and its middle becomes
        // the centre: bounds of 0 to 4, -2 to 2 and 10 to 20 give (2, 0, 15). If there are no
        // bounds, the centre keeps DragView's initial value.
        auto assembly = vtkSmartPointer<vtkPropAssembly>::New();
        for (vtkProp* actor : selectedActors) {
            assembly->AddPart(actor);
        }
        const double* bounds = assembly->GetBounds();
        if (bounds) {
            view.centre = {(bounds[0] + bounds[1]) / 2, (bounds[2] + bounds[3]) / 2, (bounds[4] + bounds[5]) / 2};
        }
        // With several buttons down, left wins over middle and middle over right.
        const DragButton button =
            leftButtonDown ? DragButton::Left : (middleButtonDown ? DragButton::Middle : DragButton::Right);
        // Last position minus current one, so moving right from x = 100 to 110 gives dx = -10.
        const double dx = lastPosition[0] - p[0];
        const double dy = lastPosition[1] - p[1];
        selectionDragged = true;
        emit selectedObjectsTransformation(selectionDragIncrement(button, dx, dy, view));
    } else {
        vtkInteractorStyleTrackballCamera::OnMouseMove();
    }
    // Updated after camera moves too, so pressing Shift in the middle of a drag starts from the
    // current position without a jump.
    lastPosition = p;
}

void MyMouseInteractor::OnMouseWheelForward() {
    vtkInteractorStyleTrackballCamera::OnMouseWheelForward();
}

void MyMouseInteractor::OnMouseWheelBackward() {
    vtkInteractorStyleTrackballCamera::OnMouseWheelBackward();
}

// Deliberately empty: the base class would otherwise act on its keyboard shortcuts, such as
// switching to wireframe.
void MyMouseInteractor::OnChar() {}
