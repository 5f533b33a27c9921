#pragma once

// Whether a point lies inside a closed triangle surface, by the parity of the surface's crossings along a ray
// from the point: the rule by which the mesh projection pairs a ray's hits into intervals and by which the
// Monte Carlo navigator enters and leaves a mesh, whatever the triangles' orientation. A ray that passes
// within rounding of an edge or a corner could count a crossing twice or not at all: it is given up for the
// next of a few fixed directions. A point on the surface itself counts as outside. Double precision.

#include <glm/geometric.hpp>
#include <glm/vec3.hpp>

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace enclosure {

enum class Crossing { No, Yes, Unsure };

// Relative margin, of the triangle's size, within which a crossing is not decided.
constexpr double margin = 1e-9;

// Whether the ray from p along d crosses the triangle (a, b, c).
inline Crossing rayCrossesTriangle(const glm::dvec3& p, const glm::dvec3& d, const glm::dvec3& a, const glm::dvec3& b,
                                   const glm::dvec3& c) {
    const glm::dvec3 normal = glm::cross(b - a, c - a);
    const double area2 = glm::dot(normal, normal);
    if (!(area2 > 0.0)) {
        return Crossing::No; // no area: nothing to cross
    }
    const double size = std::max({glm::length(b - a), glm::length(c - a), glm::length(c - b)});
    const double height = glm::dot(normal, p - a) / std::sqrt(area2); // signed distance of p from the plane
    const double approach = glm::dot(normal, d);
    // The point itself on the plane: the ray leaves the plane at once, unless the point lies on the triangle.
    const bool onPlane = std::fabs(height) <= margin * size;
    glm::dvec3 q = p;
    if (!onPlane) {
        const double t = -glm::dot(normal, p - a) / approach;
        if (!(t > 0.0) || !std::isfinite(t)) {
            return Crossing::No; // the plane lies behind, or the ray runs parallel to it
        }
        q = p + t * d;
    }
    const double wa = glm::dot(normal, glm::cross(b - q, c - q)) / area2;
    const double wb = glm::dot(normal, glm::cross(c - q, a - q)) / area2;
    const double lowest = std::min({wa, wb, 1.0 - wa - wb});
    if (lowest < -margin) {
        return Crossing::No;
    }
    if (onPlane || lowest <= margin) {
        return Crossing::Unsure;
    }
    return Crossing::Yes;
}

} // namespace enclosure

// corners(k, a, b, c) sets a, b, c to the corners of triangle k, for k below count.
template <class Corners> bool surfaceEncloses(const glm::dvec3& point, std::size_t count, const Corners& corners) {
    // Directions along no axis, diagonal or simple ratio, so that the meshes' edges rarely lie near them.
    static const glm::dvec3 directions[] = {{0.5377, 0.8310, 0.1421},   {-0.3911, 0.2744, 0.8782},
                                            {0.2319, -0.6133, 0.7551},  {-0.8147, -0.4326, 0.3862},
                                            {0.6871, -0.1573, -0.7093}, {-0.0743, 0.9461, -0.3153}};
    for (const glm::dvec3& d : directions) {
        std::size_t crossings = 0;
        bool unsure = false;
        glm::dvec3 a, b, c;
        for (std::size_t k = 0; k < count && !unsure; ++k) {
            corners(k, a, b, c);
            const enclosure::Crossing crossing = enclosure::rayCrossesTriangle(point, d, a, b, c);
            unsure = crossing == enclosure::Crossing::Unsure;
            crossings += crossing == enclosure::Crossing::Yes ? 1 : 0;
        }
        if (!unsure) {
            return crossings % 2 == 1;
        }
    }
    return false;
}
