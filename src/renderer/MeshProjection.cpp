#include "renderer/MeshProjection.h"

#include "renderer/ProjectionScreen.h"
#include "renderer/TriangleCoverage.h"

#include "core/ErrorReporting.h"
#include "core/Logger.h"
#include "core/ThreadExceptionHolder.h"
#include "mesh/Mesh.h"

#include <glm/common.hpp>
#include <glm/geometric.hpp>
#include <glm/matrix.hpp>
#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_set>

namespace {

// The view of one mesh: its matrices, the kind of projection and the screen size, and where its distances are
// measured from.
//
// A hit's distance is its place along the pixel's ray, measured from the plane through the view's origin across
// the ray. The origin is a point of the sample, so the distances are short and single precision keeps them to
// a few 1e-12 m, where distances from a point beyond the source (about a metre) would keep them to only some
// 1e-8 m: enough, through the phase shift of a plastic at tens of keV, for a few 1e-3 of transmission that
// change with the pixels' places on the screen. Only differences of distances along one ray are used, so any
// origin common to the lists that are paired with each other serves.
//
// The rays are formed in double precision from the projection and placed from the origin: a hit is where the
// pixel's ray meets the triangle's plane, and a ray a metre or fifty long must cross the sample within a small
// fraction of a pixel of where the projection puts it.
struct MeshView {
    glm::mat4 modelView;
    glm::mat4 projection;
    glm::mat4 placement;    // a mesh point's clip coordinates, x and y from the screen origin
    glm::vec2 screenOrigin; // whole pixels: where the mesh's first corner projects, rounded
    glm::dmat3 turn;        // the linear part of modelView
    glm::dvec3 meshPoint;   // a point of the mesh (mesh coordinates), and its place in the view less the origin:
    glm::dvec3 placedPoint; // a vertex v lies at turn × (v − meshPoint) + placedPoint from the origin
    bool orthographic;
    glm::dvec4 rayAtX; // inverse projection × (x, y, reference depth, 1) = rayAtX·x + rayAtY·y + rayAt0: the
    glm::dvec4 rayAtY; // pixel's reference point, on the detector (parallel beam) or one source-to-detector
    glm::dvec4 rayAt0; // distance behind the source (cone beam), from the origin
    glm::dvec3 sourceFromOrigin; // cone beam: the point every pixel's ray comes from, less the origin
    glm::dvec3 towardSource;     // parallel beam: the rays' unit direction, from the detector toward the source
    double detectorPlace;        // parallel beam: the distance of the detector plane (on every ray)
    std::int64_t width;
    std::int64_t height;
};

// Beyond this many pixels from the screen's corner a screen origin is not taken (0 then): a mesh point next to the
// source plane projects that far.
constexpr double farthestScreenOrigin = 1048576.0;

// The whole pixel nearest to where the point projects, 0 where it has no position or one that far.
glm::dvec2 screenOriginOf(const glm::dmat4& placement, const glm::dvec3& point, bool orthographic) {
    const glm::dvec4 clip = placement * glm::dvec4(point, 1.0);
    const glm::dvec2 screen(clip.x / clip.w, clip.y / clip.w);
    const bool usable = (orthographic || clip.w > 0.0) && std::fabs(screen.x) <= farthestScreenOrigin &&
                        std::fabs(screen.y) <= farthestScreenOrigin;
    return usable ? glm::round(screen) : glm::dvec2(0.0);
}

// The view of the points of `mesh` (or of any, without one) mapped by modelView; `origin` is the view's origin
// for distances (any point where none are taken).
//
// Screen positions are held from a screen origin near the mesh, the whole pixel where its first corner
// projects, and their fixed-point coordinates rounded from those: the same mesh on a detector of another size,
// whose matrix differs by a shift of whole pixels, is then covered pixel for pixel alike. Positions rounded on
// the whole screen would round differently on each (a few 1e-4 pixels across 2000 pixels), and a corner so
// moved across a fixed-point step covers a pixel more or less along its edges: with phase contrast such a pixel
// shows in the fringes, some 1e-3 of transmission around a sharp plastic edge at 25 keV.
MeshView makeView(const glm::mat4& modelView, const glm::dmat4& projection, std::int64_t width, std::int64_t height,
                  const Mesh* mesh = nullptr, const glm::dvec3& origin = glm::dvec3(0.0)) {
    const double smallest = std::numeric_limits<float>::min();
    const bool orthographic = std::fabs(projection[0][3]) <= smallest && std::fabs(projection[1][3]) <= smallest &&
                              std::fabs(projection[2][3]) <= smallest;
    const glm::dmat4 inverse = glm::inverse(projection);
    // Orthographic: the pixel's point on the detector. Perspective: for the World's matrices, the point of
    // the pixel's ray one source-to-detector distance behind the source.
    const double referenceDepth = orthographic ? 0.0 : 1.0 + inverse[3][3];
    // The one point whose clip coordinates x, y and w are all 0 (meaningless for a parallel beam, unused).
    const glm::dvec4 centre = inverse * glm::dvec4(0.0, 0.0, 1.0, 0.0);
    const glm::dvec3 source = glm::dvec3(centre) / centre.w;
    // A parallel beam's detector plane (clip z = 0) and the way toward its source (clip z < 0).
    const glm::dvec4 onDetector = inverse * glm::dvec4(0.0, 0.0, 0.0, 1.0);
    const glm::dvec4 before = inverse * glm::dvec4(0.0, 0.0, -1.0, 1.0);
    const glm::dvec3 detectorPoint = glm::dvec3(onDetector) / onDetector.w;
    const glm::dvec3 towardSource = glm::normalize(glm::dvec3(before) / before.w - detectorPoint);
    const glm::dvec3 meshPoint =
        mesh != nullptr && !mesh->vertices.empty() ? glm::dvec3(glm::vec3(mesh->vertices.front())) : glm::dvec3(0.0);
    const glm::dmat4 modelViewD(modelView);
    const glm::dvec3 placedPoint = glm::dvec3(modelViewD * glm::dvec4(meshPoint, 1.0)) - origin;
    const glm::dmat4 placement = projection * modelViewD;
    const glm::dvec2 screenOrigin =
        mesh != nullptr ? screenOriginOf(placement, meshPoint, orthographic) : glm::dvec2(0.0);
    glm::dmat4 shift(1.0);
    shift[3][0] = -screenOrigin.x;
    shift[3][1] = -screenOrigin.y;
    // The reference points from the origin: a homogeneous point (p, w) less the origin is (p − w·origin, w).
    glm::dmat4 fromOrigin(1.0);
    fromOrigin[3] = glm::dvec4(-origin, 1.0);
    const glm::dmat4 rays = fromOrigin * inverse;
    MeshView view;
    view.modelView = modelView;
    view.projection = glm::mat4(projection);
    view.placement = glm::mat4(shift * placement);
    view.screenOrigin = glm::vec2(screenOrigin);
    view.turn = glm::dmat3(modelViewD);
    view.meshPoint = meshPoint;
    view.placedPoint = placedPoint;
    view.orthographic = orthographic;
    view.rayAtX = rays[0];
    view.rayAtY = rays[1];
    view.rayAt0 = rays[2] * referenceDepth + rays[3];
    view.sourceFromOrigin = source - origin;
    view.towardSource = towardSource;
    view.detectorPlace = glm::dot(detectorPoint - origin, towardSource);
    view.width = width;
    view.height = height;
    return view;
}

// The view's origin for distances: where modelView places the mesh's first corner (any point of the sample
// keeps the distances short).
glm::dvec3 originAt(const Mesh& mesh, const glm::mat4& modelView) {
    return glm::dvec3(glm::dmat4(modelView) * glm::dvec4(glm::dvec3(glm::vec3(mesh.vertices.front())), 1.0));
}

// How far along the beam a point lies, from its clip coordinates: at most 1 between the source and the
// detector, above 1 beyond the detector plane. In a cone beam it is the fourth clip coordinate, which the
// World's matrices make 0 on the source plane and 1 on the detector plane (the pixels' reference points, one
// source-to-detector distance behind the source, are at −1). A parallel beam has its detector plane at clip
// z = 0 and comes from negative z. Affine in the scene point, so it interpolates like the point.
float beamDepth(bool orthographic, const glm::vec4& clip) {
    return orthographic ? 1.0f + clip.z : clip.w;
}

// The ray of a pixel, from the view's origin, in double precision: a point of it (the source in a cone beam, the
// pixel's point on the detector in a parallel beam) and its direction `along`, from the source toward the detector in
// a cone beam, from the detector toward the source in a parallel beam (of unit length there). Every hit of a pixel is
// measured along this one direction, from the plane through the origin across it. A cone beam's direction, from the
// pixel's reference point (r, w) (homogeneous) to the source s, is s − r / w, kept as w·s − r (turned round when
// w < 0): affine in the pixel's coordinates, it costs no division, and its length scales the distances once.
struct PixelRay {
    glm::dvec3 point;
    glm::dvec3 along;
    double referenceW; // cone beam: |w|, the direction's length over the reference point's distance from the source
};

// The ray of the pixel whose reference point is r (homogeneous, from the view's origin).
inline PixelRay rayThrough(const MeshView& view, const glm::dvec4& r) {
    if (view.orthographic) {
        return {glm::dvec3(r) / r.w, view.towardSource, 1.0};
    }
    const glm::dvec3 along = view.sourceFromOrigin * r.w - glm::dvec3(r);
    return r.w < 0.0 ? PixelRay{view.sourceFromOrigin, -along, -r.w} : PixelRay{view.sourceFromOrigin, along, r.w};
}

inline PixelRay pixelRay(const MeshView& view, double x, double y) {
    return rayThrough(view, view.rayAtX * x + view.rayAtY * y + view.rayAt0);
}

// The rays of the pixels of a triangle, row after row: a row's part of the reference point is formed once.
class RowRays {
public:
    explicit RowRays(const MeshView& view) : view_(view) {}
    PixelRay at(std::int64_t x, std::int64_t y) {
        if (y != row_) {
            row_ = y;
            rowPart_ = view_.rayAtY * static_cast<double>(y) + view_.rayAt0;
        }
        return rayThrough(view_, view_.rayAtX * static_cast<double>(x) + rowPart_);
    }

private:
    const MeshView& view_;
    std::int64_t row_ = std::numeric_limits<std::int64_t>::min();
    glm::dvec4 rowPart_{0.0};
};

// A triangle's corners from the view's origin, in double precision, the normal n of its plane, n·(c0 − source) (a
// cone beam's rays all start at the source), below which (n·direction)² a ray runs within about 6° of the plane, and
// whether some corner lies beyond the detector plane.
struct TrianglePlane {
    glm::dvec3 corner[3];
    glm::dvec3 normal;
    double fromSource;
    double grazingSquared;
    bool reachesBeyondDetector;
};

TrianglePlane trianglePlane(const MeshView& view, const glm::dvec3 (&corners)[3], bool reachesBeyondDetector) {
    TrianglePlane plane{{corners[0], corners[1], corners[2]},
                        glm::cross(corners[1] - corners[0], corners[2] - corners[0]),
                        0.0,
                        0.0,
                        reachesBeyondDetector};
    plane.fromSource = glm::dot(plane.normal, corners[0] - view.sourceFromOrigin);
    plane.grazingSquared = 0.01 * glm::dot(plane.normal, plane.normal);
    return plane;
}

// `distance` held within the triangle's corners' distances along the ray of direction `along` (scaled by `scale`):
// the middle of them when it is no number (a ray in the plane of a triangle seen edge-on, or a triangle with no
// plane).
double heldToCorners(const TrianglePlane& plane, const glm::dvec3& along, double scale, double distance) {
    double low = glm::dot(plane.corner[0], along) * scale;
    double high = low;
    for (int k = 1; k < 3; ++k) {
        const double corner = glm::dot(plane.corner[k], along) * scale;
        low = std::min(low, corner);
        high = std::max(high, corner);
    }
    return std::isnan(distance) ? 0.5 * (low + high) : std::clamp(distance, low, high);
}

// The distance along the ray of its meeting with the triangle's plane. The coverage rounds the corners to a
// fraction of a pixel, so a covered pixel's ray may pass just beside the triangle, where the surface goes on in
// a neighbour: its plane extended gives the place. The distance is held within the corners' distances along the
// ray where the ray runs close to the plane, so that a plane met far off (a triangle seen nearly edge-on) stays on
// the triangle; elsewhere the place lies within some rounding of the triangle already. Interpolating the
// corners with weights from their screen positions instead places such a hit anywhere along the triangle: a
// sliver a few thousandths of a pixel wide gives weights with no precision, and weights clamped to the triangle
// move the hit along it, some tenths of a millimetre along the ray for the end caps of a cylinder 0.1 m from the
// source. A hit beyond the detector plane is placed on it: the part of the ray beyond the detector does not
// reach the image, and so moved the hits keep their order along the ray, so a stretch beyond the detector has no
// length and one across it keeps only its part before the detector.
double hitDistance(const MeshView& view, const TrianglePlane& plane, const PixelRay& ray) {
    const double across = glm::dot(plane.normal, ray.along);
    if (view.orthographic) {
        double distance = glm::dot(ray.point, ray.along) + glm::dot(plane.normal, plane.corner[0] - ray.point) / across;
        if (!(across * across > plane.grazingSquared)) {
            distance = heldToCorners(plane, ray.along, 1.0, distance);
        }
        return std::max(distance, view.detectorPlace);
    }
    // With the direction d = along / length: the source's distance s·d, and the way from the source to the plane,
    // n·(c0 − s) / n·d, over one division.
    const double squared = glm::dot(ray.along, ray.along);
    const double length = std::sqrt(squared);
    const double source = glm::dot(ray.point, ray.along); // s·d, times the length
    double distance = (source * across + plane.fromSource * squared) / (across * length);
    if (!(across * across > plane.grazingSquared * squared)) {
        distance = heldToCorners(plane, ray.along, 1.0 / length, distance);
    }
    if (plane.reachesBeyondDetector) {
        // The reference point lies one source-to-detector distance behind the source, as far as the detector plane
        // lies in front of it along the ray.
        distance = std::min(distance, source / length + length / ray.referenceW);
    }
    return distance;
}

// Fixed-point steps per pixel of the mesh projection's coverage.
constexpr std::int64_t meshStepsPerPixel = 32;

enum class TriangleFate { Drawn, Outside, Unprojectable };

// The integer part, truncated toward zero (the bounding box's rounding).
std::int64_t truncated(float value) {
    return static_cast<std::int64_t>(value);
}

// The pixel position of a point given in the view's clip coordinates, from the view's screen origin; false when
// it has none that the coverage can use: a point on or behind the source plane has no image, and one right
// next to it projects beyond what the fixed-point coverage can hold.
bool screenPosition(const MeshView& view, const glm::vec4& clip, glm::vec2& screen) {
    screen = glm::vec2(clip.x / clip.w, clip.y / clip.w);
    return (view.orthographic || clip.w > 0.0f) && withinFixedPointRange(screen) &&
           withinFixedPointRange(screen + view.screenOrigin);
}

// The fixed-point steps of the view's screen origin.
std::int64_t originSteps(float origin) {
    return static_cast<std::int64_t>(origin) * meshStepsPerPixel;
}

// A corner of a triangle: its place in the mesh's coordinates and its clip coordinates. Its scene position is
// worked out (sceneOf) only for a triangle that covers a pixel: most of a fine mesh's triangles cover none.
struct Corner {
    glm::vec3 mesh;
    glm::vec4 clip;
};

// Rows [begin, end) of a screen.
struct RowRange {
    std::int64_t begin;
    std::int64_t end;
};

// A rectangle of pixels [xBegin, xEnd) × [yBegin, yEnd).
struct PixelBox {
    std::int64_t xBegin;
    std::int64_t xEnd;
    std::int64_t yBegin;
    std::int64_t yEnd;
    bool empty() const { return xBegin >= xEnd || yBegin >= yEnd; }
};

// The corners' pixel positions (from the screen origin) and the rectangle of pixels whose coverage is tested:
// their bounding box, truncated and widened by a pixel, within the screen. Unprojectable when a corner has no usable
// position, Outside when the rectangle misses the screen.
TriangleFate testRectangle(const MeshView& view, const Corner (&corners)[3], std::array<glm::vec2, 3>& s,
                           PixelBox& rectangle) {
    for (int k = 0; k < 3; ++k) {
        if (!screenPosition(view, corners[k].clip, s[k])) {
            return TriangleFate::Unprojectable;
        }
    }
    const float ox = view.screenOrigin.x;
    const float oy = view.screenOrigin.y;
    const std::int64_t xmin = truncated(std::min({s[0].x, s[1].x, s[2].x}) + ox - 1.0f);
    const std::int64_t xmax = truncated(std::max({s[0].x, s[1].x, s[2].x}) + ox + 1.0f);
    const std::int64_t ymin = truncated(std::min({s[0].y, s[1].y, s[2].y}) + oy - 1.0f);
    const std::int64_t ymax = truncated(std::max({s[0].y, s[1].y, s[2].y}) + oy + 1.0f);
    if (xmax < 0 || xmin > view.width || ymax < 0 || ymin > view.height) {
        return TriangleFate::Outside;
    }
    rectangle = {std::max<std::int64_t>(xmin, 0), std::min<std::int64_t>(xmax + 1, view.width),
                 std::max<std::int64_t>(ymin, 0), std::min<std::int64_t>(ymax + 1, view.height)};
    return TriangleFate::Drawn;
}

// The pixels whose coverage is tested: the rectangle narrowed to the box of the rounded corners (no pixel
// outside holds a covered sample point).
PixelBox coverageBox(const PixelBox& rectangle, const FixedPointBox& rounded) {
    return {std::max(rectangle.xBegin, rounded.firstColumn), std::min(rectangle.xEnd, rounded.endColumn),
            std::max(rectangle.yBegin, rounded.firstRow), std::min(rectangle.yEnd, rounded.endRow)};
}

// A triangle to cover on the screen: its corners in the scene (from the view's origin), how far along the beam they
// lie, their pixel positions, and the rectangle of pixels whose coverage is tested.
struct PlacedTriangle {
    glm::vec3 mesh[3];
    float depth[3]; // beamDepth of the corners
    std::array<glm::vec2, 3> screen;
    PixelBox rectangle;
};

TriangleFate placeTriangle(const MeshView& view, const Corner (&corners)[3], PlacedTriangle& t) {
    for (int k = 0; k < 3; ++k) {
        t.mesh[k] = corners[k].mesh;
        t.depth[k] = beamDepth(view.orthographic, corners[k].clip);
    }
    return testRectangle(view, corners, t.screen, t.rectangle);
}

// Where the clipping of a triangle that reaches the source plane, or projects beyond what the fixed-point
// coverage can hold, cuts it: just in front of the source plane (fourth clip coordinate), and a wide band of
// pixels around the detector, far enough for no cut edge to come near a pixel, near enough for single
// precision to place the cut corners well within a pixel.
constexpr float nearestBeamDepth = 1e-6f;
constexpr float clipBandPixels = 65536.0f;

// The clipping planes: a point of clip coordinates c is kept where plane(c) >= 0.
float clipPlaneValue(const MeshView& view, int plane, const glm::vec4& c) {
    // x and y are held from the screen origin.
    const float ox = view.screenOrigin.x;
    const float oy = view.screenOrigin.y;
    const float width = static_cast<float>(view.width);
    const float height = static_cast<float>(view.height);
    switch (plane) {
    case 0:
        return c.w - nearestBeamDepth;
    case 1:
        return c.x + (ox + clipBandPixels) * c.w;
    case 2:
        return (width - ox + clipBandPixels) * c.w - c.x;
    case 3:
        return c.y + (oy + clipBandPixels) * c.w;
    default:
        return (height - oy + clipBandPixels) * c.w - c.y;
    }
}

// The point where the edge from a kept corner to a dropped one meets the plane. Always interpolated from the
// kept corner, so that two triangles sharing the edge cut it at the same point and stay watertight.
Corner cutEdge(const Corner& kept, float keptValue, const Corner& dropped, float droppedValue) {
    const float t = keptValue / (keptValue - droppedValue);
    return {kept.mesh + t * (dropped.mesh - kept.mesh), kept.clip + t * (dropped.clip - kept.clip)};
}

// The corner of a triangle at the mesh vertex v.
Corner cornerOf(const MeshView& view, const glm::vec4& v) {
    return {glm::vec3(v), view.placement * v};
}

// The scene position, from the view's origin, of a point given in the mesh's coordinates.
glm::dvec3 sceneOf(const MeshView& view, const glm::vec3& mesh) {
    return view.turn * (glm::dvec3(mesh) - view.meshPoint) + view.placedPoint;
}

// Calls piece(corners) for each triangle the coverage takes of the mesh triangle (v0, v1, v2): the triangle
// itself when its corners project within the fixed-point range (piece must answer Unprojectable, having done
// nothing, when they do not: placeTriangle does); otherwise its part in front of the source
// and within the band around the detector (clip coordinates are affine in the mesh's, so a cut corner's place
// in the mesh follows its clip coordinates), as a fan of triangles. Unprojectable: a corner that is not a
// finite point. cutAtSourcePlane is set when the triangle is cut at the source plane of a cone beam.
template <class Piece>
TriangleFate forEachPiece(const MeshView& view, const glm::vec4& v0, const glm::vec4& v1, const glm::vec4& v2,
                          bool& cutAtSourcePlane, Piece&& piece) {
    Corner corners[3];
    const glm::vec4* vertices[3] = {&v0, &v1, &v2};
    for (int k = 0; k < 3; ++k) {
        corners[k] = cornerOf(view, *vertices[k]);
        const glm::vec4& c = corners[k].clip;
        if (!std::isfinite(c.x) || !std::isfinite(c.y) || !std::isfinite(c.z) || !std::isfinite(c.w)) {
            return TriangleFate::Unprojectable;
        }
    }
    // The triangle itself first: each piece places its corners with placeTriangle, which answers Unprojectable
    // before anything else is done exactly when a corner does not project within the fixed-point range; only
    // then is the triangle cut, so the corners' screen positions are worked out once.
    const TriangleFate whole = piece(corners);
    if (whole != TriangleFate::Unprojectable) {
        return whole;
    }
    if (!view.orthographic && std::min({corners[0].clip.w, corners[1].clip.w, corners[2].clip.w}) <= nearestBeamDepth) {
        cutAtSourcePlane = true;
    }
    // Sutherland–Hodgman: each plane keeps the part of the polygon on its side (3 corners plus at most one
    // more per plane).
    Corner polygon[8];
    Corner next[8];
    int count = 3;
    std::copy(corners, corners + 3, polygon);
    for (int plane = view.orthographic ? 1 : 0; plane < 5 && count > 0; ++plane) {
        int kept = 0;
        for (int i = 0; i < count; ++i) {
            const Corner& a = polygon[i];
            const Corner& b = polygon[(i + 1) % count];
            const float va = clipPlaneValue(view, plane, a.clip);
            const float vb = clipPlaneValue(view, plane, b.clip);
            if (va >= 0.0f) {
                next[kept++] = a;
            }
            if ((va >= 0.0f) != (vb >= 0.0f)) {
                next[kept++] = va >= 0.0f ? cutEdge(a, va, b, vb) : cutEdge(b, vb, a, va);
            }
        }
        count = kept;
        std::copy(next, next + count, polygon);
    }
    TriangleFate fate = TriangleFate::Outside;
    for (int i = 1; i + 1 < count; ++i) {
        const Corner fan[3] = {polygon[0], polygon[i], polygon[i + 1]};
        if (piece(fan) == TriangleFate::Drawn) {
            fate = TriangleFate::Drawn;
        }
    }
    return fate;
}

// Places the triangle and, when it is drawn and its box holds pixels, calls cover(t, fixed, box); returns the
// triangle's fate, as forEachPiece asks of a piece.
template <class Cover> TriangleFate withCoverage(const MeshView& view, const Corner (&corners)[3], Cover&& cover) {
    PlacedTriangle t;
    const TriangleFate fate = placeTriangle(view, corners, t);
    if (fate != TriangleFate::Drawn) {
        return fate;
    }
    const FixedPointTriangle fixed(t.screen, meshStepsPerPixel, originSteps(view.screenOrigin.x),
                                   originSteps(view.screenOrigin.y));
    const PixelBox box = coverageBox(t.rectangle, fixed.box());
    if (!box.empty()) {
        cover(t, fixed, box);
    }
    return fate;
}

// The pixels whose coverage would be tested for the triangle, as withCoverage finds them, without placing it
// for a rasteriser: box(pixels) when it is drawn and they are some. Returns the triangle's fate.
template <class Visit> TriangleFate withCoverageBox(const MeshView& view, const Corner (&corners)[3], Visit&& visit) {
    std::array<glm::vec2, 3> screen;
    PixelBox rectangle;
    const TriangleFate fate = testRectangle(view, corners, screen, rectangle);
    if (fate == TriangleFate::Drawn) {
        const PixelBox box =
            coverageBox(rectangle, FixedPointBox::of(screen, meshStepsPerPixel, originSteps(view.screenOrigin.x),
                                                     originSteps(view.screenOrigin.y)));
        if (!box.empty()) {
            visit(box);
        }
    }
    return fate;
}

// Appends the distances of the triangle's covered pixels within the rows `rows` to their lists; returns how
// many.
std::size_t coverTriangle(const MeshView& view, const PlacedTriangle& t, const FixedPointTriangle& fixed, PixelBox box,
                          RowRange rows, HitLists& out) {
    box.yBegin = std::max(box.yBegin, rows.begin);
    box.yEnd = std::min(box.yEnd, rows.end);
    TrianglePlane plane; // placed at the first pixel covered: a fine mesh's triangles mostly cover none
    bool placed = false;
    RowRays rays(view);
    std::size_t appended = 0;
    fixed.forEachCoveredPixel(box.xBegin, box.xEnd, box.yBegin, box.yEnd, [&](std::int64_t x, std::int64_t y) {
        if (!placed) {
            plane = trianglePlane(view, {sceneOf(view, t.mesh[0]), sceneOf(view, t.mesh[1]), sceneOf(view, t.mesh[2])},
                                  std::max({t.depth[0], t.depth[1], t.depth[2]}) > 1.0f);
            placed = true;
        }
        out.append(x, y, static_cast<float>(hitDistance(view, plane, rays.at(x, y))));
        ++appended;
    });
    return appended;
}

// Rasterises one mesh triangle (each piece the cut leaves of it) into the rows `rows` of the lists.
void rasterizeMeshTriangle(const MeshView& view, const glm::vec4& v0, const glm::vec4& v1, const glm::vec4& v2,
                           RowRange rows, HitLists& out) {
    bool cutAtSourcePlane = false; // told by the survey already
    forEachPiece(view, v0, v1, v2, cutAtSourcePlane, [&](const Corner(&corners)[3]) {
        return withCoverage(view, corners,
                            [&](const PlacedTriangle& t, const FixedPointTriangle& fixed, const PixelBox& box) {
                                if (box.yBegin < rows.end && box.yEnd > rows.begin) {
                                    coverTriangle(view, t, fixed, box, rows, out);
                                }
                            });
    });
}

// Whether the rays of a cone beam start inside the mesh: whether the point of the beam's axis just in front of
// the source where the cut at the source plane leaves the rays (fourth clip coordinate nearestBeamDepth) lies
// inside it. Cut there, such a mesh has one crossing fewer on every ray than a closed surface: the ray's start.
bool raysStartInside(const Mesh& mesh, const glm::mat4& modelView, const glm::mat4& projection) {
    const glm::dmat4 m = glm::dmat4(projection) * glm::dmat4(modelView);
    // In mesh coordinates: the source, the one point whose clip x, y and w are 0, and the gradient of w.
    const glm::dvec4 centre = glm::inverse(m) * glm::dvec4(0.0, 0.0, 1.0, 0.0);
    const glm::dvec3 source = glm::dvec3(centre) / centre.w;
    const glm::dvec3 gradient(m[0][3], m[1][3], m[2][3]);
    return mesh.encloses(source + static_cast<double>(nearestBeamDepth) * gradient / glm::dot(gradient, gradient));
}

// Appends to every pixel's list in the rows `rows` the distance of the source along the pixel's ray, where the
// ray starts: for a mesh the rays start inside, this start pairs with the first crossing of the part in front
// of the source, so that part attenuates as the stretch of the ray within it.
void appendRayStarts(const MeshView& view, RowRange rows, HitLists& hits) {
    for (std::int64_t y = rows.begin; y < rows.end; ++y) {
        for (std::int64_t x = 0; x < hits.width(); ++x) {
            const PixelRay ray = pixelRay(view, static_cast<double>(x), static_cast<double>(y));
            hits.append(x, y, static_cast<float>(glm::dot(ray.point, ray.along) / glm::length(ray.along)));
        }
    }
}

void warnAboutUnprojectable(std::int64_t count, std::size_t total) {
    if (count > 0) {
        BOOST_LOG_SEV(globalLogger(), boost::log::trivial::warning)
            << count << " of " << total
            << " mesh triangles were not projected: a corner has no finite position in the view";
    }
}

// The screen's rows in at most 256 blocks of equal height, so that two bytes tell the rows a triangle reaches.
class RowBlocks {
public:
    explicit RowBlocks(std::int64_t height) : rows_(std::max<std::int64_t>((height + 255) / 256, 1)) {}
    std::uint8_t of(std::int64_t y) const { return static_cast<std::uint8_t>(y / rows_); }

private:
    std::int64_t rows_;
};

// The blocks of rows a triangle may append to, first and last; none when first > last.
struct TriangleBlocks {
    std::uint8_t first = 255;
    std::uint8_t last = 0;
    bool meets(std::uint8_t from, std::uint8_t to) const { return first <= last && first <= to && last >= from; }
};

// The hits a view's triangles may append to each row, as differences from row to row (entry y + 1 less entry
// y), from their coverage boxes: no more than the box of a triangle holds falls into its rows.
class RowBounds {
public:
    explicit RowBounds(std::int64_t height) : steps_(static_cast<std::size_t>(height) + 1, 0) {}
    void add(std::int64_t yBegin, std::int64_t yEnd, std::int64_t perRow) {
        steps_[static_cast<std::size_t>(yBegin)] += perRow;
        steps_[static_cast<std::size_t>(yEnd)] -= perRow;
    }
    void add(const RowBounds& other) {
        for (std::size_t y = 0; y < steps_.size(); ++y) {
            steps_[y] += other.steps_[y];
        }
    }
    // Adds the bound of every row to rows[y].
    void addRowsTo(std::vector<std::uint64_t>& rows) const {
        std::int64_t bound = 0;
        for (std::size_t y = 0; y + 1 < steps_.size(); ++y) {
            bound += steps_[y];
            rows[y] += static_cast<std::uint64_t>(bound);
        }
    }

private:
    std::vector<std::int64_t> steps_;
};

// Records a triangle's coverage box in the survey: the hits it may add to its rows, and the blocks of rows it
// reaches.
void surveyBox(const PixelBox& box, const RowBlocks& blocks, RowBounds& bounds, TriangleBlocks& reach) {
    bounds.add(box.yBegin, box.yEnd, box.xEnd - box.xBegin);
    reach.first = std::min(reach.first, blocks.of(box.yBegin));
    reach.last = std::max(reach.last, blocks.of(box.yEnd - 1));
}

// One mesh projected into one of the lists, as the survey found it in the view.
struct MeshTarget {
    const Mesh* mesh;
    MeshView view;
    std::size_t list;
    std::vector<TriangleBlocks> blocks; // per triangle
    bool raysStartInside = false;
};

// The survey of the triangles [first, end) of a target: their blocks and row bounds; unprojectable triangles
// are counted.
void surveyTriangles(MeshTarget& target, std::size_t first, std::size_t end, const RowBlocks& blocks, RowBounds& bounds,
                     bool& cutAtSourcePlane, std::int64_t& unprojectable) {
    const Mesh& mesh = *target.mesh;
    for (std::size_t t = first; t < end; ++t) {
        const MeshTriangle& triangle = mesh.triangles[t];
        TriangleBlocks reach;
        const TriangleFate fate =
            forEachPiece(target.view, mesh.vertices[triangle[0]], mesh.vertices[triangle[1]],
                         mesh.vertices[triangle[2]], cutAtSourcePlane, [&](const Corner(&corners)[3]) {
                             return withCoverageBox(target.view, corners, [&](const PixelBox& box) {
                                 surveyBox(box, blocks, bounds, reach);
                             });
                         });
        unprojectable += fate == TriangleFate::Unprojectable ? 1 : 0;
        target.blocks[t] = reach;
    }
}

// Ends the survey of a target whose triangles were all surveyed: warns of those not projected, and finds
// whether the rays start inside its mesh (one hit more in every pixel then).
void concludeSurvey(MeshTarget& target, bool cutAtSourcePlane, std::int64_t unprojectable, RowBounds& listBounds) {
    warnAboutUnprojectable(unprojectable, target.mesh->triangles.size());
    target.raysStartInside =
        cutAtSourcePlane && raysStartInside(*target.mesh, target.view.modelView, target.view.projection);
    if (target.raysStartInside) {
        listBounds.add(0, target.view.height, target.view.width);
    }
}

// Surveys a target's triangles on `threads` threads and adds their bounds to those of its list.
void surveyTarget(MeshTarget& target, const RowBlocks& blocks, RowBounds& listBounds, int threads) {
    const std::size_t count = target.mesh->triangles.size();
    target.blocks.assign(count, TriangleBlocks{});
    bool cut = false;
    std::int64_t unprojectable = 0;
    if (threads == 1) {
        surveyTriangles(target, 0, count, blocks, listBounds, cut, unprojectable);
    } else {
        ThreadExceptionHolder failure;
        const std::int64_t height = target.view.height;
#pragma omp parallel num_threads(threads) reduction(|| : cut) reduction(+ : unprojectable)
        {
            try {
                RowBounds own(height);
                const auto parts = static_cast<std::size_t>(omp_get_num_threads());
                const auto part = static_cast<std::size_t>(omp_get_thread_num());
                surveyTriangles(target, count * part / parts, count * (part + 1) / parts, blocks, own, cut,
                                unprojectable);
#pragma omp critical(rowBounds)
                listBounds.add(own);
            } catch (...) {
                failure.captureException();
            }
        }
        failure.rethrow();
    }
    concludeSurvey(target, cut, unprojectable, listBounds);
}

// What a band's rows become once rasterised: path lengths of a component and its sub-components, or lists in
// column order for a caller that reads them.
enum class BandFinish { PathLengths, ColumnOrder };

// Meshes projected into hit lists in bands of rows (see projectObjects): a survey of every triangle gives each
// row a bound of its hits and each triangle the blocks of rows it reaches; consecutive rows whose bounds add up
// to a band's budget are then rasterised together, each band's lists reserved to their bounds, and finished
// before the next band; with HitStorage::Bands their storage is given back at once. Threads take whole bands,
// so they append to rows of their own.
class BandedProjection {
public:
    BandedProjection(std::vector<MeshTarget> targets, std::vector<HitLists*> lists, HitStorage storage, int threads,
                     const CancelCheck& isCancelled)
        : targets_(std::move(targets)), lists_(std::move(lists)), storage_(storage), threads_(threads),
          isCancelled_(isCancelled), height_(lists_.front()->height()), blocks_(height_) {}

