// What the renderer's image series hold, checked against analytic references: Beer–Lambert transmission of
// slabs (monochromatic and spectrum-weighted), the geometric kinds of a slab and of the resource sphere,
// the statistics of noisy flats and the conservation of photons by phase propagation.

#include "RendererFixtures.h"

#include "renderer/Noise.h"
#include "renderer/Renderer.h"
#include "renderer/Spectrum.h"
#include "support/TempDir.h"
#include "world/ImageType.h"

#include <glm/geometric.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <ostream>
#include <string>
#include <vector>

namespace {

constexpr int side = 32;

float at(const std::vector<float>& image, int x, int y) {
    return image[static_cast<std::size_t>(x + y * side)];
}

void render(World& world, const TempDir& dir) {
    Renderer renderer(world);
    renderer.computeAll(dir.path().string() + "/");
}

std::vector<float> renderSingle(World& world, int kind, const TempDir& dir) {
    world.n = 1;
    world.imageType = kind;
    render(world, dir);
    return readImage(dir / (imageTypeName(kind) + "_0000.tif"));
}

struct SlabCase {
    const char* formula;
    double density;   // kg/m³
    double thickness; // m
    double energy;    // eV
};

void PrintTo(const SlabCase& slab, std::ostream* out) {
    *out << slab.thickness * 1000 << " mm of " << slab.formula << " at " << slab.energy / 1000 << " keV";
}

class MonochromaticSlab : public ::testing::TestWithParam<SlabCase> {};

} // namespace

