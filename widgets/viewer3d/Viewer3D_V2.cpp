/*
 * Shows sample meshes, the beam pyramid, the detector plate with its radiograph, and loose points
 * and segments in one VTK scene, with selection outlines on a second layer. displayObjects and
 * objectTransformations run in parallel, so an index means the same mesh in both, and a mesh is
 * placed by the scene matrix times its own. The setters change the scene but draw nothing: refresh
 * measures the axes, rebuilds the detector and renders, or leaves the drawing to the show event
 * while the view is hidden.
 */
#include "widgets/viewer3d/Viewer3D_V2.h"

#include "core/Logger.h"
#include "widgets/WorldAccessor.h"
#include "widgets/viewer3d/MyMouseInteractor.h"
#include "src/world/ObjectSample.h"

#include <QShowEvent>
#include <QTimer>
#include <vtkCallbackCommand.h>
#include <vtkCamera.h>
#include <vtkCellArray.h>
#include <vtkFloatArray.h>
#include <vtkGenericOpenGLRenderWindow.h>
#include <vtkGlyph3DMapper.h>
#include <vtkImageData.h>
#include <vtkLight.h>
#include <vtkLineSource.h>
#include <vtkOutlineGlowPass.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyDataMapper.h>
#include <vtkProperty.h>
#include <vtkRenderStepsPass.h>
#include <vtkRenderWindow.h>
#include <vtkRenderWindowInteractor.h>
#include <vtkRenderer.h>
#include <vtkSphereSource.h>
#include <vtkTextProperty.h>
#include <vtkTexture.h>

#include <algorithm>
#include <cmath>

namespace {

double clampUnit(double value) {
    return std::clamp(value, 0.0, 1.0);
}

// Pixel (i, j) of the first slice as a double, whatever the pixel type.
template <typename T> double pixelAt(const MemoryImage& image, size_t i, size_t j) {
    // Rows follow each other without padding: with xSize 4, pixel (1, 2) is element 2 * 4 + 1 = 9.
    // No bounds are checked here, so detectorTexture tests the image before the first read.
    return static_cast<double>(reinterpret_cast<const T*>(image.data)[j * image.xSize + i]);
}

using PixelReader = double (*)(const MemoryImage&, size_t, size_t);

// The reader is chosen once per image, which spares a switch for each pixel. Null stands for a
// pixel type without a reader, and the caller must test for it.
PixelReader pixelReader(ImageDataType type) {
    switch (type) {
    case INT8:
        return &pixelAt<int8_t>;
    case INT16:
        return &pixelAt<int16_t>;
    case INT32:
        return &pixelAt<int32_t>;
    case INT64:
        return &pixelAt<int64_t>;
    case UINT8:
        return &pixelAt<uint8_t>;
    case UINT16:
        return &pixelAt<uint16_t>;
    case UINT32:
        return &pixelAt<uint32_t>;
    case UINT64:
        return &pixelAt<uint64_t>;
    case FLOAT32:
        return &pixelAt<float>;
    case FLOAT64:
        return &pixelAt<double>;
    default:
        return nullptr;
    }
}

// The grey level of a value in the window [low, high]: 0 at low, 255 at high, clamped, truncated. A window
// without width shows mid-grey; a value that is not a number shows black.
unsigned char greyLevel(double value, double low, double high) {
    if (!(high != low)) {
        return 128;
    }
    // In the window [0, 1000] the value 500 gives 127.5 and is cut to 127. A window with high
    // below low reverses the greys: from 100 to 0, the value 25 gives 191.
    const float g = static_cast<float>((value - low) * 255.0 / (high - low));
    // Tested before the clamp, because std::clamp lets a NaN through and its conversion to
    // unsigned char is undefined.
    if (std::isnan(g)) {
        return 0;
    }
    return static_cast<unsigned char>(std::clamp(g, 0.0f, 255.0f));
}

void setColor(vtkActor* actor, double r, double g, double b) {
    actor->GetProperty()->SetColor(r, g, b);
}

// Keeps everything in view: the near and far planes follow the scene after every camera change, so a long
// beamline is never clipped.
void resetClippingRange(vtkObject* caller, unsigned long, void*, void*) {
    // The cast holds because the callback is registered on the scene renderer alone, which is
    // therefore the caller.
    static_cast<vtkRenderer*>(caller)->ResetCameraClippingRange();
}

} // namespace