    // Rasterises every target's triangles and finishes each band as asked; `finish` is called once per band
    // with its rows, after the lists are in column order, when it finishes with path lengths.
    template <class FinishRows> void run(BandFinish finish, FinishRows&& finishRows) {
        std::atomic<bool> stopped{false};
        std::int64_t taken = 0; // triangles rasterised on this thread: the cancel flag is polled once per 1000
        RowRange done{0, 0};    // rows rasterised with the survey
        if (threads_ == 1) {
            done = surveyAndRasterizeRows(taken, stopped);
            finishBand(done, finish, finishRows, stopped);
        } else {
            survey();
        }
        if (stopped.load()) {
            return;
        }
        std::vector<RowRange> bands = bandsOf({0, done.begin});
        const std::vector<RowRange> after = bandsOf({done.end, height_});
        bands.insert(bands.end(), after.begin(), after.end());
        ThreadExceptionHolder failure;
        const auto bandCount = static_cast<std::int64_t>(bands.size());
#pragma omp parallel num_threads(std::min <std::int64_t>(threads_, std::max <std::int64_t>(bandCount, 1)))             \
    firstprivate(taken)
        {
#pragma omp for schedule(dynamic, 1)
            for (std::int64_t k = 0; k < bandCount; ++k) {
                if (stopped.load()) {
                    continue;
                }
                const RowRange rows = bands[static_cast<std::size_t>(k)];
                try {
                    rasterizeBand(rows, taken, stopped);
                    finishBand(rows, finish, finishRows, stopped);
                } catch (...) {
                    failure.captureException();
                    stopped = true;
                }
            }
        }
        failure.rethrow();
    }

private:
    // Puts the band's rows in column order, finishing them as asked, and gives their storage back with
    // HitStorage::Bands.
    template <class FinishRows>
    void finishBand(RowRange rows, BandFinish finish, FinishRows&& finishRows, const std::atomic<bool>& stopped) {
        if (finish == BandFinish::PathLengths && !stopped.load()) {
            finishRows(rows);
        } else {
            for (HitLists* list : lists_) {
                list->restoreOrder(rows.begin, rows.end);
            }
        }
        if (storage_ == HitStorage::Bands) {
            for (HitLists* list : lists_) {
                list->releaseRows(rows.begin, rows.end);
            }
        }
    }

