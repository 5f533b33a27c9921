#include "renderer/Renderer.h"

#include "world/World.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

constexpr double pi = 3.141592653589793;

// A 33 x 17 optical detector close to the source (D = 10 cm): camera pixels of 4 x 2 mm behind a lens of
// magnification 4, so pixels of 1 x 0.5 mm in the scintillator's plane. The source sits 3 pixels right of
// the detector's centre and 3 pixels below it (−1 mm against a detector moved up by 0.5 mm); its spot is
// elongated.
World smallWorld() {
    World world;
    world.width = 33;
    world.height = 17;
    world.d0 = 0.025;
    world.d1 = 0.075;
    world.source.pos_x = 3e-3;
    world.source.pos_y = -1e-3;
    world.source.dim_x = 1.5e-3;
    world.source.dim_y = 0.5e-3;
    world.detector.pos_y = 0.5e-3;
    world.detector.screen.pixelSize_X = 4e-3;
    world.detector.screen.pixelSize_Y = 2e-3;
    world.detector.lens.directCoupling = false;
    world.detector.lens.magnification = 4.0;
    return world;
}

TEST(RendererTables, FollowTheWorldsGeometryAndOptics) {
    World world = smallWorld();
    Renderer renderer(world);
    EXPECT_TRUE(renderer.getIntensityFalloff().empty());
    renderer.prepareIntensityFalloff();
    renderer.prepareOpticalTransfer();
    renderer.prepareSourceBlur();

    // The fall-off peaks at 1 under the source, column 16 + 3 and row 8 − 3, and is symmetric about it.
    const std::vector<float>& falloff = renderer.getIntensityFalloff();
    ASSERT_EQ(falloff.size(), 33u * 17u);
    EXPECT_NEAR(falloff[5 * 33 + 19], 1.0f, 1e-6f);
    for (int k = 1; k <= 5; ++k) {
        EXPECT_LT(falloff[5 * 33 + 19 + k], falloff[5 * 33 + 19 + k - 1]) << k;
        EXPECT_NEAR(falloff[5 * 33 + 19 + k], falloff[5 * 33 + 19 - k], 1e-6f) << k;
        EXPECT_NEAR(falloff[(5 + k) * 33 + 19], falloff[(5 - k) * 33 + 19], 1e-6f) << k;
    }

    // Both blurs run on a grid larger than the detector, whose margin holds the spot's reach (4 σ) on both sides:
    // σ = FWHM/2.355 × d1/d0 = 1.91 pixels across and 1.27 pixels down.
    const BlurGrid grid = renderer.getBlurGrid();
    EXPECT_GE(grid.width, 33 + 2 * 8);
    EXPECT_GE(grid.height, 17 + 2 * 6);

    // The spot magnified by d1/d0 = 3 blurs as exp(−2π²σ²f²) at the first frequency of each axis of the grid,
    // 1/(width × 1 mm) and 1/(height × 0.5 mm).
    const std::vector<float>& blur = renderer.getSourceBlur();
    ASSERT_EQ(blur.size(), static_cast<std::size_t>(grid.width) * static_cast<std::size_t>(grid.height));
    const double sigmaX = 1.5e-3 * 3.0 / 2.355;
    const double sigmaY = 0.5e-3 * 3.0 / 2.355;
    const double fx = 1.0 / (grid.width * 1e-3);
    const double fy = 1.0 / (grid.height * 0.5e-3);
    EXPECT_NEAR(blur[1], std::exp(-2.0 * pi * pi * sigmaX * sigmaX * fx * fx), 1e-5);
    EXPECT_NEAR(blur[static_cast<std::size_t>(grid.width)], std::exp(-2.0 * pi * pi * sigmaY * sigmaY * fy * fy), 1e-5);

    // The detector blur in cycles per pixel, whatever the pixel size, on the same grid.
    EXPECT_EQ(renderer.getOpticalTransfer(), world.detector.mtf.getMTFImage(grid.width, grid.height, 1.0, 1.0));
}

TEST(RendererTables, FollowTheWorldWhenPreparedAgain) {
    World world = smallWorld();
    Renderer renderer(world);
    renderer.prepareSourceBlur();
    renderer.prepareOpticalTransfer();
    ASSERT_FALSE(renderer.getSourceBlur().empty());
    ASSERT_FALSE(renderer.getOpticalTransfer().empty());

    world.source.dim_x = 0.0; // a point source: no blur
    world.source.dim_y = 0.0;
    world.detector.mtf.setModel(0, {}); // no detector blur
    renderer.prepareSourceBlur();
    renderer.prepareOpticalTransfer();
    EXPECT_TRUE(renderer.getSourceBlur().empty());
    EXPECT_TRUE(renderer.getOpticalTransfer().empty());
}

} // namespace
