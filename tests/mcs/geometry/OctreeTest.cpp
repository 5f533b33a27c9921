// The regular octree of a mesh: its build, the triangle–box overlap it lists triangles by, and the walk
// along a ray, which must find exactly the triangle that testing every triangle finds.

#include "GeometryFixtures.h"
#include "MCS/geometry/ObjectIntersection.h"
#include "MCS/geometry/TriangleBoxOverlap.h"
#include "support/TorusMesh.h"

#include <glm/common.hpp>
#include <glm/geometric.hpp>
#include <glm/vec3.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <random>
#include <set>
#include <stdexcept>
#include <string>

namespace {

// ---- triangle–box overlap ----

struct OverlapCase {
    const char* name;
    glm::vec3 v0, v1, v2;
    glm::vec3 boxMin, boxMax;
    bool overlaps;
};

void PrintTo(const OverlapCase& c, std::ostream* os) {
    *os << c.name;
}

const OverlapCase overlapCases[] = {
    {"triangle inside the box", {0.2f, 0.2f, 0.5f}, {0.8f, 0.2f, 0.5f}, {0.2f, 0.8f, 0.5f}, {0, 0, 0}, {1, 1, 1}, true},
    {"box inside a large triangle", {-10, -10, 0.5f}, {10, -10, 0.5f}, {0, 10, 0.5f}, {0, 0, 0}, {1, 1, 1}, true},
    {"bounding boxes apart", {2, 0, 0}, {3, 0, 0}, {2, 1, 0}, {0, 0, 0}, {1, 1, 1}, false},
    {"touching at a vertex", {1, 1, 1}, {2, 1, 1}, {1, 2, 1}, {0, 0, 0}, {1, 1, 1}, true},
    {"plane passes beside the box", {2, 0, 0}, {0, 2, 0}, {0, 0, 2}, {0, 0, 0}, {0.5f, 0.5f, 0.5f}, false},
    {"plane cuts the box", {2, 0, 0}, {0, 2, 0}, {0, 0, 2}, {0, 0, 0}, {0.8f, 0.8f, 0.8f}, true},
    {"separated by an edge seen along z", {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0.6f, 0.6f, -1}, {1, 1, 1}, false},
    {"separated by an edge seen along x", {0, 0, 0}, {0, 1, 0}, {0, 0, 1}, {-1, 0.6f, 0.6f}, {1, 1, 1}, false},
    {"separated by an edge seen along y", {0, 0, 0}, {0, 0, 1}, {1, 0, 0}, {0.6f, -1, 0.6f}, {1, 1, 1}, false},
    {"reaching past the edge seen along z", {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0.4f, 0.4f, -1}, {1, 1, 1}, true},
    {"either orientation", {0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0.4f, 0.4f, -1}, {1, 1, 1}, true},
};

class TriangleBox : public testing::TestWithParam<OverlapCase> {};

TEST_P(TriangleBox, Overlap) {
    const OverlapCase& c = GetParam();
    EXPECT_EQ(triangleOverlapsBox(c.v0, c.v1, c.v2, c.boxMin, c.boxMax), c.overlaps);
    // The answer does not depend on which vertex comes first.
    EXPECT_EQ(triangleOverlapsBox(c.v1, c.v2, c.v0, c.boxMin, c.boxMax), c.overlaps);
}

INSTANTIATE_TEST_SUITE_P(Table, TriangleBox, testing::ValuesIn(overlapCases));

// ---- build ----

TEST(OctreeBuild, RefusesEmptyMeshesAndZeroCells) {
    auto empty = fixtures::makeMesh({}, glm::mat3(1.0f), glm::vec3(0.0f));
    try {
        empty->build_regular_octree(2, 2, 2);
        FAIL() << "an empty mesh has no octree";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(),
                     "BaseObject::build_regular_octree: Before building an octree, you need to load a meshed phantom!");
    }

    auto cube = fixtures::makeMesh(fixtures::cubeVertices(), glm::mat3(1.0f), glm::vec3(0.0f));
    for (const glm::uvec3& n : {glm::uvec3(0, 2, 2), glm::uvec3(2, 0, 2), glm::uvec3(2, 2, 0)}) {
        EXPECT_THROW(cube->build_regular_octree(n.x, n.y, n.z), std::invalid_argument) << n.x << n.y << n.z;
    }
    EXPECT_EQ(cube->octree_type, OctreeType::None) << "a refused build leaves the mesh as it was";
    EXPECT_EQ(cube->octree_counts, nullptr);
}

