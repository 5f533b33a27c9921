// The projection screen: construction, the object wave on the host and the GPU, ray casting over pixel
// rectangles and the 28.4 fixed-point rasteriser.

#include "renderer/ProjectionScreen.h"

#include "image/ImageFFT.h"
#include "support/GpuTest.h"
#include "world/CompositeMaterial.h"
#include "world/PeriodicTable.h"

#include <boost/filesystem/operations.hpp>
#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr float pi = 3.14159265358979f;

std::complex<float> asComplex(const kiss_fft_cpx& c) {
    return {c.r, c.i};
}

// A 3 × 2 wave of distinct values and a screen whose path lengths are `lengths`.
std::vector<kiss_fft_cpx> sampleWave() {
    return {{1, 0}, {0.5f, -0.25f}, {-2, 1}, {0, 3}, {0.7f, 0.7f}, {-1, -1}};
}

ProjectionScreen screenWithLengths(const std::vector<float>& lengths) {
    ProjectionScreen screen(3, 2);
    screen.values = lengths;
    return screen;
}

struct WaveCase {
    std::string name;
    std::vector<float> lengths;
    float amplitudeCoefficient;
    float phaseCoefficient;
};

const std::vector<WaveCase>& waveCases() {
    static const std::vector<WaveCase> cases = {
        {"no path inside the object", {0, 0, 0, 0, 0, 0}, 3.0f, -2.0f},
        {"no attenuation and no phase", {1, 2, 3, 0.5f, 7, 0}, 0.0f, 0.0f},
        {"e^-1 and a half turn", {2, 2, 2, 2, 2, 2}, 0.5f, pi / 2},
        {"mixed lengths", {0, 0.1f, 1, 2.5f, 4, 0.01f}, 0.3f, -1.7f},
    };
    return cases;
}

std::complex<float> expectedPixel(const kiss_fft_cpx& pixel, float length, float a, float b) {
    return std::exp(std::complex<float>(-a * length, b * length)) * asComplex(pixel);
}

} // namespace

TEST(ProjectionScreen, StartsWithEmptyListsAndZeroLengthsAndClearsBackToThem) {
    ProjectionScreen screen(5, 3);
    EXPECT_EQ(screen.width, 5);
    EXPECT_EQ(screen.height, 3);
    EXPECT_EQ(screen.values, std::vector<float>(15, 0.0f));
    EXPECT_EQ(screen.hits.size(), 15u);
    EXPECT_EQ(screen.object, nullptr);
    screen.hits.append(std::size_t{7}, 1.0f);
    screen.values[7] = 2.0f;
    screen.clear();
    EXPECT_EQ(screen.hits.hitCount(), 0u);
    EXPECT_EQ(screen.values, std::vector<float>(15, 0.0f));
    EXPECT_THROW(ProjectionScreen(-1, 3), std::invalid_argument);
}

TEST(ConvertToWave, MultipliesEachPixelByItsAttenuationAndPhaseFactor) {
    for (const WaveCase& c : waveCases()) {
        SCOPED_TRACE(c.name);
        tvk::Image wave(sampleWave(), 3, 2, false, false);
        const std::vector<kiss_fft_cpx> before = sampleWave();
        screenWithLengths(c.lengths).convertToWave(wave, c.amplitudeCoefficient, c.phaseCoefficient);
        const std::vector<kiss_fft_cpx> after = wave.getData();
        for (std::size_t i = 0; i < after.size(); ++i) {
            const std::complex<float> expected =
                expectedPixel(before[i], c.lengths[i], c.amplitudeCoefficient, c.phaseCoefficient);
            EXPECT_NEAR(after[i].r, expected.real(), 1e-5f) << "pixel " << i;
            EXPECT_NEAR(after[i].i, expected.imag(), 1e-5f) << "pixel " << i;
        }
    }
    // L = 2, a = 0.5, b = π/2: e^-1 (cos π + i sin π) ≈ −0.3679.
    tvk::Image one(std::vector<kiss_fft_cpx>{{1, 0}}, 1, 1, false, false);
    ProjectionScreen screen(1, 1);
    screen.values[0] = 2.0f;
    screen.convertToWave(one, 0.5f, pi / 2);
    EXPECT_NEAR(one.getData()[0].r, -0.36787944f, 1e-6f);
    EXPECT_NEAR(one.getData()[0].i, 0.0f, 1e-6f);
}

