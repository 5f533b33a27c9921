// A series rendered by QuillonCmd and reconstructed, then rendered again into the same folders after the
// sample moved and the tube current doubled: the second reconstruction shows the new scene with the right
// attenuation coefficient, never the mean images or processed stack made from the first series; a run into
// another folder in between leaves them.

#include "PreprocessingFixtures.h"
#include "RendererFixtures.h"
#include "TinyProject.h"

#include "reconstruction/ReconstructionMatrices.h"

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace fs = boost::filesystem;

namespace {

constexpr int side = 48;
constexpr double energy = 40000.0;
constexpr double radius = 0.0005; // m, of the aluminium sphere

// 120 views over a full turn of 48 × 48 pixels of 50 µm, cone beam of magnification 1.1, monochromatic,
// no noise; an aluminium sphere of 1 mm centred at `x` on the World's x axis.
World sphereScan(const fs::path& folder, double x, double current) {
    World world = fullTurnScan(energy, side, 120);
    world.setDirectories(QUILLON_RESOURCES_DIR, folder.string());
    world.projectionsDirectory = (folder / "projections").string();
    world.reconstructionDirectory = (folder / "reconstructions").string();
    world.source.multiplier = current;
    addComponent(world, resourceObject("sphere_d1mm.stl", "Al", 2699.0, glm::dvec3(2.0 * radius),
                                       glm::dvec3(x, 0.0, 0.0)));
    return world;
}

// The project's series reconstructed as the desktop program's reconstruction does it, into the project's
// temporary folder and reconstructions folder; the volume, x fastest.
std::vector<float> reconstruct(const World& world) {
    const fs::path projections(world.projectionsDirectory);
    auto engine = std::make_shared<Reconstruction>();
    engine->temporaryDirectory = world.projectDir + "/tmp";
    engine->setInputFiles(seriesNames(projections, "proj_", world.n), reconstructionMatrices(world),
                          seriesNames(projections, "ref_", world.Nrefs), seriesNames(projections, "dark_", world.Ndarks));
    fs::create_directories(world.reconstructionDirectory);
    engine->outputPath = world.reconstructionDirectory + "/rec";
    engine->volumeSizeX = world.volumeSize_x;
    engine->volumeSizeY = world.volumeSize_y;
    engine->volumeSizeZ = world.volumeSize_z;
    engine->apodizationStart = world.apodizationStart;
    engine->sampleCameraDist = static_cast<float>(world.d1);
    engine->sourceSampleDist = static_cast<float>(world.d0);
    engine->Nthreads = 2;
    engine->preprocessing();
    engine->backprojection();
    return readFloats(engine->volumePath());
}

struct SphereSeen {
    double centreX; // grid x of the centre of the voxels above half of mu
    double interior; // mean of the voxels within half the radius of that centre, in the middle slice
};

SphereSeen findSphere(const std::vector<float>& volume, double mu, double voxel) {
    const int middle = side / 2;
    double mass = 0.0;
    double moment = 0.0;
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            const float v = volume[(static_cast<std::size_t>(middle) * side + y) * side + x];
            if (v > 0.5 * mu) {
                mass += v;
                moment += x * static_cast<double>(v);
            }
        }
    }
    SphereSeen seen{mass > 0.0 ? moment / mass : -1.0, 0.0};
    const double centreY = (side - 1) * 0.5;
    double sum = 0.0;
    int count = 0;
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            if (std::hypot(x - seen.centreX, y - centreY) < 0.5 * radius / voxel) {
                sum += volume[(static_cast<std::size_t>(middle) * side + y) * side + x];
                ++count;
            }
        }
    }
    seen.interior = count > 0 ? sum / count : 0.0;
    return seen;
}

} // namespace

TEST_F(ProgramTest, ARunIntoTheSameFoldersIsReconstructedFromItsOwnImages) {
    const double mu = linearAttenuation("Al", 2699.0, energy);
    const double shift = 0.0003; // m
    const World first = sphereScan(folder, -shift, 10.0);
    const double voxel = first.voxelSize_x;
    const double centre = (side - 1) * 0.5;
    const std::vector<std::string> arguments = {project.string(), "--projectionDirectory", first.projectionsDirectory,
                                                "--Nthreads", "2"};

    saveProject(first, project);
    ASSERT_EQ(run(arguments).status, 0);
    const SphereSeen before = findSphere(reconstruct(first), mu, voxel);
    EXPECT_NEAR(before.centreX, centre - shift / voxel, 0.5);
    EXPECT_NEAR(before.interior, mu, 0.05 * mu);
    ASSERT_TRUE(fs::exists(fs::path(first.projectionsDirectory) / "meanFlat_48x48.raw"));
    ASSERT_TRUE(fs::exists(folder / "tmp" / "processedProjs_48x48x120.raw"));

    // A run into another folder rewrites nothing they were made from.
    const ProgramResult elsewhere =
        run({project.string(), "--projectionDirectory", (folder / "elsewhere").string(), "--Nthreads", "2"});
    ASSERT_EQ(elsewhere.status, 0) << elsewhere.output;
    EXPECT_TRUE(fs::exists(fs::path(first.projectionsDirectory) / "meanFlat_48x48.raw"));
    EXPECT_TRUE(fs::exists(folder / "tmp" / "processedProjs_48x48x120.raw"));
    EXPECT_TRUE(fs::exists(folder / "tmp" / "processedProjs_48x48x120.raw.inputs"));

    const World second = sphereScan(folder, shift, 20.0);
    saveProject(second, project);
    const ProgramResult rerun = run(arguments);
    ASSERT_EQ(rerun.status, 0) << rerun.output;
    EXPECT_FALSE(fs::exists(fs::path(second.projectionsDirectory) / "meanFlat_48x48.raw"));
    EXPECT_FALSE(fs::exists(fs::path(second.projectionsDirectory) / "meanDark_48x48.raw"));
    EXPECT_FALSE(fs::exists(folder / "tmp" / "processedProjs_48x48x120.raw"));

    const SphereSeen after = findSphere(reconstruct(second), mu, voxel);
    std::cout << "mu " << mu << " 1/m; before: x " << before.centreX << ", interior " << before.interior
              << "; after: x " << after.centreX << ", interior " << after.interior << "\n";
    EXPECT_NEAR(after.centreX, centre + shift / voxel, 0.5);
    EXPECT_NEAR(after.interior, mu, 0.05 * mu);
}
