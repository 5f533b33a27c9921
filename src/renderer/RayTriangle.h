#pragma once

// Watertight ray–triangle intersection (Woop, Benthin and Wald, "Watertight Ray/Triangle Intersection",
// JCGT 2013). The triangle is moved into a frame where the ray runs along +z through the origin; the three
// 2-D edge functions U, V, W are then evaluated the same way for both triangles sharing an edge, so a ray
// through a shared edge or vertex is never lost between them. Back faces are hits; hits behind the origin
// are not; a hit at distance 0 is.

#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include <array>
#include <cmath>
#include <utility>

// A triangle handed to the screen's helpers: vertices a, b, c, each padded to four floats.
using PaddedTriangle = std::array<glm::vec4, 3>;

namespace raytriangle {

// The ray's dominant axis kz, the two others kx, ky (swapped to keep the winding when d[kz] < 0), and the
// shear that maps the direction onto +z.
struct ShearFrame {
    int kx = 0;
    int ky = 1;
    int kz = 2;
    float sx = 0;
    float sy = 0;
    float sz = 1;
};

inline ShearFrame shearFrame(const glm::vec3& direction) {
    const float ax = std::fabs(direction.x);
    const float ay = std::fabs(direction.y);
    const float az = std::fabs(direction.z);
    ShearFrame f;
    f.kz = (ax > ay && ax > az) ? 0 : (ay > az ? 1 : 2);
    f.kx = (f.kz + 1) % 3;
    f.ky = (f.kx + 1) % 3;
    if (direction[f.kz] < 0) {
        std::swap(f.kx, f.ky);
    }
    f.sx = direction[f.kx] / direction[f.kz];
    f.sy = direction[f.ky] / direction[f.kz];
    f.sz = 1.0f / direction[f.kz];
    return f;
}

// The edge functions and the scaled distance of the ray's meeting with the triangle's plane.
struct EdgeValues {
    float u = 0;
    float v = 0;
    float w = 0;
    float t = 0; // distance × (u + v + w)
};

// With recomputeInDouble, edge functions that come out exactly 0 are evaluated again in double precision,
// as the published algorithm recommends for rays through edges and vertices.
inline EdgeValues edgeValues(const glm::vec3& origin, const ShearFrame& f, const glm::vec3& a, const glm::vec3& b,
                             const glm::vec3& c, bool recomputeInDouble) {
    const glm::vec3 A = a - origin;
    const glm::vec3 B = b - origin;
    const glm::vec3 C = c - origin;
    const float ax = A[f.kx] - f.sx * A[f.kz];
    const float ay = A[f.ky] - f.sy * A[f.kz];
    const float bx = B[f.kx] - f.sx * B[f.kz];
    const float by = B[f.ky] - f.sy * B[f.kz];
    const float cx = C[f.kx] - f.sx * C[f.kz];
    const float cy = C[f.ky] - f.sy * C[f.kz];
    EdgeValues e;
    e.u = cx * by - cy * bx;
    e.v = ax * cy - ay * cx;
    e.w = bx * ay - by * ax;
    if (recomputeInDouble && (e.u == 0.0f || e.v == 0.0f || e.w == 0.0f)) {
        e.u = static_cast<float>(static_cast<double>(cx) * by - static_cast<double>(cy) * bx);
        e.v = static_cast<float>(static_cast<double>(ax) * cy - static_cast<double>(ay) * cx);
        e.w = static_cast<float>(static_cast<double>(bx) * ay - static_cast<double>(by) * ax);
    }
    e.t = e.u * (f.sz * A[f.kz]) + e.v * (f.sz * B[f.kz]) + e.w * (f.sz * C[f.kz]);
    return e;
}

// The hit test on edge values: true, with the distance in t, when the ray meets the triangle.
inline bool hitFromEdgeValues(const EdgeValues& e, float& t) {
    if ((e.u < 0 || e.v < 0 || e.w < 0) && (e.u > 0 || e.v > 0 || e.w > 0)) {
        return false;
    }
    const float det = e.u + e.v + e.w;
    if (det == 0.0f) {
        return false;
    }
    if ((det < 0 && e.t > 0) || (det > 0 && e.t < 0)) {
        return false;
    }
    t = e.t / det;
    return true;
}

inline bool intersect(const glm::vec3& origin, const glm::vec3& direction, const glm::vec3& a, const glm::vec3& b,
                      const glm::vec3& c, float& t, bool recomputeInDouble) {
    return hitFromEdgeValues(edgeValues(origin, shearFrame(direction), a, b, c, recomputeInDouble), t);
}

} // namespace raytriangle

// True when the ray origin + s·direction (s ≥ 0) meets the triangle (a, b, c); the hit's s is stored in t.
// The direction need not be normalised; t is then in units of its length.
inline bool intersectTriangle(const glm::vec3& origin, const glm::vec3& direction, const glm::vec3& a,
                              const glm::vec3& b, const glm::vec3& c, float& t) {
    return raytriangle::intersect(origin, direction, a, b, c, t, false);
}

// Distance along the ray to the plane of the triangle, with no test: a ray parallel to the plane gives an
// infinite or undefined value, and a plane behind the origin a negative one.
inline float intersectTrianglePlane(const glm::vec3& origin, const glm::vec3& direction, const glm::vec3& a,
                                    const glm::vec3& b, const glm::vec3& c) {
    const raytriangle::EdgeValues e =
        raytriangle::edgeValues(origin, raytriangle::shearFrame(direction), a, b, c, false);
    return e.t / (e.u + e.v + e.w);
}
