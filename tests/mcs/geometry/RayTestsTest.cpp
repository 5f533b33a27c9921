// The boundary tests of the four kinds of scene object, each as a table of rays.

#include "GeometryFixtures.h"
#include "MCS/geometry/ObjectIntersection.h"

#include <glm/geometric.hpp>
#include <glm/matrix.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

constexpr float noBound = raytests::largestFloat;

struct RayCase {
    const char* name;
    glm::vec3 origin;
    glm::vec3 direction; // normalised by the test
    float bound;
    int excluded; // face or triangle not to find again, -1 none
    bool hit;
    float distance; // expected when hit
    int face;       // expected when hit (box faces 1 to 6; for meshes the cube face 0 to 5; -1 for spheres)
};

void PrintTo(const RayCase& c, std::ostream* os) {
    *os << c.name;
}

// ---- axis-aligned box ----

// The box [-1, 1] × [-2, 2] × [-3, 3] around (10, 0, 0); origins below are relative to its centre.
const RayCase boxCases[] = {
    {"hit from outside through lower x", {-5, 0.5f, 1}, {1, 0, 0}, noBound, -1, true, 4.0f, 1},
    {"miss beside the box", {-5, 2.5f, 0}, {1, 0, 0}, noBound, -1, false, 0, 0},
    {"pointing away", {-5, 0, 0}, {-1, 0, 0}, noBound, -1, false, 0, 0},
    {"grazing the edge x = -1, y = -2", {-2, -1, 0}, {1, -1, 0}, noBound, -1, true, std::sqrt(2.0f), 1},
    {"start inside exits through upper y", {0, 0, 0}, {0, 1, 0}, noBound, -1, true, 2.0f, 4},
    {"parallel to the x faces, exits through upper z", {0.5f, 0, 0}, {0, 0, 1}, noBound, -1, true, 3.0f, 6},
    {"just outside lower x, moving in", {-1.0f - 1e-3f, 0, 0}, {1, 0, 0}, noBound, -1, true, 1e-3f, 1},
    {"same, lower x excluded: exit through upper x", {-1.0f - 1e-3f, 0, 0}, {1, 0, 0}, noBound, 1, true, 2.001f, 2},
    {"inside, upper x excluded: next slab left is upper y",
     {0, 0, 0},
     {2, 1, 0},
     noBound,
     2,
     true,
     2.0f * std::sqrt(5.0f),
     4},
    {"bound shorter than the hit", {-5, 0, 0}, {1, 0, 0}, 3.9f, -1, false, 0, 0},
    {"hit exactly at the bound counts", {-5, 0, 0}, {1, 0, 0}, 4.0f, -1, true, 4.0f, 1},
};

class BoxRays : public testing::TestWithParam<RayCase> {};

TEST_P(BoxRays, AabbFindsTheEntryOrExitFace) {
    const RayCase& c = GetParam();
    auto box = makeObject<Aabb>(false);
    box->position = {10, 0, 0};
    box->bounds_min = {-1, -2, -3};
    box->bounds_max = {1, 2, 3};
    float distance = c.bound;
    int face = c.excluded;
    const bool hit = intersectObject(*box, box->position + c.origin, glm::normalize(c.direction), distance, face);
    ASSERT_EQ(hit, c.hit);
    if (c.hit) {
        EXPECT_NEAR(distance, c.distance, 1e-5f * c.distance + 2e-6f);
        EXPECT_EQ(face, c.face);
    } else {
        EXPECT_EQ(distance, c.bound) << "a miss leaves the bound";
        EXPECT_EQ(face, c.excluded) << "a miss leaves the face";
    }
}

INSTANTIATE_TEST_SUITE_P(Table, BoxRays, testing::ValuesIn(boxCases));

// ---- oriented box against the same box given by its faces in world coordinates ----

