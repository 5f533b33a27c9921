#include "renderer/DetectorTables.h"

#include "world/MTF.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

namespace {

constexpr double pi = 3.141592653589793;

// A centred set-up: 50 µm pixels, source 0.2 m before the rotation centre, detector 0.8 m after it.
BeamGeometry centred(int width, int height) {
    BeamGeometry g;
    g.width = width;
    g.height = height;
    g.d0 = 0.2;
    g.d1 = 0.8;
    g.pixelSizeX = 50e-6;
    g.pixelSizeY = 50e-6;
    return g;
}

float at(const std::vector<float>& table, const BeamGeometry& g, int x, int y) {
    return table[static_cast<std::size_t>(y) * g.width + x];
}

TEST(IntensityFalloff, IsSymmetricAndOneAtTheCentreOfAnOddDetector) {
    BeamGeometry g = centred(301, 201);
    g.pixelSizeY = 80e-6;
    const std::vector<float> falloff = computeIntensityFalloff(g);
    ASSERT_EQ(falloff.size(), 301u * 201u);
    EXPECT_EQ(at(falloff, g, 150, 100), 1.0f);
    for (int y = 0; y < g.height; ++y) {
        for (int x = 0; x < g.width; ++x) {
            const float value = at(falloff, g, x, y);
            ASSERT_EQ(value, at(falloff, g, g.width - 1 - x, y)) << x << ", " << y;
            ASSERT_EQ(value, at(falloff, g, x, g.height - 1 - y)) << x << ", " << y;
            ASSERT_LE(value, 1.0f);
        }
    }
    EXPECT_LT(at(falloff, g, 0, 0), at(falloff, g, 75, 50));
}

// Along the row through the source's axis the weight is the inverse-square law times the obliquity of the
// detector, cos³θ with tanθ = u/D.
TEST(IntensityFalloff, FollowsTheCubeOfTheCosineAlongTheAxisRow) {
    BeamGeometry g = centred(2001, 1);
    g.pixelSizeX = 200e-6; // a detector 0.4 m wide at 1 m: up to 11 degrees off axis
    const std::vector<float> falloff = computeIntensityFalloff(g);
    const double distance = g.d0 + g.d1;
    for (int x = 0; x < g.width; x += 50) {
        const double u = (x - 1000) * g.pixelSizeX;
        const double cosine = distance / std::hypot(u, distance);
        EXPECT_NEAR(falloff[static_cast<std::size_t>(x)], std::pow(cosine, 3.0), 2e-6) << "pixel " << x;
    }
}

TEST(IntensityFalloff, PeaksUnderTheSourceWhereverSourceAndDetectorSit) {
    struct Case {
        double sourceX, sourceY, detectorX, detectorY;
        int peakX, peakY;
    };
    const double p = 50e-6;
    const Case cases[] = {
        {0.0, 0.0, 0.0, 0.0, 10, 5},       {3 * p, 0.0, 0.0, 0.0, 13, 5}, // source moved right: the peak follows it
        {0.0, -2 * p, 0.0, 0.0, 10, 3},                                   // source moved down
        {0.0, 0.0, 4 * p, 0.0, 6, 5},      // detector moved right: the peak stays under the source
        {2 * p, 0.0, 2 * p, 1 * p, 10, 4}, // both moved alike: only the detector's y offset counts
    };
    for (const Case& c : cases) {
        BeamGeometry g = centred(21, 11);
        g.sourceX = c.sourceX;
        g.sourceY = c.sourceY;
        g.detectorX = c.detectorX;
        g.detectorY = c.detectorY;
        const std::vector<float> falloff = computeIntensityFalloff(g);
        EXPECT_NEAR(at(falloff, g, c.peakX, c.peakY), 1.0f, 1e-6f)
            << "source (" << c.sourceX << ", " << c.sourceY << "), detector (" << c.detectorX << ", " << c.detectorY
            << ")";
    }
}

TEST(SourceBlur, IsEmptyForAPointSource) {
    EXPECT_TRUE(computeSourceBlur(centred(64, 32)).empty());
}

// A Gaussian spot of FWHM s seen on the detector through the sample plane has σ = s·(d1/d0)/2.355; its
// normalised Fourier transform is exp(−2π²σ²f²) per axis.
TEST(SourceBlur, IsTheTransformOfTheMagnifiedSpot) {
    struct Case {
        double spotWidth, spotHeight;
    };
    const Case cases[] = {{10e-6, 10e-6}, {20e-6, 5e-6}, {100e-6, 1e-6}};
    for (const Case& c : cases) {
        BeamGeometry g = centred(64, 48);
        g.pixelSizeY = 30e-6;
        g.spotWidth = c.spotWidth;
        g.spotHeight = c.spotHeight;
        const std::vector<float> blur = computeSourceBlur(g);
        ASSERT_EQ(blur.size(), 64u * 48u);
        EXPECT_EQ(blur[0], 1.0f);
        const double sigmaX = c.spotWidth * g.d1 / g.d0 / 2.355;
        const double sigmaY = c.spotHeight * g.d1 / g.d0 / 2.355;
        for (int y = 0; y < g.height; ++y) {
            for (int x = 0; x < g.width; ++x) {
                // Frequencies in the unshifted order: the upper half of each axis is negative.
                const double fx = (x < g.width / 2 ? x : x - g.width) / (g.width * g.pixelSizeX);
                const double fy = (y < g.height / 2 ? y : y - g.height) / (g.height * g.pixelSizeY);
                const double expected =
                    std::exp(-2.0 * pi * pi * (sigmaX * sigmaX * fx * fx + sigmaY * sigmaY * fy * fy));
                ASSERT_NEAR(at(blur, g, x, y), expected, 1e-5)
                    << "spot " << c.spotWidth << " x " << c.spotHeight << ", sample " << x << ", " << y;
            }
        }
    }
}

TEST(SourceBlur, ALineSourceBlursAcrossTheLineOnly) {
    BeamGeometry g = centred(32, 16);
    g.spotWidth = 40e-6;
    const std::vector<float> blur = computeSourceBlur(g);
    ASSERT_EQ(blur.size(), 32u * 16u);
    for (int x = 0; x < g.width; ++x) {
        for (int y = 1; y < g.height; ++y) {
            ASSERT_EQ(at(blur, g, x, y), at(blur, g, x, 0)) << "column " << x << " changes along ky at row " << y;
        }
    }
    EXPECT_LT(at(blur, g, 8, 0), 0.9f);
}

// The detector's blur table is sampled in cycles per pixel, whatever the detector's physical pixel size.
TEST(OpticalTransfer, SamplesTheMTFInCyclesPerPixel) {
    const MTF lorentzian; // FWHM 2 pixels: 1/(1 + (a f)²), a = 2π/ln 2 pixels
    const std::vector<float> transfer = computeOpticalTransfer(lorentzian, 64, 32);
    ASSERT_EQ(transfer.size(), 64u * 32u);
    const double a = 2.0 * pi / std::log(2.0);
    const double quarter = 1.0 / (1.0 + a * a * 0.25 * 0.25);
    EXPECT_EQ(transfer[0], 1.0f);
    EXPECT_NEAR(transfer[16], quarter, 1e-3);     // kx = 16 of 64
    EXPECT_NEAR(transfer[8 * 64], quarter, 1e-3); // ky = 8 of 32
    EXPECT_NEAR(transfer[48], quarter, 1e-3);     // kx = -16

    MTF none;
    none.setModel(0, {});
    EXPECT_TRUE(computeOpticalTransfer(none, 64, 32).empty());
}

} // namespace