// A screen larger than the chunks the host loop works in: runs of misses and hits of every length across the
// chunk boundaries, phases of many turns, on a unit wave and on a wave of its own.
TEST(ConvertToWave, GathersTheHitsOfAWholeScreen) {
    const int width = 700;
    const int height = 3;
    ProjectionScreen screen(width, height);
    std::vector<kiss_fft_cpx> before(static_cast<std::size_t>(width * height));
    for (int i = 0; i < width * height; ++i) {
        const auto at = static_cast<std::size_t>(i);
        // Row 0 hits 37 pixels in every 64, row 1 misses, row 2 hits everywhere: chunks across an outline,
        // chunks missed whole and chunks hit whole.
        const bool hit = i < width ? i % 64 < 37 : i >= 2 * width;
        screen.values[at] = hit ? 0.01f * static_cast<float>(i % 97 + 1) : 0.0f;
        before[at] = kiss_fft_cpx{std::cos(0.1f * static_cast<float>(i)), std::sin(0.3f * static_cast<float>(i))};
    }
    const float a = 0.8f;
    const float b = -90.0f; // up to 140 turns
    for (const bool onUnitWave : {false, true}) {
        SCOPED_TRACE(onUnitWave ? "on a unit wave" : "on the wave it holds");
        tvk::Image wave(before, static_cast<std::size_t>(width), static_cast<std::size_t>(height), false, false);
        screen.convertToWave(wave, a, b, onUnitWave);
        const std::vector<kiss_fft_cpx> after = wave.getData();
        for (std::size_t i = 0; i < after.size(); ++i) {
            const kiss_fft_cpx pixel = onUnitWave ? kiss_fft_cpx{1.0f, 0.0f} : before[i];
            const std::complex<float> expected = expectedPixel(pixel, screen.values[i], a, b);
            ASSERT_NEAR(after[i].r, expected.real(), 2e-5f) << "pixel " << i;
            ASSERT_NEAR(after[i].i, expected.imag(), 2e-5f) << "pixel " << i;
            if (screen.values[i] == 0.0f) {
                ASSERT_EQ(after[i].r, pixel.r) << "a missed pixel keeps its wave, pixel " << i;
                ASSERT_EQ(after[i].i, pixel.i) << "a missed pixel keeps its wave, pixel " << i;
            }
        }
    }
}

// A wave taken as 1 gets the very values of a wave filled with 1 and converted, whatever it held, in either
// domain and in a one-buffer image.
TEST(ConvertToWave, OnAUnitWaveWritesWhatFillingAndConvertingGives) {
    for (const WaveCase& c : waveCases()) {
        SCOPED_TRACE(c.name);
        const ProjectionScreen screen = screenWithLengths(c.lengths);
        tvk::Image filled(3, 2, false, false);
        filled.fill(kiss_fft_cpx{1.0f, 0.0f});
        screen.convertToWave(filled, c.amplitudeCoefficient, c.phaseCoefficient);
        for (const bool spectrumCurrent : {false, true}) {
            tvk::Image unit(sampleWave(), 3, 2, false, false);
            tvk::Image oneBuffer = tvk::Image::inPlace(3, 2);
            oneBuffer.setIm(sampleWave());
            for (tvk::Image* wave : {&unit, &oneBuffer}) {
                if (spectrumCurrent) {
                    wave->getFFTPtr();
                }
                screen.convertToWave(*wave, c.amplitudeCoefficient, c.phaseCoefficient, true);
                const std::vector<kiss_fft_cpx> got = wave->getData();
                const std::vector<kiss_fft_cpx> expected = filled.getData();
                for (std::size_t i = 0; i < got.size(); ++i) {
                    EXPECT_EQ(got[i].r, expected[i].r) << "pixel " << i;
                    EXPECT_EQ(got[i].i, expected[i].i) << "pixel " << i;
                }
            }
        }
    }
}