// A box rotated by 30° about z and scaled by 2 is compared with the cube mesh posed the same way: the mesh
// computes its distances in its own way (triangles), so the two agree only when the oriented box's local
// frame, its unnormalised direction and its face numbering are right.
TEST(OrientedBox, AgreesWithTheSameBoxMadeOfTriangles) {
    const glm::mat3 rotation = fixtures::rotationZ(30.0f, 2.0f);
    const glm::vec3 position(0.5f, -0.25f, 1.0f);
    auto box = makeObject<Obb>(false);
    box->rotation = rotation;
    box->inverse_rotation = glm::inverse(rotation);
    box->position = position;
    box->bounds_min = glm::vec3(-1.0f);
    box->bounds_max = glm::vec3(1.0f);
    auto mesh = fixtures::makeMesh(fixtures::cubeVertices(), rotation, position);

    std::mt19937 random(30);
    std::uniform_real_distribution<float> coordinate(-5.0f, 5.0f);
    std::normal_distribution<float> gauss;
    int hits = 0;
    int fromInside = 0;
    for (int i = 0; i < 2000; ++i) {
        const glm::vec3 origin(coordinate(random), coordinate(random), coordinate(random));
        const glm::vec3 direction = glm::normalize(glm::vec3(gauss(random), gauss(random), gauss(random)));
        float boxDistance = noBound;
        int boxFace = -1;
        float meshDistance = noBound;
        int triangle = -1;
        const bool boxHit = intersectObject(*box, origin, direction, boxDistance, boxFace);
        const bool meshHit = intersectObject(*mesh, origin, direction, meshDistance, triangle);
        ASSERT_EQ(boxHit, meshHit) << "ray " << i;
        if (boxHit) {
            ++hits;
            const glm::vec3 local = box->inverse_rotation * (origin - position);
            fromInside += glm::all(glm::lessThan(glm::abs(local), glm::vec3(1.0f)));
            EXPECT_NEAR(boxDistance, meshDistance, 2e-5f * meshDistance) << "ray " << i;
            EXPECT_EQ(boxFace, fixtures::cubeFace(triangle) + 1) << "ray " << i;
        }
    }
    EXPECT_GT(hits, 200);
    EXPECT_GT(fromInside, 20);
}

// ---- sphere ----

// Radius 2 around (1, 2, 3); origins relative to the centre. Spheres have no faces: the face is untouched.
const RayCase sphereCases[] = {
    {"hit from outside", {0, 0, -8}, {0, 0, 1}, noBound, -1, true, 6.0f, -1},
    {"miss", {4, 0, -8}, {0, 0, 1}, noBound, -1, false, 0, 0},
    {"outside pointing away", {0, 0, -8}, {0, 0, -1}, noBound, -1, false, 0, 0},
    {"tangent ray touches at one point", {2, 0, -8}, {0, 0, 1}, noBound, -1, true, 8.0f, -1},
    {"start inside exits", {0.5f, 0, 0}, {1, 0, 0}, noBound, -1, true, 1.5f, -1},
    {"start on the surface moving out", {0, 0, -2}, {0, 0, -1}, noBound, -1, false, 0, 0},
    {"start on the surface moving in crosses it", {0, 0, -2}, {0, 0, 1}, noBound, -1, true, 4.0f, -1},
    {"bound shorter than the hit", {0, 0, -8}, {0, 0, 1}, 5.9f, -1, false, 0, 0},
    {"hit exactly at the bound counts", {0, 0, -8}, {0, 0, 1}, 6.0f, -1, true, 6.0f, -1},
};

class SphereRays : public testing::TestWithParam<RayCase> {};