Viewer3D_V2::Viewer3D_V2(QWidget* parent) : QVTKOpenGLNativeWidget(parent) {
    setMinimumSize(400, 200);

    vtkRenderWindow* window = renderWindow();
    // The window draws only layers below this number, and the outline renderer sits on layer 1.
    window->SetNumberOfLayers(2);
    // New returns an object with one reference. AddRenderer gives the window its own, so the
    // Delete below drops only the creator's share and the renderer lives on. The other New and
    // Delete pairs in this constructor follow the same pattern.
    vtkRenderer* scene = vtkRenderer::New();
    window->AddRenderer(scene);
    renderer = scene;
    scene->Delete();

    vtkRenderer* outlines = vtkRenderer::New();
    outlines->SetLayer(1);
    vtkOutlineGlowPass* glow = vtkOutlineGlowPass::New();
    vtkRenderStepsPass* steps = vtkRenderStepsPass::New();
    // The glow pass draws nothing by itself: the delegate renders the outline actors, and the glow
    // is made from that picture.
    glow->SetDelegatePass(steps);
    outlines->SetPass(glow);
    steps->Delete();
    glow->Delete();
    window->AddRenderer(outlines);
    outlineRenderer = outlines;
    outlines->Delete();
    // The outlines lie over the objects they belong to only when both layers look through one camera.
    outlineRenderer->SetActiveCamera(renderer->GetActiveCamera());

    // This light stands still in the scene while the headlight moves with the camera, so the side
    // facing the viewer is lit from every angle.
    vtkLight* sceneLight = vtkLight::New();
    sceneLight->SetLightTypeToSceneLight();
    sceneLight->SetPosition(100, 100, -100);
    sceneLight->SetIntensity(0.3);
    renderer->AddLight(sceneLight);
    sceneLight->Delete();
    vtkLight* headLight = vtkLight::New();
    headLight->SetLightTypeToHeadlight();
    headLight->SetIntensity(0.7);
    renderer->AddLight(headLight);
    headLight->Delete();

    interactorStyle = MyMouseInteractor::New();
    interactorStyle->SetDefaultRenderer(renderer);
    window->GetInteractor()->SetInteractorStyle(interactorStyle);
    // The StartEvent observer below sets the clipping planes for each render, so the style's own
    // adjustment is switched off.
    interactorStyle->SetAutoAdjustCameraClippingRange(false);
    interactorStyle->setRenderers(renderer, outlineRenderer);
    interactorStyle->Delete();

    auto clipping = vtkSmartPointer<vtkCallbackCommand>::New();
    clipping->SetCallback(resetClippingRange);
    // StartEvent is sent before the renderer draws, so the planes fit the current camera whether
    // the style or a predefined view moved it.
    renderer->AddObserver(vtkCommand::StartEvent, clipping);

    registerGuiMetaTypes();
    connect(interactorStyle, &MyMouseInteractor::selectedObjectsTransformation, this,
            &Viewer3D_V2::selectedObjectsTransformation);
    connect(interactorStyle, &MyMouseInteractor::selectedObjectsDragFinished, this,
            &Viewer3D_V2::selectedObjectsDragFinished);
    connect(interactorStyle, &MyMouseInteractor::objectSelectionChanged, this, &Viewer3D_V2::objectSelectionChanged);

    // Depth peeling, which blends overlapping translucent surfaces in the right order, needs alpha
    // bits in the window and no multisampling. With an occlusion ratio of 0 it goes on until
    // nothing is left to peel or 100 layers are done.
    window->SetAlphaBitPlanes(1);
    window->SetMultiSamples(0);
    renderer->SetUseDepthPeeling(1);
    renderer->SetMaximumNumberOfPeels(100);
    renderer->SetOcclusionRatio(0.0);

    cubeAxesActor = vtkSmartPointer<vtkCubeAxesActor>::New();
    cubeAxesActor->SetUse2DMode(0);
    cubeAxesActor->SetUseTextActor3D(1);
    cubeAxesActor->XAxisVisibilityOn();
    cubeAxesActor->YAxisVisibilityOn();
    cubeAxesActor->ZAxisVisibilityOn();
    cubeAxesActor->XAxisMinorTickVisibilityOff();
    cubeAxesActor->YAxisMinorTickVisibilityOff();
    cubeAxesActor->ZAxisMinorTickVisibilityOff();
    cubeAxesActor->DrawXGridlinesOff();
    cubeAxesActor->DrawYGridlinesOff();
    cubeAxesActor->DrawZGridlinesOff();
    cubeAxesActor->SetFlyMode(vtkCubeAxesActor::VTK_FLY_STATIC_TRIAD);
    cubeAxesActor->SetXTitle("X");
    cubeAxesActor->SetYTitle("Y");
    cubeAxesActor->SetZTitle("Z");
    cubeAxesActor->SetXUnits("m");
    cubeAxesActor->SetYUnits("m");
    cubeAxesActor->SetZUnits("m");
    for (int axis = 0; axis < 3; ++axis) {
        vtkTextProperty* title = cubeAxesActor->GetTitleTextProperty(axis);
        title->SetFontSize(8);
        title->BoldOn();
        title->SetColor(1, 1, 1);
        vtkTextProperty* label = cubeAxesActor->GetLabelTextProperty(axis);
        label->SetFontSize(10);
        label->SetColor(1, 1, 1);
    }
    // Nothing to measure yet.
    cubeAxesActor->SetVisibility(0);
    renderer->AddActor(cubeAxesActor);

    // Points, segments and refresh requests arrive through this shared hub, so the sender needs no
    // pointer to the viewer.
    WorldAccessor* hub = WorldAccessor::instance();
    connect(hub, &WorldAccessor::onDrawPoint, this, &Viewer3D_V2::drawPoint);
    connect(hub, &WorldAccessor::onDrawSegment, this, &Viewer3D_V2::drawSegment);
    connect(hub, &WorldAccessor::onRefresh3D, this, &Viewer3D_V2::refresh);
}

