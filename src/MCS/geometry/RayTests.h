#pragma once

// The ray tests of the Monte Carlo scene, one body for the host loops and the kernels. A test receives the
// largest distance it may report (the bound) and what the ray must not hit again (the surface the photon
// was just put on), and on a hit replaces both.

#include "core/GpuSupport.h"

#include <glm/geometric.hpp>
#include <glm/vec3.hpp>

#include <cmath>

namespace raytests {

// The largest finite float: "no distance" for excluded faces and unbounded rays.
constexpr float largestFloat = 3.4028235e38f;
// Single-precision machine epsilon (FLT_EPSILON).
constexpr float floatEpsilon = 1.1920929e-7f;

// The six slab distances of a box along a ray, in the face order 1 lower x, 2 upper x, 3 lower y, 4 upper y,
// 5 lower z, 6 upper z, and the interval [tmin, tmax] the ray spends between all three slab pairs. The
// excluded face (1 to 6) counts as infinitely far. A direction component 0 gives infinite slab distances;
// a 0 × infinity (a ray in a face's plane) drops out of the minima and maxima instead of poisoning them.
struct BoxSlabs {
    float t[6];
    float tmin;
    float tmax;
};

// fminf and fmaxf semantics (a NaN operand yields the other one) without a call into the maths library.
QUILLON_HD inline float minNumber(float a, float b) {
    return (b < a || a != a) ? b : a;
}
QUILLON_HD inline float maxNumber(float a, float b) {
    return (b > a || a != a) ? b : a;
}

QUILLON_HD inline BoxSlabs boxSlabs(glm::vec3 origin, glm::vec3 direction, glm::vec3 min, glm::vec3 max,
                                    int excludedFace) {
    const glm::vec3 inverse(1.0f / direction.x, 1.0f / direction.y, 1.0f / direction.z);
    BoxSlabs s;
    s.t[0] = (min.x - origin.x) * inverse.x;
    s.t[1] = (max.x - origin.x) * inverse.x;
    s.t[2] = (min.y - origin.y) * inverse.y;
    s.t[3] = (max.y - origin.y) * inverse.y;
    s.t[4] = (min.z - origin.z) * inverse.z;
    s.t[5] = (max.z - origin.z) * inverse.z;
    if (excludedFace >= 1 && excludedFace <= 6) {
        s.t[excludedFace - 1] = largestFloat;
    }
    s.tmin = maxNumber(maxNumber(minNumber(s.t[0], s.t[1]), minNumber(s.t[2], s.t[3])), minNumber(s.t[4], s.t[5]));
    s.tmax = minNumber(minNumber(maxNumber(s.t[0], s.t[1]), maxNumber(s.t[2], s.t[3])), maxNumber(s.t[4], s.t[5]));
    return s;
}

} // namespace raytests

// Slab test of the box [min, max]. On entry distance is the bound and face the excluded face (-1 none). The
// hit is the entry from outside and the exit from inside; a hit exactly at the bound counts. On a hit the
// distance becomes the hit's and face the first face whose slab distance equals it (left as it was when
// rounding makes none equal).
QUILLON_HD inline bool intersectBox(float& distance, int& face, glm::vec3 origin, glm::vec3 direction, glm::vec3 min,
                                    glm::vec3 max) {
    const raytests::BoxSlabs s = raytests::boxSlabs(origin, direction, min, max, face);
    if (s.tmin > s.tmax || s.tmax < 0.0f) {
        return false;
    }
    const float t = s.tmin > 0.0f ? s.tmin : s.tmax;
    if (t > distance) {
        return false;
    }
    distance = t;
    for (int i = 0; i < 6; ++i) {
        if (s.t[i] == t) {
            face = i + 1;
            break;
        }
    }
    return true;
}

// Sphere of the given centre and radius along the unit direction: the entry from outside, the exit from
// inside, a tangent ray touching at one point. Hits closer than FLT_EPSILON are ignored so that a photon
// left on the surface does not find it again. A hit replaces distance when it is not beyond it.
QUILLON_HD inline bool intersectSphere(float& distance, glm::vec3 origin, glm::vec3 direction, glm::vec3 centre,
                                       float radius) {
    const glm::vec3 oc = centre - origin;
    const float b = glm::dot(oc, direction);
    const float q = glm::dot(oc, oc) - b * b;
    const float r2 = radius * radius;
    if (q > r2) {
        return false;
    }
    const float s = sqrtf(r2 - q);
    const float t = b > s + raytests::floatEpsilon ? b - s : b + s;
    if (t > raytests::floatEpsilon && t <= distance) {
        distance = t;
        return true;
    }
    return false;
}

// Möller–Trumbore ray–triangle test without normalising the barycentric coordinates: both orientations are
// found, rays within FLT_EPSILON of the triangle's plane (|det| <= epsilon) are not. The triangle is given by
// its first vertex and its edges e1 = v1 - v0, e2 = v2 - v0 (the ray walk keeps them precomputed). Returns the
// distance along the direction (in units of its length) or a negative value for no hit.
QUILLON_HD inline float triangleEdgeDistance(glm::vec3 origin, glm::vec3 direction, glm::vec3 v0, glm::vec3 e1,
                                             glm::vec3 e2) {
    // Each quantity is computed only when the earlier ones leave a hit possible: most triangles tested are
    // missed, and a hit's arithmetic is the same either way.
    const glm::vec3 p = glm::cross(direction, e2);
    const float det = glm::dot(e1, p);
    if (!(det > raytests::floatEpsilon || det < -raytests::floatEpsilon)) {
        return -1.0f;
    }
    const glm::vec3 t = origin - v0;
    const float u = glm::dot(t, p);
    if (det > 0.0f ? (u < 0.0f || u > det) : (u > 0.0f || u < det)) {
        return -1.0f;
    }
    const glm::vec3 q = glm::cross(t, e1);
    const float v = glm::dot(direction, q);
    if (det > 0.0f ? (v < 0.0f || u + v > det) : (v > 0.0f || u + v < det)) {
        return -1.0f;
    }
    return glm::dot(e2, q) / det;
}

// The same test for a triangle given by its three vertices.
QUILLON_HD inline float triangleDistance(glm::vec3 origin, glm::vec3 direction, glm::vec3 v0, glm::vec3 v1,
                                         glm::vec3 v2) {
    return triangleEdgeDistance(origin, direction, v0, v1 - v0, v2 - v0);
}
