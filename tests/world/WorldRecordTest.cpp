// The World as a value: its defaults, what copies duplicate and what they share, the component look-ups and
// the flat numbering of the sample's meshes, and its Qt meta-type.

#include "world/World.h"

#include <QVariant>
#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// A component whose own object holds ownMeshes meshes and whose sub-components hold the given counts.
SampleComponent componentWithMeshes(const std::string& name, std::size_t ownMeshes,
                                    const std::vector<std::size_t>& subComponentMeshes = {}) {
    auto addMeshes = [](ObjectSample& object, std::size_t count, const std::string& stem) {
        for (std::size_t k = 0; k < count; ++k) {
            object.meshes[stem + "_" + std::to_string(k) + ".stl"] = std::make_shared<Mesh>();
        }
    };
    SampleComponent component;
    component.name = name;
    addMeshes(component.objectSample, ownMeshes, name);
    for (std::size_t j = 0; j < subComponentMeshes.size(); ++j) {
        SampleSubComponent sub;
        sub.name = SampleSubComponent::defaultName(name, j);
        addMeshes(sub.objectSample, subComponentMeshes[j], sub.name);
        component.sampleSubComponents.push_back(sub);
    }
    return component;
}

} // namespace

TEST(WorldRecord, StartsWithTheProjectDefaults) {
    const World world;
    EXPECT_FALSE(world.initialized);
    EXPECT_EQ(world.d0, 0.3);
    EXPECT_EQ(world.d1, 0.3);
    EXPECT_FALSE(world.lockSourceToScint);
    EXPECT_EQ(world.startingAngle, 0.0);
    EXPECT_EQ(world.angleRange, 360.0);
    EXPECT_EQ(world.width, 1023);
    EXPECT_EQ(world.height, 511);
    EXPECT_EQ(world.renderAlgorithm, 0);
    EXPECT_EQ(world.imageType, 0);
    EXPECT_EQ(world.source, SourceSettings());
    EXPECT_TRUE(world.filters.empty());
    EXPECT_TRUE(world.sampleComponents.empty());
    EXPECT_EQ(world.components, 4);
    EXPECT_EQ(world.componentsStrategy, "Linear");
    EXPECT_EQ(world.n, 300);
    EXPECT_EQ(world.Nrefs, 30);
    EXPECT_EQ(world.Ndarks, 30);
    EXPECT_EQ(world.exposureTime, 1.0);
    EXPECT_EQ(world.accumulation, 1);
    EXPECT_FALSE(world.averageAccumulation);
    EXPECT_FALSE(world.disableNoise);
    EXPECT_TRUE(world.autoPreview);
    EXPECT_EQ(world.previewAngle, 0.0f);
    EXPECT_FALSE(world.disablePhaseSim);
    EXPECT_FALSE(world.saveImageComponentsSeparately);
    EXPECT_EQ(world.filteredFluxPerPixel, -1.0);
    EXPECT_FALSE(world.scatterSimulationEnabled);
    EXPECT_TRUE(world.resourcesDir.empty());
    EXPECT_TRUE(world.projectDir.empty());
    EXPECT_TRUE(world.projectionsDirectory.empty());
    EXPECT_TRUE(world.reconstructionDirectory.empty());
    EXPECT_TRUE(world.autoGeomConfig);
    EXPECT_EQ(world.minTransmission, 0.001f);
    EXPECT_TRUE(world.doRampFilter);
    EXPECT_EQ(world.apodizationStart, 0.5f);
    EXPECT_FALSE(world.doPaganin);
    EXPECT_EQ(world.deltaOverBeta, 10.0f);
    EXPECT_EQ(world.volumeSize_x, 1);
    EXPECT_EQ(world.volumeSize_y, 1);
    EXPECT_EQ(world.volumeSize_z, 1);
    EXPECT_EQ(world.voxelSize_x, 1.0f);
    EXPECT_EQ(world.voxelSize_y, 1.0f);
    EXPECT_EQ(world.voxelSize_z, 1.0f);
    EXPECT_EQ(world.volumePos_x, 0.0f);
    EXPECT_EQ(world.volumePos_y, 0.0f);
    EXPECT_EQ(world.volumePos_z, 0.0f);
    EXPECT_EQ(world.rotationAxis, 0.5f);
    ASSERT_NE(world.mutex, nullptr);
    ASSERT_NE(world.busy, nullptr);
    EXPECT_FALSE(*world.busy);
    EXPECT_TRUE(world.projectionMatrices.empty());
    EXPECT_TRUE(world.transformationMatrices.empty());

    const MonteCarloSettings& mc = world.monteCarlo;
    EXPECT_EQ(mc.Nparticles, 1000000);
    EXPECT_EQ(mc.NdrawnPhotons, 100);
    EXPECT_FALSE(mc.savePhaseSpace);
    EXPECT_EQ(mc.seed, 34537u);
    EXPECT_EQ(mc.scatterBlur, 0.0);
    EXPECT_TRUE(mc.autoScatterBlur);
    EXPECT_EQ(mc.scaling, 1.0);
    EXPECT_TRUE(mc.autoScaling);
    EXPECT_EQ(mc.maxScatter, -1);
    EXPECT_EQ(mc.angularSubsampling, std::nullopt); // none chosen: the run takes a default that suits the scan
}