Viewer3D_V2::~Viewer3D_V2() = default;

// Each mesh that passes showsMesh gets its own entry, and all of them carry the sample's id and
// matrix. A sample with three meshes, one of them not loaded, takes two indices: an index names a
// mesh, not a sample.
void Viewer3D_V2::addObjectSample(const ObjectSample& object) {
    const glm::mat4 matrix(object.getTransformationMatrix());
    for (const auto& [path, mesh] : object.meshes) {
        if (showsMesh(mesh)) {
            addObjectMesh(mesh->polyData, matrix, object.getId(), object, object.visible, object.displayMode);
        }
    }
}

bool Viewer3D_V2::showsMesh(const MeshPtr& mesh) {
    return mesh && mesh->loaded && mesh->polyData;
}

void Viewer3D_V2::addObjectMesh(vtkSmartPointer<vtkPolyData> polyData, const glm::mat4& objectMatrix, uint64_t uuid,
                                const ObjectSample& object, bool /*visible*/, int displayMode) {
    auto entry = vtkSmartPointer<MyVtkObject>::New();
    // Comes first because it creates the actors; the colour, opacity, representation and sizes
    // below are written to them.
    entry->setPolyData(polyData, renderer, outlineRenderer);
    entry->color = glm::dvec4(object.color);
    setColor(entry->actor, entry->color.r, entry->color.g, entry->color.b);
    entry->actor->GetProperty()->SetOpacity(clampUnit(entry->color.a));
    entry->outlineColor = glm::dvec4(selectionColor.redF(), selectionColor.greenF(), selectionColor.blueF(), 1.0);
    setColor(entry->outlineActor, entry->outlineColor.r, entry->outlineColor.g, entry->outlineColor.b);
    // Read from right to left: the object's own matrix places the mesh in the sample, then the
    // scene matrix moves the whole sample.
    entry->setTransformation(sceneTransformation * objectMatrix);
    entry->uuid = uuid;
    entry->setDisplayMode(displayMode);
    applySizes(*entry);
    // Both lists must grow and shrink together, since refresh and setSceneTransformation pair them
    // by index.
    displayObjects.push_back(entry);
    objectTransformations.push_back(objectMatrix);
    // The style works on its own copy of the list and needs the new one after each change. That
    // clears the selection, so a caller who wants to keep it has to set it again.
    interactorStyle->setObjects(displayObjects);
}

// Needs an object whose actor exists. The sizes live in the actor's property, so a new actor has
// VTK's defaults until this is called.
void Viewer3D_V2::applySizes(MyVtkObject& object) const {
    object.actor->GetProperty()->SetLineWidth(lineWidth);
    object.actor->GetProperty()->SetPointSize(pointSize);
}

void Viewer3D_V2::clearObjects() {
    // The actors leave the renderers before the list is cleared, since the list is what names
    // them. The style knows a selection by its scene actor, so that actor is also the key to
    // whether an outline is shown.
    for (const auto& object : displayObjects) {
        renderer->RemoveActor(object->actor);
        if (interactorStyle->isSelected(object->actor)) {
            outlineRenderer->RemoveActor(object->outlineActor);
        }
    }
    displayObjects.clear();
    objectTransformations.clear();
}

