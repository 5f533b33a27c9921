/*
 * Checks the geometry queries of a mesh (centroid, transformed bounding box, hash, area) and the
 * count of open edges made at load. Two helpers supply the meshes: one writes STL bytes to a
 * temporary file and loads them, the other fills in triangles and vertices directly, so a query
 * can meet data without going through a reader. Expected values are mostly small enough to work
 * out by hand, while the hash is held to fixed reference numbers. The edge cases run each surface
 * through both the binary and the ASCII reader.
 */
#include "mesh/Mesh.h"
#include "StlFixtures.h"
#include "support/TempDir.h"

#include <glm/gtc/constants.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <limits>

namespace {

// A failed load is reported but the mesh is still returned: ASSERT_EQ cannot be used in a function
// that returns a value.
Mesh cubeFrom(const std::string& bytes) {
    TempDir dir;
    writeFile(dir / "cube.stl", bytes);
    Mesh mesh;
    EXPECT_EQ(mesh.load((dir / "cube.stl").string()), "");
    return mesh;
}

// Sets only the two arrays; the load flag, the polygon data and the open edge count keep their
// defaults.
Mesh meshOf(std::vector<MeshTriangle> triangles, std::vector<glm::vec4> vertices) {
    Mesh mesh;
    mesh.triangles = std::move(triangles);
    mesh.vertices = std::move(vertices);
    return mesh;
}

} // namespace

TEST(MeshGeometry, AnEmptyMeshGivesZeros) {
    const Mesh empty;
    // All four parts are zero, w included, so no division by a corner count of zero shows through.
    EXPECT_EQ(empty.getCentroid(), glm::vec4(0.0f));
    EXPECT_EQ(empty.getBoundingBox(glm::mat4(1.0f)), std::vector<float>(6, 0.0f));
    // The translation must not leak into the result: an empty mesh gives zeros, not a box at 5, 6,
    // 7.
    EXPECT_EQ(empty.getBoundingBox(glm::translate(glm::mat4(1.0f), glm::vec3(5, 6, 7))), std::vector<float>(6, 0.0f));
    EXPECT_EQ(empty.hash(), 0u);
}

TEST(MeshGeometry, CentroidIsTheMeanOfAllCorners) {
    EXPECT_EQ(cubeFrom(binaryStl(unitCube())).getCentroid(), glm::vec4(0.5f, 0.5f, 0.5f, 1.0f));
    // No triangle uses these two vertices, yet both count, and w is averaged like the rest: x (1 +
    // 3) / 2 = 2, z (3 + 0) / 2 = 1.5, w (1 + 0) / 2 = 0.5.
    const Mesh unpaired = meshOf({}, {{1, 2, 3, 1}, {3, -2, 0, 0}});
    EXPECT_EQ(unpaired.getCentroid(), glm::vec4(2, 0, 1.5f, 0.5f));
}

