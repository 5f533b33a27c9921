// Paganin retrieval of phase-contrast radiographs made by the renderer: a PMMA sphere, monochromatic, no
// noise, at the magnifications 1, 2 and 10 with the same propagation distance on the detector's pixels
// (M·d1 = 5 cm), so that the sphere and its fringes look alike on the detector. Retrieved with the material's
// own δ/β, the stack must hold μ·chord (the renderer's attenuation map of the same view) away from the edge,
// without the edge fringes of the raw image. Filtering with d1 instead of M·d1 leaves them at M = 10.

#include "RendererFixtures.h"

#include "reconstruction/Reconstruction.h"
#include "renderer/Renderer.h"
#include "support/TempDir.h"
#include "world/CompositeMaterial.h"
#include "world/PeriodicTable.h"

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace {

constexpr int side = 256;
constexpr double pixel = 2e-6;              // detector pixel, m: the first fringe spans about two
constexpr double diameterOnDetector = 3e-4; // the sphere's shadow, m (150 pixels)
constexpr double detectorDistance = 0.05;   // M·d1, m
constexpr double energy = 15000.0;          // eV
const char* const pmma = "C5H8O2";
constexpr double pmmaDensity = 1190.0;

struct MagnificationCase {
    double magnification;
    bool parallel; // drawn as a (nearly) parallel beam, and filtered as one
};

void PrintTo(const MagnificationCase& c, std::ostream* out) {
    *out << "M = " << c.magnification;
}

// The World: d1 = 5 cm / M and d0 = d1 / (M − 1), or a source 10 km away for M = 1.
World sphereWorld(const MagnificationCase& c, int threads) {
    World world = exactWorld(energy);
    world.width = side;
    world.height = side;
    world.detector.screen.pixelSize_X = pixel;
    world.detector.screen.pixelSize_Y = pixel;
    world.d1 = detectorDistance / c.magnification;
    world.d0 = c.parallel ? 1e4 : world.d1 / (c.magnification - 1.0);
    world.disablePhaseSim = false;
    world.setNcpu(threads, false);
    const double diameter = diameterOnDetector / c.magnification;
    addComponent(world, resourceObject("sphere_d1mm.stl", pmma, pmmaDensity, glm::dvec3(diameter)));
    return world;
}

std::vector<std::string> filesOf(const TempDir& dir, const std::string& prefix, int count) {
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) {
        names.push_back((dir / (prefix + "000" + std::to_string(i) + ".tif")).string());
    }
    return names;
}

std::vector<float> readFloats(const std::string& path, std::size_t count) {
    std::vector<float> values(count);
    std::ifstream in(path, std::ios::binary);
    in.read(reinterpret_cast<char*>(values.data()), static_cast<std::streamsize>(count * sizeof(float)));
    EXPECT_TRUE(in) << path;
    return values;
}

// Deviation of a retrieved image from the reference μ·chord, as fractions of the central μ·chord: the
// largest inside 0.8 of the shadow's radius, and the largest in the ring from 0.9 to 1.1 of it (the edge
// fringes).
struct Deviation {
    double interior = 0.0;
    double edge = 0.0;
};

Deviation deviation(const std::vector<float>& retrieved, const std::vector<float>& reference) {
    const double centre = (side - 1) * 0.5;
    const double radius = diameterOnDetector / pixel * 0.5;
    const double peak = reference[static_cast<std::size_t>(side / 2 + side / 2 * side)];
    Deviation d;
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            const double r = std::hypot(x - centre, y - centre) / radius;
            const std::size_t k = static_cast<std::size_t>(x + y * side);
            const double error = std::abs(retrieved[k] - reference[k]);
            if (r < 0.8) {
                d.interior = std::max(d.interior, error / reference[k]);
            } else if (r > 0.9 && r < 1.1) {
                d.edge = std::max(d.edge, error / peak);
            }
        }
    }
    return d;
}

