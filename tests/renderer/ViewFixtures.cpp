#include "ViewFixtures.h"

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/matrix.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

glm::dmat4 pixelMapping(int width, int height, double pixel) {
    const float cx = static_cast<float>(width - 1) * 0.5f;
    const float cy = static_cast<float>(height - 1) * 0.5f;
    const glm::dmat4 scale = glm::scale(glm::dmat4(1.0), glm::dvec3(1.0 / pixel, 1.0 / pixel, 1.0));
    const glm::dmat4 shift = glm::translate(glm::dmat4(1.0), glm::dvec3(cx, cy, 0.0));
    return shift * scale;
}

TestView detector(int width, int height, double pixel) {
    TestView view;
    view.pixel = pixel;
    view.width = width;
    view.height = height;
    return view;
}

TestView finish(TestView view, const glm::dmat4& projection) {
    view.projection = glm::mat4(projection);
    view.inverseProjection = glm::mat4(glm::inverse(projection));
    return view;
}

} // namespace

TestView coneBeamView(double d0, double d1, int width, int height, double pixel) {
    TestView view = detector(width, height, pixel);
    view.perspective = true;
    view.d0 = d0;
    view.d1 = d1;
    const double distance = static_cast<float>(d0 + d1);
    glm::dmat4 core(1.0);
    core[2][3] = 1.0 / distance;
    core[3][2] = -1.0;
    core[3][3] = 0.0;
    const glm::dmat4 look = glm::lookAt(glm::dvec3(0, 0, -d0), glm::dvec3(0, 0, -d0 - 1), glm::dvec3(0, 1, 0));
    return finish(view, pixelMapping(width, height, pixel) * core * look);
}

TestView parallelBeamView(double magnification, double d1, int width, int height, double pixel) {
    TestView view = detector(width, height, pixel);
    view.perspective = false;
    view.d1 = d1;
    view.magnification = magnification;
    const glm::dmat4 core = glm::scale(glm::dmat4(1.0), glm::dvec3(magnification, magnification, 1.0));
    const glm::dmat4 look = glm::lookAt(glm::dvec3(0, 0, d1), glm::dvec3(0, 0, d1 - 1), glm::dvec3(0, 1, 0));
    return finish(view, pixelMapping(width, height, pixel) * core * look);
}

void TestView::pixelRay(double x, double y, glm::dvec3& origin, glm::dvec3& direction) const {
    const double cx = (width - 1) * 0.5;
    const double cy = (height - 1) * 0.5;
    if (perspective) {
        origin = glm::dvec3(0, 0, -d0);
        const glm::dvec3 onDetector((x - cx) * pixel, (y - cy) * pixel, d1);
        direction = glm::normalize(onDetector - origin);
    } else {
        origin = glm::dvec3((x - cx) * pixel / magnification, (y - cy) * pixel / magnification, d1);
        direction = glm::dvec3(0, 0, -1);
    }
}

Mesh resourceMesh(const std::string& name) {
    Mesh mesh;
    const std::string path = std::string(QUILLON_RESOURCES_DIR) + "/meshes/" + name;
    const std::string failure = mesh.load(path);
    EXPECT_EQ(failure, "") << path;
    return mesh;
}

Mesh meshOf(const std::vector<std::array<glm::vec3, 3>>& triangles) {
    Mesh mesh;
    for (const auto& triangle : triangles) {
        const auto first = static_cast<std::uint32_t>(mesh.vertices.size());
        for (const glm::vec3& corner : triangle) {
            mesh.vertices.emplace_back(corner, 1.0f);
        }
        mesh.triangles.push_back({first, first + 1, first + 2});
    }
    mesh.loaded = true;
    return mesh;
}

ConvexSolid::ConvexSolid(const Mesh& mesh, const glm::dmat4& transform) {
    std::vector<glm::dvec3> corners;
    glm::dvec3 centre(0.0);
    for (const glm::vec4& v : mesh.vertices) {
        corners.push_back(glm::dvec3(transform * glm::dvec4(v)));
        centre += corners.back();
    }
    centre /= static_cast<double>(corners.size());
    for (const MeshTriangle& t : mesh.triangles) {
        const glm::dvec3 a = corners[t[0]];
        glm::dvec3 normal = glm::cross(corners[t[1]] - a, corners[t[2]] - a);
        if (glm::dot(normal, centre - a) > 0) {
            normal = -normal;
        }
        planes.push_back({normal, a});
    }
}

double ConvexSolid::chord(const glm::dvec3& origin, const glm::dvec3& direction, double from) const {
    double enter = from;
    double leave = std::numeric_limits<double>::infinity();
    for (const Plane& plane : planes) {
        const double along = glm::dot(plane.outwardNormal, direction);
        const double room = glm::dot(plane.outwardNormal, plane.point - origin); // inside while along·s < room
        if (along > 0) {
            leave = std::min(leave, room / along);
        } else if (along < 0) {
            enter = std::max(enter, room / along);
        } else if (room < 0) {
            return 0.0;
        }
    }
    return leave > enter ? leave - enter : 0.0;
}

glm::dmat4 placement(double scale, const glm::dvec3& translation) {
    return glm::scale(glm::translate(glm::dmat4(1.0), translation), glm::dvec3(scale));
}
