// Arcs other than a whole turn reconstructed against the full turn: spheres of aluminium and PMMA, and once
// copper (60 keV, no noise, no phase), seen by a detector of 128 × 128 pixels of 50 µm with a fan of 4.4°
// (d0 = d1 = 41.65 mm). All volumes come from the same engine, so what differs is the arc and the step between
// views: 185° in 180 views against 360° in 360 views keeps each material's mean within 0.5 % (copper
// included); arcs from a hair below 180° plus the fan (which misses lines) to 240°, in several view counts,
// keep the means of aluminium and PMMA within 0.5 % and every 5-voxel mean inside them within 1.5 % of the full
// turn (within 1.25 %; the arcs short of 184.4° were reconstructed unweighted before, their PMMA 1.1 to 1.4 %
// low and its 5-voxel means up to 2.5 % off). (Copper, 60 times PMMA's μ, streaks the volume through the
// nearest-pixel backprojection differently in the two scans: 5-voxel means of PMMA beside it differ by up to
// 10 % between them, weights or not.) Arcs past a whole turn that take the angles of a whole turn, some of them
// twice, reconstruct as that turn. A single slice of the short scan equals that slice of its volume; an arc
// that misses lines warns, in the log and to the engine's warning callback.

#include "PreprocessingFixtures.h"
#include "RendererFixtures.h"

#include "reconstruction/ReconstructionMatrices.h"
#include "renderer/Renderer.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <map>
#include <memory>
#include <tuple>
#include <utility>

namespace {

constexpr int side = 128;
constexpr int slices = 40;
constexpr double energy = 60000.0;
constexpr double voxel = 25e-6; // the pixel at the rotation axis, M = 2

struct Sphere {
    const char* formula;
    double density;
    double radius;     // voxels
    glm::dvec3 centre; // voxels in the World's axes (y the rotation axis)
};

const std::vector<Sphere> lightSpheres = {
    {"Al", 2699.0, 15.0, {-25.0, 0.0, -10.0}},
    {"C5H8O2", 1190.0, 15.0, {20.0, 3.0, 15.0}},
};
const Sphere copperSphere = {"Cu", 8960.0, 4.0, {-10.0, -2.0, -45.0}};

World phantomScan(const std::vector<Sphere>& spheres, double arcDegrees, int views) {
    World world = fullTurnScan(energy, side, views);
    world.d0 = 0.04165;
    world.d1 = 0.04165;
    world.angleRange = arcDegrees;
    world.updateAutoGeometry();
    world.volumeSize_z = slices;
    world.setNcpu(3, false);
    for (std::size_t i = 0; i < spheres.size(); ++i) {
        const Sphere& s = spheres[i];
        addComponent(world,
                     resourceObject("sphere_d1mm.stl", s.formula, s.density, glm::dvec3(2.0 * s.radius * voxel),
                                    s.centre * voxel),
                     "Component_" + std::to_string(i));
    }
    return world;
}

// The engine of a rendered scan in `dir`, set as the desktop program sets it.
std::shared_ptr<Reconstruction> engineFor(const World& world, const TempDir& dir, int sliceId) {
    auto engine = std::make_shared<Reconstruction>();
    engine->temporaryDirectory = (dir / "tmp").string();
    engine->setInputFiles(seriesNames(dir.path(), "proj_", world.n), reconstructionMatrices(world, sliceId),
                          seriesNames(dir.path(), "ref_", world.Nrefs), seriesNames(dir.path(), "dark_", world.Ndarks));
    engine->outputPath = (dir / (sliceId < 0 ? "rec" : "slice")).string();
    engine->volumeSizeX = world.volumeSize_x;
    engine->volumeSizeY = world.volumeSize_y;
    engine->volumeSizeZ = sliceId < 0 ? world.volumeSize_z : 1;
    engine->doRampFilter = true;
    engine->apodizationStart = world.apodizationStart;
    engine->sampleCameraDist = static_cast<float>(world.d1);
    engine->sourceSampleDist = static_cast<float>(world.d0);
    engine->angleRange = world.angleRange;
    engine->rotationAxisShift = world.rotationAxis;
    engine->Nthreads = 3;
    return engine;
}

std::vector<float> run(Reconstruction& engine) {
    engine.preprocessing();
    engine.backprojection();
    return readFloats(engine.volumePath());
}

float at(const std::vector<float>& volume, int x, int y, int z) {
    return volume[(static_cast<std::size_t>(z) * side + y) * side + x];
}

// The grid position of a point given in voxels in the World's axes: x along x, y along z, slices along y.
glm::dvec3 gridPosition(const glm::dvec3& world) {
    return {world.x + (side - 1) * 0.5, world.z + (side - 1) * 0.5, world.y + (slices - 1) * 0.5};
}

// Mean over the voxels within `radius` of a grid position.
double ballMean(const std::vector<float>& volume, const glm::dvec3& centre, double radius) {
    double sum = 0.0;
    int count = 0;
    for (int z = 0; z < slices; ++z) {
        for (int y = 0; y < side; ++y) {
            for (int x = 0; x < side; ++x) {
                if (glm::length(glm::dvec3(x, y, z) - centre) < radius) {
                    sum += at(volume, x, y, z);
                    ++count;
                }
            }
        }
    }
    return sum / count;
}

double cubeMean(const std::vector<float>& volume, int x0, int y0, int z0) {
    double sum = 0.0;
    for (int z = z0 - 2; z <= z0 + 2; ++z) {
        for (int y = y0 - 2; y <= y0 + 2; ++y) {
            for (int x = x0 - 2; x <= x0 + 2; ++x) {
                sum += at(volume, x, y, z);
            }
        }
    }
    return sum / 125.0;
}

// One scan of a phantom over `arc` in `views` views, rendered and reconstructed once per process; the
// warnings of its reconstruction.
struct Scan {
    TempDir dir;
    World world;
    std::vector<float> volume;
    std::vector<std::string> warnings;

