#pragma once

// The VTK view of the 3-D tab: the sample objects' meshes, the beam pyramid from the source to the detector
// corners, the detector plate (plain, or textured with the last radiograph), a box of axes around the sample
// and the photons a Monte Carlo run draws. The view holds no project data: the main window pushes objects,
// colours, display modes, matrices and geometry in and ends each batch of changes with refresh(), the only
// operation besides setPredefinedView() that renders. Objects are addressed by their position in the order
// they were added (one position per loaded mesh); an index out of range is ignored.

#include "widgets/GuiMetaTypes.h"
#include "widgets/viewer3d/MyVtkObject.h"
#include "widgets/viewer3d/PredefinedView.h"
#include "image/MemoryImage.h"
#include "mesh/Mesh.h"

#include <QColor>
#include <QVTKOpenGLNativeWidget.h>
#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>
#include <vtkActor.h>
#include <vtkCubeAxesActor.h>
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

#include <cstdint>
#include <utility>
#include <vector>

class MyMouseInteractor;
class ObjectSample;
class vtkImageData;
class vtkRenderer;
struct Viewer3dInspector;

class Viewer3D_V2 : public QVTKOpenGLNativeWidget {
    Q_OBJECT

public:
    explicit Viewer3D_V2(QWidget* parent = nullptr);
    ~Viewer3D_V2() override;

    // One object per loaded mesh of the object, in the object's mesh order; unloaded meshes are skipped.
    void addObjectSample(const ObjectSample& object);
    // Whether addObjectSample makes an object of this mesh: callers that address objects by index count these.
    static bool showsMesh(const MeshPtr& mesh);
    // Appends one object, always shown (the visible argument is not used).
    void addObjectMesh(vtkSmartPointer<vtkPolyData> polyData, const glm::mat4& objectMatrix, uint64_t uuid,
                       const ObjectSample& object, bool visible, int displayMode);
    void clearObjects();
    void removeObject(unsigned index);
    // New polygon data for that object: its old actor and outline leave the scene, the new ones keep its
    // colour, display mode, visibility and selection.
    void setObjectMesh(unsigned index, vtkSmartPointer<vtkPolyData> polyData, const glm::mat4& objectMatrix);
    void setObjectColor(unsigned index, glm::vec4 rgba);
    void setObjectDisplayMode(unsigned index, bool visible, int displayMode);
    void setObjectTransformation(unsigned index, const glm::mat4& objectMatrix);
    void setSceneTransformation(const glm::mat4& m);
    // Selects, in object order, every object whose id is listed; emits nothing.
    void setSelectedObjects(const std::vector<uint64_t>& uuids);
    void setLineWidth(float width);
    void setPointSize(float size);
    float currentLineWidth() const { return lineWidth; }
    float currentPointSize() const { return pointSize; }
    void setBackgroundColors(const QColor& top, const QColor& bottom);
    QColor backgroundColorTop() const { return backgroundTop; }
    QColor backgroundColorBottom() const { return backgroundBottom; }
    void setSourcePosition(glm::vec3 position);
    void setFovColor(glm::vec4 color);
    void setDetectorGeometry(glm::vec3 center, glm::vec3 u, glm::vec3 v, glm::vec2 size, glm::vec4 color);
    // Draws the scene with what was set since the last refresh. While the view is hidden (its tab not shown)
    // the scene is updated but neither drawn nor given the detector's picture: software OpenGL and the
    // picture's texture would take the GUI thread's time for something nobody sees (a radiograph arrives
    // several times a second during a run). The view then refreshes as soon as it is shown.
    void refresh();
    bool isRefreshPending() const { return refreshWhenShown; }
    void setPredefinedView(const PredefinedView& viewId);
    void drawPoint(glm::vec3 pos, glm::vec3 color);
    void drawSegment(glm::vec3 start, glm::vec3 end, glm::vec3 color);
    void clearPoints();
    void clearSegments();

    // Set by the main window, read at the next refresh.
    MemoryImagePtr detectorImage;
    std::pair<double, double> detectorDisplayRange{0.0, 1.0};
    // Read by setPredefinedView only.
    bool showDetector = false;
    bool showFieldOfView = false;

signals:
    void selectedObjectsTransformation(glm::dmat4 mat);
    // The mouse button of a drag that moved the selected objects was released.
    void selectedObjectsDragFinished();
    void objectSelectionChanged(std::vector<uint64_t> selectedObjectUuids);

protected:
    void showEvent(QShowEvent* event) override;

private:
    friend struct Viewer3dInspector; // tests look at the actors

    bool refreshWhenShown = false;

    void updateBackground();
    void updateFieldOfView();
    void updateDetector();
    // The detector texture of detectorImage's first slice; null (with a warning) when it cannot be shown.
    vtkSmartPointer<vtkImageData> detectorTexture() const;
    void applySizes(MyVtkObject& object) const;
    bool validIndex(unsigned index) const { return index < displayObjects.size(); }

    glm::mat4 sceneTransformation{1.0f};
    std::vector<vtkSmartPointer<MyVtkObject>> displayObjects;
    std::vector<glm::mat4> objectTransformations;
    vtkSmartPointer<vtkActor> detectorActor;
    vtkSmartPointer<vtkActor> fovTrianglesActor;
    vtkSmartPointer<vtkActor> fovLinesActor;
    vtkRenderer* renderer = nullptr;
    vtkRenderer* outlineRenderer = nullptr;
    MyMouseInteractor* interactorStyle = nullptr;
    std::vector<vtkSmartPointer<vtkActor>> segmentActors;
    std::vector<vtkSmartPointer<vtkActor>> pointActors;
    vtkSmartPointer<vtkCubeAxesActor> cubeAxesActor;
    QColor backgroundTop{128, 128, 128};
    QColor backgroundBottom{128, 128, 128};
    QColor selectionColor{255, 128, 0};
    glm::vec3 sourcePosition{0.0f};
    glm::vec3 detectorCenter{0.0f};
    glm::vec3 detectorU{0.0f};
    glm::vec3 detectorV{0.0f};
    glm::vec2 detectorSize{0.0f};
    glm::vec4 detectorColor{0.0f};
    glm::vec4 fovColor{0.0f};
    float lineWidth = 1.0f;
    float pointSize = 2.0f;
};
