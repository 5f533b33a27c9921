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

// Which of the navigator's two tests a case runs: the exit of the object the photon is in, or the entry
// into a child.
enum class Role { Exit, Entry };

struct RoleCase {
    Role role;
    RayCase ray;
};

void PrintTo(const RoleCase& c, std::ostream* os) {
    *os << (c.role == Role::Exit ? "exit: " : "entry: ") << c.ray.name;
}

bool boundaryTest(Role role, const BaseObject& object, glm::vec3 p, glm::vec3 d, float& distance, int& face) {
    return role == Role::Exit ? exitObject(object, p, d, distance, face) : enterObject(object, p, d, distance, face);
}

// ---- axis-aligned box ----

// The box [-1, 1] × [-2, 2] × [-3, 3] around (10, 0, 0); origins below are relative to its centre.
const RoleCase boxCases[] = {
    {Role::Entry, {"from outside through lower x", {-5, 0.5f, 1}, {1, 0, 0}, noBound, -1, true, 4.0f, 1}},
    {Role::Entry, {"miss beside the box", {-5, 2.5f, 0}, {1, 0, 0}, noBound, -1, false, 0, 0}},
    {Role::Entry, {"pointing away", {-5, 0, 0}, {-1, 0, 0}, noBound, -1, false, 0, 0}},
    {Role::Entry, {"grazing the edge x = -1, y = -2", {-2, -1, 0}, {1, -1, 0}, noBound, -1, true, std::sqrt(2.0f), 1}},
    {Role::Entry, {"just outside lower x, moving in", {-1.0f - 1e-3f, 0, 0}, {1, 0, 0}, noBound, -1, true, 1e-3f, 1}},
    {Role::Entry, {"bound shorter than the hit", {-5, 0, 0}, {1, 0, 0}, 3.9f, -1, false, 0, 0}},
    {Role::Entry, {"a hit exactly at the bound counts", {-5, 0, 0}, {1, 0, 0}, 4.0f, -1, true, 4.0f, 1}},
    // A photon that has just left through upper x stands a push-back inside: it must not be put back in
    // through another face, with or without the face it left by excluded.
    {Role::Entry, {"just left through upper x, face excluded", {1 - 1e-3f, 0, 0}, {1, 1, 0}, noBound, 2, false, 0, 0}},
    {Role::Entry, {"inside, nothing excluded", {0, 0, 0}, {1, 1, 1}, noBound, -1, false, 0, 0}},
    {Role::Exit, {"from inside through upper y", {0, 0, 0}, {0, 1, 0}, noBound, -1, true, 2.0f, 4}},
    {Role::Exit, {"parallel to the x faces, through upper z", {0.5f, 0, 0}, {0, 0, 1}, noBound, -1, true, 3.0f, 6}},
    {Role::Exit, {"just entered through lower x: the opposite face", {-1 - 1e-3f, 0, 0}, {1, 0, 0}, noBound, 1, true,
                  2.001f, 2}},
    {Role::Exit, {"just entered through lower x: the adjacent upper y", {-1 - 1e-3f, 0, 0}, {1, 1, 0}, noBound, 1,
                  true, 2.0f * std::sqrt(2.0f), 4}},
    {Role::Exit, {"the excluded face is still the exit ahead", {0, 0, 0}, {2, 1, 0}, noBound, 2, true,
                  std::sqrt(5.0f) / 2, 2}},
    {Role::Exit, {"on the lower z face, moving along it", {0.5f, 0, -3}, {1, 0, 0}, noBound, 5, true, 0.5f, 2}},
    {Role::Exit, {"bound shorter than the exit", {0, 0, 0}, {0, 1, 0}, 1.9f, -1, false, 0, 0}},
    {Role::Exit, {"an exit exactly at the bound counts", {0, 0, 0}, {0, 1, 0}, 2.0f, -1, true, 2.0f, 4}},
    // Outside after an interaction within the push-back gap: already out, it leaves where it is.
    {Role::Exit, {"outside, turned away", {-1 - 1e-3f, 0, 0}, {-1, 0, 0}, noBound, -1, true, 0.0f, -1}},
    {Role::Exit, {"outside, flying past", {-1 - 1e-3f, 0, 0}, {0, 1, 0}, noBound, -1, true, 0.0f, -1}},
};

class BoxRays : public testing::TestWithParam<RoleCase> {};