void Viewer3D_V2::removeObject(unsigned index) {
    if (!validIndex(index)) {
        return;
    }
    // This copy keeps the object and its actors alive until the method returns, so the style's
    // plain pointers to them stay valid while it drops its selection.
    const vtkSmartPointer<MyVtkObject> object = displayObjects[index];
    renderer->RemoveActor(object->actor);
    if (interactorStyle->isSelected(object->actor)) {
        outlineRenderer->RemoveActor(object->outlineActor);
    }
    // Later entries move down by one: after index 1 of four is removed, the former index 2 is
    // index 1. Indices held by callers have to follow.
    displayObjects.erase(displayObjects.begin() + index);
    objectTransformations.erase(objectTransformations.begin() + index);
    interactorStyle->setObjects(displayObjects);
}

void Viewer3D_V2::setObjectMesh(unsigned index, vtkSmartPointer<vtkPolyData> polyData, const glm::mat4& objectMatrix) {
    if (!validIndex(index)) {
        return;
    }
    MyVtkObject& object = *displayObjects[index];
    // The replaced actors leave the scene; the smart pointers keep them alive until the style has let go.
    const vtkSmartPointer<vtkActor> oldActor = object.actor;
    const vtkSmartPointer<vtkActor> oldOutline = object.outlineActor;
    renderer->RemoveActor(oldActor);
    outlineRenderer->RemoveActor(oldOutline);
    // The new actors come with fresh properties, so colour, opacity, representation and sizes are
    // written again from the values kept in the object and the viewer.
    object.setPolyData(polyData, renderer, outlineRenderer);
    setColor(object.actor, object.color.r, object.color.g, object.color.b);
    object.actor->GetProperty()->SetOpacity(clampUnit(object.color.a));
    setColor(object.outlineActor, object.outlineColor.r, object.outlineColor.g, object.outlineColor.b);
    object.setDisplayMode(object.displayMode);
    applySizes(object);
    // setPolyData puts the new actor in the scene in every case, so a hidden object has to be
    // taken out again.
    if (!object.visible) {
        renderer->RemoveActor(object.actor);
    }
    object.setTransformation(sceneTransformation * objectMatrix);
    objectTransformations[index] = objectMatrix;
    // Left to the end so that an outline shown by this call already has its colour and transform.
    interactorStyle->replaceActor(oldActor, object.actor);
}

void Viewer3D_V2::setObjectColor(unsigned index, glm::vec4 rgba) {
    if (!validIndex(index)) {
        return;
    }
    MyVtkObject& object = *displayObjects[index];
    object.color = glm::dvec4(rgba);
    setColor(object.actor, rgba.r, rgba.g, rgba.b);
    // The object keeps the alpha as given; only the opacity handed to VTK is limited, so 1.5 is
    // drawn as 1.
    object.actor->GetProperty()->SetOpacity(clampUnit(rgba.a));
}

void Viewer3D_V2::setObjectDisplayMode(unsigned index, bool visible, int displayMode) {
    if (!validIndex(index)) {
        return;
    }
    MyVtkObject& object = *displayObjects[index];
    object.visible = visible;
    object.setDisplayMode(displayMode);
    applySizes(object);
    if (visible) {
        // Adding an actor that the renderer already holds changes nothing, so repeated calls leave
        // no duplicates. Hiding does not end a selection: the style still has it, and the outline
        // returns here.
        renderer->AddActor(object.actor);
        if (interactorStyle->isSelected(object.actor)) {
            outlineRenderer->AddActor(object.outlineActor);
        }
    } else {
        renderer->RemoveActor(object.actor);
        outlineRenderer->RemoveActor(object.outlineActor);
    }
}

void Viewer3D_V2::setObjectTransformation(unsigned index, const glm::mat4& objectMatrix) {
    if (!validIndex(index)) {
        return;
    }
    // Stored without the scene part, so that a later scene change or a refresh can combine the two
    // afresh.
    objectTransformations[index] = objectMatrix;
    displayObjects[index]->setTransformation(sceneTransformation * objectMatrix);
}

