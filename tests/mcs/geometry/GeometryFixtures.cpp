/*
 * Builds the shapes and poses for the geometry tests: a cube made by code, a sphere read from a
 * resource file, and a mesh object placed by a rotation and a position. Shapes are plain lists
 * with three vertices per triangle; makeMesh hands such a list to the object and sets its pose.
 */
#include "GeometryFixtures.h"

#include "mesh/Mesh.h"

#include <glm/matrix.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

namespace fixtures {

std::vector<glm::vec3> cubeVertices() {
    std::vector<glm::vec3> vertices;
    for (int axis = 0; axis < 3; ++axis) {
        // u is the smaller and v the larger of the two other axes, whose three numbers sum to 3:
        // for axis 1, u = 0 and v = 2.
        const int u = (axis + 1) % 3 < (axis + 2) % 3 ? (axis + 1) % 3 : (axis + 2) % 3;
        const int v = 3 - axis - u;
        for (float side : {-1.0f, 1.0f}) {
            const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
            glm::vec3 c[4];
            for (int i = 0; i < 4; ++i) {
                c[i][axis] = side;
                c[i][u] = corners[i][0];
                c[i][v] = corners[i][1];
            }
            // Both triangles contain corners 0 and 2, the shared diagonal. Corners run in the same
            // order on both sides of an axis, so winding does not tell inside from outside.
            for (int i : {0, 1, 2, 0, 2, 3}) {
                vertices.push_back(c[i]);
            }
        }
    }
    return vertices;
}

glm::mat3 rotationZ(float angleDegrees, float scale) {
    const float a = angleDegrees * 3.14159265358979f / 180.0f;
    // Columns: images of the x, y and z axes.
    return scale * glm::mat3(glm::vec3(std::cos(a), std::sin(a), 0.0f), glm::vec3(-std::sin(a), std::cos(a), 0.0f),
                             glm::vec3(0.0f, 0.0f, 1.0f));
}

std::shared_ptr<Meshed> makeMesh(const std::vector<glm::vec3>& vertices, const glm::mat3& rotation,
                                 const glm::vec3& position) {
    auto mesh = makeObject<Meshed>(false);
    mesh->setTriangles(vertices);
    mesh->rotation = rotation;
    // A real inverse, not the transpose, because the matrix may include a scale.
    mesh->inverse_rotation = glm::inverse(rotation);
    mesh->position = position;
    return mesh;
}

std::vector<glm::vec3> resourceSphereVertices() {
    Mesh mesh;
    const std::string path = std::string(QUILLON_RESOURCES_DIR) + "/meshes/sphere_d1mm.stl";
    // load reports failure through a non-empty text, which is passed on as the exception's
    // message.
    const std::string failure = mesh.load(path);
    if (!failure.empty()) {
        throw std::runtime_error(failure);
    }
    std::vector<glm::vec3> vertices;
    appendTriangleVertices(mesh, vertices);
    return vertices;
}

} // namespace fixtures