TEST(OctreeBuild, DeviceCopyNeedsABuiltOctree) {
    auto cube = fixtures::makeMesh(fixtures::cubeVertices(), glm::mat3(1.0f), glm::vec3(0.0f));
    cube->getGPUcopy(); // no octree: nothing to copy
    cube->octree_type = OctreeType::Regular;
    try {
        cube->getGPUcopy();
        FAIL() << "no counts, no copy";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(),
                     "Meshed::getGPUcopy: Cannot copy mesh with regular octree to GPU because octree wasn't built.");
    }
}

TEST(OctreeBuild, OneCellListsEveryTriangleInOrderAndReportsProgress) {
    auto cube = fixtures::makeMesh(fixtures::cubeVertices(), glm::mat3(1.0f), glm::vec3(0.0f));
    testing::internal::CaptureStdout();
    cube->build_regular_octree(1, 1, 2);
    const std::string progress = testing::internal::GetCapturedStdout();
    EXPECT_EQ(progress, "\nBuilding regular octree\nprogress....   0.00 %\b\b\b\b\b\b\b\b 50.00 %"
                        "\b\b\b\b\b\b\b\b100.00 %\n");
    // However many layers there are, the last one says 100 %.
    for (const unsigned layers : {3u, 3672u, 3873u}) {
        testing::internal::CaptureStdout();
        cube->build_regular_octree(1, 1, layers);
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(printed.substr(printed.size() - 9), "100.00 %\n") << layers << " layers";
    }

    testing::internal::CaptureStdout();
    cube->build_regular_octree(1, 1, 1);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(cube->octree_type, OctreeType::Regular);
    EXPECT_EQ(cube->octree_cell_size, glm::vec3(2.0f));
    ASSERT_EQ(cube->octree_list_size, 12);
    EXPECT_EQ(cube->octree_counts[0], 12);
    EXPECT_EQ(cube->octree_starts[0], 0);
    for (int k = 0; k < 12; ++k) {
        EXPECT_EQ(cube->octree_list[k], static_cast<unsigned>(k));
    }
}

// Every cell lists, in index order, each triangle that overlaps it; the few extra ones lie within the
// rounding margin of the cell. Empty cells start at 0.
TEST(OctreeBuild, CellsListTheTrianglesTheyTouch) {
    const std::vector<glm::vec3> vertices = fixtures::resourceSphereVertices();
    auto sphere = fixtures::makeMesh(vertices, glm::mat3(1.0f), glm::vec3(0.0f));
    testing::internal::CaptureStdout();
    sphere->build_regular_octree(7, 5, 6);
    testing::internal::GetCapturedStdout();

    const glm::vec3 size = sphere->octree_cell_size;
    const int triangles = sphere->nb_vertices / 3;
    int listed = 0;
    int empty = 0;
    for (int iz = 0; iz < 6; ++iz) {
        for (int iy = 0; iy < 5; ++iy) {
            for (int ix = 0; ix < 7; ++ix) {
                const int cell = ix + 7 * (iy + 5 * iz);
                const int count = sphere->octree_counts[cell];
                const int start = sphere->octree_starts[cell];
                if (count == 0) {
                    EXPECT_EQ(start, 0);
                    ++empty;
                    continue;
                }
                EXPECT_EQ(start, listed) << "cells follow each other in the list";
                listed += count;
                const std::vector<unsigned> list(sphere->octree_list + start, sphere->octree_list + start + count);
                EXPECT_TRUE(std::is_sorted(list.begin(), list.end()));
                const std::set<unsigned> inCell(list.begin(), list.end());
                const glm::vec3 lo = sphere->bounds_min + glm::vec3(ix, iy, iz) * size;
                const glm::vec3 widen = 1e-3f * size;
                for (int k = 0; k < triangles; ++k) {
                    const glm::vec3* v = &vertices[3 * k];
                    if (triangleOverlapsBox(v[0], v[1], v[2], lo, lo + size)) {
                        EXPECT_TRUE(inCell.count(k)) << "cell " << cell << " lacks triangle " << k;
                    } else if (inCell.count(k)) {
                        EXPECT_TRUE(triangleOverlapsBox(v[0], v[1], v[2], lo - widen, lo + size + widen))
                            << "cell " << cell << " lists the distant triangle " << k;
                    }
                }
            }
        }
    }
    EXPECT_EQ(listed, sphere->octree_list_size);
    EXPECT_GT(empty, 0) << "the corners of the grid lie outside the sphere";
}