TEST(ConvertToWave, WorksOnTheSpatialDataWhenTheSpectrumIsCurrent) {
    tvk::Image wave(sampleWave(), 3, 2, false, false);
    wave.getFFTPtr(); // spectrum current
    const std::vector<float> lengths{0, 1, 2, 0, 1, 2};
    screenWithLengths(lengths).convertToWave(wave, 0.25f, 0.5f);
    const std::vector<kiss_fft_cpx> after = wave.getData();
    for (std::size_t i = 0; i < after.size(); ++i) {
        const std::complex<float> expected = expectedPixel(sampleWave()[i], lengths[i], 0.25f, 0.5f);
        EXPECT_NEAR(after[i].r, expected.real(), 1e-5f);
        EXPECT_NEAR(after[i].i, expected.imag(), 1e-5f);
    }
}

TEST(ConvertToWave, RefusesAWaveOfAnotherSize) {
    tvk::Image wave(2, 3, false, false);
    EXPECT_THROW(ProjectionScreen(3, 2).convertToWave(wave, 1.0f, 1.0f), std::invalid_argument);
}

TEST(ConvertToWave, GivesWaterItsNistAttenuationAndFreeElectronPhaseShift) {
    const boost::filesystem::path resources(QUILLON_RESOURCES_DIR);
    if (!boost::filesystem::exists(resources / "elements" / "abbr")) {
        GTEST_SKIP() << "no generated element data in " << resources;
    }
    PeriodicTable::getInstance(false).load(resources.string());
    CompositeMaterial water(false);
    ASSERT_TRUE(water.setFormula("H2O"));
    const double density = 1000;                                                 // kg/m3
    const double wavelength = 1.9864456832693028e-25 / (20000 * 1.60217657e-19); // 20 keV
    const double mu = water.getMu(wavelength) * density;
    const double delta = water.getDelta(wavelength) * density;
    const float amplitudeCoefficient = static_cast<float>(mu / 2);
    const float phaseCoefficient = static_cast<float>(-2 * M_PI / wavelength * delta);

    // 1 mm of water for the attenuation, 10 µm for a phase shift below π.
    const float thick = 1e-3f, thin = 1e-5f;
    tvk::Image wave(2, 1, false, false);
    wave.fill({1, 0});
    ProjectionScreen screen(2, 1);
    screen.values = {thick, thin};
    screen.convertToWave(wave, amplitudeCoefficient, phaseCoefficient);
    const std::vector<kiss_fft_cpx> out = wave.getData();

    // NIST XCOM: μ/ρ = 0.8096 cm²/g at 20 keV, so the amplitude after L is exp(−μL/2).
    const double nistMu = 0.8096 * 0.1 * density;
    EXPECT_NEAR(-2 * std::log(std::abs(asComplex(out[0]))) / thick / nistMu, 1.0, 0.03);
    // Free-electron δ = r_e λ² n_e / (2π) (10 electrons per 18.015 g/mol), phase −(2π/λ) δ L.
    const double electrons = density / 0.018015 * 10 * 6.02214076e23;
    const double freeElectronDelta = 2.8179403262e-15 * wavelength * wavelength * electrons / (2 * M_PI);
    const double expectedPhase = -2 * M_PI / wavelength * freeElectronDelta * thin;
    EXPECT_NEAR(std::arg(asComplex(out[1])) / expectedPhase, 1.0, 0.03);
}

TEST(ConvertToWave, GpuPathGivesTheHostResult) {
    QUILLON_REQUIRE_GPU();
    for (const WaveCase& c : waveCases()) {
        SCOPED_TRACE(c.name);
        const ProjectionScreen screen = screenWithLengths(c.lengths);
        tvk::Image host(sampleWave(), 3, 2, false, false);
        tvk::Image device(sampleWave(), 3, 2, false, true);
        screen.convertToWave(host, c.amplitudeCoefficient, c.phaseCoefficient);
        screen.convertToWave(device, c.amplitudeCoefficient, c.phaseCoefficient);
        const std::vector<kiss_fft_cpx> expected = host.getData();
        const std::vector<kiss_fft_cpx> got = device.getData();
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_NEAR(got[i].r, expected[i].r, 1e-5f);
            EXPECT_NEAR(got[i].i, expected[i].i, 1e-5f);
        }
    }
}