    Scan(const std::vector<Sphere>& spheres, double arc, int views) : world(phantomScan(spheres, arc, views)) {
        Renderer(world).computeAll(dir.path().string() + "/");
        LogCapture log;
        volume = run(*engineFor(world, dir, -1));
        warnings = log.messages(boost::log::trivial::warning);
    }
};

const std::vector<Sphere> spheresWithCopper = [] {
    std::vector<Sphere> all = lightSpheres;
    all.push_back(copperSphere);
    return all;
}();

Scan& scanOf(const std::vector<Sphere>& spheres, double arc, int views) {
    static std::map<std::tuple<std::size_t, double, int>, std::unique_ptr<Scan>> made;
    std::unique_ptr<Scan>& scan = made[{spheres.size(), arc, views}];
    if (!scan) {
        scan = std::make_unique<Scan>(spheres, arc, views);
    }
    return *scan;
}

double materialMean(const std::vector<float>& volume, const Sphere& sphere) {
    return ballMean(volume, gridPosition(sphere.centre), 0.6 * sphere.radius);
}

// The largest relative difference between the 5-voxel means of two volumes over every 5-voxel cube inside the
// sphere, one voxel clear of its edge, on a grid of 2 voxels.
double worstCubeDifference(const std::vector<float>& reference, const std::vector<float>& volume,
                           const Sphere& sphere) {
    const glm::dvec3 centre = gridPosition(sphere.centre);
    const int reach = static_cast<int>(sphere.radius);
    double worst = 0.0;
    for (int dz = -reach; dz <= reach; dz += 2) {
        for (int dy = -reach; dy <= reach; dy += 2) {
            for (int dx = -reach; dx <= reach; dx += 2) {
                if (std::sqrt(dx * dx + dy * dy + dz * dz) + 2.0 * std::sqrt(3.0) + 1.0 > sphere.radius) {
                    continue;
                }
                const int x = static_cast<int>(std::lround(centre.x)) + dx;
                const int y = static_cast<int>(std::lround(centre.y)) + dy;
                const int z = static_cast<int>(std::lround(centre.z)) + dz;
                const double a = cubeMean(reference, x, y, z);
                worst = std::max(worst, std::abs(cubeMean(volume, x, y, z) / a - 1.0));
            }
        }
    }
    return worst;
}

} // namespace

TEST(ArcReconstruction, EachMaterialsMeanAsTheFullTurn) {
    const Scan& full = scanOf(spheresWithCopper, 360.0, 360);
    const Scan& shortArc = scanOf(spheresWithCopper, 185.0, 180);
    EXPECT_TRUE(shortArc.warnings.empty()) << shortArc.warnings.front();
    for (const Sphere& sphere : spheresWithCopper) {
        const double a = materialMean(full.volume, sphere);
        const double b = materialMean(shortArc.volume, sphere);
        std::cout << sphere.formula << ": full turn " << a << " 1/m, short scan " << b << " (" << 100.0 * (b / a - 1.0)
                  << " %)\n";
        EXPECT_NEAR(b, a, 0.005 * a) << sphere.formula;
    }
}

