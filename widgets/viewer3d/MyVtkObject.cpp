/*
 * Builds the VTK actors of one mesh and keeps them in step. setPolyData creates the scene actor
 * and the outline actor on the same data, so it comes before the calls that style or place them.
 * Both actors then share one transform.
 */
#include "widgets/viewer3d/MyVtkObject.h"

#include <vtkMatrix4x4.h>
#include <vtkObjectFactory.h>
#include <vtkProperty.h>
#include <vtkRenderer.h>

vtkStandardNewMacro(MyVtkObject);

void MyVtkObject::setPolyData(vtkSmartPointer<vtkPolyData> data, vtkRenderer* renderer, vtkRenderer*) {
    polyData = data;
    mapper = vtkSmartPointer<vtkPolyDataMapper>::New();
    mapper->SetInputData(polyData);
    actor = vtkSmartPointer<vtkActor>::New();
    actor->SetMapper(mapper);
    actor->GetProperty()->SetInterpolationToFlat();
    renderer->AddActor(actor);

    outlineMapper = vtkSmartPointer<vtkPolyDataMapper>::New();
    outlineMapper->SetInputData(polyData);
    outlineActor = vtkSmartPointer<vtkActor>::New();
    outlineActor->SetMapper(outlineMapper);
    outlineActor->GetProperty()->LightingOff();
}

void MyVtkObject::setTransformation(const glm::mat4& m) {
    auto matrix = vtkSmartPointer<vtkMatrix4x4>::New();
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 4; ++column) {
            // glm indexes by column first: a shift of 5 along x sits in m[3][0] and lands in
            // element (0, 3).
            matrix->SetElement(row, column, m[column][row]);
        }
    }
    transform->Identity();
    transform->Concatenate(matrix);
    if (actor) {
        actor->SetUserTransform(transform);
    }
    if (outlineActor) {
        outlineActor->SetUserTransform(transform);
    }
}

void MyVtkObject::setDisplayMode(int mode) {
    // Kept even without an actor, but setPolyData does not read it, so the mode must be set again
    // after new data.
    displayMode = mode;
    if (!actor) {
        return;
    }
    vtkProperty* property = actor->GetProperty();
    switch (mode) {
    case 0:
        property->SetRepresentationToSurface();
        break;
    case 1:
        property->SetRepresentationToWireframe();
        break;
    case 2:
        property->SetRepresentationToPoints();
        property->RenderPointsAsSpheresOff();
        break;
    default:
        break;
    }
}