    // On one thread the survey and a first band are one pass over the triangles: each is placed once, its
    // bounds and blocks recorded as the survey records them, and its hits in the rows `kept` (at first every
    // row) appended. With HitStorage::Bands, whenever a triangle's box could take the rows kept past
    // firstBandBytes of hits, the rows first narrow to the run that holds the most hits within 7/8 of them, the
    // triangle's box counted in; the rows left are given back, for the bands that follow. A view whose hits that
    // holds is so projected in a single pass, each triangle placed once, where a survey would place every
    // triangle twice. The lists grow as they are appended to, to at most twice their hits: this band may take
    // twice firstBandBytes. Returns the rows kept.
    RowRange surveyAndRasterizeRows(std::int64_t& taken, std::atomic<bool>& stopped) {
        const std::uint64_t budget = storage_ == HitStorage::Bands ? firstBandBytes / sizeof(HitLists::Hit)
                                                                   : std::numeric_limits<std::uint64_t>::max();
        std::vector<RowBounds> bounds(lists_.size(), RowBounds(height_));
        RowRange kept{0, height_};
        std::uint64_t held = 0; // hits in the rows kept
        // Makes room for the hits a box may add to the rows kept; false when it adds none to them.
        const auto roomFor = [&](const PixelBox& box) {
            const std::int64_t rows = std::min(box.yEnd, kept.end) - std::max(box.yBegin, kept.begin);
            if (rows <= 0) {
                return false;
            }
            if (held + static_cast<std::uint64_t>(rows * (box.xEnd - box.xBegin)) > budget) {
                kept = rowsWithin(kept, budget - budget / 8, box, held);
            }
            return box.yBegin < kept.end && box.yEnd > kept.begin;
        };
        for (MeshTarget& target : targets_) {
            const Mesh& mesh = *target.mesh;
            HitLists& out = *lists_[target.list];
            RowBounds& own = bounds[target.list];
            target.blocks.assign(mesh.triangles.size(), TriangleBlocks{});
            bool cut = false;
            std::int64_t unprojectable = 0;
            for (std::size_t t = 0; t < mesh.triangles.size(); ++t) {
                if (taken++ % 1000 == 999 && isCancelled_ && isCancelled_()) {
                    stopped = true;
                    return kept;
                }
                const MeshTriangle& triangle = mesh.triangles[t];
                TriangleBlocks reach;
                const TriangleFate fate = forEachPiece(
                    target.view, mesh.vertices[triangle[0]], mesh.vertices[triangle[1]], mesh.vertices[triangle[2]],
                    cut, [&](const Corner(&corners)[3]) {
                        return withCoverage(
                            target.view, corners,
                            [&](const PlacedTriangle& placed, const FixedPointTriangle& fixed, const PixelBox& box) {
                                surveyBox(box, blocks_, own, reach);
                                if (roomFor(box)) {
                                    held += coverTriangle(target.view, placed, fixed, box, kept, out);
                                }
                            });
                    });
                unprojectable += fate == TriangleFate::Unprojectable ? 1 : 0;
                target.blocks[t] = reach;
            }
            concludeSurvey(target, cut, unprojectable, own);
            if (target.raysStartInside) {
                if (roomFor(PixelBox{0, target.view.width, 0, height_})) {
                    appendRayStarts(target.view, kept, out);
                    held += static_cast<std::uint64_t>((kept.end - kept.begin) * target.view.width);
                }
            }
        }
        keepRowBounds(bounds);
        return kept;
    }