TEST_P(BoxRays, AabbFindsTheEntryOrExitFace) {
    const RayCase& c = GetParam().ray;
    auto box = makeObject<Aabb>(false);
    box->position = {10, 0, 0};
    box->bounds_min = {-1, -2, -3};
    box->bounds_max = {1, 2, 3};
    float distance = c.bound;
    int face = c.excluded;
    const bool hit =
        boundaryTest(GetParam().role, *box, box->position + c.origin, glm::normalize(c.direction), distance, face);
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

// The slab test of a ray against an axis-aligned box (entry from outside, exit from inside, with the
// excluded face) that the mesh's bounding-box check uses.
TEST(BoxRays, SlabTestFindsTheEntryFromOutsideAndTheExitFromInside) {
    const glm::vec3 lo(-1, -2, -3), hi(1, 2, 3);
    float distance = noBound;
    int face = -1;
    ASSERT_TRUE(intersectBox(distance, face, {-5, 0.5f, 1}, {1, 0, 0}, lo, hi));
    EXPECT_FLOAT_EQ(distance, 4.0f);
    EXPECT_EQ(face, 1);
    distance = noBound;
    face = 1;
    ASSERT_TRUE(intersectBox(distance, face, {-1.001f, 0, 0}, {1, 0, 0}, lo, hi));
    EXPECT_NEAR(distance, 2.001f, 1e-5f);
    EXPECT_EQ(face, 2);
    distance = noBound;
    face = -1;
    EXPECT_FALSE(intersectBox(distance, face, {-5, 2.5f, 0}, {1, 0, 0}, lo, hi));
}

// ---- oriented box against the same box given by its faces in world coordinates ----

// A box rotated by 30° about z and scaled by 2 is compared with the cube mesh posed the same way: the mesh
// computes its distances in its own way (triangles), so the two agree only when the oriented box's local
// frame, its unnormalised direction and its face numbering are right. Rays from inside take the exit test,
// rays from outside the entry test.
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
        const glm::vec3 local = box->inverse_rotation * (origin - position);
        const bool inside = glm::all(glm::lessThan(glm::abs(local), glm::vec3(1.0f)));
        float boxDistance = noBound;
        int boxFace = -1;
        float meshDistance = noBound;
        int triangle = -1;
        const bool boxHit = boundaryTest(inside ? Role::Exit : Role::Entry, *box, origin, direction, boxDistance, boxFace);
        const bool meshHit = enterObject(*mesh, origin, direction, meshDistance, triangle);
        ASSERT_EQ(boxHit, meshHit) << "ray " << i;
        if (boxHit) {
            ++hits;
            fromInside += inside;
            EXPECT_NEAR(boxDistance, meshDistance, 2e-5f * meshDistance) << "ray " << i;
            EXPECT_EQ(boxFace, fixtures::cubeFace(triangle) + 1) << "ray " << i;
        }
    }
    EXPECT_GT(hits, 200);
    EXPECT_GT(fromInside, 20);
}

// ---- sphere ----

// Radius 2 around (1, 2, 3); origins relative to the centre. Spheres have no faces: the face is untouched.
const RoleCase sphereCases[] = {
    {Role::Entry, {"from outside", {0, 0, -8}, {0, 0, 1}, noBound, -1, true, 6.0f, -1}},
    {Role::Entry, {"miss", {4, 0, -8}, {0, 0, 1}, noBound, -1, false, 0, 0}},
    {Role::Entry, {"outside pointing away", {0, 0, -8}, {0, 0, -1}, noBound, -1, false, 0, 0}},
    {Role::Entry, {"tangent ray touches at one point", {2, 0, -8}, {0, 0, 1}, noBound, -1, true, 8.0f, -1}},
    {Role::Entry, {"bound shorter than the hit", {0, 0, -8}, {0, 0, 1}, 5.9f, -1, false, 0, 0}},
    {Role::Entry, {"a hit exactly at the bound counts", {0, 0, -8}, {0, 0, 1}, 6.0f, -1, true, 6.0f, -1}},
    {Role::Entry, {"just left, a push-back inside", {0, 0, 2 - 1e-3f}, {0, 0.6f, 0.8f}, noBound, -1, false, 0, 0}},
    {Role::Exit, {"from inside", {0.5f, 0, 0}, {1, 0, 0}, noBound, -1, true, 1.5f, -1}},
    {Role::Exit, {"just entered, a push-back outside", {0, 0, -2 - 1e-3f}, {0, 0, 1}, noBound, -1, true, 4.001f,
                  -1}},
    {Role::Exit, {"on the surface moving in", {0, 0, -2}, {0, 0, 1}, noBound, -1, true, 4.0f, -1}},
    {Role::Exit, {"bound shorter than the exit", {0.5f, 0, 0}, {1, 0, 0}, 1.4f, -1, false, 0, 0}},
    {Role::Exit, {"outside, turned away", {0, 0, -2 - 1e-3f}, {0, 0, -1}, noBound, -1, true, 0.0f, -1}},
    {Role::Exit, {"outside, flying past", {0, 0, -2 - 1e-3f}, {1, 0, 0}, noBound, -1, true, 0.0f, -1}},
};