TEST(WorldRecord, StartsWithACustomCsIDetectorChainAndALorentzianBlurTable) {
    const Detector& detector = World().detector;
    EXPECT_EQ(detector.name, "");
    EXPECT_EQ(detector.pos_x, 0.0);
    EXPECT_EQ(detector.pos_y, 0.0);
    EXPECT_EQ(detector.scintillator.name, "");
    EXPECT_EQ(detector.scintillator.formula, "CsI");
    EXPECT_EQ(detector.scintillator.density, 4510.0);
    EXPECT_EQ(detector.scintillator.gain, 54.0);
    EXPECT_EQ(detector.scintillator.refractiveIndex, 1.79);
    EXPECT_EQ(detector.thickness, 2e-4);
    EXPECT_EQ(detector.lens.name, "");
    EXPECT_EQ(detector.lens.numericalAperture, 0.4);
    EXPECT_EQ(detector.lens.Fnumber, 0.0);
    EXPECT_EQ(detector.lens.magnification, 1.0);
    EXPECT_EQ(detector.lens.transmission, 0.4);
    EXPECT_TRUE(detector.lens.directCoupling);
    const Screen& camera = detector.screen;
    EXPECT_EQ(camera.name, "");
    EXPECT_EQ(camera.pixelSize_X, 1e-4);
    EXPECT_EQ(camera.pixelSize_Y, 1e-4);
    EXPECT_EQ(camera.darkCountOffset, 0.0);
    EXPECT_EQ(camera.darkElectronPerSeconds, 0.0);
    EXPECT_EQ(camera.readoutDeviation, 0.0);
    EXPECT_EQ(camera.encodingBits, 12);
    EXPECT_EQ(camera.maxCount, 4095.0);
    EXPECT_EQ(camera.countsPerElectron, 0.00178);
    EXPECT_EQ(camera.quantumEfficiency, 0.55);
    EXPECT_EQ(camera.effectivePixelSurface, 1.0);
    EXPECT_EQ(detector.mtf.model, 2);
    EXPECT_EQ(detector.mtf.param, std::vector<double>{2.0});
    EXPECT_TRUE(detector.mtf.filename.isEmpty());
    ASSERT_FALSE(detector.mtf.data.empty()) << "the blur table is computed by the constructor";
    EXPECT_EQ(detector.mtf.data.front(), 1.0f);
}