    // The run of consecutive rows, among `rows`, that holds the most hits over all lists within `within`, with
    // as many more in each row of `box` as it is wide (the row holding the most when each holds more); the
    // other rows are given back, and `held` becomes the hits the rows kept hold.
    RowRange rowsWithin(RowRange rows, std::uint64_t within, const PixelBox& box, std::uint64_t& held) {
        std::vector<std::uint64_t> hits(static_cast<std::size_t>(rows.end - rows.begin), 0);
        for (const HitLists* list : lists_) {
            for (std::int64_t y = rows.begin; y < rows.end; ++y) {
                hits[static_cast<std::size_t>(y - rows.begin)] += list->rowHitCount(y);
            }
        }
        std::vector<std::uint64_t> counts = hits;
        for (std::int64_t y = std::max(box.yBegin, rows.begin); y < std::min(box.yEnd, rows.end); ++y) {
            counts[static_cast<std::size_t>(y - rows.begin)] += static_cast<std::uint64_t>(box.xEnd - box.xBegin);
        }
        std::size_t bestFirst = 0;
        std::size_t bestEnd = 0;
        std::uint64_t bestCount = 0;
        std::uint64_t sum = 0;
        std::size_t first = 0;
        for (std::size_t last = 0; last < counts.size(); ++last) {
            sum += counts[last];
            while (sum > within && first <= last) {
                sum -= counts[first++];
            }
            if (first <= last && (sum > bestCount || bestFirst == bestEnd)) {
                bestFirst = first;
                bestEnd = last + 1;
                bestCount = sum;
            }
        }
        if (bestFirst == bestEnd && !counts.empty()) {
            bestFirst = static_cast<std::size_t>(std::max_element(counts.begin(), counts.end()) - counts.begin());
            bestEnd = bestFirst + 1;
        }
        const RowRange best{rows.begin + static_cast<std::int64_t>(bestFirst),
                            rows.begin + static_cast<std::int64_t>(bestEnd)};
        for (HitLists* list : lists_) {
            list->releaseRows(rows.begin, best.begin);
            list->releaseRows(best.end, rows.end);
        }
        held = std::accumulate(hits.begin() + static_cast<std::ptrdiff_t>(bestFirst),
                               hits.begin() + static_cast<std::ptrdiff_t>(bestEnd), std::uint64_t{0});
        return best;
    }