// The walk's copies: each cell's run of the list in chunks, each listed triangle with its first vertex and
// edges, the last chunk of a cell padded with triangles that no ray hits.
TEST(OctreeBuild, WalkCopiesHoldEachCellsRunAndItsTriangles) {
    const std::vector<glm::vec3> vertices = fixtures::resourceSphereVertices();
    auto sphere = fixtures::makeMesh(vertices, glm::mat3(1.0f), glm::vec3(0.0f));
    testing::internal::CaptureStdout();
    sphere->build_regular_octree(9, 12, 10);
    testing::internal::GetCapturedStdout();
    int chunks = 0;
    int padding = 0;
    for (int c = 0; c < 9 * 12 * 10; ++c) {
        const OctreeCell cell = sphere->octree_cells[c];
        const int count = sphere->octree_counts[c];
        ASSERT_EQ(cell.count, (count + kWalkChunk - 1) / kWalkChunk) << c;
        ASSERT_EQ(cell.first, count == 0 ? 0 : chunks) << c;
        chunks += cell.count;
        for (int j = 0; j < cell.count * kWalkChunk; ++j) {
            const TriangleChunk& chunk = sphere->octree_chunks[cell.first + j / kWalkChunk];
            const auto component = [&](int n) { return chunk.component[n][j % kWalkChunk]; };
            const glm::vec3 v0(component(kV0x), component(kV0y), component(kV0z));
            const glm::vec3 e1(component(kE1x), component(kE1y), component(kE1z));
            const glm::vec3 e2(component(kE2x), component(kE2y), component(kE2z));
            if (j >= count) {
                ++padding;
                EXPECT_EQ(chunk.triangle[j % kWalkChunk], -1);
                EXPECT_LT(triangleEdgeDistance(glm::vec3(0.0f), glm::vec3(0.0f, 0.0f, 1.0f), v0, e1, e2,
                                               component(kParallelLimit)),
                          0.0f);
                continue;
            }
            const int k = static_cast<int>(sphere->octree_list[sphere->octree_starts[c] + j]);
            ASSERT_EQ(chunk.triangle[j % kWalkChunk], k);
            EXPECT_EQ(v0, vertices[3 * k]);
            EXPECT_EQ(e1, vertices[3 * k + 1] - vertices[3 * k]);
            EXPECT_EQ(e2, vertices[3 * k + 2] - vertices[3 * k]);
            EXPECT_EQ(component(kParallelLimit), triangleParallelLimit(e1, e2));
        }
    }
    EXPECT_EQ(chunks, sphere->octree_chunk_count);
    EXPECT_GT(padding, 0);
}

// ---- walk ----

struct Hit {
    bool hit;
    float distance;
    int triangle;
};

Hit cast(const Meshed& mesh, const glm::vec3& p, const glm::vec3& d, float bound, int excluded) {
    Hit h{false, bound, excluded};
    h.hit = enterObject(mesh, p, d, h.distance, h.triangle);
    return h;
}

// 10⁴ random rays through a torus (1600 triangles in millimetres, 0.5 mm across its ring, posed as a sample
// is: scale 0.001, rotated, shifted): a mesh that a ray may cross four times, with concave parts where one
// part of the surface hides another. The rays start anywhere in 1.5 times the mesh's box, inside it too,
// half of them aimed at a point inside the box, with bounds from none to short. From every hit the ray goes
// on with the hit triangle excluded, as a photon does. Walking an octree (a cubic grid, an uneven one and a
// fine one of mostly empty cells) and testing every triangle must agree exactly: same hit, same triangle,
// same distance.
TEST(OctreeWalk, FindsExactlyTheNearestTriangleOfTheFullTest) {
    std::vector<glm::vec3> vertices;
    appendTriangleVertices(*torusMesh(0.3f, 0.2f, 40, 20), vertices);
    const glm::mat3 pose = fixtures::rotationZ(30.0f, 0.001f);
    const glm::vec3 position(1e-3f, -2e-3f, 5e-4f);
    auto cubic = fixtures::makeMesh(vertices, pose, position);
    auto uneven = fixtures::makeMesh(vertices, pose, position);
    auto fine = fixtures::makeMesh(vertices, pose, position); // many cells, most of them empty
    testing::internal::CaptureStdout();
    cubic->build_regular_octree(16, 16, 16);
    uneven->build_regular_octree(7, 11, 5);
    fine->build_regular_octree(64, 48, 56);
    testing::internal::GetCapturedStdout();
    Meshed everyTriangle = *cubic; // a view of the same arrays
    everyTriangle.octree_type = OctreeType::None;
    const glm::vec3 centre = 0.5f * (cubic->bounds_min + cubic->bounds_max);
    const glm::vec3 half = 0.5f * (cubic->bounds_max - cubic->bounds_min);
    const auto inBox = [&](float scale, glm::vec3 unit) { return position + pose * (centre + scale * half * unit); };

    std::mt19937 random(28);
    std::uniform_real_distribution<float> symmetric(-1.0f, 1.0f);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    const auto draw = [&] { return glm::vec3(symmetric(random), symmetric(random), symmetric(random)); };
    std::normal_distribution<float> gauss;
    int hits = 0;
    int continued = 0;
    int startsInsideBox = 0;
    int bounded = 0;
    for (int i = 0; i < 10000; ++i) {
        glm::vec3 p = inBox(1.5f, draw());
        const glm::vec3 target = inBox(1.0f, draw());
        const glm::vec3 d = i % 2 == 0 ? glm::normalize(target - p)
                                       : glm::normalize(glm::vec3(gauss(random), gauss(random), gauss(random)));
        const float choice = unit(random);
        const float bound = choice < 0.5f ? raytests::largestFloat : (choice - 0.5f) * 2e-3f;
        bounded += bound < raytests::largestFloat;
        const glm::vec3 local = cubic->inverse_rotation * (p - position);
        startsInsideBox += glm::all(glm::greaterThanEqual(local, cubic->bounds_min)) &&
                           glm::all(glm::lessThanEqual(local, cubic->bounds_max));
        int excluded = -1;
        for (int step = 0; step < 4; ++step) {
            const Hit brute = cast(everyTriangle, p, d, bound, excluded);
            for (const Meshed* walked : {cubic.get(), uneven.get(), fine.get()}) {
                const Hit h = cast(*walked, p, d, bound, excluded);
                ASSERT_EQ(h.hit, brute.hit) << "ray " << i << " step " << step;
                ASSERT_EQ(h.triangle, brute.triangle) << "ray " << i << " step " << step;
                ASSERT_EQ(h.distance, brute.distance) << "ray " << i << " step " << step;
            }
            if (!brute.hit) {
                break;
            }
            ++hits;
            continued += step > 0;
            p += brute.distance * d;
            excluded = brute.triangle;
        }
    }
    // The rays cover what they should: many hits, continuations from a surface, starts inside the box,
    // bounded and unbounded rays.
    EXPECT_GT(hits, 8000);
    EXPECT_GT(continued, 4000);
    EXPECT_GT(startsInsideBox, 2500);
    EXPECT_GT(bounded, 4500);
}

