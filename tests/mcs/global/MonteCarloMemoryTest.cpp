// The bound of a Monte Carlo run's memory, made before the engine allocates anything: each part counted from the
// engine's own records (photons, generator states, detector sums, the mesh's octree), never below what the
// engine then allocates, and absurd sizes read as more memory than any machine has.

#include "MCS/global/MonteCarloMemory.h"
#include "MCS/geometry/Meshed.h"
#include "MCS/processes/Particle.h"
#include "core/KissState.h"
#include "mesh/Mesh.h"
#include "world/World.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

namespace {

// The box [-1, 1]³ of 12 triangles, as a sample component's mesh (and a sub-component's, which the engine
// holds as an object of its own).
World cubeWorld(bool withSub) {
    auto mesh = std::make_shared<Mesh>();
    for (int i = 0; i < 8; ++i) {
        mesh->vertices.emplace_back((i & 1) ? 1.0f : -1.0f, (i & 2) ? 1.0f : -1.0f, (i & 4) ? 1.0f : -1.0f, 1.0f);
    }
    mesh->triangles = {{0, 1, 3}, {0, 3, 2}, {4, 7, 5}, {4, 6, 7}, {0, 4, 5}, {0, 5, 1},
                       {2, 3, 7}, {2, 7, 6}, {0, 2, 6}, {0, 6, 4}, {1, 5, 7}, {1, 7, 3}};
    World world;
    SampleComponent component;
    component.name = "Cube";
    component.objectSample.meshes["cube.stl"] = mesh;
    if (withSub) {
        SampleSubComponent sub;
        sub.name = "Inner cube";
        sub.objectSample.meshes["cube.stl"] = mesh;
        component.sampleSubComponents.push_back(sub);
    }
    world.sampleComponents.push_back(component);
    return world;
}

// What the engine holds of the cube once set up: its triangles and its octree.
std::uint64_t builtCubeBytes(const World& world) {
    std::vector<glm::vec3> vertices;
    appendTriangleVertices(*world.sampleComponents[0].objectSample.meshes.begin()->second, vertices);
    auto object = makeObject<Meshed>(false);
    object->setTriangles(vertices);
    const glm::uvec3 cells = object->regularOctreeCells();
    object->build_regular_octree(cells.x, cells.y, cells.z);
    return vertices.size() * sizeof(glm::vec3) + object->regularOctreeBytes();
}

} // namespace

TEST(MonteCarloMemory, EachPartHoldsWhatTheEngineAllocatesForIt) {
    constexpr std::uint64_t start = 100000000;
    constexpr double photonRecord = sizeof(Particle) + sizeof(KissState);
    const struct Case {
        const char* what;
        MonteCarloRunLayout layout;
        bool withSub;
    } cases[] = {
        {"a preview of 64 x 64 pixels", {64, 64, 100000, 1 << 20, 4, false}, false},
        {"a preview with the blur's margins and a full photon stack", {1280, 1024, 5120000, 60 << 20, 8, false}, true},
        {"a preview of 200000 x 200000 pixels", {200000, 200000, 5120000, 0, 8, false}, false},
        {"a drawing: no detector", {200000, 200000, 1000, 1 << 30, 8, true}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const World world = cubeWorld(c.withSub);
        const MonteCarloMemoryEstimate estimate = estimateMonteCarloMemory(world, start, c.layout);
        EXPECT_EQ(estimate.startBytes, start);
        EXPECT_EQ(estimate.photonsPerPass, c.layout.photonsPerPass);
        EXPECT_EQ(estimate.photonBytes, static_cast<std::uint64_t>(photonRecord * c.layout.photonsPerPass));
        const double pixels = c.layout.drawPhotons ? 0.0 : double(c.layout.detectorWidth) * c.layout.detectorHeight;
        const double images = c.layout.drawPhotons ? 0.0 : 2 * sizeof(double) * pixels + c.layout.driverImageBytes;
        EXPECT_EQ(estimate.imageBytes, static_cast<std::uint64_t>(images));
        EXPECT_EQ(estimate.detectorWidth, c.layout.drawPhotons ? 0u : c.layout.detectorWidth);
        // Every object of the sample holds its triangles and octree, the sub-component's as the component's.
        EXPECT_GE(estimate.sceneBytes, (c.withSub ? 2 : 1) * builtCubeBytes(world));
        EXPECT_GT(estimate.tableBytes, 0u);
        const double parts = double(estimate.imageBytes) + double(estimate.photonBytes) + double(estimate.sceneBytes) +
                             double(estimate.tableBytes);
        EXPECT_GE(double(estimate.bytes), double(start) + parts);
        EXPECT_LE(double(estimate.bytes), double(start) + 1.06 * parts);
    }
    // A 200000 x 200000 detector's sums alone take 640 GB.
    EXPECT_GT(estimateMonteCarloMemory(cubeWorld(false), start, cases[2].layout).bytes, 640000000000u);
}

TEST(MonteCarloMemory, AbsurdSizesReadAsMoreThanAnyMachineHas) {
    const MonteCarloMemoryEstimate estimate = estimateMonteCarloMemory(
        cubeWorld(false), 0,
        {std::numeric_limits<std::uint64_t>::max(), std::numeric_limits<std::uint64_t>::max(),
         std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::uint64_t>::max(), 8, false});
    EXPECT_EQ(estimate.bytes, std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(estimate.imageBytes, std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(estimate.photonBytes, std::numeric_limits<std::uint64_t>::max());
}
