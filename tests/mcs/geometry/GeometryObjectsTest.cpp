// Construction, triangles, child lists and device mirrors of the scene objects.

#include "GeometryFixtures.h"
#include "MCS/geometry/BaseObject.h"
#include "MCS/geometry/Meshed.h"
#include "core/GpuSupport.h"
#include "mesh/Mesh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace {

// One kind of scene object: how to make it, and the type and record size it must report. The maker
// is a plain function pointer, which the lambdas below can convert to because they capture
// nothing.
struct KindCase {
    const char* name;
    std::shared_ptr<BaseObject> (*make)(bool onGpu);
    ObjectType type;
    std::size_t recordSize;
};

// GoogleTest finds this by its name and argument type and uses it when it prints a parameter;
// without it, the raw bytes of the struct would appear.
void PrintTo(const KindCase& c, std::ostream* os) {
    *os << c.name;
}

// Aabb and Obb are expected to have exactly the size of BaseObject, so a field added to either of
// them makes its case fail. Sphere and Meshed are compared with their own, separate sizes.
const KindCase kindCases[] = {
    {"Aabb", [](bool g) -> std::shared_ptr<BaseObject> { return makeObject<Aabb>(g); }, ObjectType::Aabb,
     sizeof(BaseObject)},
    {"Obb", [](bool g) -> std::shared_ptr<BaseObject> { return makeObject<Obb>(g); }, ObjectType::Obb,
     sizeof(BaseObject)},
    {"Sphere", [](bool g) -> std::shared_ptr<BaseObject> { return makeObject<Sphere>(g); }, ObjectType::Sphere,
     sizeof(Sphere)},
    {"Meshed", [](bool g) -> std::shared_ptr<BaseObject> { return makeObject<Meshed>(g); }, ObjectType::Meshed,
     sizeof(Meshed)},
};

// Has no members of its own; it only ties the parameter type to the tests that run once per table
// entry.
class ObjectKinds : public testing::TestWithParam<KindCase> {};

TEST_P(ObjectKinds, StartEmptyAtTheOrigin) {
    const KindCase& c = GetParam();
    // Both settings run whether or not a device is present, so making an object for the GPU must
    // not need one. Device memory comes into play only when arrays are filled.
    for (bool onGpu : {false, true}) {
        const std::shared_ptr<BaseObject> object = c.make(onGpu);
        EXPECT_EQ(object->type, c.type);
        EXPECT_EQ(object->on_gpu, onGpu);
        EXPECT_EQ(object->position, glm::vec3(0.0f));
        EXPECT_EQ(object->bounds_min, glm::vec3(0.0f));
        EXPECT_EQ(object->bounds_max, glm::vec3(0.0f));
        EXPECT_FALSE(object->is_detector);
        EXPECT_EQ(object->nb_children, 0);
        EXPECT_EQ(object->children, nullptr);
        EXPECT_EQ(object->d_children, nullptr);
        // The size must be that of the concrete type even though the object is reached through a
        // BaseObject reference. With the base size, a byte copy would cut off the fields that
        // Sphere or Meshed add.
        EXPECT_EQ(recordSize(*object), c.recordSize);
    }
}

// The name becomes part of the test name, where GoogleTest accepts only letters, digits and
// underscores, so new table entries must keep to these.
INSTANTIATE_TEST_SUITE_P(Table, ObjectKinds, testing::ValuesIn(kindCases),
                         [](const testing::TestParamInfo<KindCase>& info) { return std::string(info.param.name); });

TEST(Sphere, StartsWithRadiusZero) {
    EXPECT_EQ(makeObject<Sphere>(false)->radius, 0.0f);
}

TEST(Meshed, StartsWithoutTrianglesOrOctree) {
    auto mesh = makeObject<Meshed>(false);
    EXPECT_EQ(mesh->nb_vertices, 0);
    EXPECT_EQ(mesh->triangles, nullptr);
    EXPECT_EQ(mesh->octree_type, OctreeType::None);
    EXPECT_EQ(mesh->octree_list, nullptr);
    EXPECT_EQ(mesh->octree_counts, nullptr);
    EXPECT_EQ(mesh->octree_starts, nullptr);
    EXPECT_EQ(mesh->octree_list_size, 0);
}