class SphereRays : public testing::TestWithParam<RoleCase> {};

TEST_P(SphereRays, FindsTheEntryOrExit) {
    const RayCase& c = GetParam().ray;
    auto sphere = makeObject<Sphere>(false);
    sphere->position = {1, 2, 3};
    sphere->radius = 2.0f;
    float distance = c.bound;
    int face = 7; // untouched by spheres
    const bool hit = boundaryTest(GetParam().role, *sphere, sphere->position + c.origin, glm::normalize(c.direction),
                                  distance, face);
    ASSERT_EQ(hit, c.hit);
    EXPECT_EQ(face, 7);
    if (c.hit) {
        EXPECT_NEAR(distance, c.distance, 1e-5f * c.distance + 1e-6f);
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
    const bool hit = enterObject(*mesh, origin, direction, distance, face);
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

// The same 0.3 mm cube with its vertices in metres and as the unit cube scaled by its pose finds the same
// triangles at the same distances, also for rays close to a face's plane: the parallel-ray threshold is
// relative to the triangle, not a fixed determinant in the mesh's units.
TEST(MeshRays, SameHitsWhateverTheMeshUnit) {
    const float half = 0.15e-3f;
    std::vector<glm::vec3> inMetres = fixtures::cubeVertices();
    for (glm::vec3& v : inMetres) {
        v *= half;
    }
    auto metres = fixtures::makeMesh(inMetres, glm::mat3(1.0f), glm::vec3(0.0f));
    auto scaled = fixtures::makeMesh(fixtures::cubeVertices(), glm::mat3(half), glm::vec3(0.0f));
    std::mt19937 random(63);
    std::uniform_real_distribution<float> around(-3.0f * half, 3.0f * half);
    std::uniform_real_distribution<float> inside(-half, half);
    int hits = 0;
    int grazing = 0;
    for (int i = 0; i < 4000; ++i) {
        const glm::vec3 origin(around(random), around(random), around(random));
        const glm::vec3 target(inside(random), inside(random), inside(random));
        glm::vec3 direction = target - origin;
        if (i % 4 == 0) {
            direction.z = 1e-3f * direction.z; // nearly parallel to the z faces
            ++grazing;
        }
        direction = glm::normalize(direction);
        float metresDistance = noBound, scaledDistance = noBound;
        int metresFace = -1, scaledFace = -1;
        const bool metresHit = enterObject(*metres, origin, direction, metresDistance, metresFace);
        const bool scaledHit = enterObject(*scaled, origin, direction, scaledDistance, scaledFace);
        ASSERT_EQ(metresHit, scaledHit) << "ray " << i;
        if (metresHit) {
            ++hits;
            EXPECT_EQ(metresFace, scaledFace) << "ray " << i;
            EXPECT_NEAR(metresDistance, scaledDistance, 1e-5f * scaledDistance + 1e-6f * half) << "ray " << i;
        }
    }
    EXPECT_GT(hits, 2500);
    EXPECT_GT(grazing, 500);
}

// A mesh without triangles never hits, whatever the ray.
TEST(MeshRays, EmptyMeshNeverHits) {
    auto mesh = fixtures::makeMesh({}, glm::mat3(1.0f), glm::vec3(0.0f));
    EXPECT_EQ(mesh->nb_vertices, 0);
    for (const glm::vec3& d : {glm::vec3(1, 0, 0), glm::vec3(0, 0, 1), glm::normalize(glm::vec3(1, 1, 1))}) {
        float distance = noBound;
        int face = -1;
        EXPECT_FALSE(enterObject(*mesh, glm::vec3(0.0f), d, distance, face));
    }
}

// A plain base object has no boundary.
TEST(BaseObjectRays, NeverHit) {
    struct Plain : BaseObject {
        Plain() : BaseObject(false) {}
    } plain;
    float distance = noBound;
    int face = -1;
    EXPECT_FALSE(exitObject(plain, glm::vec3(0.0f), glm::vec3(1, 0, 0), distance, face));
    EXPECT_FALSE(enterObject(plain, glm::vec3(0.0f), glm::vec3(1, 0, 0), distance, face));
}

} // namespace
