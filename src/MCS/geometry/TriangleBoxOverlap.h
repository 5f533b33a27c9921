#pragma once

// Triangle–box overlap after Schwarz and Seidel ("Fast parallel surface and solid voxelization on GPUs",
// 2010): a triangle overlaps an axis-aligned box when their bounding boxes overlap, the box straddles the
// triangle's plane, and in each of the three coordinate views (xy, yz, zx) the projected box reaches past
// the three projected edges. Touching counts as overlapping.

#include <glm/geometric.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include <algorithm>

namespace trianglebox {

// The box's projection (corner p, size dp) reaches the inner side of every edge of the projected triangle
// (a, b, c), the triangle's orientation in this view given by sign.
inline bool projectedEdgesOverlap(glm::vec2 a, glm::vec2 b, glm::vec2 c, float sign, glm::vec2 p, glm::vec2 dp) {
    const glm::vec2 corners[3] = {a, b, c};
    for (int i = 0; i < 3; ++i) {
        const glm::vec2 v = corners[i];
        const glm::vec2 e = corners[(i + 1) % 3] - v;
        const glm::vec2 n = glm::vec2(-e.y, e.x) * sign;
        const float d = -glm::dot(n, v) + std::max(0.0f, dp.x * n.x) + std::max(0.0f, dp.y * n.y);
        if (glm::dot(n, p) + d < 0.0f) {
            return false;
        }
    }
    return true;
}

} // namespace trianglebox

// True when the triangle (v0, v1, v2) and the box [boxMin, boxMax] share at least one point.
inline bool triangleOverlapsBox(glm::vec3 v0, glm::vec3 v1, glm::vec3 v2, glm::vec3 boxMin, glm::vec3 boxMax) {
    const glm::vec3 triMin = glm::min(glm::min(v0, v1), v2);
    const glm::vec3 triMax = glm::max(glm::max(v0, v1), v2);
    for (int a = 0; a < 3; ++a) {
        if (triMax[a] < boxMin[a] || triMin[a] > boxMax[a]) {
            return false;
        }
    }

    // The box straddles the plane: its corners nearest and farthest along the normal lie on both sides.
    const glm::vec3 dp = boxMax - boxMin;
    const glm::vec3 n = glm::cross(v1 - v0, v2 - v0);
    const glm::vec3 critical(n.x > 0.0f ? dp.x : 0.0f, n.y > 0.0f ? dp.y : 0.0f, n.z > 0.0f ? dp.z : 0.0f);
    const float d1 = glm::dot(n, critical - v0);
    const float d2 = glm::dot(n, (dp - critical) - v0);
    const float np = glm::dot(n, boxMin);
    if ((np + d1) * (np + d2) > 0.0f) {
        return false;
    }

    const float signXy = n.z < 0.0f ? -1.0f : 1.0f;
    const float signYz = n.x < 0.0f ? -1.0f : 1.0f;
    const float signZx = n.y < 0.0f ? -1.0f : 1.0f;
    using trianglebox::projectedEdgesOverlap;
    return projectedEdgesOverlap({v0.x, v0.y}, {v1.x, v1.y}, {v2.x, v2.y}, signXy, {boxMin.x, boxMin.y},
                                 {dp.x, dp.y}) &&
           projectedEdgesOverlap({v0.y, v0.z}, {v1.y, v1.z}, {v2.y, v2.z}, signYz, {boxMin.y, boxMin.z},
                                 {dp.y, dp.z}) &&
           projectedEdgesOverlap({v0.z, v0.x}, {v1.z, v1.x}, {v2.z, v2.x}, signZx, {boxMin.z, boxMin.x}, {dp.z, dp.x});
}
