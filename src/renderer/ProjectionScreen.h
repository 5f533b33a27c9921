#pragma once

// The projection of one sample object onto the detector: for every pixel, the distances at which the pixel's
// ray meets the object's triangles (filled by the mesh projection, see MeshProjection.h) and the length of
// the ray inside the object. convertToWave applies the object to the complex wave of one spectrum component.
//
// The screen also offers primitive ways to fill hit lists from single triangles: ray casting over a
// rectangle of pixels (parallel beam, cone beam from a matrix, cone beam from the detector's geometry) and a
// 28.4 fixed-point half-space rasteriser.
//
// A screen is written by one thread at a time; convertToWave only reads it.

#include "renderer/HitLists.h"
#include "renderer/RayTriangle.h"

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include <cstdint>
#include <vector>

class ObjectSample;

namespace tvk {
class Image;
}

class ProjectionScreen {
public:
    // width × height empty hit lists and zero values; negative sizes throw std::invalid_argument.
    ProjectionScreen(int width, int height);

    // Empties every hit list (keeping its storage) and sets every value to 0.
    void clear();

    // Multiplies every pixel of the wave's spatial data, in place, by exp(−a·L)·(cos(b·L) + i·sin(b·L)), L
    // being the pixel's entry of `values`, on the wave's side (host or GPU). The wave must have the screen's
    // size (std::invalid_argument otherwise); GPU failures throw std::runtime_error. With `onUnitWave` the
    // wave is taken as 1 everywhere instead of being read: every pixel is written, the same values as a
    // wave filled with 1 first and converted (one pass over the wave instead of two on the host).
    void convertToWave(tvk::Image& wave, float amplitudeCoefficient, float phaseCoefficient,
                       bool onUnitWave = false) const;

    // Ray casting over the pixels x0 ≤ x < x1, y0 ≤ y < y1 (clipped to the screen): every pixel ray that
    // meets the triangle appends its distance to the pixel's list. screenToWorld (column-major) maps the
    // pixel (x, y, 0, 1) to the ray's origin, after the homogeneous division.
    // - parallel beam: the rays run along `direction` (unnormalised: distances are in units of its length);
    void castParallelRays(const PaddedTriangle& triangle, const glm::vec3& direction, const glm::mat4& screenToWorld,
                          int x0, int x1, int y0, int y1);
    // - cone beam: each ray runs from its pixel towards the source point (unit direction);
    void castConeRays(const PaddedTriangle& triangle, const glm::vec3& source, const glm::mat4& screenToWorld, int x0,
                      int x1, int y0, int y1);
    // - cone beam from the detector's geometry: pixel (x, y) lies at detectorOrigin + x·columnStep + y·rowStep;
    //   positions and directions are formed in double precision, and edge functions that come out exactly 0
    //   are evaluated again in double precision.
    void castConeRaysFromDetector(const PaddedTriangle& triangle, const glm::dvec3& source,
                                  const glm::dvec3& detectorOrigin, const glm::dvec3& columnStep,
                                  const glm::dvec3& rowStep, int x0, int x1, int y0, int y1);

    // Half-space rasterisation of a screen-space triangle (x, y in pixels, shifted by the offsets; z a depth)
    // in 28.4 fixed point: every pixel whose corner (x, y) the triangle covers gets the triangle's depth there.
    // A pixel corner on an edge shared by two triangles is covered by exactly one of them. A nearly edge-on
    // triangle (less than 0.05 square pixels of area) gets the mean depth of its vertices everywhere.
    void rasterizeTriangle(const PaddedTriangle& triangle, int offsetX, int offsetY);

    std::int64_t width;
    std::int64_t height;
    HitLists hits;                        // pixel (x, y) at x + y × width
    std::vector<float> values;            // same indexing; the path length inside the object, in mesh units (metres)
    const ObjectSample* object = nullptr; // the projected object, not owned; set by the mesh projection

private:
    template <class RayOf>
    void castRays(const PaddedTriangle& triangle, int x0, int x1, int y0, int y1, bool recomputeInDouble,
                  RayOf&& rayOf);
};
