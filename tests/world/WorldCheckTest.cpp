// The validity check: which fields block a simulation, under which keys and with which messages.

#include "world/PeriodicTable.h"
#include "world/World.h"

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace fs = boost::filesystem;

namespace {

using Problems = std::map<std::string, std::string>;

class WorldCheck : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const fs::path resources(QUILLON_RESOURCES_DIR);
        ASSERT_TRUE(fs::exists(resources / "elements" / "abbr")) << "no generated element data in " << resources;
        PeriodicTable::getInstance(false).load(resources.string());
    }

    // A valid object: water of density 1000 kg/m3 with one mesh.
    static ObjectSample validObject() {
        ObjectSample object;
        EXPECT_TRUE(object.setMaterialFromFormula("H2O"));
        object.setDensity(1000);
        object.meshes["cube.stl"] = std::make_shared<Mesh>();
        return object;
    }

    static SampleComponent component(const std::string& name, const ObjectSample& object) {
        SampleComponent c;
        c.name = name;
        c.objectSample = object;
        return c;
    }

    static SampleSubComponent subComponent(const std::string& name, const ObjectSample& object) {
        SampleSubComponent s;
        s.name = name;
        s.objectSample = object;
        return s;
    }

    static World initializedWorld() {
        World world;
        world.initialized = true;
        return world;
    }
};

} // namespace

TEST_F(WorldCheck, ReportsEachBlockingFieldUnderItsKey) {
    ObjectSample bare; // no material, no mesh
    bare.setDensity(-1);
    ObjectSample unparsable = validObject();
    EXPECT_FALSE(unparsable.setMaterialFromFormula("Xx2"));
    ObjectSample empty = validObject();
    empty.meshes.clear();
    ObjectSample weightless = validObject();
    weightless.setDensity(0);

    const struct {
        const char* what;
        std::function<void(World&)> build;
        Problems expected;
    } cases[] = {
        {"a default World", [](World&) {}, {}},
        {"valid objects; a density of 0 passes",
         [&](World& w) {
             w.sampleComponents.push_back(component("Flesh", validObject()));
             w.sampleComponents.push_back(component("Air", weightless));
             w.sampleComponents[0].sampleSubComponents.push_back(subComponent("Flesh#0", validObject()));
         },
         {}},
        {"a component without material, with a negative density and without meshes",
         [&](World& w) { w.sampleComponents.push_back(component("Bone", bare)); },
         {{"objectSample.materialNameBone", "Object Bone:  no composition specified"},
          {"objectSample.densityBone", "Object Bone:  invalid density."},
          {"objectSample.meshListBone", "Object Bone: no mesh specified"}}},
        {"a sub-component whose formula does not parse",
         [&](World& w) {
             w.sampleComponents.push_back(component("Bone", validObject()));
             w.sampleComponents[0].sampleSubComponents.push_back(subComponent("Crack", unparsable));
         },
         {{"objectSample.materialNameCrack", "Object Crack: Xx2 is not a valid composition"}}},
        {"an object without meshes, in the second component",
         [&](World& w) {
             w.sampleComponents.push_back(component("Bone", validObject()));
             w.sampleComponents.push_back(component("Implant", empty));
         },
         {{"objectSample.meshListImplant", "Object Implant: no mesh specified"}}},
        {"a sub-component named like its component replaces the component's message",
         [&](World& w) {
             w.sampleComponents.push_back(component("Twin", bare));
             w.sampleComponents[0].sampleSubComponents.push_back(subComponent("Twin", unparsable));
         },
         {{"objectSample.materialNameTwin", "Object Twin: Xx2 is not a valid composition"},
          {"objectSample.densityTwin", "Object Twin:  invalid density."},
          {"objectSample.meshListTwin", "Object Twin: no mesh specified"}}},
        {"an unparsable scintillator formula, with an empty sample",
         [](World& w) { w.detector.scintillator.formula = "Qq3"; },
         {{"scintillator.formula", "Scintillator composition : Qq3 is not a valid value."}}},
        {"a non-ASCII object name passes through as UTF-8",
         [&](World& w) { w.sampleComponents.push_back(component("Os\xc3\xa9", empty)); },
         {{"objectSample.meshListOs\xc3\xa9", "Object Os\xc3\xa9: no mesh specified"}}},
    };
    for (const auto& c : cases) {
        World world = initializedWorld();
        c.build(world);
        EXPECT_EQ(world.check(), c.expected) << c.what;
    }
}

TEST_F(WorldCheck, SaysNothingBeforeTheWorldIsInitialized) {
    World world;
    ObjectSample bare;
    bare.setDensity(-1);
    world.sampleComponents.push_back(component("Bone", bare));
    world.detector.scintillator.formula = "Qq3";
    EXPECT_TRUE(world.check().empty());
    world.initialized = true;
    EXPECT_EQ(world.check().size(), 4u);
}