// Columns 0 to 15 see the slab at angle 0 and columns 16 to 31 at 180°; the edge is kept at two pixels.
TEST_P(MonochromaticSlab, TransmitsExpOfMinusMuTimesThickness) {
    const SlabCase slab = GetParam();
    World world = exactWorld(slab.energy);
    world.angleRange = 360.0;
    addComponent(world, halfSlab(slab.formula, slab.density, slab.thickness));
    TempDir dir;
    render(world, dir);

    const double expected = std::exp(-linearAttenuation(slab.formula, slab.density, slab.energy) * slab.thickness);
    ASSERT_LT(expected, 0.9);
    const std::vector<double> front = transmission(dir.path(), 0);
    const std::vector<double> back = transmission(dir.path(), 1);
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            if (x >= 14 && x <= 17) {
                continue;
            }
            const std::size_t p = static_cast<std::size_t>(x + y * side);
            const bool coveredAtZero = x < 16;
            EXPECT_NEAR(front[p], coveredAtZero ? expected : 1.0, 1e-4) << x << ", " << y;
            EXPECT_NEAR(back[p], coveredAtZero ? 1.0 : expected, 1e-4) << x << ", " << y;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(WaterAndAluminium, MonochromaticSlab,
                         ::testing::Values(SlabCase{"H2O", 1000.0, 0.02, 60000.0},
                                           SlabCase{"Al", 2699.0, 0.005, 60000.0},
                                           SlabCase{"Al", 2699.0, 0.001, 25000.0}));

// Only what lies between the source and the detector is in the images: a slab beyond the detector or behind
// the source leaves the projection equal to the open beam, one across the detector plane transmits as its part
// before the plane, in a parallel and in a cone beam, and one across the source plane (holding the source) as
// its part in front of it, also with its back face on the source plane.
TEST(SlabAlongTheBeam, AttenuatesOnlyWithItsPartBetweenTheSourceAndTheDetector) {
    const double energy = 60000.0;
    const double mu = linearAttenuation("H2O", 1000.0, energy);
    struct Case {
        const char* name;
        World world;
        double centre;   // of the 4 mm slab along the beam, m
        double expected; // transmission
    };
    const World parallel = exactWorld(energy);
    const World cone = fullTurnScan(energy, side, 2);
    ASSERT_EQ(parallel.getProjectionMatrices().projections[0][2][3], 0.0) << "a parallel beam";
    ASSERT_NE(cone.getProjectionMatrices().projections[0][2][3], 0.0) << "a cone beam";
    const double d1 = parallel.d1;
    ASSERT_EQ(cone.d1, d1);
    const double d0 = cone.d0;
    const Case cases[] = {
        {"parallel beam, beyond the detector", parallel, d1 + 0.01, 1.0},
        {"parallel beam, across the detector plane", parallel, d1, std::exp(-mu * 0.002)},
        {"parallel beam, far beyond", parallel, d1 + 5.0, 1.0},
        {"cone beam, beyond the detector", cone, d1 + 0.01, 1.0},
        {"cone beam, across the detector plane", cone, d1, std::exp(-mu * 0.002)},
        {"cone beam, far beyond", cone, d1 + 5.0, 1.0},
        {"cone beam, across the source plane", cone, -d0 + 0.001, std::exp(-mu * 0.003)},
        {"cone beam, the back face on the source plane", cone, -d0 + 0.002, std::exp(-mu * 0.004)},
        {"cone beam, behind the source", cone, -d0 - 0.003, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World world = c.world;
        world.n = 2;
        world.angleRange = 0.001; // both views along the same direction
        addComponent(world, resourceObject("cube_1mm.stl", "H2O", 1000.0, {0.01, 0.01, 0.004}, {0.0, 0.0, c.centre}));
        TempDir dir;
        render(world, dir);
        if (c.expected == 1.0) {
            EXPECT_EQ(readImage(dir / "proj_0000.tif"), readImage(dir / "ref_0000.tif"));
        }
        for (const double t : transmission(dir.path(), 0)) {
            ASSERT_NEAR(t, c.expected, 1e-4);
        }
    }
}

// Beam hardening: each component is attenuated at its own energy and the detector sums their electrons.
TEST(PolychromaticSlab, TransmitsTheElectronWeightedMeanOfTheComponents) {
    World world = exactWorld();
    useTubeSource(world, 4);
    addComponent(world, halfSlab("Al", 2699.0, 0.002));
    TempDir dir;
    render(world, dir);

    Spectrum spectrum;
    spectrum.compute(world);
    ASSERT_EQ(spectrum.components.size(), 4u);
    double weighted = 0.0;
    double electrons = 0.0;
    for (const SpectrumComponent& c : spectrum.components) {
        const double energy = 1.9864456832693028e-25 / (c.wavelength * 1.60217657e-19);
        const double perPixel = c.detectedXFlux * c.detectionEfficiency;
        weighted += perPixel * std::exp(-linearAttenuation("Al", 2699.0, energy) * 0.002);
        electrons += perPixel;
    }
    const double expected = weighted / electrons;
    // Far from a single exponential: the softest component is absorbed much more than the hardest.
    const double hardest = std::exp(-linearAttenuation("Al", 2699.0, spectrum.components.back().averageEnergy) * 0.002);
    ASSERT_GT(hardest - expected, 0.01);

    const std::vector<double> t = transmission(dir.path(), 0);
    for (int y = 0; y < side; ++y) {
        EXPECT_NEAR(t[static_cast<std::size_t>(5 + y * side)], expected, 1e-4 * expected) << y;
        EXPECT_NEAR(t[static_cast<std::size_t>(25 + y * side)], 1.0, 1e-6) << y;
    }
}

// The single images of the geometric kinds on the same slab: attenuation in percent, phase shift
// (2π/λ)·δ·t, path length t.
TEST(GeometricKinds, OfAMonochromaticSlab) {
    const double thickness = 0.004;
    const double energy = 40000.0;
    World world = exactWorld(energy);
    addComponent(world, halfSlab("Al", 2699.0, thickness));
    const ObjectSample& slab = world.sampleComponents[0].objectSample;
    Spectrum spectrum;
    spectrum.compute(world);
    const double wavelength = spectrum.components.at(0).wavelength;
    const double mu = static_cast<float>(slab.getMu(wavelength));
    const double phase = 2.0 * 3.141592653589793 / wavelength * slab.getDelta(wavelength) * thickness;

    struct Expectation {
        int kind;
        double inside;
        double tolerance;
    };
    const Expectation cases[] = {{ATTENUATION_IMAGE, (1.0 - std::exp(-mu * thickness)) * 100.0, 1e-3},
                                 {PHASE_SHIFT_IMAGE, phase, 1e-4 * phase},
                                 {INTERSECTION_LENGTH_IMAGE, thickness, 1e-7}};
    for (const Expectation& c : cases) {
        TempDir dir;
        World single = world;
        const std::vector<float> image = renderSingle(single, c.kind, dir);
        EXPECT_EQ(fileNames(dir.path()).size(), 1u) << c.kind;
        EXPECT_NEAR(at(image, 4, 16), c.inside, c.tolerance) << c.kind;
        EXPECT_EQ(at(image, 28, 16), 0.0f) << c.kind;
    }
}

// The resource sphere (diameter 1 mm, centred on the rotation axis) in a cone beam: each pixel's path
// length is the chord of its ray, 2·√(r² − b²) at a distance b of the ray from the centre; faces crossed
// are 2 inside the silhouette and 0 outside.
TEST(GeometricKinds, OfTheResourceSphereMatchTheAnalyticChords) {
    World world = exactWorld();
    world.d0 = 0.1;
    world.d1 = 0.1;
    world.detector.screen.pixelSize_X = 1e-4;
    world.detector.screen.pixelSize_Y = 1e-4;
    world.setNcpu(3, false); // a single view lets the mesh projection use the World's threads
    addComponent(world, resourceObject("sphere_d1mm.stl", "H2O", 1000.0, glm::dvec3(0.001)));
    TempDir lengthDir;
    World forLength = world;
    const std::vector<float> lengths = renderSingle(forLength, INTERSECTION_LENGTH_IMAGE, lengthDir);
    TempDir facesDir;
    World forFaces = world;
    const std::vector<float> faces = renderSingle(forFaces, FACES_CROSSED_IMAGE, facesDir);

    const double radius = 0.0005;
    const glm::dvec3 source(0.0, 0.0, -world.d0);
    const double centre = (side - 1) * 0.5;
    int insideCount = 0;
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            const glm::dvec3 pixel((x - centre) * 1e-4, (y - centre) * 1e-4, world.d1);
            const glm::dvec3 direction = glm::normalize(pixel - source);
            const double along = glm::dot(-source, direction);
            const double b = std::sqrt(glm::dot(source, source) - along * along);
            if (b < 0.85 * radius) {
                const double chord = 2.0 * std::sqrt(radius * radius - b * b);
                EXPECT_NEAR(at(lengths, x, y), chord, 1e-3 * chord) << x << ", " << y;
                EXPECT_EQ(at(faces, x, y), 2.0f) << x << ", " << y;
                ++insideCount;
            } else if (b > 1.05 * radius) {
                EXPECT_EQ(at(lengths, x, y), 0.0f) << x << ", " << y;
                EXPECT_EQ(at(faces, x, y), 0.0f) << x << ", " << y;
            }
        }
    }
    EXPECT_GT(insideCount, 150); // the sphere spans about 20 pixels across
}

