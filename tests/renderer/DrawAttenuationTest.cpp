// The attenuation map of one view: Σ μ·L over the sample objects at the single energy of the World's
// spectrum, in memory.

#include "RendererFixtures.h"

#include "renderer/Renderer.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

std::vector<float> pixelsOf(const MemoryImagePtr& image) {
    const auto* pixels = reinterpret_cast<const float*>(image->data);
    return std::vector<float>(pixels, pixels + image->xSize * image->ySize * image->zSize);
}

const glm::mat4 noTurn(1.0f);

} // namespace

TEST(DrawAttenuation, IsTheLineIntegralOfMuAtTheSpectrumsEnergy) {
    const double energy = 30000.0;
    World world = exactWorld(energy);
    useTubeSource(world, 5); // cut into one component for the map
    addComponent(world, halfSlab("Al", 2699.0, 0.002));
    addComponent(world, halfSlab("H2O", 1000.0, 0.01), "Component_1");
    LogCapture log;
    Renderer renderer(world);
    const MemoryImagePtr image = renderer.drawAttenuation(noTurn);

    ASSERT_TRUE(image);
    EXPECT_EQ(image->xSize, 32u);
    EXPECT_EQ(image->ySize, 32u);
    EXPECT_EQ(image->zSize, 1u);
    ASSERT_EQ(renderer.getSpectrum().components.size(), 1u);
    const double wavelength = renderer.getSpectrum().components[0].wavelength;
    const double componentEnergy = 1.9864456832693028e-25 / (wavelength * 1.60217657e-19);
    const double expected = static_cast<float>(linearAttenuation("Al", 2699.0, componentEnergy)) * 0.002 +
                            static_cast<float>(linearAttenuation("H2O", 1000.0, componentEnergy)) * 0.01;
    const std::vector<float> pixels = pixelsOf(image);
    EXPECT_NEAR(pixels[3 + 10 * 32], expected, 1e-5 * expected);
    EXPECT_EQ(pixels[28 + 10 * 32], 0.0f);
    EXPECT_EQ(log.messages(boost::log::trivial::info).front(), "Ortho projection");
    const auto info = log.messages(boost::log::trivial::info);
    EXPECT_NE(std::find(info.begin(), info.end(), "============ drawAttenuation RUN TIME SUMMARY CPU ============"),
              info.end());
}

// The scene matrix turns the sample: half a turn moves the slab to the other half of the detector.
TEST(DrawAttenuation, FollowsTheSceneTransformation) {
    World world = exactWorld();
    addComponent(world, halfSlab("Al", 2699.0, 0.002));
    Renderer renderer(world);
    const glm::mat4 halfTurn(glm::vec4(-1, 0, 0, 0), glm::vec4(0, 1, 0, 0), glm::vec4(0, 0, -1, 0),
                             glm::vec4(0, 0, 0, 1));
    const std::vector<float> front = pixelsOf(renderer.drawAttenuation(noTurn));
    const std::vector<float> back = pixelsOf(renderer.drawAttenuation(halfTurn));
    EXPECT_GT(front[3 + 10 * 32], 0.0f);
    EXPECT_EQ(back[3 + 10 * 32], 0.0f);
    EXPECT_EQ(back[28 + 10 * 32], front[3 + 10 * 32]);
}

TEST(DrawAttenuation, OfAnEmptySampleIsZero) {
    World world = exactWorld();
    Renderer renderer(world);
    const MemoryImagePtr image = renderer.drawAttenuation(noTurn);
    ASSERT_TRUE(image);
    EXPECT_EQ(pixelsOf(image), std::vector<float>(32 * 32, 0.0f));
}

TEST(DrawAttenuation, OfACancelledRendererIsEmpty) {
    World world = exactWorld();
    useTubeSource(world, 3);
    addComponent(world, halfSlab("Al", 2699.0, 0.002));
    Renderer renderer(world);
    renderer.cancel();
    EXPECT_FALSE(renderer.drawAttenuation(noTurn));
    EXPECT_TRUE(renderer.getSpectrum().components.empty()); // nothing was computed
}
