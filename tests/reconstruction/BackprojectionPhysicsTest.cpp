// Whole reconstructions of scans rendered by the renderer (monochromatic 60 keV, no noise, no phase,
// 360 projections over a full turn, 128 × 128 pixels of 50 µm, d0 = 1 m, d1 = 0.1 m, a 128³ grid of the
// pixel size at the rotation axis): the voxels hold the attenuation coefficient in 1/m, edges sit at the
// true radius, and an off-centre object lands in its voxel. The cone half-angle is 0.17°: the cosine and
// distance weights that the backprojection leaves out change a voxel by less than 1e-5.

#include "PreprocessingFixtures.h"
#include "RendererFixtures.h"

#include "reconstruction/ReconstructionMatrices.h"
#include "renderer/Renderer.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <numeric>

namespace {

constexpr int side = 128;
constexpr double energy = 60000.0;

World scanWorld() {
    World world = fullTurnScan(energy, side, 360);
    world.setNcpu(3, false);
    return world;
}

double voxelSize(const World& world) {
    return world.voxelSize_x;
}

// Renders the World's scan and reconstructs it with the ramp filter; the volume, x fastest.
std::vector<float> reconstruct(World& world) {
    TempDir dir;
    Renderer renderer(world);
    renderer.computeAll(dir.path().string() + "/");

    auto engine = std::make_shared<Reconstruction>();
    engine->temporaryDirectory = (dir / "tmp").string();
    engine->setInputFiles(seriesNames(dir.path(), "proj_", world.n), reconstructionMatrices(world),
                          seriesNames(dir.path(), "ref_", world.Nrefs), seriesNames(dir.path(), "dark_", world.Ndarks));
    engine->outputPath = (dir / "rec").string();
    engine->volumeSizeX = world.volumeSize_x;
    engine->volumeSizeY = world.volumeSize_y;
    engine->volumeSizeZ = world.volumeSize_z;
    engine->doRampFilter = true;
    engine->apodizationStart = world.apodizationStart;
    engine->sampleCameraDist = static_cast<float>(world.d1);
    engine->sourceSampleDist = static_cast<float>(world.d0);
    engine->Nthreads = 3;
    engine->preprocessing();
    engine->backprojection();
    return readFloats(dir / "rec_128x128x128.raw");
}

float at(const std::vector<float>& volume, int x, int y, int z) {
    return volume[(static_cast<std::size_t>(z) * side + y) * side + x];
}

// Mean of the voxels within `fraction` of the radius of the centre (grid coordinates) in the slices given.
double interiorMean(const std::vector<float>& volume, double cx, double cy, double radius, int z0, int z1) {
    double sum = 0.0;
    int count = 0;
    for (int z = z0; z <= z1; ++z) {
        for (int y = 0; y < side; ++y) {
            for (int x = 0; x < side; ++x) {
                if (std::hypot(x - cx, y - cy) < radius) {
                    sum += at(volume, x, y, z);
                    ++count;
                }
            }
        }
    }
    return sum / count;
}

// Where the profile along x of row y, slice z crosses half of `level`, on both sides of the centre column
// (linear interpolation between voxels): the distances from the centre.
std::pair<double, double> halfHeightRadii(const std::vector<float>& volume, int y, int z, double centre, double level) {
    const double half = level * 0.5;
    double left = 0.0;
    double right = 0.0;
    for (int x = static_cast<int>(centre); x + 1 < side; ++x) {
        if (at(volume, x, y, z) >= half && at(volume, x + 1, y, z) < half) {
            right = x + (at(volume, x, y, z) - half) / (at(volume, x, y, z) - at(volume, x + 1, y, z)) - centre;
            break;
        }
    }
    for (int x = static_cast<int>(centre) + 1; x > 0; --x) {
        if (at(volume, x, y, z) >= half && at(volume, x - 1, y, z) < half) {
            left = centre - (x - (at(volume, x, y, z) - half) / (at(volume, x, y, z) - at(volume, x - 1, y, z)));
            break;
        }
    }
    return {left, right};
}

} // namespace