// Photon, electron and readout noise change single pixels but not the mean of a flat: over 4096 pixels
// the noisy mean stays within 5 standard errors of the noise-free one (the pixel's deviation is the noise
// model's count noise).
TEST(NoisyFlat, HasTheMeanOfTheNoiseFreeFlat) {
    World world = exactWorld();
    useTubeSource(world, 3);
    world.width = 64;
    world.height = 64;
    world.source.multiplier = 2000.0;
    world.detector.screen.readoutDeviation = 8.0;
    world.detector.screen.countsPerElectron = 0.02;
    world.detector.screen.darkCountOffset = 100.0;
    world.detector.screen.maxCount = 1e9;

    const auto meanOfFlat = [&](bool noise) {
        World flat = world;
        flat.disableNoise = !noise;
        TempDir dir;
        flat.n = 1;
        flat.imageType = FLAT_IMAGE;
        render(flat, dir);
        const std::vector<float> image = readImage(dir / "flat_0000.tif");
        return std::make_pair(std::accumulate(image.begin(), image.end(), 0.0) / image.size(), image);
    };
    const auto [noiseFree, cleanImage] = meanOfFlat(false);
    const auto [noisy, noisyImage] = meanOfFlat(true);

    Spectrum spectrum;
    spectrum.compute(world);
    Noise model;
    model.init(world, false, spectrum.components);
    ASSERT_GT(noiseFree, 10.0 * model.countNoise); // a well-exposed flat, far from the offset alone
    EXPECT_NEAR(noisy, noiseFree, 5.0 * model.countNoise / 64.0);
    EXPECT_NE(noisyImage, cleanImage);
}

// A phase object seen with resolved fringes: propagation moves photons between pixels but loses none (the
// propagator has modulus 1), while the image differs from the attenuation-only one. The fringes (λ·z/p² = 9
// pixels², so they reach about 40 pixels) stay on the detector.
TEST(PhasePropagation, RedistributesButConservesTheDetectedSignal) {
    World world = exactWorld(10000.0);
    world.width = 64;
    world.height = 64;
    world.d0 = 0.1;
    world.d1 = 0.05;
    world.n = 2;
    world.detector.screen.pixelSize_X = 1e-6;
    world.detector.screen.pixelSize_Y = 1e-6;
    addComponent(world, resourceObject("sphere_d1mm.stl", "C8H8", 1050.0, glm::dvec3(5e-6)));

    const auto signal = [&](bool phase, std::vector<double>& image) {
        World run = world;
        run.disablePhaseSim = !phase;
        TempDir dir;
        render(run, dir);
        image = transmission(dir.path(), 0);
        return std::accumulate(image.begin(), image.end(), 0.0);
    };
    std::vector<double> withPhase;
    std::vector<double> withoutPhase;
    const double propagated = signal(true, withPhase);
    const double absorbed = signal(false, withoutPhase);
    EXPECT_NEAR(propagated / absorbed, 1.0, 1e-4);
    double largestChange = 0.0;
    for (std::size_t p = 0; p < withPhase.size(); ++p) {
        largestChange = std::max(largestChange, std::abs(withPhase[p] - withoutPhase[p]));
    }
    EXPECT_GT(largestChange, 0.01); // fringes at the sphere's edge
}