namespace {

// Pixel (x, y) of the screen lies at (x / 10, y / 10, 0) in the scene.
const glm::mat4 screenToWorld = glm::scale(glm::mat4(1.0f), glm::vec3(0.1f, 0.1f, 1.0f));

// The triangle (0, 0), (0.45, 0), (0, 0.45) at height z: its corners fall between pixel positions.
PaddedTriangle cornerTriangle(float z) {
    return {glm::vec4(0, 0, z, 1), glm::vec4(0.45f, 0, z, 1), glm::vec4(0, 0.45f, z, 1)};
}

std::set<std::pair<int, int>> hitPixels(const ProjectionScreen& screen) {
    std::set<std::pair<int, int>> pixels;
    for (int y = 0; y < screen.height; ++y) {
        for (int x = 0; x < screen.width; ++x) {
            if (!screen.hits[static_cast<std::size_t>(x + y * screen.width)].empty()) {
                pixels.insert({x, y});
            }
        }
    }
    return pixels;
}

// The pixels whose scene point (x, y) / 10, scaled by `shrink` towards the origin, lies inside the triangle.
std::set<std::pair<int, int>> pixelsInsideCornerTriangle(int size, float shrink) {
    std::set<std::pair<int, int>> pixels;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            if ((x + y) * 0.1f * shrink < 0.45f) {
                pixels.insert({x, y});
            }
        }
    }
    return pixels;
}

} // namespace

TEST(RayCasting, ParallelRaysHitThePixelsUnderTheTriangleAtItsDistance) {
    ProjectionScreen screen(8, 6);
    // The rectangle reaches past the screen on every side: it is clipped, not written out of bounds.
    screen.castParallelRays(cornerTriangle(2.0f), glm::vec3(0, 0, 4), screenToWorld, -3, 20, -2, 9);
    EXPECT_EQ(hitPixels(screen), pixelsInsideCornerTriangle(8, 1.0f));
    for (float t : screen.hits[0]) {
        EXPECT_FLOAT_EQ(t, 0.5f); // in units of the direction's length
    }
    // A smaller rectangle casts only its own rays.
    ProjectionScreen part(8, 6);
    part.castParallelRays(cornerTriangle(2.0f), glm::vec3(0, 0, 1), screenToWorld, 1, 3, 0, 2);
    EXPECT_EQ(hitPixels(part), (std::set<std::pair<int, int>>{{1, 0}, {2, 0}, {1, 1}, {2, 1}}));
}

TEST(RayCasting, ConeRaysFromAMatrixAndFromTheDetectorGeometryAgree) {
    // Source 10 above the screen's plane, triangle at height 2: a ray meets it at 0.8 of its pixel's position.
    const glm::vec3 source(0, 0, 10);
    ProjectionScreen fromMatrix(8, 8);
    fromMatrix.castConeRays(cornerTriangle(2.0f), source, screenToWorld, 0, 8, 0, 8);
    ProjectionScreen fromDetector(8, 8);
    fromDetector.castConeRaysFromDetector(cornerTriangle(2.0f), glm::dvec3(source), glm::dvec3(0.0),
                                          glm::dvec3(0.1, 0, 0), glm::dvec3(0, 0.1, 0), 0, 8, 0, 8);
    EXPECT_EQ(hitPixels(fromMatrix), pixelsInsideCornerTriangle(8, 0.8f));
    EXPECT_EQ(hitPixels(fromDetector), hitPixels(fromMatrix));
    for (const auto& [x, y] : hitPixels(fromMatrix)) {
        const std::size_t p = static_cast<std::size_t>(x + y * 8);
        const float expected = 0.2f * glm::length(source - glm::vec3(0.1f * x, 0.1f * y, 0));
        EXPECT_NEAR(fromMatrix.hits[p][0], expected, 1e-5f);
        EXPECT_NEAR(fromDetector.hits[p][0], expected, 1e-5f);
    }
}

namespace {

std::size_t hitsAt(const ProjectionScreen& screen, int x, int y) {
    return screen.hits[static_cast<std::size_t>(x + y * screen.width)].size();
}

} // namespace

