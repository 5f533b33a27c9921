// The primitive shapes of the scene editors, "meshes/<name>.stl": binary STL in millimetres, centred on
// the origin, closed, every triangle counter-clockwise seen from outside (outward normals). The sample
// object scales mesh coordinates by 0.001, so these are 1 mm objects in the scene.
//
// - sphere_d1mm.stl: diameter 1 mm, an icosahedron subdivided 5 times (20480 triangles) with every vertex
//   on the sphere. The largest gap between facets and sphere is about 2e-4 of the radius, so a chord
//   through the sphere errs by less than 0.1 % out to 0.9 of the radius from its centre.
// - cylinder_1mm.stl: diameter 1 mm, height 1 mm, axis along y (the scan's rotation axis), 360 sides.
// - cube_1mm.stl: edge 1 mm, faces normal to the axes.
// - wedge_1mm.stl: a prism 1 mm long along y whose section in the x-z plane is the triangle with base
//   from (x, z) = (-0.5, -0.5) to (-0.5, 0.5) mm and apex (0.5, 0) mm: a crack narrowing to its tip.

#include "Generators.h"
#include "ResourceFile.h"

#include <array>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = boost::filesystem;

namespace {

struct Vec3 {
    double x, y, z;
};

Vec3 operator+(const Vec3& a, const Vec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 operator-(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 operator*(double s, const Vec3& a) { return {s * a.x, s * a.y, s * a.z}; }
Vec3 cross(const Vec3& a, const Vec3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 normalized(const Vec3& a) { return (1.0 / std::sqrt(dot(a, a))) * a; }

using Triangle = std::array<Vec3, 3>;
using Mesh = std::vector<Triangle>;

constexpr double kRadius = 0.5; // mm
constexpr int kSphereSubdivisions = 5;
constexpr int kCylinderSides = 360;

Mesh sphere() {
    // The regular icosahedron with vertices (0, ±1, ±t) and their cyclic permutations, t the golden
    // ratio, faces listed counter-clockwise seen from outside.
    const double t = (1.0 + std::sqrt(5.0)) / 2.0;
    const std::array<Vec3, 12> v = {{{-1, t, 0}, {1, t, 0}, {-1, -t, 0}, {1, -t, 0}, {0, -1, t}, {0, 1, t},
                                     {0, -1, -t}, {0, 1, -t}, {t, 0, -1}, {t, 0, 1}, {-t, 0, -1}, {-t, 0, 1}}};
    const int faces[20][3] = {{0, 11, 5}, {0, 5, 1},  {0, 1, 7},   {0, 7, 10}, {0, 10, 11},
                              {1, 5, 9},  {5, 11, 4}, {11, 10, 2}, {10, 7, 6}, {7, 1, 8},
                              {3, 9, 4},  {3, 4, 2},  {3, 2, 6},   {3, 6, 8},  {3, 8, 9},
                              {4, 9, 5},  {2, 4, 11}, {6, 2, 10},  {8, 6, 7},  {9, 8, 1}};
    Mesh mesh;
    for (const auto& f : faces) {
        mesh.push_back({normalized(v[f[0]]), normalized(v[f[1]]), normalized(v[f[2]])});
    }
    // Each triangle becomes four; a midpoint is computed alike from both triangles sharing the edge, so
    // shared corners stay bit-identical and the surface stays closed.
    for (int level = 0; level < kSphereSubdivisions; ++level) {
        Mesh finer;
        for (const Triangle& tr : mesh) {
            const Vec3 ab = normalized(tr[0] + tr[1]);
            const Vec3 bc = normalized(tr[1] + tr[2]);
            const Vec3 ca = normalized(tr[2] + tr[0]);
            finer.push_back({tr[0], ab, ca});
            finer.push_back({tr[1], bc, ab});
            finer.push_back({tr[2], ca, bc});
            finer.push_back({ab, bc, ca});
        }
        mesh.swap(finer);
    }
    for (Triangle& tr : mesh) {
        for (Vec3& p : tr) {
            p = kRadius * p;
        }
    }
    return mesh;
}

// A prism along y from -0.5 to 0.5 mm over a convex polygon given in the x-z plane, its corners in the
// positive sense of that plane (from +x towards +z). Caps are fans around the polygon's centroid.
Mesh prism(const std::vector<std::array<double, 2>>& polygon) {
    const double half = 0.5;
    std::array<double, 2> centroid = {0, 0};
    for (const auto& p : polygon) {
        centroid[0] += p[0] / polygon.size();
        centroid[1] += p[1] / polygon.size();
    }
    const Vec3 bottomCentre = {centroid[0], -half, centroid[1]};
    const Vec3 topCentre = {centroid[0], half, centroid[1]};
    Mesh mesh;
    for (std::size_t i = 0; i < polygon.size(); ++i) {
        const auto& p = polygon[i];
        const auto& q = polygon[(i + 1) % polygon.size()];
        const Vec3 a = {p[0], -half, p[1]};
        const Vec3 b = {q[0], -half, q[1]};
        const Vec3 c = {q[0], half, q[1]};
        const Vec3 d = {p[0], half, p[1]};
        mesh.push_back({a, c, b});
        mesh.push_back({a, d, c});
        mesh.push_back({topCentre, c, d});
        mesh.push_back({bottomCentre, a, b});
    }
    return mesh;
}

Mesh cylinder() {
    std::vector<std::array<double, 2>> circle;
    const double pi = std::acos(-1.0);
    for (int i = 0; i < kCylinderSides; ++i) {
        const double angle = 2.0 * pi * i / kCylinderSides;
        circle.push_back({kRadius * std::cos(angle), kRadius * std::sin(angle)});
    }
    return prism(circle);
}

Mesh cube() { return prism({{-0.5, -0.5}, {0.5, -0.5}, {0.5, 0.5}, {-0.5, 0.5}}); }

Mesh wedge() { return prism({{-0.5, -0.5}, {0.5, 0.0}, {-0.5, 0.5}}); }

// Six times the enclosed volume: positive when the triangles face outwards.
double orientedVolumeTimesSix(const Mesh& mesh) {
    double sum = 0;
    for (const Triangle& tr : mesh) {
        sum += dot(tr[0], cross(tr[1], tr[2]));
    }
    return sum;
}

std::string binaryStl(const std::string& description, const Mesh& mesh) {
    if (!(orientedVolumeTimesSix(mesh) > 0)) {
        throw std::runtime_error("mesh " + description + " is not oriented outwards");
    }
    // The header must not begin with "solid", which would announce an ASCII file.
    std::string header = "Quillon primitive mesh, millimetres: " + description;
    header.resize(80, ' ');
    std::string bytes = header;
    appendInt32(bytes, static_cast<std::int32_t>(mesh.size()));
    for (const Triangle& tr : mesh) {
        const Vec3 normal = normalized(cross(tr[1] - tr[0], tr[2] - tr[0]));
        for (const Vec3& v : {normal, tr[0], tr[1], tr[2]}) {
            appendFloat32(bytes, static_cast<float>(v.x));
            appendFloat32(bytes, static_cast<float>(v.y));
            appendFloat32(bytes, static_cast<float>(v.z));
        }
        bytes.append(2, '\0'); // attribute byte count
    }
    return bytes;
}

} // namespace

void writePrimitiveMeshes(const fs::path& resources) {
    const fs::path folder = resources / "meshes";
    writeResourceFile(folder / "sphere_d1mm.stl", binaryStl("sphere, diameter 1", sphere()));
    writeResourceFile(folder / "cylinder_1mm.stl", binaryStl("cylinder, diameter 1, height 1, axis y", cylinder()));
    writeResourceFile(folder / "cube_1mm.stl", binaryStl("cube, edge 1", cube()));
    writeResourceFile(folder / "wedge_1mm.stl", binaryStl("wedge, 1 x 1 x 1, tip towards +x", wedge()));
}
