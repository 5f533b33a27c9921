// The renderer's mesh projection of a World's sample: one screen per object in component order, each
// object placed by its own transformation, the densities deciding what counts, and the cancel flag.

#include "ViewFixtures.h"

#include "renderer/ProjectionScreen.h"
#include "renderer/Renderer.h"

#include "world/World.h"

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

const glm::mat4 identity(1.0f);
// Scene units are pixels: P = Q = parallel is a parallel beam along −z onto a 32 × 32 screen in the plane
// z = 0.
const glm::mat4 parallel(glm::scale(identity, glm::vec3(1.0f, 1.0f, -1.0f)));

ObjectSample cubeObject(const MeshPtr& cube, double edge, const glm::dvec3& centre, double density) {
    ObjectSample object;
    object.addMesh("cube_1mm.stl", cube);
    object.scale = glm::dvec3(edge);
    object.translation = centre;
    object.setDensity(density);
    return object;
}

std::vector<ProjectionScreen> screensFor(const World& world) {
    std::vector<ProjectionScreen> screens;
    for (std::size_t j = 0; j < world.getNumberOfObjects(); ++j) {
        screens.emplace_back(world.width, world.height);
    }
    return screens;
}

World twoComponentWorld(const MeshPtr& cube) {
    World world;
    world.width = 32;
    world.height = 32;
    // Component 0: an 8-pixel cube turned about the beam axis, with a hole of density 0 placed by its own
    // transformation (the parent's turn and shift would move it off the centre ray).
    SampleComponent first;
    first.objectSample = cubeObject(cube, 8, {16, 16, 20}, 1000);
    first.objectSample.rotation = {0, 0, 0.3};
    SampleSubComponent hole;
    hole.objectSample = cubeObject(cube, 4, {16, 16, 20}, 0);
    first.sampleSubComponents.push_back(hole);
    // Component 1: a 4-pixel cube elsewhere.
    SampleComponent second;
    second.objectSample = cubeObject(cube, 4, {6, 6, 10}, 2000);
    world.sampleComponents = {first, second};
    return world;
}

} // namespace

TEST(RendererProjectMeshes, FillsOneScreenPerObjectOfTheWorld) {
    const auto cube = std::make_shared<Mesh>(resourceMesh("cube_1mm.stl"));
    World world = twoComponentWorld(cube);
    Renderer renderer(world);
    std::vector<ProjectionScreen> screens = screensFor(world);
    renderer.projectMeshes(identity, parallel, screens, 2);

    EXPECT_EQ(screens[0].object, &world.sampleComponents[0].objectSample);
    EXPECT_EQ(screens[1].object, &world.sampleComponents[0].sampleSubComponents[0].objectSample);
    EXPECT_EQ(screens[2].object, &world.sampleComponents[1].objectSample);
    const std::size_t centre = 16 + 16 * 32;
    EXPECT_NEAR(screens[0].values[centre], 4.0f, 1e-5f); // 8 minus the hole
    EXPECT_EQ(screens[1].values[centre], 0.0f);          // a hole adds nothing
    // Distances are measured from the plane of the component's first mesh corner, a corner of the body's
    // front face (z = 16): the hole's faces at z = 18 and 22.
    EXPECT_EQ(screens[1].hits[centre].toVector(), (std::vector<float>{2.0f, 6.0f}));
    EXPECT_NEAR(screens[2].values[6 + 6 * 32], 4.0f, 1e-5f);
    EXPECT_EQ(screens[2].values[centre], 0.0f);
}

TEST(RendererProjectMeshes, ACancelledRendererProjectsNothing) {
    const auto cube = std::make_shared<Mesh>(resourceMesh("cube_1mm.stl"));
    World world = twoComponentWorld(cube);
    Renderer renderer(world);
    EXPECT_FALSE(renderer.isCancelled());
    renderer.cancel();
    EXPECT_TRUE(renderer.isCancelled());
    std::vector<ProjectionScreen> screens = screensFor(world);
    renderer.projectMeshes(identity, parallel, screens, 1);
    // Fewer than 1000 triangles: the flag is never polled, the mesh is rasterised.
    renderer.rasterizeMesh(*cube, glm::mat4(placement(8, {16, 16, 20})), parallel, screens[0], 1);
    for (const ProjectionScreen& screen : screens) {
        EXPECT_EQ(screen.object, nullptr); // no component was started
        EXPECT_EQ(screen.values, std::vector<float>(32 * 32, 0.0f));
    }
    EXPECT_EQ(screens[0].hits[16 + 16 * 32].toVector(), (std::vector<float>{0.0f, 8.0f})); // from its front face
}
