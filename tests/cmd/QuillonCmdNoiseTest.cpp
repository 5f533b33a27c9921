// QuillonCmd's noisy images where a thick sample leaves less than one photon per pixel: the noise keeps the
// mean of the noise-free image, and its variance over mean is the open beam's, as photon statistics make it.
// The images without noise of a camera saturating below its offset, as its warning says them.

#include "RendererFixtures.h"
#include "TinyProject.h"

#include <gtest/gtest.h>

#include <algorithm>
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

// A saturation below the dark offset with the noise disabled: the warning says what the run's images hold,
// read back from them: nothing clipped, the dark offset in the dark image and the signal above it, per image of
// summed frames; and what the noise would make of them.
TEST_F(ProgramTest, ASaturationBelowTheOffsetWithoutNoiseIsSaidAsTheImagesHoldIt) {
    for (const int frames : {1, 3}) {
        SCOPED_TRACE(std::to_string(frames) + " frames");
        World world = tinyWorld(folder);
        world.disableNoise = true;
        world.accumulation = frames;
        world.detector.screen.darkCountOffset = 200.0;
        world.detector.screen.maxCount = 100.0;
        world.detector.screen.readoutDeviation = 10.0;
        saveProject(world, project);
        const boost::filesystem::path images = folder / ("frames" + std::to_string(frames));
        const ProgramResult result = run({project.string(), "--projectionDirectory", images.string()});
        ASSERT_EQ(result.status, 0) << result.output;

        std::vector<float> pixels;
        for (const char* name : {"proj_0000.tif", "proj_0001.tif", "ref_0000.tif", "dark_0000.tif"}) {
            const std::vector<float> image = readImage(images / name);
            pixels.insert(pixels.end(), image.begin(), image.end());
        }
        const auto [least, most] = std::minmax_element(pixels.begin(), pixels.end());
        EXPECT_EQ(*least, 200.0f * frames) << "the dark offset";
        EXPECT_GT(*most, 200.0f * frames) << "the signal above it";
        EXPECT_GT(*most, 100.0f * frames) << "not clipped at the saturation";
        const std::string summed =
            frames > 1 ? " (accumulation = " + std::to_string(frames) + " frames, summed)" : std::string();
        const std::string warning =
            "Setting screen.maxCount = 100 is below screen.darkCountOffset = 200: with the noise disabled "
            "(disableNoise = true) no pixel is clipped at the saturation: every pixel holds the dark offset of " +
            std::to_string(200 * frames) + " counts" + summed +
            " and its signal above it; with the noise, every pixel of every image would hold " +
            std::to_string(100 * frames) + " counts" + summed + ", or less where the readout noise takes it below.";
        EXPECT_EQ(occurrences(result.output, warning), 1u) << result.output;
    }
}