// The memory of a mesh in the engine, bounded before any of it is allocated: the bound takes the cells the object
// chooses, lists at least the entries its octree lists, and holds at least the bytes its triangles and octree
// take once built, for fine and coarse meshes, a flat one, a needle and one without area.
TEST(OctreeBuild, TheMemoryBoundHoldsWhatTheBuiltMeshTakes) {
    std::vector<glm::vec3> flat;
    for (int k = 0; k < 200; ++k) {
        const float x = static_cast<float>(k % 20);
        const float y = static_cast<float>(k / 20);
        for (const glm::vec3 v : {glm::vec3(x, y, 0), glm::vec3(x + 1, y, 0), glm::vec3(x, y + 1, 0)}) {
            flat.push_back(v);
        }
    }
    std::vector<glm::vec3> needle = fixtures::resourceSphereVertices();
    for (glm::vec3& v : needle) {
        v.x *= 300.0f;
    }
    std::vector<glm::vec3> torus;
    appendTriangleVertices(*torusMesh(0.3f, 0.2f, 40, 20), torus);
    const struct Case {
        const char* what;
        std::vector<glm::vec3> vertices;
    } cases[] = {
        {"the cube", fixtures::cubeVertices()},
        {"the 20480-triangle sphere", fixtures::resourceSphereVertices()},
        {"a torus", torus},
        {"a flat sheet", flat},
        {"a needle", needle},
        {"triangles at one point", std::vector<glm::vec3>(30, glm::vec3(1, 2, 3))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const MeshVertexAt at = [&c](std::size_t i) { return c.vertices[i]; };
        auto object = fixtures::makeMesh(c.vertices, glm::mat3(1.0f), glm::vec3(0.0f));
        const glm::uvec3 cells = object->regularOctreeCells();
        EXPECT_EQ(regularOctreeCellsOf(c.vertices.size(), at), cells);
        const MeshedMemoryBound bound = meshedMemoryBound(c.vertices.size(), at, 4);
        object->build_regular_octree(cells.x, cells.y, cells.z);
        const std::uint64_t held = c.vertices.size() * sizeof(glm::vec3) + object->regularOctreeBytes();
        EXPECT_GE(bound.entries, static_cast<std::uint64_t>(object->octree_list_size));
        EXPECT_GE(bound.keptBytes, held);
        EXPECT_GE(bound.peakBytes, bound.keptBytes);
        std::cout << c.what << ": " << object->octree_list_size << " entries (bound " << bound.entries << "), " << held
                  << " bytes held (bound " << bound.keptBytes << ", peak " << bound.peakBytes << ")\n";
    }
}

} // namespace