    // Bands of the rows `rows`, by their bounds.
    std::vector<RowRange> bandsOf(RowRange rows) const {
        std::vector<RowRange> bands;
        if (rows.begin >= rows.end) {
            return bands;
        }
        const std::vector<std::uint64_t> group = groupBounds(rows);
        const std::uint64_t total = std::accumulate(group.begin(), group.end(), std::uint64_t{0});
        const std::vector<std::int64_t> starts = hitBands(group, hitBandBudget(storage_, total, threads_));
        for (std::size_t k = 0; k + 1 < starts.size(); ++k) {
            bands.push_back({rows.begin + starts[k], rows.begin + starts[k + 1]});
        }
        return bands;
    }

    void survey() {
        std::vector<RowBounds> bounds(lists_.size(), RowBounds(height_));
        for (MeshTarget& target : targets_) {
            surveyTarget(target, blocks_, bounds[target.list], threads_);
        }
        keepRowBounds(bounds);
    }

    // Every row's bound, per list, from the survey's bounds.
    void keepRowBounds(const std::vector<RowBounds>& bounds) {
        rowBounds_.assign(lists_.size(), std::vector<std::uint64_t>(static_cast<std::size_t>(height_), 0));
        for (std::size_t j = 0; j < lists_.size(); ++j) {
            bounds[j].addRowsTo(rowBounds_[j]);
        }
    }