// Short scans against the full turn of (nearly) the same step between views, so that what differs is the arc
// alone (the nearest-pixel backprojection's streaks follow the step: a full turn in 350 views differs from
// one in 360 as much as a short scan does): arcs a hair below and above 180° plus the fan (184.4°) in 180
// views, 185° in 180 and 185 views, an arc that misses lines and a longer one. Each material's mean within
// 0.5 %, every 5-voxel mean within 1.5 %.
TEST(ArcReconstruction, ArcsAndViewCountsAsTheFullTurn) {
    const struct {
        double arc;
        int views;
        int fullTurnViews; // 360 · views / arc, rounded
        bool warns;
    } cases[] = {
        {185.0, 180, 360, false},   {185.0, 180, 350, false}, {185.0, 185, 360, false}, {184.398, 180, 351, true},
        {184.402, 180, 351, false}, {182.0, 178, 352, true},  {240.0, 160, 240, false},
    };
    for (const auto& c : cases) {
        const Scan& full = scanOf(lightSpheres, 360.0, c.fullTurnViews);
        const Scan& shortArc = scanOf(lightSpheres, c.arc, c.views);
        EXPECT_EQ(shortArc.warnings.size(), c.warns ? 1u : 0u) << c.arc;
        for (const Sphere& sphere : lightSpheres) {
            const double a = materialMean(full.volume, sphere);
            const double b = materialMean(shortArc.volume, sphere);
            const double worst = worstCubeDifference(full.volume, shortArc.volume, sphere);
            std::cout << c.arc << " degrees in " << c.views << " views, " << sphere.formula << ": mean "
                      << 100.0 * (b / a - 1.0) << " %, 5-voxel means at most " << 100.0 * worst << " % off\n";
            EXPECT_NEAR(b, a, 0.005 * a) << c.arc << " degrees in " << c.views << " views, " << sphere.formula;
            EXPECT_LT(worst, 0.015) << c.arc << " degrees in " << c.views << " views, " << sphere.formula;
        }
    }
}

// Arcs past a whole turn against the whole turn of the same angles: 540° in 180 views takes the 120 angles of
// 360° in 120 views, 60 of them twice, and 361° in 361 views the 360 angles of 360° in 360 views, the first
// twice. Each angle counts once however many views take it, so the volumes agree voxel by voxel (unweighted,
// voxels differed by up to 10.8 1/m at 540° and 0.74 1/m at 361°, the volume's peak being 84 1/m).
TEST(ArcReconstruction, ArcsPastATurnAsTheWholeTurnOfTheSameAngles) {
    const struct {
        double arc;
        int views;
        int fullTurnViews;
    } cases[] = {{540.0, 180, 120}, {361.0, 361, 360}};
    for (const auto& c : cases) {
        const Scan& full = scanOf(lightSpheres, 360.0, c.fullTurnViews);
        const Scan& pastATurn = scanOf(lightSpheres, c.arc, c.views);
        EXPECT_TRUE(pastATurn.warnings.empty()) << pastATurn.warnings.front();
        const float peak = *std::max_element(full.volume.begin(), full.volume.end());
        float largest = 0.0f;
        for (std::size_t i = 0; i < full.volume.size(); ++i) {
            largest = std::max(largest, std::abs(pastATurn.volume[i] - full.volume[i]));
        }
        EXPECT_LT(largest, 1e-4f * peak) << c.arc << " degrees in " << c.views << " views";
    }
}

TEST(ArcReconstruction, ASingleSliceIsThatSliceOfTheVolume) {
    const Scan& s = scanOf(lightSpheres, 185.0, 180);
    const int sliceId = 19;
    const std::vector<float> slice = run(*engineFor(s.world, s.dir, sliceId));
    ASSERT_EQ(slice.size(), static_cast<std::size_t>(side * side));
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            ASSERT_NEAR(slice[static_cast<std::size_t>(y) * side + x], at(s.volume, x, y, sliceId), 1e-3)
                << x << ", " << y;
        }
    }
}

// An arc short of 180° plus the fan warns, naming the arc it needs.
TEST(ArcReconstruction, AnArcShortOfHalfATurnPlusTheFanWarns) {
    const Scan& s = scanOf(lightSpheres, 185.0, 180);
    const auto engine = engineFor(s.world, s.dir, -1);
    engine->angleRange = 150.0;
    engine->temporaryDirectory = (s.dir / "tmp150").string();
    engine->setInputFiles(engine->projectionFiles, engine->projectionMatrices, engine->flatFiles, engine->darkFiles);
    std::vector<std::string> told;
    engine->setWarningCallback([&told](const std::string& message) { told.push_back(message); });
    LogCapture log;
    engine->preprocessing();
    const std::vector<std::string> expected{
        "The scan covers 150.000 degrees: a cone-beam scan needs at least 184.400 degrees (180 plus the fan angle "
        "4.400) to measure every line through the volume. The volume is incomplete: each line measured counts "
        "once, and stands in for the lines missed beside it."};
    EXPECT_EQ(log.messages(boost::log::trivial::warning), expected);
    EXPECT_EQ(told, expected);
}
