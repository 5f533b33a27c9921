// A short scan reconstructed against the full turn: spheres of aluminium, PMMA and copper (60 keV, no noise,
// no phase) seen by a detector of 128 × 128 pixels of 50 µm with a fan of 4.4° (d0 = d1 = 41.65 mm), scanned
// over 185° in 180 views and over 360° in 360 views. Both volumes come from the same engine, so what differs
// is only the arc: each material's mean within 0.5 %, and, without the copper, means over 5 × 5 × 5 voxels
// anywhere inside the aluminium and the PMMA within 1.5 % (they agree within 0.9 %; unweighted, the PMMA's
// mean is 2 % low and its 5-voxel means up to 2.3 % off). (Copper, 60 times PMMA's μ, streaks the volume
// through the nearest-pixel backprojection differently in the two scans: 5-voxel means of PMMA beside it
// differ by up to 10 % between them, weights or not.) A single slice of the short scan equals that slice of
// its volume.

#include "PreprocessingFixtures.h"
#include "RendererFixtures.h"

#include "reconstruction/ReconstructionMatrices.h"
#include "renderer/Renderer.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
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

// The full turn and the short scan of a phantom, rendered and reconstructed.
struct Scans {
    std::vector<Sphere> spheres;
    TempDir fullDir, shortDir;
    World full, shortArc;
    std::vector<float> fullVolume, shortVolume;
    std::vector<std::string> warnings;

    explicit Scans(std::vector<Sphere> phantom)
        : spheres(std::move(phantom)), full(phantomScan(spheres, 360.0, 360)),
          shortArc(phantomScan(spheres, 185.0, 180)) {
        Renderer(full).computeAll(fullDir.path().string() + "/");
        Renderer(shortArc).computeAll(shortDir.path().string() + "/");
        fullVolume = run(*engineFor(full, fullDir, -1));
        LogCapture log;
        shortVolume = run(*engineFor(shortArc, shortDir, -1));
        warnings = log.messages(boost::log::trivial::warning);
    }
};

Scans& lightPhantom() {
    static Scans made(lightSpheres);
    return made;
}

Scans& phantomWithCopper() {
    static Scans made([] {
        std::vector<Sphere> all = lightSpheres;
        all.push_back(copperSphere);
        return all;
    }());
    return made;
}

} // namespace

TEST(ShortScanReconstruction, EachMaterialsMeanAsTheFullTurn) {
    Scans& s = phantomWithCopper();
    EXPECT_TRUE(s.warnings.empty()) << s.warnings.front();
    for (const Sphere& sphere : s.spheres) {
        const glm::dvec3 centre = gridPosition(sphere.centre);
        const double full = ballMean(s.fullVolume, centre, 0.6 * sphere.radius);
        const double shortScan = ballMean(s.shortVolume, centre, 0.6 * sphere.radius);
        std::cout << sphere.formula << ": full turn " << full << " 1/m, short scan " << shortScan << " ("
                  << 100.0 * (shortScan / full - 1.0) << " %)\n";
        EXPECT_NEAR(shortScan, full, 0.005 * full) << sphere.formula;
    }
}

TEST(ShortScanReconstruction, EveryRegionAsTheFullTurn) {
    Scans& s = lightPhantom();
    for (const Sphere& sphere : s.spheres) {
        // Every 5-voxel cube inside the sphere, one voxel clear of its edge, on a grid of 2 voxels.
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
                    const double a = cubeMean(s.fullVolume, x, y, z);
                    const double b = cubeMean(s.shortVolume, x, y, z);
                    worst = std::max(worst, std::abs(b / a - 1.0));
                    EXPECT_NEAR(b, a, 0.015 * a) << sphere.formula << " at " << x << ", " << y << ", " << z;
                }
            }
        }
        std::cout << sphere.formula << ": the 5-voxel means differ by at most " << 100.0 * worst << " %\n";
    }
}

TEST(ShortScanReconstruction, ASingleSliceIsThatSliceOfTheVolume) {
    Scans& s = lightPhantom();
    const int sliceId = 19;
    const std::vector<float> slice = run(*engineFor(s.shortArc, s.shortDir, sliceId));
    ASSERT_EQ(slice.size(), static_cast<std::size_t>(side * side));
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            ASSERT_NEAR(slice[static_cast<std::size_t>(y) * side + x], at(s.shortVolume, x, y, sliceId), 1e-3)
                << x << ", " << y;
        }
    }
}

// An arc short of 180° plus the fan is reconstructed unweighted, with a warning naming the arc it needs.
TEST(ShortScanReconstruction, AnArcShortOfHalfATurnPlusTheFanWarns) {
    Scans& s = lightPhantom();
    const auto engine = engineFor(s.shortArc, s.shortDir, -1);
    engine->angleRange = 150.0;
    engine->temporaryDirectory = (s.shortDir / "tmp150").string();
    engine->setInputFiles(engine->projectionFiles, engine->projectionMatrices, engine->flatFiles, engine->darkFiles);
    LogCapture log;
    engine->preprocessing();
    EXPECT_EQ(log.messages(boost::log::trivial::warning),
              std::vector<std::string>{"The scan covers 150.000 degrees: a cone-beam scan needs at least 184.400 "
                                       "degrees (180 plus the fan angle 4.400) to measure every line through the "
                                       "volume. The volume is incomplete; it is reconstructed without short-scan "
                                       "weights."});
}