struct Retrieval {
    std::vector<float> reference; // μ·chord
    std::vector<float> raw;       // −ln of the transmission, no filter
    std::vector<float> paganin;   // with the engine's distance
    std::vector<float> paganinD1; // with d1, as if the beam were parallel
};

std::vector<float> preprocess(const TempDir& dir, const World& world, float deltaOverBeta, float sourceDistance) {
    auto engine = std::make_shared<Reconstruction>();
    engine->temporaryDirectory = (dir / "tmp").string();
    engine->setInputFiles(filesOf(dir, "proj_", 1), {}, filesOf(dir, "ref_", 1), filesOf(dir, "dark_", 1));
    engine->doRampFilter = false;
    engine->deltaOverBeta = deltaOverBeta;
    engine->sampleCameraDist = static_cast<float>(world.d1);
    engine->sourceSampleDist = sourceDistance;
    engine->waveLength = static_cast<float>(photonWavelength(energy));
    engine->Nthreads = 1;
    engine->preprocessing();
    std::vector<float> stack = readFloats(engine->processedProjectionsPath, static_cast<std::size_t>(side) * side);
    boost::filesystem::remove(engine->processedProjectionsPath);
    return stack;
}

Retrieval retrieve(const MagnificationCase& c) {
    World world = sphereWorld(c, 3);
    TempDir dir;
    Renderer renderer(world);
    renderer.computeAll(dir.path().string() + "/"); // proj_0000, proj_0001 (half a turn), ref_0000, dark_0000

    Retrieval result;
    Renderer attenuation(world);
    const MemoryImagePtr map = attenuation.drawAttenuation(glm::mat4(1.0f));
    const auto* values = reinterpret_cast<const float*>(map->data);
    result.reference.assign(values, values + static_cast<std::size_t>(side) * side);

    const auto material = PeriodicTable::getInstance(true).getCompositeMaterial(pmma, "", false, -1.0);
    const double wavelength = photonWavelength(energy);
    // β of the attenuation the renderer applies, μ·λ/(4π) (it includes scattering, unlike the tabulated β),
    // so that δ/β is the material's own for the rendered wave.
    const double beta = material->getMu(wavelength) * wavelength / (4.0 * 3.141592653589793);
    const auto deltaOverBeta = static_cast<float>(material->getDelta(wavelength) / beta);
    const float parallel = std::numeric_limits<float>::infinity();
    const float d0 = c.parallel ? parallel : static_cast<float>(world.d0);
    result.raw = preprocess(dir, world, 0.0f, d0);
    result.paganin = preprocess(dir, world, deltaOverBeta, d0);
    result.paganinD1 = preprocess(dir, world, deltaOverBeta, parallel);
    return result;
}

class PaganinOfARenderedSphere : public ::testing::TestWithParam<MagnificationCase> {};

} // namespace

TEST_P(PaganinOfARenderedSphere, GivesMuTimesChordWithoutFringes) {
    const MagnificationCase c = GetParam();
    const Retrieval r = retrieve(c);
    const Deviation raw = deviation(r.raw, r.reference);
    const Deviation paganin = deviation(r.paganin, r.reference);
    const Deviation withD1 = deviation(r.paganinD1, r.reference);
    std::cout << "M = " << c.magnification << ": interior raw " << raw.interior << ", Paganin " << paganin.interior
              << "; edge raw " << raw.edge << ", Paganin " << paganin.edge << ", with d1 " << withD1.edge << "\n";

    EXPECT_LT(paganin.interior, 0.03);
    EXPECT_GT(raw.edge, 1.0) << "the raw image must show the fringes the filter removes";
    EXPECT_LT(paganin.edge, 0.15);
    if (c.magnification == 10.0) {
        EXPECT_GT(withD1.edge, 0.5);
        EXPECT_GT(withD1.edge, 10.0 * paganin.edge);
    }
}

INSTANTIATE_TEST_SUITE_P(Magnifications, PaganinOfARenderedSphere,
                         ::testing::Values(MagnificationCase{1.0, true}, MagnificationCase{2.0, false},
                                           MagnificationCase{10.0, false}));