// Each product starts from the stored object matrix and not from the actor's present transform, so
// repeated stage moves pile up no rounding errors.
void Viewer3D_V2::setSceneTransformation(const glm::mat4& m) {
    sceneTransformation = m;
    for (size_t i = 0; i < displayObjects.size(); ++i) {
        displayObjects[i]->setTransformation(sceneTransformation * objectTransformations[i]);
    }
}

void Viewer3D_V2::setSelectedObjects(const std::vector<uint64_t>& uuids) {
    interactorStyle->clearSelection();
    for (const auto& object : displayObjects) {
        // The meshes of one sample share an id, so one id can select several entries. An id that
        // no entry has is passed over.
        if (std::find(uuids.begin(), uuids.end(), object->uuid) != uuids.end()) {
            interactorStyle->selectActor(object->actor);
            if (!object->visible) { // selected, but its outline waits until it is shown again
                outlineRenderer->RemoveActor(object->outlineActor);
            }
        }
    }
}

void Viewer3D_V2::setLineWidth(float width) {
    lineWidth = width;
    for (const auto& object : displayObjects) {
        applySizes(*object);
    }
}

void Viewer3D_V2::setPointSize(float size) {
    pointSize = size;
    for (const auto& object : displayObjects) {
        applySizes(*object);
    }
}

void Viewer3D_V2::setBackgroundColors(const QColor& top, const QColor& bottom) {
    backgroundTop = top;
    backgroundBottom = bottom;
    updateBackground();
}

void Viewer3D_V2::updateBackground() {
    // VTK's Background is the colour of the lower edge of the gradient, Background2 that of the upper edge.
    renderer->GradientBackgroundOn();
    renderer->SetBackground(backgroundBottom.redF(), backgroundBottom.greenF(), backgroundBottom.blueF());
    renderer->SetBackground2(backgroundTop.redF(), backgroundTop.greenF(), backgroundTop.blueF());
}

void Viewer3D_V2::setSourcePosition(glm::vec3 position) {
    sourcePosition = position;
    updateFieldOfView();
}

void Viewer3D_V2::setFovColor(glm::vec4 color) {
    fovColor = color;
    updateFieldOfView();
}

// The beam pyramid ends at the detector's corners, so a new geometry rebuilds both shapes, while
// the source position and the beam colour touch only the pyramid.
void Viewer3D_V2::setDetectorGeometry(glm::vec3 center, glm::vec3 u, glm::vec3 v, glm::vec2 size, glm::vec4 color) {
    detectorCenter = center;
    detectorU = u;
    detectorV = v;
    detectorSize = size;
    detectorColor = color;
    updateFieldOfView();
    updateDetector();
}

void Viewer3D_V2::updateFieldOfView() {
    if (fovLinesActor) {
        renderer->RemoveActor(fovLinesActor);
    }
    if (fovTrianglesActor) {
        renderer->RemoveActor(fovTrianglesActor);
    }
    // u and v are half the detector's extent: a unit detectorU and a width of 0.4 put the corners
    // 0.2 to each side of the centre. Point 0 is the source, and points 1 to 4 go round the
    // detector's edge in order.
    const glm::vec3 u = detectorU * detectorSize.x / 2.0f;
    const glm::vec3 v = detectorV * detectorSize.y / 2.0f;
    const glm::vec3 corners[5] = {sourcePosition, detectorCenter - u + v, detectorCenter + u + v,
                                  detectorCenter + u - v, detectorCenter - u - v};
    auto points = vtkSmartPointer<vtkPoints>::New();
    for (const glm::vec3& p : corners) {
        points->InsertNextPoint(p.x, p.y, p.z);
    }

    auto lines = vtkSmartPointer<vtkCellArray>::New();
    for (vtkIdType corner = 1; corner <= 4; ++corner) {
        const vtkIdType line[2] = {0, corner};
        lines->InsertNextCell(2, line);
    }
    auto linesData = vtkSmartPointer<vtkPolyData>::New();
    linesData->SetPoints(points);
    linesData->SetLines(lines);
    auto linesMapper = vtkSmartPointer<vtkPolyDataMapper>::New();
    linesMapper->SetInputData(linesData);
    fovLinesActor = vtkSmartPointer<vtkActor>::New();
    fovLinesActor->SetMapper(linesMapper);
    setColor(fovLinesActor, 1, 1, 1);
    renderer->AddActor(fovLinesActor);

    auto faces = vtkSmartPointer<vtkCellArray>::New();
    // The four side faces of the pyramid, each containing point 0 as the apex. The base gets no
    // face, as the detector plate lies there.
    const vtkIdType triangles[4][3] = {{1, 0, 2}, {2, 0, 3}, {3, 0, 4}, {1, 4, 0}};
    for (const auto& triangle : triangles) {
        faces->InsertNextCell(3, triangle);
    }
    auto facesData = vtkSmartPointer<vtkPolyData>::New();
    facesData->SetPoints(points);
    facesData->SetPolys(faces);
    auto facesMapper = vtkSmartPointer<vtkPolyDataMapper>::New();
    facesMapper->SetInputData(facesData);
    fovTrianglesActor = vtkSmartPointer<vtkActor>::New();
    fovTrianglesActor->SetMapper(facesMapper);
    setColor(fovTrianglesActor, fovColor.r, fovColor.g, fovColor.b);
    fovTrianglesActor->GetProperty()->SetOpacity(clampUnit(fovColor.a));
    renderer->AddActor(fovTrianglesActor);
}

