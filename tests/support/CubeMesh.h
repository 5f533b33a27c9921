#pragma once

// A cube for tests that need a sample without a mesh file: the 12 triangles of a cube of half-edge `half`
// (mesh units, millimetres once placed) centred on the origin, outward-facing; and such a cube of aluminium as a
// sample component.

#include "mesh/Mesh.h"
#include "world/PeriodicTable.h"
#include "world/SampleComponent.h"

#include <memory>
#include <string>

inline std::shared_ptr<Mesh> cubeMesh(float half) {
    auto mesh = std::make_shared<Mesh>();
    for (int i = 0; i < 8; ++i) {
        mesh->vertices.emplace_back(i & 1 ? half : -half, i & 2 ? half : -half, i & 4 ? half : -half, 1.0f);
    }
    mesh->triangles = {{0, 2, 1}, {1, 2, 3}, {4, 5, 6}, {5, 7, 6}, {0, 1, 4}, {1, 5, 4},
                       {2, 6, 3}, {3, 6, 7}, {0, 4, 2}, {2, 4, 6}, {1, 3, 5}, {3, 7, 5}};
    return mesh;
}

// The sample component "Cube": cubeMesh(half) under meshName, of aluminium at 2700 kg/m3. The periodic table
// must be loaded.
inline SampleComponent aluminiumCube(const std::string& meshName, float half) {
    SampleComponent cube;
    cube.name = "Cube";
    cube.sampleComponentType = 4;
    cube.objectSample.addMesh(meshName, cubeMesh(half));
    cube.objectSample.setMaterial(PeriodicTable::getInstance().getCompositeMaterial("Al", "", false, 2700.0));
    cube.objectSample.setDensity(2700.0);
    return cube;
}
