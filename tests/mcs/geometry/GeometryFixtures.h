#pragma once

// Shapes and poses shared by the geometry tests.

#include "MCS/geometry/Meshed.h"

#include <glm/mat3x3.hpp>
#include <glm/vec3.hpp>

#include <memory>
#include <string>
#include <vector>

namespace fixtures {

// The box [-1, 1]³ as 12 triangles, two per face, faces in the order x-, x+, y-, y+, z-, z+ (triangles 2f
// and 2f + 1 form face f). Each face is split along the diagonal through its corners (-1, -1) and (1, 1)
// of its two other coordinates, in axis order.
std::vector<glm::vec3> cubeVertices();

// The face (0 to 5, order above) of a triangle of cubeVertices.
inline int cubeFace(int triangle) {
    return triangle / 2;
}

// A linear map: a rotation by angleDegrees about the z axis, times a uniform scale.
glm::mat3 rotationZ(float angleDegrees, float scale = 1.0f);

// A mesh object on the host made of the given vertices, posed by rotation and position.
std::shared_ptr<Meshed> makeMesh(const std::vector<glm::vec3>& vertices, const glm::mat3& rotation,
                                 const glm::vec3& position);

// The resources' 1 mm sphere (20480 triangles, mesh units millimetres), as setTriangles takes it.
std::vector<glm::vec3> resourceSphereVertices();

} // namespace fixtures