    // The bound of every row of `rows`, over all lists.
    std::vector<std::uint64_t> groupBounds(RowRange rows) const {
        std::vector<std::uint64_t> group(static_cast<std::size_t>(rows.end - rows.begin), 0);
        for (const std::vector<std::uint64_t>& bounds : rowBounds_) {
            for (std::size_t y = 0; y < group.size(); ++y) {
                group[y] += bounds[y + static_cast<std::size_t>(rows.begin)];
            }
        }
        return group;
    }

    void rasterizeBand(RowRange rows, std::int64_t& taken, std::atomic<bool>& stopped) {
        for (std::size_t j = 0; j < lists_.size(); ++j) {
            for (std::int64_t y = rows.begin; y < rows.end; ++y) {
                lists_[j]->reserveRow(y, static_cast<std::size_t>(rowBounds_[j][static_cast<std::size_t>(y)]));
            }
        }
        const std::uint8_t from = blocks_.of(rows.begin);
        const std::uint8_t to = blocks_.of(rows.end - 1);
        for (const MeshTarget& target : targets_) {
            const Mesh& mesh = *target.mesh;
            HitLists& out = *lists_[target.list];
            for (std::size_t t = 0; t < mesh.triangles.size(); ++t) {
                if (!target.blocks[t].meets(from, to)) {
                    continue;
                }
                if (taken++ % 1000 == 999 && isCancelled_ && isCancelled_()) {
                    stopped = true;
                }
                if (stopped.load()) {
                    return;
                }
                const MeshTriangle& triangle = mesh.triangles[t];
                rasterizeMeshTriangle(target.view, mesh.vertices[triangle[0]], mesh.vertices[triangle[1]],
                                      mesh.vertices[triangle[2]], rows, out);
            }
            if (target.raysStartInside) {
                appendRayStarts(target.view, rows, out);
            }
        }
    }

    std::vector<MeshTarget> targets_;
    std::vector<HitLists*> lists_;
    HitStorage storage_;
    int threads_;
    const CancelCheck& isCancelled_;
    std::int64_t height_;
    RowBlocks blocks_;
    std::vector<std::vector<std::uint64_t>> rowBounds_; // per list and row
};

// A mesh's target: the mesh placed by modelView, its distances taken from `origin`, into lists[list].
MeshTarget meshTarget(const Mesh& mesh, const glm::mat4& modelView, const glm::dmat4& projection, const HitLists& lists,
                      std::size_t list, const glm::dvec3& origin) {
    return {&mesh, makeView(modelView, projection, lists.width(), lists.height(), &mesh, origin), list, {}, false};
}

} // namespace

std::vector<std::int64_t> hitBands(const std::vector<std::uint64_t>& rowBounds, std::uint64_t budget) {
    std::vector<std::int64_t> starts{0};
    std::uint64_t held = 0;
    for (std::size_t y = 0; y < rowBounds.size(); ++y) {
        if (held > 0 && held + rowBounds[y] > budget) {
            starts.push_back(static_cast<std::int64_t>(y));
            held = 0;
        }
        held += rowBounds[y];
    }
    starts.push_back(static_cast<std::int64_t>(rowBounds.size()));
    return starts;
}

std::uint64_t hitBandBudget(HitStorage storage, std::uint64_t totalHits, int threads) {
    // Several bands a thread, so that a thread that finishes early takes another.
    const std::uint64_t share =
        threads > 1 ? std::max<std::uint64_t>(totalHits / (4 * static_cast<std::uint64_t>(threads)), 1) : totalHits;
    return storage == HitStorage::Bands ? std::min(share, hitBandBytes / sizeof(HitLists::Hit)) : share;
}

void rasterizeMeshHits(const Mesh& mesh, const glm::mat4& modelView, const glm::dmat4& projection, HitLists& hits,
                       int threads, const CancelCheck& isCancelled) {
    if (hits.height() == 0 || mesh.triangles.empty()) {
        return;
    }
    BandedProjection banded({meshTarget(mesh, modelView, projection, hits, 0, originAt(mesh, modelView))}, {&hits},
                            HitStorage::Kept, std::max(threads, 1), isCancelled);
    banded.run(BandFinish::ColumnOrder, [](RowRange) {});
}

