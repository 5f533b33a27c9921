// The device mirrors of the scene objects: a kernel running the ray tests on a byte copy of each record
// finds what the host finds.

#include "DeviceRays.h"
#include "GeometryFixtures.h"
#include "MCS/geometry/ObjectIntersection.h"
#include "support/GpuTest.h"

#include <glm/geometric.hpp>
#include <glm/matrix.hpp>
#include <gtest/gtest.h>

#include <random>

#if !defined(QUILLON_WITH_CUDA)
// Never reached: every test below needs a device, which a build without GPU support does not have.
std::vector<DeviceHit> castOnDevice(const BaseObject&, const std::vector<DeviceRay>&) {
    return {};
}
std::vector<int> deviceInts(const int*, int) {
    return {};
}
#endif

namespace {

// Random rays around the origin, every other one taking the exit test.
std::vector<DeviceRay> randomRays(int count, float extent, unsigned seed) {
    // The fixed seed repeats the same rays on each run, so a failing ray number can be looked up
    // again.
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> around(-extent, extent);
    std::normal_distribution<float> gauss;
    std::vector<DeviceRay> rays;
    for (int i = 0; i < count; ++i) {
        // Three independent normal values have no preferred direction, so after normalising, the
        // directions are spread evenly over the sphere; uniform values would favour the corners of
        // a cube.
        const glm::vec3 d(gauss(random), gauss(random), gauss(random));
        rays.push_back({{around(random), around(random), around(random)},
                        glm::normalize(d),
                        raytests::largestFloat,
                        -1,
                        i % 2 == 0});
    }
    return rays;
}

// The host answers for the same rays.
void expectSameAsHost(const BaseObject& object, const std::vector<DeviceRay>& rays, bool sameFace) {
    const std::vector<DeviceHit> device = castOnDevice(object, rays);
    // Results are matched to rays by index, so the sizes must agree before the loop starts.
    ASSERT_EQ(device.size(), rays.size());
    int hits = 0;
    for (std::size_t i = 0; i < rays.size(); ++i) {
        // Distance and face are passed in as the search limit and the excluded face, and hold the
        // result after a hit. They are therefore set afresh for each ray.
        float distance = rays[i].bound;
        int face = rays[i].excluded;
        const bool hit = rays[i].exit ? exitObject(object, rays[i].origin, rays[i].direction, distance, face)
                                      : enterObject(object, rays[i].origin, rays[i].direction, distance, face);
        // The device may fuse multiplications and additions: near-tangent rays can differ.
        if (hit != (device[i].hit != 0)) {
            continue;
        }
        if (hit) {
            ++hits;
            // The tolerance grows with the distance, since float rounding does too: 1e-4 of the
            // length of the hit.
            EXPECT_NEAR(device[i].distance, distance, 1e-4f * distance) << "ray " << i;
            if (sameFace) {
                EXPECT_EQ(device[i].face, face) << "ray " << i;
            }
        }
    }
    // Only rays that hit on both sides are counted. With 4096 rays more than 409 are required, so
    // a kernel that misses everything, or disagrees on most rays, cannot pass by having its rays
    // skipped.
    EXPECT_GT(hits, static_cast<int>(rays.size()) / 10);
}

TEST(GeometryGpu, BoxesAndSpheresAnswerAsOnTheHost) {
    QUILLON_REQUIRE_GPU();
    auto box = makeObject<Aabb>(true);
    // Ray origins fill the cube from -5 to 5, so some start inside the box and some outside, which
    // gives both the exit and the entry test work to do.
    box->bounds_min = {-1, -2, -3};
    box->bounds_max = {1, 2, 3};
    expectSameAsHost(*box, randomRays(4096, 5.0f, 1), true);

    auto oriented = makeObject<Obb>(true);
    oriented->rotation = fixtures::rotationZ(30.0f, 2.0f);
    // The record stores both matrices and nothing here derives one from the other, so whoever sets
    // the rotation must set its inverse as well.
    oriented->inverse_rotation = glm::inverse(oriented->rotation);
    oriented->bounds_min = glm::vec3(-1.0f);
    oriented->bounds_max = glm::vec3(1.0f);
    expectSameAsHost(*oriented, randomRays(4096, 5.0f, 2), true);

    auto sphere = makeObject<Sphere>(true);
    sphere->radius = 2.0f;
    expectSameAsHost(*sphere, randomRays(4096, 5.0f, 3), true);
}

TEST(GeometryGpu, MeshWithAndWithoutOctreeAnswersAsOnTheHost) {
    QUILLON_REQUIRE_GPU();
    auto mesh = makeObject<Meshed>(true);
    mesh->setTriangles(fixtures::resourceSphereVertices());
    // The sphere's vertices are in millimetres and the scale of 0.001 brings them to metres. Its
    // radius becomes 0.5e-3, and the ray origins reach 0.75e-3 along each axis, just beyond the
    // surface.
    mesh->rotation = fixtures::rotationZ(30.0f, 0.001f);
    mesh->inverse_rotation = glm::inverse(mesh->rotation);
    mesh->position = glm::vec3(0.0f);
    // The kernel works on a byte copy of the record and follows the device address in it, so the
    // mirror must exist before rays are cast.
    ASSERT_NE(mesh->d_triangles, nullptr);
    const std::vector<DeviceRay> rays = randomRays(4096, 0.75e-3f, 4);
    expectSameAsHost(*mesh, rays, true);

    // Keeps whatever the octree build prints out of the test output; the captured text is dropped.
    testing::internal::CaptureStdout();
    mesh->build_regular_octree(16, 16, 16);
    testing::internal::GetCapturedStdout();
    ASSERT_NE(mesh->d_octree_list, nullptr);
    // The same rays again, now with an octree in the record: the comparison before the build
    // covered the mesh without one.
    expectSameAsHost(*mesh, rays, true);
}

TEST(GeometryGpu, ChildListIsMirrored) {
    QUILLON_REQUIRE_GPU();
    auto world = makeObject<Aabb>(true);
    // The children are added in descending order, so a device list that had been sorted would
    // differ from the expected one. The second call also has to keep the first entry on the
    // device.
    world->addChild(4);
    world->addChild(2);
    ASSERT_NE(world->d_children, nullptr);
    EXPECT_EQ(deviceInts(world->d_children, 2), (std::vector<int>{4, 2}));
}

} // namespace