TEST(MeshGeometry, BoundingBoxOfTheTransformedCorners) {
    const glm::mat4 identity(1.0f);
    const Mesh cube = cubeFrom(binaryStl(unitCube()));
    struct Case {
        const char* what;
        glm::mat4 transform;
        std::vector<float> box;
    };
    // A box is min x, max x, min y, max y, min z, max z. The scale by -1 turns z from 0..1 into
    // -1..0, so extremes must be taken after the transform. The quarter turn sends (x, y) to (-y,
    // x), giving x -1..0 and y 0..1.
    const Case cases[] = {
        {"identity gives the raw extremes", identity, {0, 1, 0, 1, 0, 1}},
        {"translated", glm::translate(identity, glm::vec3(1, -2, 3)), {1, 2, -2, -1, 3, 4}},
        {"scaled per axis", glm::scale(identity, glm::vec3(2, 3, -1)), {0, 2, 0, 3, -1, 0}},
        {"quarter turn about z", glm::rotate(identity, glm::half_pi<float>(), glm::vec3(0, 0, 1)), {-1, 0, 0, 1, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<float> box = cube.getBoundingBox(c.transform);
        ASSERT_EQ(box.size(), 6u);
        for (int i = 0; i < 6; ++i) {
            // The tolerance is for the rotation, whose cosine of a rounded half pi is not exactly
            // zero.
            EXPECT_NEAR(box[i], c.box[i], 1e-6f) << "value " << i;
        }
    }
    // The stored w multiplies the translation and nothing divides by it.
    const Mesh weighted = meshOf({}, {{2, 2, 2, 0.5f}, {4, 0, 0, 2}});
    // With a shift of 1 along x, the first corner lands at 2 + 0.5 * 1 = 2.5 and the second at 4 +
    // 2 * 1 = 6.
    EXPECT_EQ(weighted.getBoundingBox(glm::translate(identity, glm::vec3(1, 0, 0))),
              (std::vector<float>{2.5f, 6, 0, 2, 0, 2}));
}

TEST(MeshGeometry, HashIsAStableFunctionOfTrianglesAndVertices) {
    // Reference values computed independently from the hash's definition (Python, exact integers).
    const Mesh small = meshOf({{0, 1, 2}}, {{1, 2, 3, 1}, {-0.5f, 0.0025f, 1e6f, 1}, {0.1f, -3.75f, 0, 1}});
    EXPECT_EQ(small.hash(), 6846671174273424504u);
    const Mesh ascii = cubeFrom(asciiStl(unitCube()));
    const Mesh binary = cubeFrom(binaryStl(unitCube()));
    EXPECT_EQ(ascii.hash(), 11663047142521673474u);
    // Equal hashes need both readers to give the same corners in the same order.
    EXPECT_EQ(binary.hash(), ascii.hash());

    Mesh withoutPolyData = meshOf(binary.triangles, binary.vertices);
    EXPECT_EQ(withoutPolyData.hash(), binary.hash()) << "polygon data and load state do not count";
    // The set of corners stays the same, so only a hash that depends on their order changes.
    std::swap(withoutPolyData.vertices[0], withoutPolyData.vertices[1]);
    EXPECT_NE(withoutPolyData.hash(), binary.hash());
    // Undone so that the triangle below is the only difference left.
    std::swap(withoutPolyData.vertices[0], withoutPolyData.vertices[1]);
    withoutPolyData.triangles[0] = {1, 0, 2};
    EXPECT_NE(withoutPolyData.hash(), binary.hash());
}

TEST(MeshGeometry, HashAcceptsCoordinatesBeyondItsFixedPointRange) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Mesh extreme = meshOf({}, {{inf, -inf, nan, 1}, {3e38f, -3e38f, 1e10f, -1e10f}});
    // NaN differs from itself, but the hash is an integer, so repeated calls can be compared.
    EXPECT_EQ(extreme.hash(), extreme.hash());
    // Only the sign of the second infinity differs, and that must still reach the hash.
    EXPECT_NE(extreme.hash(), meshOf({}, {{inf, inf, nan, 1}, {3e38f, -3e38f, 1e10f, -1e10f}}).hash());
}

// A mesh has an area when one triangle has: corners at one point or on one line give none, however many such
// triangles there are; a tiny real triangle still counts.
TEST(MeshGeometry, AreaNeedsOneTriangleWhoseCornersAreNotOnALine) {
    const glm::vec4 o(0, 0, 0, 1);
    const glm::vec4 x(1, 0, 0, 1);
    const glm::vec4 y(0, 1, 0, 1);
    const glm::vec4 twoX(2, 0, 0, 1);
    // Squaring this length in single precision would give 1e-60, which rounds to 0, and the
    // triangle would pass for flat.
    const glm::vec4 tinyY(0, 1e-30f, 0, 1);
    struct Case {
        const char* what;
        Mesh mesh;
        bool area;
    };
    const Case cases[] = {
        {"no triangle", meshOf({}, {}), false},
        {"three corners at one point", meshOf({{0, 1, 2}}, {o, o, o}), false},
        {"three corners on a line", meshOf({{0, 1, 2}}, {o, x, twoX}), false},
        {"many flat triangles", meshOf({{0, 1, 2}, {3, 4, 5}}, {o, o, o, o, x, twoX}), false},
        {"a flat triangle then a real one", meshOf({{0, 1, 2}, {3, 4, 5}}, {o, o, o, o, x, y}), true},
        {"a tiny real triangle", meshOf({{0, 1, 2}}, {o, x, tinyY}), true},
        {"the cube", cubeFrom(binaryStl(unitCube())), true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.mesh.hasArea(), c.area) << c.what;
    }
}

// Open edges are the sides that do not pair up, corners compared by their coordinates (each triangle has
// corners of its own): a closed surface has none, a hole is ringed by them, and a triangle given twice
// breaks the parity of crossings as a hole does.
TEST(MeshLoad, CountsTheOpenEdgesOfTheSurface) {
    const std::vector<Facet> cube = unitCube();
    // Copies the cube's facets in order, leaving out those at the given indices.
    const auto without = [&cube](std::initializer_list<std::size_t> removed) {
        std::vector<Facet> facets;
        for (std::size_t k = 0; k < cube.size(); ++k) {
            if (std::find(removed.begin(), removed.end(), k) == removed.end()) {
                facets.push_back(cube[k]);
            }
        }
        return facets;
    };
    std::vector<Facet> negativeZeros = cube;
    for (std::size_t k = 0; k < negativeZeros.size(); k += 2) { // their neighbours keep +0
        for (glm::vec3& corner : negativeZeros[k]) {
            // -0 == 0 holds, yet the bits differ: comparing corners by their bytes would leave
            // these sides unpaired.
            corner.x = corner.x == 0 ? -0.0f : corner.x;
        }
    }
    std::vector<Facet> doubled = cube;
    // The three sides of this facet now occur three times each, an odd number, so all three count
    // as open.
    doubled.push_back(cube[0]);
    const std::vector<Facet> flatOnAPoint = {{glm::vec3(1), glm::vec3(1), glm::vec3(1)}};
    // Enough sides to be sorted in many groups: a thousand cubes in a row, one of them without a triangle.
    std::vector<Facet> manyCubes;
    for (int i = 0; i < 1000; ++i) {
        for (const Facet& facet : cube) {
            // Steps of 2 between cubes of width 1 leave a gap, so neighbours share no corner or
            // side.
            const glm::vec3 step(2.0f * static_cast<float>(i), 0, 0);
            manyCubes.push_back({facet[0] + step, facet[1] + step, facet[2] + step});
        }
    }
    std::vector<Facet> manyCubesOneOpen = manyCubes;
    // Each cube has 12 facets, so index 6000 is the first facet of cube 500, well inside the row.
    manyCubesOneOpen.erase(manyCubesOneOpen.begin() + 12 * 500);
    struct Case {
        const char* what;
        std::vector<Facet> facets;
        std::size_t openEdges;
    };
    // Taking out a whole face leaves its 4 outer sides open, since the diagonal goes with both
    // triangles; taking out one triangle opens 3. A facet flat on a point has only sides of no
    // length, and they are not counted.
    const Case cases[] = {
        {"a closed cube", cube, 0},
        {"a closed cube whose corners at x = 0 are written -0 in every other triangle", negativeZeros, 0},
        {"a cube without one face (two triangles)", without({0, 1}), 4},
        {"a cube without one triangle", without({0}), 3},
        {"a cube with one triangle given twice", doubled, 3},
        {"one triangle", {cube[0]}, 3},
        {"one triangle flat on a point", flatOnAPoint, 0},
        {"a thousand closed cubes", manyCubes, 0},
        {"a thousand cubes, one without a triangle", manyCubesOneOpen, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(cubeFrom(binaryStl(c.facets)).openEdges, c.openEdges);
        EXPECT_EQ(cubeFrom(asciiStl(c.facets)).openEdges, c.openEdges);
    }
}