namespace {

// Widens the counters to hold the rows [yBegin, yEnd) of a screen of `height` rows. They cover only the rows a
// view's triangles reach (counters for every row of a tall detector could take more memory than the hits), and
// widen at least twofold, within the screen, when a triangle falls outside them.
void widenToRows(RowHitCounts& counts, std::int64_t yBegin, std::int64_t yEnd, std::int64_t height) {
    std::vector<std::uint64_t>& rows = counts.rows;
    if (rows.empty()) {
        counts.firstRow = yBegin;
        rows.assign(static_cast<std::size_t>(yEnd - yBegin), 0);
        return;
    }
    const auto size = static_cast<std::int64_t>(rows.size());
    if (yBegin < counts.firstRow) {
        const std::int64_t added = std::min(std::max(counts.firstRow - yBegin, size), counts.firstRow);
        rows.insert(rows.begin(), static_cast<std::size_t>(added), 0);
        counts.firstRow -= added;
    }
    const std::int64_t end = counts.firstRow + static_cast<std::int64_t>(rows.size());
    if (yEnd > end) {
        rows.resize(rows.size() + static_cast<std::size_t>(std::min(std::max(yEnd - end, size), height - end)), 0);
    }
}

// Tallies one view of the object's meshes row by row: piece(view, corners, tallyBox) for each piece of each
// triangle, where piece calls tallyBox(box, perRow) with the rows of a triangle's coverage box and what each of
// them gets (perRow(y)); and a hit in every pixel when the rays start inside a mesh.
template <class Piece>
RowHitCounts tallyObjectRows(const ProjectedObject& object, const glm::mat4& scene, const glm::dmat4& projection,
                             std::int64_t width, std::int64_t height, Piece&& piece) {
    RowHitCounts counts;
    const auto tallyBox = [&](const PixelBox& box, auto&& perRow) {
        widenToRows(counts, box.yBegin, box.yEnd, height);
        std::uint64_t* row = counts.rows.data() + (box.yBegin - counts.firstRow);
        for (std::int64_t y = box.yBegin; y < box.yEnd; ++y, ++row) {
            *row += perRow(y);
        }
    };
    for (const Mesh* mesh : object.meshes) {
        if (mesh == nullptr) {
            continue;
        }
        // Placed as the projection places it, screen origin included.
        const MeshView view = makeView(scene * object.model, projection, width, height, mesh);
        bool cutAtSourcePlane = false;
        for (const MeshTriangle& triangle : mesh->triangles) {
            forEachPiece(view, mesh->vertices[triangle[0]], mesh->vertices[triangle[1]], mesh->vertices[triangle[2]],
                         cutAtSourcePlane, [&](const Corner(&corners)[3]) { return piece(view, corners, tallyBox); });
        }
        if (cutAtSourcePlane && height > 0 && raysStartInside(*mesh, view.modelView, view.projection)) {
            // Every pixel's ray starts inside: one hit more in each.
            tallyBox(PixelBox{0, width, 0, height},
                     [width](std::int64_t) { return static_cast<std::uint64_t>(width); });
        }
    }
    return counts;
}

} // namespace

RowHitCounts countObjectHits(const ProjectedObject& object, const glm::mat4& scene, const glm::dmat4& projection,
                             std::int64_t width, std::int64_t height) {
    return tallyObjectRows(object, scene, projection, width, height,
                           [](const MeshView& view, const Corner(&corners)[3], const auto& tallyBox) {
                               return withCoverage(
                                   view, corners,
                                   [&](const PlacedTriangle&, const FixedPointTriangle& fixed, const PixelBox& box) {
                                       tallyBox(box, [&](std::int64_t y) {
                                           const auto [first, end] = fixed.coveredColumns(y, box.xBegin, box.xEnd);
                                           return static_cast<std::uint64_t>(end - first);
                                       });
                                   });
                           });
}

RowHitCounts rowHitBounds(const ProjectedObject& object, const glm::mat4& scene, const glm::dmat4& projection,
                          std::int64_t width, std::int64_t height) {
    return tallyObjectRows(object, scene, projection, width, height,
                           [](const MeshView& view, const Corner(&corners)[3], const auto& tallyBox) {
                               return withCoverageBox(view, corners, [&](const PixelBox& box) {
                                   const auto columns = static_cast<std::uint64_t>(box.xEnd - box.xBegin);
                                   tallyBox(box, [columns](std::int64_t) { return columns; });
                               });
                           });
}

namespace {

// The corner of the box (min/max x, y, z in mesh coordinates) numbered by the bits of `corner`.
glm::vec4 boxCorner(const std::vector<float>& box, int corner) {
    return {box[corner & 1 ? 1 : 0], box[corner & 2 ? 3 : 2], box[corner & 4 ? 5 : 4], 1.0f};
}

// Whether the image of the box placed by the view certainly shows nothing on the detector: its eight corners
// all project (the projection of a box whose corners lie before the source plane lies in the hull of their
// images), and their pixel bounds, widened by two pixels for rounding, stay off it, or they all lie beyond
// the detector plane.
bool boxMissesDetector(const MeshView& view, const std::vector<float>& box) {
    glm::vec2 low(std::numeric_limits<float>::max());
    glm::vec2 high(std::numeric_limits<float>::lowest());
    bool allBeyond = true;
    for (int corner = 0; corner < 8; ++corner) {
        const glm::vec4 clip = view.placement * boxCorner(box, corner);
        glm::vec2 s;
        if (!screenPosition(view, clip, s)) {
            return false;
        }
        allBeyond = allBeyond && beamDepth(view.orthographic, clip) > 1.0f;
        low = glm::min(low, s + view.screenOrigin);
        high = glm::max(high, s + view.screenOrigin);
    }
    const float margin = 2.0f;
    return allBeyond || high.x + margin < 0.0f || low.x - margin > static_cast<float>(view.width) ||
           high.y + margin < 0.0f || low.y - margin > static_cast<float>(view.height);
}

// Whether the point lies beyond the detector plane, or on or behind the source plane of a cone beam.
bool outsideBeam(const MeshView& view, const glm::vec4& vertex) {
    const glm::vec4 clip = view.placement * vertex;
    return beamDepth(view.orthographic, clip) > 1.0f || (!view.orthographic && !(clip.w > 0.0f));
}

} // namespace

bool boxImage(const std::vector<float>& box, const glm::mat4& modelView, const glm::mat4& projection, glm::vec2& low,
              glm::vec2& high) {
    const MeshView view = makeView(modelView, projection, 1, 1);
    low = glm::vec2(std::numeric_limits<float>::max());
    high = glm::vec2(std::numeric_limits<float>::lowest());
    for (int corner = 0; corner < 8 && box.size() == 6; ++corner) {
        const glm::vec4 clip = view.placement * boxCorner(box, corner);
        glm::vec2 s;
        if (!screenPosition(view, clip, s)) {
            return false;
        }
        low = glm::min(low, s);
        high = glm::max(high, s);
    }
    return box.size() == 6;
}

bool meshImage(const Mesh& mesh, const glm::mat4& modelView, const glm::mat4& projection, glm::vec2& low,
               glm::vec2& high) {
    return pointsImage(mesh.vertices, modelView, projection, low, high);
}

bool pointsImage(const std::vector<glm::vec4>& points, const glm::mat4& modelView, const glm::mat4& projection,
                 glm::vec2& low, glm::vec2& high) {
    const MeshView view = makeView(modelView, projection, 1, 1);
    const glm::mat4& placed = view.placement; // no screen origin: positions on the screen
    low = glm::vec2(std::numeric_limits<float>::max());
    high = glm::vec2(std::numeric_limits<float>::lowest());
    for (const glm::vec4& vertex : points) {
        glm::vec2 s;
        if (!screenPosition(view, placed * vertex, s)) {
            return false;
        }
        low = glm::min(low, s);
        high = glm::max(high, s);
    }
    return !points.empty();
}

std::vector<glm::vec4> distinctPoints(const std::vector<glm::vec4>& points) {
    // Bit for bit: a point met again projects to the same bits, which change no low or high already taken.
    struct Bits {
        std::uint32_t v[4];
        bool operator==(const Bits& other) const { return std::memcmp(v, other.v, sizeof v) == 0; }
    };
    struct BitsHash {
        std::size_t operator()(const Bits& b) const {
            std::uint64_t h = 0x9e3779b97f4a7c15ULL;
            for (const std::uint32_t word : b.v) {
                h = (h ^ word) * 0x100000001b3ULL;
                h ^= h >> 29;
            }
            return static_cast<std::size_t>(h);
        }
    };
    std::unordered_set<Bits, BitsHash> seen;
    seen.reserve(points.size());
    std::vector<glm::vec4> distinct;
    for (const glm::vec4& point : points) {
        Bits bits;
        static_assert(sizeof bits.v == sizeof point, "a point is four floats");
        std::memcpy(bits.v, &point, sizeof bits.v);
        if (seen.insert(bits).second) {
            distinct.push_back(point);
        }
    }
    return distinct;
}

