#pragma once

// A torus for tests that need a finely meshed sample: around the y axis through the origin, of the given
// major (centre to tube axis) and minor (tube) radii, its surface cut into around × across quads of two
// outward-facing triangles, 2 × around × across triangles in all (mesh units, millimetres once placed).

#include "mesh/Mesh.h"

#include <glm/gtc/constants.hpp>

#include <cmath>
#include <memory>

inline std::shared_ptr<Mesh> torusMesh(float major, float minor, int around, int across) {
    const auto point = [&](int i, int j) {
        const float a = glm::two_pi<float>() * static_cast<float>(i % around) / static_cast<float>(around);
        const float b = glm::two_pi<float>() * static_cast<float>(j % across) / static_cast<float>(across);
        const float r = major + minor * std::cos(b);
        return glm::vec4(r * std::cos(a), minor * std::sin(b), r * std::sin(a), 1.0f);
    };
    auto mesh = std::make_shared<Mesh>();
    const std::size_t triangles = 2 * static_cast<std::size_t>(around) * static_cast<std::size_t>(across);
    mesh->vertices.reserve(3 * triangles);
    mesh->triangles.reserve(triangles);
    const auto add = [&](glm::vec4 v0, glm::vec4 v1, glm::vec4 v2) {
        const auto first = static_cast<std::uint32_t>(mesh->vertices.size());
        mesh->vertices.insert(mesh->vertices.end(), {v0, v1, v2});
        mesh->triangles.push_back({first, first + 1, first + 2});
    };
    for (int i = 0; i < around; ++i) {
        for (int j = 0; j < across; ++j) {
            add(point(i, j), point(i, j + 1), point(i + 1, j + 1));
            add(point(i, j), point(i + 1, j + 1), point(i + 1, j));
        }
    }
    mesh->loaded = true;
    return mesh;
}
