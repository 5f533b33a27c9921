// QuillonCmd's noisy images where a thick sample leaves less than one photon per pixel: the noise keeps the
// mean of the noise-free image, and its variance over mean is the open beam's, as photon statistics make it.

#include "RendererFixtures.h"
#include "TinyProject.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

struct PixelMoments {
    double mean = 0.0;
    double variance = 0.0;
};

PixelMoments momentsOf(const std::vector<std::vector<float>>& images) {
    double sum = 0.0;
    double count = 0.0;
    for (const std::vector<float>& image : images) {
        for (const float v : image) {
            sum += v;
            count += 1.0;
        }
    }
    PixelMoments m;
    m.mean = sum / count;
    double squares = 0.0;
    for (const std::vector<float>& image : images) {
        for (const float v : image) {
            squares += (v - m.mean) * (v - m.mean);
        }
    }
    m.variance = squares / (count - 1.0);
    return m;
}

} // namespace

// A photon-counting camera (0.001 count per electron, 1.6 electrons of readout noise, 0.6 electrons per
// second of dark current) behind 6.45 mm of copper at 60 keV (T ≈ 1e-4) covering the whole detector; two
// views of 256 × 256 pixels hold about 1.3e5 pixels, so the mean of under one photon per pixel is known to
// about 0.5 %.
TEST_F(ProgramTest, BelowOnePhotonPerPixelTheNoisyImageKeepsTheMeanAndThePhotonStatistics) {
    World world = exactWorld(60e3);
    world.setDirectories(QUILLON_RESOURCES_DIR, folder.string());
    world.width = 256;
    world.height = 256;
    world.n = 2;
    world.Nrefs = 1;
    world.Ndarks = 1;
    world.source.multiplier = 3e4; // 0.43 photon per pixel behind the copper
    world.detector.screen.countsPerElectron = 0.001;
    world.detector.screen.readoutDeviation = 1.6;
    world.detector.screen.darkElectronPerSeconds = 0.6;
    world.detector.screen.darkCountOffset = 0.0;
    world.detector.screen.maxCount = 1e9;
    addComponent(world, resourceObject("cube_1mm.stl", "Cu", 8960.0, {0.01, 0.01, 0.00645}), "Copper plate");

    const auto imagesOf = [&](bool noise, const std::string& name) {
        world.disableNoise = !noise;
        saveProject(world, project);
        const ProgramResult result =
            run({project.string(), "--projectionDirectory", (folder / name).string(), "--Nthreads", "2"});
        EXPECT_EQ(result.status, 0) << result.output;
        const boost::filesystem::path images = folder / name;
        struct Series {
            PixelMoments behindCopper;
            PixelMoments openBeam;
            PixelMoments dark;
        };
        return Series{momentsOf({readImage(images / "proj_0000.tif"), readImage(images / "proj_0001.tif")}),
                      momentsOf({readImage(images / "ref_0000.tif")}),
                      momentsOf({readImage(images / "dark_0000.tif")})};
    };
    const auto exact = imagesOf(false, "exact");
    const auto noisy = imagesOf(true, "noisy");

    // The regime under test: under one photon per pixel behind the copper, thousands in the open beam.
    const double countsPerPhoton = noisy.openBeam.variance / (noisy.openBeam.mean - noisy.dark.mean);
    const double photonsBehindCopper = (exact.behindCopper.mean - exact.dark.mean) / countsPerPhoton;
    ASSERT_GT(photonsBehindCopper, 0.2);
    ASSERT_LT(photonsBehindCopper, 1.0);
    EXPECT_GT((exact.openBeam.mean - exact.dark.mean) / countsPerPhoton, 1000.0);

    EXPECT_NEAR(noisy.behindCopper.mean / exact.behindCopper.mean, 1.0, 0.03);
    const double varianceOverMean = noisy.behindCopper.variance / (noisy.behindCopper.mean - noisy.dark.mean);
    EXPECT_NEAR(varianceOverMean / countsPerPhoton, 1.0, 0.2);
}