TEST(RasterizeTriangle, ShareEdgesThroughPixelCornersWithoutDoubleOrMissingPixels) {
    // Two adjacent squares, (1, 1)–(9, 9) and (9, 1)–(17, 9), each split along a diagonal through the pixel
    // corners; the triangles come in both windings. Inside the pair, on the diagonals and on the side x = 9
    // that they share, every pixel is covered exactly once.
    ProjectionScreen screen(20, 12);
    const auto corner = [](float x, float y) { return glm::vec4(x, y, 0, 1); };
    screen.rasterizeTriangle({corner(1, 1), corner(9, 1), corner(9, 9)}, 0, 0);
    screen.rasterizeTriangle({corner(1, 1), corner(1, 9), corner(9, 9)}, 0, 0);
    screen.rasterizeTriangle({corner(9, 9), corner(17, 1), corner(9, 1)}, 0, 0);
    screen.rasterizeTriangle({corner(9, 9), corner(17, 9), corner(17, 1)}, 0, 0);
    for (int y = 0; y < 12; ++y) {
        for (int x = 0; x < 20; ++x) {
            if (x > 1 && x < 17 && y > 1 && y < 9) {
                EXPECT_EQ(hitsAt(screen, x, y), 1u) << x << ", " << y;
            } else {
                EXPECT_LE(hitsAt(screen, x, y), 1u) << x << ", " << y; // the outline, by the fill rule
            }
        }
    }
}

TEST(RasterizeTriangle, WritesThePlaneDepthOrTheMeanDepthOfANearlyEdgeOnTriangle) {
    // Depth z = 1 + 0.5 x + 0.25 y on the triangle (0, 0), (6, 0), (0, 6), shifted by the offsets (2, 1).
    const auto depth = [](float x, float y) { return 1 + 0.5f * x + 0.25f * y; };
    ProjectionScreen screen(10, 10);
    screen.rasterizeTriangle(
        {glm::vec4(0, 0, depth(2, 1), 1), glm::vec4(6, 0, depth(8, 1), 1), glm::vec4(0, 6, depth(2, 7), 1)}, 2, 1);
    EXPECT_EQ(hitsAt(screen, 1, 3), 0u);
    EXPECT_EQ(hitsAt(screen, 4, 3), 1u);
    for (int y = 0; y < 10; ++y) {
        for (int x = 0; x < 10; ++x) {
            for (float z : screen.hits[static_cast<std::size_t>(x + y * 10)]) {
                EXPECT_NEAR(z, depth(static_cast<float>(x), static_cast<float>(y)), 1e-5f) << x << ", " << y;
            }
        }
    }
    // Less than 0.05 square pixels: the mean of the vertex depths, 3.
    ProjectionScreen sliver(6, 6);
    sliver.rasterizeTriangle({glm::vec4(2.9f, 2.9f, 1, 1), glm::vec4(3.2f, 2.95f, 2, 1), glm::vec4(3.0f, 3.2f, 6, 1)},
                             0, 0);
    ASSERT_EQ(sliver.hits.hitCount(), 1u);
    EXPECT_FLOAT_EQ(sliver.hits[3 + 3 * 6][0], 3.0f);
}

TEST(RasterizeTriangle, ClipsToTheScreenAndIgnoresTrianglesBeyondIt) {
    ProjectionScreen screen(4, 4);
    screen.rasterizeTriangle({glm::vec4(-10, -10, 1, 1), glm::vec4(30, -10, 1, 1), glm::vec4(-10, 30, 1, 1)}, 0, 0);
    EXPECT_EQ(screen.hits.hitCount(), 16u);
    screen.clear();
    screen.rasterizeTriangle({glm::vec4(10, 10, 1, 1), glm::vec4(20, 10, 1, 1), glm::vec4(10, 20, 1, 1)}, 0, 0);
    screen.rasterizeTriangle({glm::vec4(1e30f, 0, 1, 1), glm::vec4(1, 1, 1, 1), glm::vec4(0, 1, 1, 1)}, 0, 0);
    EXPECT_EQ(screen.hits.hitCount(), 0u);
}
