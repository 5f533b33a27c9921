/*
 * Builds simulated scan setups for the renderer tests and reads back the images those tests
 * compare. The world builders start from one plain baseline and overwrite parts of it, so later
 * assignments win and their order matters. Objects are made from resource meshes and formulas,
 * then added to a world as named components. The readers turn TIFF output into float pixels and
 * then into transmission values, which a test can set against the attenuation computed from the
 * same periodic table.
 */
#include "RendererFixtures.h"

#include "image/ImageFileUtils.h"
#include "renderer/Spectrum.h"
#include "support/SmallScan.h"
#include "world/CompositeMaterial.h"
#include "world/PeriodicTable.h"

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include <memory>

namespace fs = boost::filesystem;

void loadResourcesPeriodicTable() {
    // The static local runs its initialiser on the first call only, so every helper can call this
    // function freely. If loading throws, the next call tries again.
    static const bool loaded = [] {
        PeriodicTable::getInstance(false).load(QUILLON_RESOURCES_DIR);
        return true;
    }();
    (void)loaded;
}

// Spread, source size, noise and phase effects are all switched off here, so a test that needs one
// must turn it back on afterwards.
World exactWorld(double energy) {
    loadResourcesPeriodicTable();
    World world;
    world.setDirectories(QUILLON_RESOURCES_DIR, "");
    setSmallScan(world, 32, 32, 2);
    world.d0 = 0.5;
    world.d1 = 0.1;
    world.detector.screen.pixelSize_X = 1e-5;
    world.detector.screen.pixelSize_Y = 1e-5;
    world.detector.mtf.setModel(0, {});
    world.source.type = 4;
    world.source.energy = energy;
    world.source.sigmaEnergy = 0.0;
    world.source.multiplier = 1000.0;
    world.source.dim_x = 0.0;
    world.source.dim_y = 0.0;
    world.components = 1;
    world.disableNoise = true;
    world.disablePhaseSim = true;
    world.setNcpu(1, false);
    world.setGPUids({}, false);
    return world;
}

World fullTurnScan(double energy, int side, int views) {
    World world = exactWorld(energy);
    world.width = side;
    world.height = side;
    world.detector.screen.pixelSize_X = 5e-5;
    world.detector.screen.pixelSize_Y = 5e-5;
    world.d0 = 1.0;
    world.d1 = 0.1;
    world.n = views;
    world.angleRange = 360.0;
    // Runs last because the size, pixel and distance values above replace those set by exactWorld.
    world.updateAutoGeometry();
    return world;
}

// Changes only the fields listed, so the source size and everything else keep the caller's values.
void useTubeSource(World& world, int components) {
    world.source.type = 1;
    world.source.anodeCompound = "Tungsten";
    world.source.voltage = 60000.0;
    world.source.anodeAngle = 15.0;
    world.source.multiplier = 100.0;
    world.components = components;
    world.componentsStrategy = "Linear";
}

ObjectSample resourceObject(const std::string& meshName, const std::string& formula, double density,
                            const glm::dvec3& scale, const glm::dvec3& centre) {
    loadResourcesPeriodicTable();
    auto mesh = std::make_shared<Mesh>();
    const std::string path = std::string(QUILLON_RESOURCES_DIR) + "/meshes/" + meshName;
    // An empty string from load means success. EXPECT records a failure and carries on, since the
    // ASSERT macros cannot be used in a function that returns a value.
    EXPECT_EQ(mesh->load(path), "") << path;
    ObjectSample object;
    object.addMesh(meshName, mesh);
    EXPECT_TRUE(object.setMaterialFromFormula(formula)) << formula;
    object.setDensity(density);
    object.scale = scale;
    object.translation = centre;
    return object;
}

void addComponent(World& world, const ObjectSample& object, const std::string& name) {
    SampleComponent component;
    component.name = name;
    component.objectSample = object;
    world.sampleComponents.push_back(component);
}

World cubesBesideTheDetector(int side, const std::vector<double>& xs) {
    World world = exactWorld(30e3);
    world.width = side;
    world.height = side;
    world.detector.screen.pixelSize_X = 2e-6;
    world.detector.screen.pixelSize_Y = 2e-6;
    useTubeSource(world, 6);
    // Must follow useTubeSource, which sets 60000.
    world.source.voltage = 30e3;
    world.filters.clear();
    world.source.dim_x = world.source.dim_y = 0.5e-6;
    world.d0 = 0.05;
    world.d1 = 0.3;
    world.disablePhaseSim = false;
    // One cube per entry of xs, named by its index; an empty list leaves the world without cubes.
    for (std::size_t i = 0; i < xs.size(); ++i) {
        addComponent(world,
                     resourceObject("cube_1mm.stl", "C5H8O2", 1180.0, {7.43e-5, 5.71e-5, 6e-5}, {xs[i], 5.71e-6, 0.0}),
                     "Cube " + std::to_string(i));
    }
    return world;
}

ObjectSample halfSlab(const std::string& formula, double density, double thickness) {
    // The shift is minus half the x scale, so a mesh one unit wide and centred on its origin would
    // span x from -0.01 to 0, with an edge on the axis.
    return resourceObject("cube_1mm.stl", formula, density, {0.01, 0.01, thickness}, {-0.005, 0.0, 0.0});
}

double linearAttenuation(const std::string& formula, double density, double energy) {
    loadResourcesPeriodicTable();
    const auto material = PeriodicTable::getInstance(true).getCompositeMaterial(formula, "", false, -1.0);
    // getMu takes a wavelength, hence the conversion from energy; multiplying by density gives the
    // linear coefficient.
    return material->getMu(static_cast<float>(photonWavelength(energy))) * density;
}

std::vector<float> readImage(const fs::path& path) {
    const MemoryImagePtr image = readFromTiffFile(path, -1, -1);
    EXPECT_EQ(image->type, FLOAT32) << path;
    EXPECT_EQ(image->zSize, 1u) << path;
    const auto* pixels = reinterpret_cast<const float*>(image->data);
    // Copies the first xSize * ySize floats, so the result outlives the image.
    return std::vector<float>(pixels, pixels + image->xSize * image->ySize);
}

std::vector<double> transmission(const fs::path& folder, int index) {
    // A single-digit index gives a four-digit name: 7 becomes proj_0007.tif.
    const std::vector<float> proj = readImage(folder / ("proj_000" + std::to_string(index) + ".tif"));
    const std::vector<float> ref = readImage(folder / "ref_0000.tif");
    const std::vector<float> dark = readImage(folder / "dark_0000.tif");
    std::vector<double> t(proj.size());
    for (std::size_t p = 0; p < t.size(); ++p) {
        // Dark is subtracted from both images: proj 600, ref 1100 and dark 100 give 500 / 1000 =
        // 0.5. The loop follows proj's size, so ref and dark need at least as many pixels.
        t[p] = (static_cast<double>(proj[p]) - dark[p]) / (static_cast<double>(ref[p]) - dark[p]);
    }
    return t;
}

std::set<std::string> fileNames(const fs::path& folder) {
    // A sorted set makes comparisons independent of directory order; subfolders are neither listed
    // nor entered.
    std::set<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        if (fs::is_regular_file(entry.status())) {
            names.insert(entry.path().filename().string());
        }
    }
    return names;
}