TEST(ReconstructedPhysics, AluminiumSphereHoldsMuAndItsRadius) {
    World world = scanWorld();
    const double radius = 30.0; // voxels
    const double diameter = 2.0 * radius * voxelSize(world);
    addComponent(world, resourceObject("sphere_d1mm.stl", "Al", 2699.0, glm::dvec3(diameter)));
    const std::vector<float> volume = reconstruct(world);

    const double mu = linearAttenuation("Al", 2699.0, energy);
    const double centre = (side - 1) * 0.5;
    const double interior = interiorMean(volume, centre, centre, 0.7 * radius, 63, 64);
    std::cout << "Al sphere: mu " << mu << " 1/m, interior mean " << interior << "\n";
    EXPECT_NEAR(interior, mu, 0.02 * mu);
    for (int z = 60; z <= 67; z += 7) {
        const auto edges = halfHeightRadii(volume, 63, z, centre, mu);
        const double expected = std::sqrt(radius * radius - (z - centre) * (z - centre) - 0.25);
        std::cout << "slice " << z << ": edges " << edges.first << ", " << edges.second << " for " << expected << "\n";
        EXPECT_NEAR(edges.first, expected, 0.5) << z;
        EXPECT_NEAR(edges.second, expected, 0.5) << z;
    }
    EXPECT_NEAR(at(volume, 10, 63, 64), 0.0, 0.02 * mu); // outside the sphere, inside the field of view
}

// A PMMA cylinder on the rotation axis and a small aluminium sphere off it, at (35, −20, 25) voxels in the
// World's (x, y, z): the grid has x along x, y along z and its slices along y, all centred.
TEST(ReconstructedPhysics, CylinderHoldsMuAndAnOffCentreSphereLandsInItsVoxel) {
    World world = scanWorld();
    const double voxel = voxelSize(world);
    const double radius = 20.0;
    addComponent(world, resourceObject("cylinder_1mm.stl", "C5H8O2", 1190.0,
                                       glm::dvec3(2.0 * radius * voxel, 0.004, 2.0 * radius * voxel)));
    const glm::dvec3 offset(35.0, -20.0, 25.0);
    addComponent(world, resourceObject("sphere_d1mm.stl", "Al", 2699.0, glm::dvec3(8.0 * voxel), offset * voxel),
                 "Component_1");
    const std::vector<float> volume = reconstruct(world);

    const double mu = linearAttenuation("C5H8O2", 1190.0, energy);
    const double centre = (side - 1) * 0.5;
    const double interior = interiorMean(volume, centre, centre, 0.7 * radius, 80, 90);
    std::cout << "PMMA cylinder: mu " << mu << " 1/m, interior mean " << interior << "\n";
    EXPECT_NEAR(interior, mu, 0.02 * mu);
    const auto edges = halfHeightRadii(volume, 63, 85, centre, mu);
    EXPECT_NEAR(edges.first, std::sqrt(radius * radius - 0.25), 0.5);
    EXPECT_NEAR(edges.second, std::sqrt(radius * radius - 0.25), 0.5);

    // The centre of mass of the small sphere's voxels above half its peak.
    const double ex = offset.x + centre;
    const double ey = offset.z + centre;
    const double ez = offset.y + centre;
    float peak = 0.0f;
    for (int z = static_cast<int>(ez) - 6; z <= static_cast<int>(ez) + 6; ++z) {
        for (int y = static_cast<int>(ey) - 6; y <= static_cast<int>(ey) + 6; ++y) {
            for (int x = static_cast<int>(ex) - 6; x <= static_cast<int>(ex) + 6; ++x) {
                peak = std::max(peak, at(volume, x, y, z));
            }
        }
    }
    double mass = 0.0;
    glm::dvec3 moment(0.0);
    for (int z = 0; z < side; ++z) {
        for (int y = 0; y < side; ++y) {
            for (int x = 0; x < side; ++x) {
                const float v = at(volume, x, y, z);
                if (v > 0.5f * peak && std::hypot(x - centre, y - centre) > radius + 3.0) {
                    mass += v;
                    moment += glm::dvec3(x, y, z) * static_cast<double>(v);
                }
            }
        }
    }
    const glm::dvec3 found = moment / mass;
    std::cout << "small sphere at " << found.x << ", " << found.y << ", " << found.z << " for " << ex << ", " << ey
              << ", " << ez << "\n";
    EXPECT_NEAR(found.x, ex, 0.5);
    EXPECT_NEAR(found.y, ey, 0.5);
    EXPECT_NEAR(found.z, ez, 0.5);
}
