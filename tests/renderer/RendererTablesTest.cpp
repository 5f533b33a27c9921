#include "renderer/DetectorField.h"
#include "renderer/Renderer.h"

#include "world/World.h"

#include <gtest/gtest.h>

#include <algorithm>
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

    // The images are computed on a field around the detector whose margins hold the spot's reach (4 σ) and the
    // detector blur's on both sides: σ = FWHM/2.355 × d1/d0 = 1.91 pixels across and 1.27 pixels down. Nothing is
    // propagated (no sample), so the blurs' field is the whole field.
    const SeriesFields fields = renderer.getFields();
    const DetectorField& grid = fields.blur;
    EXPECT_EQ(fields.wave, fields.blur);
    // (No margin is wider than the detector's larger side.)
    const int detectorReach = detectorBlurReach(world.detector.mtf);
    EXPECT_GT(detectorReach, 0);
    EXPECT_GE(grid.offsetX, std::min(8 + detectorReach, 33));
    EXPECT_GE(grid.width - 33 - grid.offsetX, std::min(8 + detectorReach, 33));
    EXPECT_GE(grid.offsetY, std::min(6 + detectorReach, 33));
    EXPECT_GE(grid.height - 17 - grid.offsetY, std::min(6 + detectorReach, 33));

    // The fall-off peaks at 1 under the source, column 16 + 3 and row 8 − 3 of the detector, and is symmetric
    // about it; the field's pixels continue the detector's grid.
    const std::vector<float>& falloff = renderer.getIntensityFalloff();
    ASSERT_EQ(falloff.size(), grid.pixelCount());
    const auto at = [&](int x, int y) {
        return falloff[grid.fieldIndex(static_cast<std::size_t>(x), static_cast<std::size_t>(y))];
    };
    EXPECT_NEAR(at(19, 5), 1.0f, 1e-6f);
    for (int k = 1; k <= 5; ++k) {
        EXPECT_LT(at(19 + k, 5), at(19 + k - 1, 5)) << k;
        EXPECT_NEAR(at(19 + k, 5), at(19 - k, 5), 1e-6f) << k;
        EXPECT_NEAR(at(19, 5 + k), at(19, 5 - k), 1e-6f) << k;
    }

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