TEST_P(SphereRays, FindsTheEntryOrExit) {
    const RayCase& c = GetParam();
    auto sphere = makeObject<Sphere>(false);
    sphere->position = {1, 2, 3};
    sphere->radius = 2.0f;
    float distance = c.bound;
    int face = 7; // untouched by spheres
    const bool hit = intersectObject(*sphere, sphere->position + c.origin, glm::normalize(c.direction), distance, face);
    ASSERT_EQ(hit, c.hit);
    EXPECT_EQ(face, 7);
    if (c.hit) {
        EXPECT_NEAR(distance, c.distance, 1e-5f * c.distance);
    } else {
        EXPECT_EQ(distance, c.bound);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, SphereRays, testing::ValuesIn(sphereCases));

// ---- triangle mesh, with and without its octree ----

// The cube mesh [-1, 1]³ in mesh units, posed by a scale of 0.5 and a shift that keep every number of these
// rays exact in binary, so that rays through edges and surfaces are where they are meant to be (rotated poses
// are checked against the oriented box and in the octree tests). Origins, bounds and expected distances are
// in mesh units; the world distances are half of them. Faces are cube faces 0 to 5 (x-, x+, y-, y+, z-, z+);
// an excluded value is a triangle index.
const RayCase meshCases[] = {
    {"hit from outside", {-5, 0.5f, -0.25f}, {1, 0, 0}, noBound, -1, true, 4.0f, 0},
    {"miss beside the bounding box", {-5, 3, 0}, {1, 0, 0}, noBound, -1, false, 0, 0},
    {"through the edge shared by two triangles", {-5, 0, 0}, {1, 0, 0}, noBound, -1, true, 4.0f, 0},
    {"start inside exits through upper y", {0.25f, 0, 0.5f}, {0, 1, 0}, noBound, -1, true, 1.0f, 3},
    {"on the surface, its triangle not excluded: t = 0 is no hit",
     {-1, 0.5f, -0.25f},
     {1, 0, 0},
     noBound,
     -1,
     true,
     2.0f,
     1},
    {"just outside, moving in", {-1.001f, 0.5f, -0.25f}, {1, 0, 0}, noBound, -1, true, 0.001f, 0},
    {"same with the entered triangle excluded", {-1.001f, 0.5f, -0.25f}, {1, 0, 0}, noBound, 0, true, 2.001f, 1},
    {"bound shorter than the hit", {-5, 0.5f, -0.25f}, {1, 0, 0}, 3.9f, -1, false, 0, 0},
    {"a hit exactly at the bound is not taken", {-5, 0.5f, -0.25f}, {1, 0, 0}, 4.0f, -1, false, 0, 0},
};

struct MeshRayCase {
    RayCase ray;
    bool octree;
};

void PrintTo(const MeshRayCase& c, std::ostream* os) {
    *os << c.ray.name << (c.octree ? " (octree)" : "");
}

class MeshRays : public testing::TestWithParam<MeshRayCase> {};

TEST_P(MeshRays, FindNearestTriangle) {
    const RayCase& c = GetParam().ray;
    const float scale = 0.5f;
    auto mesh = fixtures::makeMesh(fixtures::cubeVertices(), glm::mat3(scale), {0.25f, 0.5f, 0.125f});
    if (GetParam().octree) {
        mesh->build_regular_octree(3, 4, 5);
    }
    const glm::vec3 origin = mesh->rotation * c.origin + mesh->position;
    const glm::vec3 direction = glm::normalize(mesh->rotation * glm::normalize(c.direction));
    // The bound is given in mesh units like the expected distances.
    float distance = c.bound == noBound ? noBound : c.bound * scale;
    int face = c.excluded;
    const bool hit = intersectObject(*mesh, origin, direction, distance, face);
    ASSERT_EQ(hit, c.hit);
    if (c.hit) {
        EXPECT_NEAR(distance, c.distance * scale, 1e-5f * c.distance + 1e-6f);
        EXPECT_EQ(fixtures::cubeFace(face), c.face) << "triangle " << face;
    } else {
        EXPECT_EQ(face, c.excluded);
    }
}

std::vector<MeshRayCase> meshRayCases() {
    std::vector<MeshRayCase> cases;
    for (bool octree : {false, true}) {
        for (const RayCase& c : meshCases) {
            cases.push_back({c, octree});
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Table, MeshRays, testing::ValuesIn(meshRayCases()));

// A mesh without triangles never hits, whatever the ray.
TEST(MeshRays, EmptyMeshNeverHits) {
    auto mesh = fixtures::makeMesh({}, glm::mat3(1.0f), glm::vec3(0.0f));
    EXPECT_EQ(mesh->nb_vertices, 0);
    for (const glm::vec3& d : {glm::vec3(1, 0, 0), glm::vec3(0, 0, 1), glm::normalize(glm::vec3(1, 1, 1))}) {
        float distance = noBound;
        int face = -1;
        EXPECT_FALSE(intersectObject(*mesh, glm::vec3(0.0f), d, distance, face));
    }
}

// A plain base object has no boundary.
TEST(BaseObjectRays, NeverHit) {
    struct Plain : BaseObject {
        Plain() : BaseObject(false) {}
    } plain;
    float distance = noBound;
    int face = -1;
    EXPECT_FALSE(intersectObject(plain, glm::vec3(0.0f), glm::vec3(1, 0, 0), distance, face));
}

} // namespace