TEST(WorldRecord, CopiesDuplicateSettingsButShareMeshesAndTheImageGuard) {
    World original;
    original.sampleComponents.push_back(componentWithMeshes("Bone", 1));
    original.filters.push_back(FilterSettings{"Cu", 1e-4, 8960});
    original.setGPUids({0}, false);

    World copy(original);
    copy.filters[0].length = 2e-4;
    copy.sampleComponents[0].name = "Flesh";
    copy.GPUids.push_back(1);
    copy.d0 = 1.0;
    EXPECT_EQ(original.filters[0].length, 1e-4);
    EXPECT_EQ(original.sampleComponents[0].name, "Bone");
    EXPECT_EQ(original.GPUids, std::vector<int>{0});
    EXPECT_EQ(original.d0, 0.3);

    EXPECT_EQ(copy.sampleComponents[0].objectSample.meshes.begin()->second,
              original.sampleComponents[0].objectSample.meshes.begin()->second);
    EXPECT_EQ(copy.mutex, original.mutex);
    EXPECT_EQ(copy.busy, original.busy);

    World assigned;
    assigned = copy;
    EXPECT_EQ(assigned.mutex, original.mutex);
    EXPECT_EQ(assigned.busy, original.busy);
    EXPECT_EQ(assigned.sampleComponents[0].name, "Flesh");
}

TEST(WorldRecord, FindsComponentsAndObjectsByNameAndIndex) {
    World world;
    world.sampleComponents.push_back(componentWithMeshes("Bone", 0, {0, 0, 0}));
    world.sampleComponents.push_back(componentWithMeshes("Flesh", 0));

    EXPECT_TRUE(world.hasComponent("Flesh"));
    EXPECT_FALSE(world.hasComponent("flesh"));
    EXPECT_FALSE(world.hasComponent("Bone#0")); // sub-components are not components
    EXPECT_EQ(world.getNumberOfObjects(), 5u);

    world.getSubComponentObject(0, 2).setDensity(1200);
    world.getComponentObject(1).setDensity(1000);
    const World& constWorld = world;
    EXPECT_EQ(constWorld.sampleComponents[0].sampleSubComponents[2].objectSample.getDensity(), 1200);
    EXPECT_EQ(&constWorld.getSubComponentObject(0, 2), &world.sampleComponents[0].sampleSubComponents[2].objectSample);
    EXPECT_EQ(constWorld.getComponentObject(1).getDensity(), 1000);
}

TEST(WorldRecord, NumbersTheSampleMeshesComponentAfterComponent) {
    World world;
    // Flat list: Bone (2), Bone#0 (4), Bone#1 (0), Bone#2 (3), Flesh (1), Skin (0), Metal (5).
    world.sampleComponents.push_back(componentWithMeshes("Bone", 2, {4, 0, 3}));
    world.sampleComponents.push_back(componentWithMeshes("Flesh", 1));
    world.sampleComponents.push_back(componentWithMeshes("Skin", 0));
    world.sampleComponents.push_back(componentWithMeshes("Metal", 5));

    const struct {
        std::size_t component;
        long expected;
    } components[] = {{0, 0}, {1, 9}, {2, 10}, {3, 10}, {4, -1}, {100, -1}};
    for (const auto& c : components) {
        EXPECT_EQ(world.getComponentMeshIndex(c.component), c.expected) << "component " << c.component;
    }

    const struct {
        std::size_t component, sub;
        long expected;
    } subs[] = {{0, 0, 2}, {0, 1, 6}, {0, 2, 6}, {0, 3, -1}, {1, 0, -1}, {4, 0, -1}};
    for (const auto& s : subs) {
        EXPECT_EQ(world.getSubComponentMeshIndex(s.component, s.sub), s.expected)
            << "sub-component " << s.sub << " of component " << s.component;
    }
}

TEST(WorldRecord, TravelsAsTheQtMetaTypeWorld) {
    const int id = registerWorldMetaType();
    EXPECT_EQ(registerWorldMetaType(), id);
    EXPECT_EQ(QMetaType::type("World"), id);

    World world;
    world.n = 7;
    world.sampleComponents.push_back(componentWithMeshes("Bone", 1));
    const QVariant variant = QVariant::fromValue(world);
    const World back = variant.value<World>();
    EXPECT_EQ(back.n, 7);
    EXPECT_EQ(back.sampleComponents.at(0).name, "Bone");
    EXPECT_EQ(back.busy, world.busy);
}
