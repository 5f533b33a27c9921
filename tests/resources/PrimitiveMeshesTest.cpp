// The primitive meshes: binary STL files of closed, outward-facing 1 mm shapes centred on the origin,
// checked through their volumes, extents and, for the sphere, chords against the exact shapes.

#include "ResourceReaders.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using Point = std::array<float, 3>;
using Triangle = std::array<Point, 3>;

// Binary STL: 80-byte header, triangle count, then per triangle a normal, three corners and two
// attribute bytes (50 bytes).
std::vector<Triangle> readStl(const std::string& name, std::array<float, 3>* firstNormal = nullptr) {
    const std::string bytes = readFile(resourcesFolder() / "meshes" / name);
    EXPECT_NE(bytes.compare(0, 5, "solid"), 0) << name << " would be taken for an ASCII file";
    std::uint32_t count = 0;
    std::memcpy(&count, bytes.data() + 80, 4);
    EXPECT_EQ(bytes.size(), 84 + 50 * static_cast<std::size_t>(count)) << name;
    std::vector<Triangle> triangles(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        std::memcpy(triangles[i].data(), bytes.data() + 84 + 50 * i + 12, 36);
        if (firstNormal != nullptr && i == 0) {
            std::memcpy(firstNormal->data(), bytes.data() + 84, 12);
        }
    }
    return triangles;
}

std::array<double, 3> minus(const Point& a, const Point& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
std::array<double, 3> cross(const std::array<double, 3>& a, const std::array<double, 3>& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double dot(const std::array<double, 3>& a, const std::array<double, 3>& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// Positive for outward-facing triangles (divergence theorem).
double volume(const std::vector<Triangle>& triangles) {
    double sum = 0;
    for (const Triangle& t : triangles) {
        const std::array<double, 3> a = {t[0][0], t[0][1], t[0][2]};
        sum += dot(a, cross({double(t[1][0]), t[1][1], t[1][2]}, {double(t[2][0]), t[2][1], t[2][2]}));
    }
    return sum / 6.0;
}

// Closed and consistently oriented: every directed edge occurs once and its reverse once.
bool closedAndConsistent(const std::vector<Triangle>& triangles) {
    std::map<std::pair<Point, Point>, int> edges;
    for (const Triangle& t : triangles) {
        for (int k = 0; k < 3; ++k) {
            ++edges[{t[k], t[(k + 1) % 3]}];
        }
    }
    for (const auto& [edge, count] : edges) {
        const auto reverse = edges.find({edge.second, edge.first});
        if (count != 1 || reverse == edges.end() || reverse->second != 1) {
            return false;
        }
    }
    return true;
}

// The length of the straight line x = x0, y = y0 inside the mesh (from its first to its last crossing).
double chordAlongZ(const std::vector<Triangle>& triangles, double x0, double y0) {
    double zMin = 1e9, zMax = -1e9;
    for (const Triangle& t : triangles) {
        // Barycentric coordinates of (x0, y0) in the triangle's projection on the x-y plane.
        const double d = (t[1][0] - t[0][0]) * (t[2][1] - t[0][1]) - (t[2][0] - t[0][0]) * (t[1][1] - t[0][1]);
        if (d == 0) {
            continue;
        }
        const double u = ((x0 - t[0][0]) * (t[2][1] - t[0][1]) - (t[2][0] - t[0][0]) * (y0 - t[0][1])) / d;
        const double v = ((t[1][0] - t[0][0]) * (y0 - t[0][1]) - (x0 - t[0][0]) * (t[1][1] - t[0][1])) / d;
        if (u < 0 || v < 0 || u + v > 1) {
            continue;
        }
        const double z = t[0][2] + u * (t[1][2] - t[0][2]) + v * (t[2][2] - t[0][2]);
        zMin = std::min(zMin, z);
        zMax = std::max(zMax, z);
    }
    return zMax - zMin;
}

} // namespace

TEST(PrimitiveMeshes, ShapesAreClosedOutwardAndOfTheirNominalSize) {
    const double pi = std::acos(-1.0);
    struct Case {
        const char* file;
        double volume; // mm³
        double tolerance;
    };
    const Case cases[] = {
        {"sphere_d1mm.stl", pi / 6, 1e-3},   // diameter 1 mm
        {"cylinder_1mm.stl", pi / 4, 1e-4},  // diameter and height 1 mm
        {"cube_1mm.stl", 1.0, 1e-6},         // edge 1 mm
        {"wedge_1mm.stl", 0.5, 1e-6},        // triangle of base and height 1 mm, 1 mm long
    };
    for (const Case& c : cases) {
        std::array<float, 3> normal{};
        const std::vector<Triangle> triangles = readStl(c.file, &normal);
        ASSERT_FALSE(triangles.empty()) << c.file;
        EXPECT_TRUE(closedAndConsistent(triangles)) << c.file;
        EXPECT_NEAR(volume(triangles) / c.volume, 1.0, c.tolerance) << c.file;
        // The stored normal agrees with the corner order.
        const auto& t = triangles.front();
        EXPECT_GT(dot(cross(minus(t[1], t[0]), minus(t[2], t[0])), {normal[0], normal[1], normal[2]}), 0) << c.file;
        float low = 1, high = -1;
        for (const Triangle& tr : triangles) {
            for (const Point& p : tr) {
                low = std::min({low, p[0], p[1], p[2]});
                high = std::max({high, p[0], p[1], p[2]});
            }
        }
        EXPECT_NEAR(low, -0.5f, 1e-6f) << c.file;
        EXPECT_NEAR(high, 0.5f, 1e-6f) << c.file;
    }
}

TEST(PrimitiveMeshes, SphereChordsErrByLessThanATenthOfAPercent) {
    const std::vector<Triangle> sphere = readStl("sphere_d1mm.stl");
    // Lines parallel to z at distances b from the centre; slightly off the axes so that no line runs
    // through a corner.
    for (const double b : {0.0013, 0.2, 0.3, 0.4}) {
        const double x0 = b * 0.8, y0 = b * 0.6;
        const double exact = 2 * std::sqrt(0.25 - b * b);
        EXPECT_NEAR(chordAlongZ(sphere, x0, y0) / exact, 1.0, 1e-3) << "b = " << b;
    }
}
