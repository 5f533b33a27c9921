#pragma once

// What the main window pushes from the World into the 3-D view, as plain values: the order in which the
// sample's objects are handed to the view (and so the index of each actor), the sample-stage rotation, the
// detector plate and the source point, the colours kept in the settings, and the move of selected objects
// that the view's mouse drags write back into the World.

#include "world/World.h"

#include <QString>
#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

// Every sample object in the view's order: component 0's object, the objects of its sub-components in
// order, then component 1's, and so on. `firstActor` is the index of the object's first actor in the view and
// `actors` its number of actors, one per mesh the view shows (Viewer3D_V2::showsMesh); an object without a
// shown mesh takes no index.
using ViewObjectVisitor = std::function<void(const ObjectSample& object, std::size_t firstActor, std::size_t actors)>;
void forEachViewObject(const World& world, const ViewObjectVisitor& visit);

// The sample stage turned by `degrees` about the y axis (columns (c, 0, -s, 0), (0, 1, 0, 0), (s, 0, c, 0),
// (0, 0, 0, 1)): at 90 degrees x goes to -z and z to +x.
glm::mat4 stageRotation(double degrees);

// The detector plate at z = d1 facing the beam, of the detector's size at the scintillator (pixels x effective
// pixel size), and the source point at z = -d0; metres.
struct ViewGeometry {
    glm::vec3 detectorCentre;
    glm::vec2 detectorSize;
    glm::vec3 source;
};
ViewGeometry viewGeometryOf(const World& world);

// Whether a radiograph of this image kind (World::imageType) belongs on the detector plate: projections and
// the renderer's per-pixel maps (attenuation, phase shift, intersection length, faces crossed), not flat,
// dark or Monte Carlo images.
bool isDetectorImageKind(int imageType);

// Colours of the detector plate and of the field of view, r, g, b, a in 0..1, from the settings store.
inline const QString screenColorKey = "screenColor";
inline const QString fovColorKey = "FOVcolor";
inline const glm::vec4 defaultScreenColor{0.5f, 0.5f, 1.0f, 0.8f};
inline const glm::vec4 defaultFovColor{1.0f, 1.0f, 1.0f, 0.05f};
// The stored value converted to a 4-vector; `fallback` when absent; (0, 0, 0, 0) when it cannot be converted.
glm::vec4 colorSetting(const QString& key, const glm::vec4& fallback);

// A move the view reports (in the view's frame, where the sample stands turned by the stage) as the move of
// the sample's own frame: stage⁻¹ x move x stage. A pure translation stays one.
glm::dmat4 sampleFrameMove(const glm::dmat4& move, double stageDegrees);

// Applies a drag of the view, `move`, to the selected objects as the transformation editor would: in the
// sample's frame (the World's stage angle undone), after each object's own transformation, with the bound
// sub-components of a moved component following it. Each object moves once, also when a component and one
// of its sub-components are both selected. What the drag adds to the objects' translations and angles is
// rounded to the precision of the transformation cells (six significant digits of the largest translation
// component, 1e-5 degree), so that the single-precision noise of a drag never shows as a value of its own.
void moveSelectedObjects(World& world, const std::vector<uint64_t>& selection, const glm::dmat4& move);