TEST(Meshed, SetTrianglesCopiesTheVerticesAndTheirBox) {
    auto mesh = makeObject<Meshed>(false);
    // The extremes come from different vertices: x runs from -4 to 2, y from -2 to 5 and z from -1
    // to 3. No single vertex, and neither triangle alone, gives the whole box.
    std::vector<glm::vec3> vertices = {{0, 0, 0}, {1, -2, 0}, {0, 1, 3}, {-4, 0, 1}, {0, 5, 0}, {2, 0, -1}};
    mesh->setTriangles(vertices);
    ASSERT_EQ(mesh->nb_vertices, 6);
    EXPECT_EQ(mesh->bounds_min, glm::vec3(-4, -2, -1));
    EXPECT_EQ(mesh->bounds_max, glm::vec3(2, 5, 3));
    // Changes the caller's list after the call; if the mesh only pointed to it, its first vertex
    // would now be (9, 9, 9).
    vertices[0] = glm::vec3(9.0f);
    EXPECT_EQ(mesh->triangles[0], glm::vec3(0.0f)) << "the mesh keeps its own copy";
    EXPECT_EQ(mesh->triangles[5], glm::vec3(2, 0, -1));

    // An empty list is accepted and replaces the earlier triangles. The box then runs from plus to
    // minus infinity and contains no point, unlike a new mesh, whose box is the single point at
    // the origin.
    mesh->setTriangles({});
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ(mesh->nb_vertices, 0);
    EXPECT_EQ(mesh->bounds_min, glm::vec3(inf));
    EXPECT_EQ(mesh->bounds_max, glm::vec3(-inf));
}

TEST(Meshed, TakesTheVerticesOfAMeshFaceByFace) {
    Mesh mesh;
    mesh.vertices = {{0, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}};
    mesh.triangles = {{0, 1, 2}, {3, 2, 1}};
    // The list already has one entry, which must stay in front: vertices are appended, so several
    // meshes can be collected in one list.
    std::vector<glm::vec3> vertices = {{7, 7, 7}};
    appendTriangleVertices(mesh, vertices);
    // Each face contributes its three vertices in index order, without their fourth component.
    // Face (3, 2, 1) gives (0, 0, 1), (0, 1, 0), (1, 0, 0), and shared vertices are repeated.
    const std::vector<glm::vec3> expected = {{7, 7, 7}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0},
                                             {0, 0, 1}, {0, 1, 0}, {1, 0, 0}};
    EXPECT_EQ(vertices, expected);
}

TEST(Meshed, BuiltFromTheResourceSphere) {
    auto sphere = makeObject<Meshed>(false);
    sphere->setTriangles(fixtures::resourceSphereVertices());
    // Vertices are stored per triangle, not shared, so 20480 triangles give 61440. The box is in
    // mesh units, millimetres, hence ±0.5 for a diameter of 1.
    EXPECT_EQ(sphere->nb_vertices, 3 * 20480);
    for (int a = 0; a < 3; ++a) {
        EXPECT_NEAR(sphere->bounds_min[a], -0.5f, 1e-6f);
        EXPECT_NEAR(sphere->bounds_max[a], 0.5f, 1e-6f);
    }
}

TEST(BaseObject, ChildrenKeepTheirOrder) {
    auto world = makeObject<Aabb>(false);
    // The order 3, 1, 2 is neither ascending nor descending, so sorting or reversing the list
    // would be noticed. Adding one at a time also checks that earlier entries survive as the list
    // grows.
    for (int child : {3, 1, 2}) {
        world->addChild(child);
    }
    ASSERT_EQ(world->nb_children, 3);
    EXPECT_EQ(world->children[0], 3);
    EXPECT_EQ(world->children[1], 1);
    EXPECT_EQ(world->children[2], 2);
    EXPECT_EQ(world->d_children, nullptr) << "a host object has no device list";
}

// Without a usable device an object on the GPU cannot mirror its arrays: the failure is an exception, never
// a record pointing nowhere.
TEST(DeviceMirrors, FailWithoutADevice) {
    if (gpuAvailable()) {
        GTEST_SKIP() << "a CUDA device is present";
    }
    // Creating the object succeeds without a device; the exception comes only when its array has
    // to be mirrored. The device address must still be null afterwards, for the triangles here and
    // for the child list below.
    auto mesh = makeObject<Meshed>(true);
    EXPECT_THROW(mesh->setTriangles(fixtures::cubeVertices()), std::runtime_error);
    EXPECT_EQ(mesh->d_triangles, nullptr);
    auto world = makeObject<Aabb>(true);
    EXPECT_THROW(world->addChild(1), std::runtime_error);
    EXPECT_EQ(world->d_children, nullptr);
}

} // namespace
