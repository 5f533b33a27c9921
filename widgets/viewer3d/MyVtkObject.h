#pragma once

// One mesh shown by the 3-D view: its actor in the scene renderer, a second actor on the same polygon data
// for the glowing outline while the object is selected, its colour, id, visibility and display mode.

#include <glm/mat4x4.hpp>
#include <glm/vec4.hpp>
#include <vtkActor.h>
#include <vtkObject.h>
#include <vtkPolyData.h>
#include <vtkPolyDataMapper.h>
#include <vtkSmartPointer.h>
#include <vtkTransform.h>

#include <cstdint>

class vtkRenderer;

class MyVtkObject : public vtkObject {
public:
    static MyVtkObject* New();
    vtkTypeMacro(MyVtkObject, vtkObject);

    MyVtkObject(const MyVtkObject&) = delete;
    MyVtkObject& operator=(const MyVtkObject&) = delete;

    // New actors on the data: the object's actor (flat shading) is added to the renderer, the outline actor
    // (lighting off) to nothing. The outline renderer is not used here.
    void setPolyData(vtkSmartPointer<vtkPolyData> data, vtkRenderer* renderer, vtkRenderer* outlineRenderer);
    // The matrix becomes the user transform of both actors.
    void setTransformation(const glm::mat4& m);
    // 0 surface, 1 wireframe, 2 points; any other value keeps the representation.
    void setDisplayMode(int mode);

    vtkSmartPointer<vtkActor> actor;
    vtkSmartPointer<vtkPolyDataMapper> mapper;
    vtkSmartPointer<vtkPolyData> polyData;
    vtkSmartPointer<vtkActor> outlineActor;
    vtkSmartPointer<vtkPolyDataMapper> outlineMapper;
    glm::dvec4 color{0.0};
    glm::dvec4 outlineColor{1.0, 0.5, 0.0, 1.0};
    vtkSmartPointer<vtkTransform> transform = vtkSmartPointer<vtkTransform>::New();
    std::uint64_t uuid = 0;
    bool visible = true;
    int displayMode = 0;

protected:
    MyVtkObject() = default;
    ~MyVtkObject() override = default;
};