vtkSmartPointer<vtkImageData> Viewer3D_V2::detectorTexture() const {
    const MemoryImage& image = *detectorImage;
    const PixelReader read = pixelReader(image.type);
    // Owned pixels must cover the first slice; lent pixels (no storage) are the lender's to size.
    const bool shortStorage =
        read && !image.storage.empty() && image.storage.size() < image.xSize * image.ySize * image.getBytesPerPixel();
    // The readers check nothing, so all of this is settled before the loop. An owned image of 100
    // x 100 pixels with 2 bytes each needs a storage size of 20000 and is refused at 19999. On
    // null, updateDetector falls back on the plain detector colour.
    if (!read || !image.data || image.xSize == 0 || image.ySize == 0 || image.zSize == 0 || shortStorage) {
        BOOST_LOG_SEV(globalLogger(), boost::log::trivial::warning)
            << "The radiograph cannot be shown on the detector of the 3-D view (pixel type " << image.type << ", "
            << image.xSize << " x " << image.ySize << " x " << image.zSize << " pixels)";
        return nullptr;
    }
    const auto [low, high] = detectorDisplayRange;
    auto texture = vtkSmartPointer<vtkImageData>::New();
    texture->SetDimensions(static_cast<int>(image.xSize), static_cast<int>(image.ySize), 1);
    texture->AllocateScalars(VTK_UNSIGNED_CHAR, 3);
    for (size_t j = 0; j < image.ySize; ++j) {
        for (size_t i = 0; i < image.xSize; ++i) {
            const unsigned char g = greyLevel(read(image, i, j), low, high);
            auto* texel =
                static_cast<unsigned char*>(texture->GetScalarPointer(static_cast<int>(i), static_cast<int>(j), 0));
            texel[0] = texel[1] = texel[2] = g;
        }
    }
    return texture;
}

