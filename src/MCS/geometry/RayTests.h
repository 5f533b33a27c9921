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

// The entry into the box [min, max] from outside: the slab test with the excluded face, but only a hit ahead
// of a ray that starts outside (tmin > 0). A photon that has just left the box stands a push-back inside it;
// from there the slab test would return the exit through another face and put the photon back in.
QUILLON_HD inline bool enterBox(float& distance, int& face, glm::vec3 origin, glm::vec3 direction, glm::vec3 min,
                                glm::vec3 max) {
    const raytests::BoxSlabs s = raytests::boxSlabs(origin, direction, min, max, face);
    if (!(s.tmin > 0.0f) || s.tmin > s.tmax || s.tmin > distance) {
        return false;
    }
    distance = s.tmin;
    for (int i = 0; i < 6; ++i) {
        if (s.t[i] == s.tmin) {
            face = i + 1;
            break;
        }
    }
    return true;
}

// The exit from the box [min, max] of a photon that is in it: along each axis the face ahead, the nearest of
// them. No face is excluded: the photon that has just entered stands a push-back before its entry face, and
// the exit is still the face ahead on the far side, whichever face that is (the opposite one or an adjacent
// one). A photon outside the box whose ray does not pass through it (it interacted within the push-back gap
// and turned away) leaves at distance 0 without a face (-1). Otherwise as the slab test: a hit exactly at
// the bound counts, face 1 to 6 in the order lower x, upper x, lower y, upper y, lower z, upper z.
QUILLON_HD inline bool exitBox(float& distance, int& face, glm::vec3 origin, glm::vec3 direction, glm::vec3 min,
                               glm::vec3 max) {
    float tExit = raytests::largestFloat;
    float tEnter = -raytests::largestFloat;
    int exitFace = -1;
    for (int a = 0; a < 3; ++a) {
        const float o = origin[a];
        const float d = direction[a];
        if (d > 0.0f) {
            const float far = (max[a] - o) / d;
            if (far < tExit) {
                tExit = far;
                exitFace = 2 * a + 2;
            }
            tEnter = raytests::maxNumber(tEnter, (min[a] - o) / d);
        } else if (d < 0.0f) {
            const float far = (min[a] - o) / d;
            if (far < tExit) {
                tExit = far;
                exitFace = 2 * a + 1;
            }
            tEnter = raytests::maxNumber(tEnter, (max[a] - o) / d);
        } else if (o < min[a] || o > max[a]) {
            tEnter = raytests::largestFloat; // parallel to this slab and outside it
        }
    }
    if (tEnter > tExit || tExit < 0.0f) {
        distance = 0.0f;
        face = -1;
        return true;
    }
    if (tExit > distance) {
        return false;
    }
    distance = tExit;
    face = exitFace;
    return true;
}

// Where a ray meets a sphere: b, the distance along the unit direction to the point nearest the centre, and
// half the chord, s = sqrt(radius^2 - q) with q the squared distance of that point from the centre; a ray
// that misses (q > radius^2) does not meet it.
struct SphereChord {
    float b;
    float s;
    bool meets;
};

QUILLON_HD inline SphereChord sphereChord(glm::vec3 origin, glm::vec3 direction, glm::vec3 centre, float radius) {
    const glm::vec3 oc = centre - origin;
    const float b = glm::dot(oc, direction);
    const float q = glm::dot(oc, oc) - b * b;
    const float r2 = radius * radius;
    return SphereChord{b, q > r2 ? 0.0f : sqrtf(r2 - q), !(q > r2)};
}

// The entry into a sphere from outside: the nearer crossing, when it lies more than FLT_EPSILON ahead. A
// photon inside (one that has just left it stands a push-back inside) finds no entry.
QUILLON_HD inline bool enterSphere(float& distance, glm::vec3 origin, glm::vec3 direction, glm::vec3 centre,
                                   float radius) {
    const SphereChord c = sphereChord(origin, direction, centre, radius);
    const float t = c.b - c.s;
    if (c.meets && t > raytests::floatEpsilon && t <= distance) {
        distance = t;
        return true;
    }
    return false;
}

// The exit from a sphere of a photon that is in it: the farther crossing. A photon that has just entered
// stands a push-back outside, where the nearer crossing is the entry it has just made. A photon outside whose
// ray misses the sphere or whose sphere lies behind it leaves at distance 0.
QUILLON_HD inline bool exitSphere(float& distance, glm::vec3 origin, glm::vec3 direction, glm::vec3 centre,
                                  float radius) {
    const SphereChord c = sphereChord(origin, direction, centre, radius);
    const float t = c.meets ? c.b + c.s : -1.0f;
    if (t < 0.0f) {
        distance = 0.0f;
        return true;
    }
    if (t > distance) {
        return false;
    }
    distance = t;
    return true;
}

// The least |det| of the ray–triangle test below, squared, for the triangle with edges e1, e2: rays within
// FLT_EPSILON (as the cosine of their angle to the triangle's plane) of running parallel to it are not
// taken. The threshold scales with the triangle, so that a mesh in metres, in millimetres or in any unit
// gives the same hits.
QUILLON_HD inline float triangleParallelLimit(glm::vec3 e1, glm::vec3 e2) {
    const glm::vec3 normal = glm::cross(e1, e2);
    return raytests::floatEpsilon * raytests::floatEpsilon * glm::dot(normal, normal);
}

// Möller–Trumbore ray–triangle test without normalising the barycentric coordinates: both orientations are
// found, rays running parallel to the triangle (det^2 <= parallelLimit, from triangleParallelLimit) are not.
// The triangle is given by its first vertex and its edges e1 = v1 - v0, e2 = v2 - v0 (the ray walk keeps
// them precomputed). Returns the distance along the unit direction, or -1 for no hit. Free of branches, so
// that the walk's loop over a cell's triangles runs several at once.
QUILLON_HD inline float triangleEdgeDistance(glm::vec3 origin, glm::vec3 direction, glm::vec3 v0, glm::vec3 e1,
                                             glm::vec3 e2, float parallelLimit) {
    const glm::vec3 p = glm::cross(direction, e2);
    const float det = glm::dot(e1, p);
    const glm::vec3 t = origin - v0;
    const float u = glm::dot(t, p);
    const glm::vec3 q = glm::cross(t, e1);
    const float v = glm::dot(direction, q);
    const float distance = glm::dot(e2, q) / det;
    // With det's sign taken out (exact), 0 <= u, 0 <= v and u + v <= det for either orientation.
    // The conditions are combined with & rather than &&, so that the loop holds no branch.
    const float sign = copysignf(1.0f, det);
    const float su = sign * u;
    const float sv = sign * v;
    const bool hit = (su >= 0.0f) & (sv >= 0.0f) & (su + sv <= sign * det) & (det * det > parallelLimit) &
                     (distance > 0.0f);
    return hit ? distance : -1.0f;
}
