#pragma once

// A cube for tests that need a sample without a mesh file: the 12 triangles of a cube of half-edge `half`
// (mesh units, millimetres once placed) centred on the origin, outward-facing.

#include "mesh/Mesh.h"

#include <memory>

inline std::shared_ptr<Mesh> cubeMesh(float half) {
    auto mesh = std::make_shared<Mesh>();
    for (int i = 0; i < 8; ++i) {
        mesh->vertices.emplace_back(i & 1 ? half : -half, i & 2 ? half : -half, i & 4 ? half : -half, 1.0f);
    }
    mesh->triangles = {{0, 2, 1}, {1, 2, 3}, {4, 5, 6}, {5, 7, 6}, {0, 1, 4}, {1, 5, 4},
                       {2, 6, 3}, {3, 6, 7}, {0, 4, 2}, {2, 4, 6}, {1, 3, 5}, {3, 7, 5}};
    return mesh;
}