bool meshReachesDetector(const Mesh& mesh, const std::vector<float>& bounds, const glm::mat4& modelView,
                         const glm::dmat4& projection, std::int64_t width, std::int64_t height) {
    const MeshView view = makeView(modelView, projection, width, height, &mesh);
    if (mesh.triangles.empty() || (bounds.size() == 6 && boxMissesDetector(view, bounds))) {
        return false;
    }
    bool cutAtSourcePlane = false;
    for (const MeshTriangle& triangle : mesh.triangles) {
        bool drawn = false;
        forEachPiece(
            view, mesh.vertices[triangle[0]], mesh.vertices[triangle[1]], mesh.vertices[triangle[2]], cutAtSourcePlane,
            [&](const Corner(&corners)[3]) {
                PlacedTriangle t;
                const TriangleFate fate = placeTriangle(view, corners, t);
                // A triangle lying in the detector plane bounds nothing before it: a mesh that
                // only touches the detector is in no image.
                drawn = drawn || (fate == TriangleFate::Drawn && std::min({t.depth[0], t.depth[1], t.depth[2]}) < 1.0f);
                return fate;
            });
        if (drawn) {
            return true;
        }
    }
    // No surface between the planes, but every ray may start inside: the rays then run within the mesh up to
    // the detector.
    return cutAtSourcePlane && raysStartInside(mesh, modelView, view.projection);
}

bool meshLeavesBeam(const Mesh& mesh, const std::vector<float>& bounds, const glm::mat4& modelView,
                    const glm::mat4& projection) {
    const MeshView view = makeView(modelView, projection, 1, 1);
    if (bounds.size() == 6) {
        bool boxInside = true;
        for (int corner = 0; corner < 8 && boxInside; ++corner) {
            boxInside = !outsideBeam(view, boxCorner(bounds, corner));
        }
        if (boxInside) {
            return false;
        }
    }
    for (const MeshTriangle& triangle : mesh.triangles) {
        for (const std::uint32_t v : triangle) {
            if (outsideBeam(view, mesh.vertices[v])) {
                return true;
            }
        }
    }
    return false;
}

std::size_t projectedObjectCount(const std::vector<ProjectedComponent>& components) {
    std::size_t count = 0;
    for (const ProjectedComponent& component : components) {
        count += 1 + component.subComponents.size();
    }
    return count;
}

std::vector<const ProjectedObject*> componentObjects(const ProjectedComponent& component) {
    std::vector<const ProjectedObject*> objects{&component.body};
    for (const ProjectedObject& sub : component.subComponents) {
        objects.push_back(&sub);
    }
    return objects;
}

std::vector<const ProjectedObject*> projectedObjectsInOrder(const std::vector<ProjectedComponent>& components) {
    std::vector<const ProjectedObject*> objects;
    for (const ProjectedComponent& component : components) {
        const std::vector<const ProjectedObject*> own = componentObjects(component);
        objects.insert(objects.end(), own.begin(), own.end());
    }
    return objects;
}

void PathIntervals::pairHits(const HitLists::List& componentHits) {
    intervals_.clear();
    for (std::size_t i = 0; i + 1 < componentHits.size(); i += 2) {
        intervals_.push_back({componentHits[i], componentHits[i + 1], 0});
    }
}

void PathIntervals::claim(float a, float b, int owner) {
    for (;;) {
        const auto u =
            std::find_if(intervals_.begin(), intervals_.end(), [a](const PathInterval& i) { return i.end > a; });
        if (u == intervals_.end() || b <= u->start) {
            return; // past the last interval, or the pair lies in a gap
        }
        const PathInterval old = *u;
        const float from = std::max(a, old.start);
        const bool endsInside = old.end > b;
        if (old.owner != 0 && endsInside) {
            return; // an earlier sub-component keeps the stretch
        }
        if (old.owner == 0) {
            // u becomes (start, from, 0) when from > start, then (from, min(end, b), owner), then (b, end, 0)
            // when the pair ends inside u.
            PathInterval pieces[3];
            int n = 0;
            if (from > old.start) {
                pieces[n++] = {old.start, from, 0};
            }
            pieces[n++] = {from, endsInside ? b : old.end, owner};
            if (endsInside) {
                pieces[n++] = {b, old.end, 0};
            }
            const auto at = intervals_.erase(u);
            intervals_.insert(at, pieces, pieces + n);
        }
        if (endsInside || old.end == b) {
            return;
        }
        a = old.end;
    }
}

namespace {

void checkScreens(const std::vector<ProjectedComponent>& components, const std::vector<ProjectionScreen>& screens) {
    const std::size_t needed = projectedObjectCount(components);
    if (screens.size() < needed) {
        THROW_WITH_STACKTRACE(std::invalid_argument, "Mesh projection needs " + std::to_string(needed) +
                                                         " projection screens, got " + std::to_string(screens.size()));
    }
    std::size_t j = 0;
    for (const ProjectedComponent& component : components) {
        for (std::size_t q = 1; q <= component.subComponents.size(); ++q) {
            if (screens[j + q].width != screens[j].width || screens[j + q].height != screens[j].height) {
                THROW_WITH_STACKTRACE(std::invalid_argument,
                                      "Projection screens of one sample component differ in size");
            }
        }
        j += 1 + component.subComponents.size();
    }
}

// Sorts one row of the component's and its sub-components' lists and adds the path lengths of its pixels.
void addRowPathLengths(ProjectionScreen* group, const std::vector<const ProjectedObject*>& objects, std::int64_t y,
                       PathIntervals& intervals) {
    const std::size_t count = objects.size();
    std::vector<HitLists::RowReader> readers;
    readers.reserve(count);
    for (std::size_t q = 0; q < count; ++q) {
        group[q].hits.sortRow(y);
        readers.push_back(group[q].hits.row(y));
    }
    const std::int64_t width = group[0].width;
    for (std::int64_t x = 0; x < width; ++x) {
        const HitLists::List componentHits = readers[0].at(x);
        if (componentHits.size() < 2) {
            continue; // no interval: nothing to add and nothing to claim
        }
        intervals.pairHits(componentHits);
        for (std::size_t q = 1; q < count; ++q) {
            const HitLists::List own = readers[q].at(x);
            for (std::size_t i = 0; i + 1 < own.size(); i += 2) {
                intervals.claim(own[i], own[i + 1], static_cast<int>(q));
            }
        }
        const std::size_t pixel = static_cast<std::size_t>(x + y * width);
        for (const PathInterval& interval : intervals.intervals()) {
            if (objects[static_cast<std::size_t>(interval.owner)]->density != 0.0) {
                group[interval.owner].values[pixel] += interval.end - interval.start;
            }
        }
    }
}

} // namespace

void projectObjects(const std::vector<ProjectedComponent>& components, const glm::mat4& scene,
                    const glm::dmat4& projection, std::vector<ProjectionScreen>& screens, int threads,
                    const CancelCheck& isCancelled, HitStorage storage) {
    checkScreens(components, screens);
    threads = std::max(threads, 1);
    std::size_t j = 0;
    for (const ProjectedComponent& component : components) {
        if (isCancelled && isCancelled()) {
            return; // the flag stays set: every later component is skipped too
        }
        const std::vector<const ProjectedObject*> objects = componentObjects(component);
        ProjectionScreen* group = &screens[j];
        std::vector<MeshTarget> targets;
        std::vector<HitLists*> lists;
        // The component's and its sub-components' hits are paired with each other: one origin for all of them.
        std::optional<glm::dvec3> origin;
        for (std::size_t q = 0; q < objects.size(); ++q) {
            group[q].object = objects[q]->object;
            lists.push_back(&group[q].hits);
            const glm::mat4 modelView = scene * objects[q]->model;
            for (const Mesh* mesh : objects[q]->meshes) {
                if (mesh != nullptr && !mesh->triangles.empty()) {
                    if (!origin) {
                        origin = originAt(*mesh, modelView);
                    }
                    targets.push_back(meshTarget(*mesh, modelView, projection, group[q].hits, q, *origin));
                }
            }
        }
        if (group[0].height > 0) {
            BandedProjection banded(std::move(targets), std::move(lists), storage, threads, isCancelled);
            banded.run(BandFinish::PathLengths, [&](RowRange rows) {
                PathIntervals intervals;
                for (std::int64_t y = rows.begin; y < rows.end; ++y) {
                    addRowPathLengths(group, objects, y, intervals);
                }
            });
        }
        j += objects.size();
    }
}