void Viewer3D_V2::updateDetector() {
    if (detectorActor) {
        renderer->RemoveActor(detectorActor);
    }
    const glm::vec3 u = detectorU * detectorSize.x / 2.0f;
    const glm::vec3 v = detectorV * detectorSize.y / 2.0f;
    const glm::vec3 corners[4] = {detectorCenter - u + v, detectorCenter + u + v, detectorCenter + u - v,
                                  detectorCenter - u - v};
    auto points = vtkSmartPointer<vtkPoints>::New();
    for (const glm::vec3& p : corners) {
        points->InsertNextPoint(p.x, p.y, p.z);
    }
    auto cells = vtkSmartPointer<vtkCellArray>::New();
    // The two triangles share the diagonal from corner 1 to corner 3 and together cover the plate.
    const vtkIdType triangles[2][3] = {{0, 1, 3}, {1, 2, 3}};
    for (const auto& triangle : triangles) {
        cells->InsertNextCell(3, triangle);
    }
    auto plate = vtkSmartPointer<vtkPolyData>::New();
    plate->SetPoints(points);
    plate->SetPolys(cells);
    auto mapper = vtkSmartPointer<vtkPolyDataMapper>::New();
    mapper->SetInputData(plate);
    detectorActor = vtkSmartPointer<vtkActor>::New();
    detectorActor->SetMapper(mapper);

    // A hidden view skips the conversion of the whole image; the refresh that follows its showing
    // resets the flag and builds the picture.
    const vtkSmartPointer<vtkImageData> image = detectorImage && !refreshWhenShown ? detectorTexture() : nullptr;
    if (image) {
        auto coordinates = vtkSmartPointer<vtkFloatArray>::New();
        coordinates->SetName("TextureCoordinates");
        coordinates->SetNumberOfComponents(2);
        // One pair per corner, in the order of the corners array: the last one, centre - u - v,
        // gets (0, 0). Pixel (0, 0) lies there, with i growing along u and j along v. Changing one
        // list without the other would turn or mirror the picture.
        const float tuples[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
        for (const auto& tuple : tuples) {
            coordinates->InsertNextTuple(tuple);
        }
        plate->GetPointData()->SetTCoords(coordinates);
        auto texture = vtkSmartPointer<vtkTexture>::New();
        texture->SetInputData(image);
        detectorActor->SetTexture(texture);
    } else {
        // Set only without a picture, because the actor's colour would tint the texture. The
        // opacity below applies in both cases.
        setColor(detectorActor, detectorColor.r, detectorColor.g, detectorColor.b);
    }
    detectorActor->GetProperty()->SetOpacity(clampUnit(detectorColor.a));
    renderer->AddActor(detectorActor);
}

void Viewer3D_V2::showEvent(QShowEvent* event) {
    QVTKOpenGLNativeWidget::showEvent(event);
    // The flag stays set until the delayed refresh runs. If the view is hidden again by then,
    // refresh sets it once more and the next show tries again.
    if (refreshWhenShown) {
        // Once the show has been handled, so that the window has its OpenGL surface.
        QTimer::singleShot(0, this, &Viewer3D_V2::refresh);
    }
}

void Viewer3D_V2::refresh() {
    // Hidden: the scene is brought up to date (a camera reset needs the detector and the beam), but neither
    // the detector's picture nor the window is drawn until the view is shown.
    refreshWhenShown = !isVisible();
    // Starts inside out so that the first measured actor replaces the start values. Two actors
    // spanning x from -1 to 2 and from 0 to 5 give -1 to 5. Hidden objects count as well.
    double bounds[6] = {1.0e38f, -1.0e38f, 1.0e38f, -1.0e38f, 1.0e38f, -1.0e38f};
    for (size_t i = 0; i < displayObjects.size(); ++i) {
        MyVtkObject& object = *displayObjects[i];
        // The axes measure the sample in its own frame, without the stage rotation.
        object.setTransformation(objectTransformations[i]);
        const double* actorBounds = object.actor->GetBounds();
        if (actorBounds) {
            for (int axis = 0; axis < 3; ++axis) {
                bounds[2 * axis] = std::min(bounds[2 * axis], actorBounds[2 * axis]);
                bounds[2 * axis + 1] = std::max(bounds[2 * axis + 1], actorBounds[2 * axis + 1]);
            }
        }
        // Puts the object back where it is shown; the transform used for measuring must not last
        // until the render.
        object.setTransformation(sceneTransformation * objectTransformations[i]);
    }
    // Without an object there is nothing to measure: the inverted start bounds would draw a box of 1e38 m.
    cubeAxesActor->SetVisibility(displayObjects.empty() ? 0 : 1);
    cubeAxesActor->SetBounds(bounds);
    cubeAxesActor->SetCamera(renderer->GetActiveCamera());
    // The axes follow the stage: with a scene rotation of 90 degrees about z, the base of the X
    // axis becomes (0, 1, 0).
    const glm::vec4 xBase = sceneTransformation * glm::vec4(1, 0, 0, 1);
    const glm::vec4 yBase = sceneTransformation * glm::vec4(0, 1, 0, 1);
    const glm::vec4 zBase = sceneTransformation * glm::vec4(0, 0, 1, 1);
    cubeAxesActor->SetAxisBaseForX(xBase.x, xBase.y, xBase.z);
    cubeAxesActor->SetAxisBaseForY(yBase.x, yBase.y, yBase.z);
    cubeAxesActor->SetAxisBaseForZ(zBase.x, zBase.y, zBase.z);

    // Reads refreshWhenShown, so it has to run after the flag has been decided at the top.
    updateDetector();
    renderer->ResetCameraClippingRange();
    if (!refreshWhenShown) {
        renderWindow()->Render();
    }
}

void Viewer3D_V2::setPredefinedView(const PredefinedView& viewId) {
    if (fovTrianglesActor) {
        fovTrianglesActor->VisibilityOff();
    }
    if (fovLinesActor) {
        fovLinesActor->VisibilityOff();
    }
    if (detectorActor) {
        detectorActor->VisibilityOff();
    }
    // Segments and points are switched off while the camera is fitted, because ResetCamera
    // measures visible actors only, and a far one would make the sample small.
    for (const auto& actor : segmentActors) {
        actor->VisibilityOff();
    }
    for (const auto& actor : pointActors) {
        actor->VisibilityOff();
    }
    refresh();

    // The cases choose only the viewing direction and the up vector. ResetCamera then keeps that
    // direction and sets the distance so that the visible actors fit.
    auto camera = vtkSmartPointer<vtkCamera>::New();
    switch (viewId) {
    case PredefinedView::Isometric:
        camera->Azimuth(120);
        camera->Elevation(20);
        break;
    case PredefinedView::XY:
        camera->SetPosition(0, 0, 1);
        camera->SetFocalPoint(0, 0, 0);
        camera->SetViewUp(0, 1, 0);
        break;
    case PredefinedView::XZ:
        camera->SetPosition(0, -1, 0);
        camera->SetFocalPoint(0, 0, 0);
        camera->SetViewUp(0, 0, 1);
        break;
    case PredefinedView::YZ:
        camera->SetPosition(1, 0, 0);
        camera->SetFocalPoint(0, 0, 0);
        camera->SetViewUp(0, 0, 1);
        break;
    default:
        break;
    }
    renderer->SetActiveCamera(camera);
    renderer->ResetCamera();
    outlineRenderer->SetActiveCamera(camera);
    outlineRenderer->ResetCamera();

    for (const auto& actor : segmentActors) {
        actor->VisibilityOn();
    }
    for (const auto& actor : pointActors) {
        actor->VisibilityOn();
    }
    // The pyramid comes back only when showFieldOfView is set, while segments and points return
    // without a condition.
    if (showFieldOfView) {
        if (fovTrianglesActor) {
            fovTrianglesActor->VisibilityOn();
        }
        if (fovLinesActor) {
            fovLinesActor->VisibilityOn();
        }
    }
    if (showDetector && detectorActor) {
        detectorActor->VisibilityOn();
    }
    refresh();
}

void Viewer3D_V2::drawPoint(glm::vec3 pos, glm::vec3 color) {
    auto points = vtkSmartPointer<vtkPoints>::New();
    points->InsertNextPoint(pos.x, pos.y, pos.z);
    auto data = vtkSmartPointer<vtkPolyData>::New();
    data->SetPoints(points);
    auto sphere = vtkSmartPointer<vtkSphereSource>::New();
    // The radius is in scene units, metres by the axis labels, so a point is a ball of 0.1 mm
    // radius. With scaling off, the glyph mapper leaves that size alone.
    sphere->SetRadius(0.0001);
    auto mapper = vtkSmartPointer<vtkGlyph3DMapper>::New();
    mapper->SetInputData(data);
    mapper->SetSourceConnection(sphere->GetOutputPort());
    mapper->ScalingOff();
    auto actor = vtkSmartPointer<vtkActor>::New();
    actor->SetMapper(mapper);
    setColor(actor, color.r, color.g, color.b);
    renderer->AddActor(actor);
    // Kept so that clearPoints can find the actor again and setPredefinedView can hide it. Each
    // call adds one more actor, which appears with the next render.
    pointActors.push_back(actor);
}

// Both ends are taken as world coordinates. The scene matrix is not applied, so a segment stays
// put when the stage turns; the same holds for drawPoint.
void Viewer3D_V2::drawSegment(glm::vec3 start, glm::vec3 end, glm::vec3 color) {
    auto line = vtkSmartPointer<vtkLineSource>::New();
    line->SetPoint1(start.x, start.y, start.z);
    line->SetPoint2(end.x, end.y, end.z);
    auto mapper = vtkSmartPointer<vtkPolyDataMapper>::New();
    mapper->SetInputConnection(line->GetOutputPort());
    auto actor = vtkSmartPointer<vtkActor>::New();
    actor->SetMapper(mapper);
    setColor(actor, color.r, color.g, color.b);
    renderer->AddActor(actor);
    segmentActors.push_back(actor);
}

void Viewer3D_V2::clearPoints() {
    // The renderer holds its own reference to each actor, so clearing the list alone would leave
    // the points in the scene with nothing here to remove them by.
    for (const auto& actor : pointActors) {
        renderer->RemoveActor(actor);
    }
    pointActors.clear();
}

void Viewer3D_V2::clearSegments() {
    // As in clearPoints, the actors leave the renderer first, while the list still names them.
    for (const auto& actor : segmentActors) {
        renderer->RemoveActor(actor);
    }
    segmentActors.clear();
}
