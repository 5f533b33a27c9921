// The validity check: which fields block a simulation, under which keys and with which messages.

#include "world/PeriodicTable.h"
#include "world/World.h"

#include <QJsonArray>
#include <QJsonObject>
#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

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
    const std::string noSample = "The sample has no component: the images would show no sample.";
    const std::string noDensity = "its density is 0 or not given: the setting density must be greater than 0 "
                                  "(kg/m³), or the object would be missing from the images.";

    const struct {
        const char* what;
        std::function<void(World&)> build;
        Problems expected;
    } cases[] = {
        {"a default World has no sample", [](World&) {}, {{"sampleComponents", noSample}}},
        {"valid objects",
         [&](World& w) {
             w.sampleComponents.push_back(component("Flesh", validObject()));
             w.sampleComponents[0].sampleSubComponents.push_back(subComponent("Flesh#0", validObject()));
         },
         {}},
        // Beside the others, an object without matter would be missing from the images in silence.
        {"a density of 0, beside valid objects",
         [&](World& w) {
             w.sampleComponents.push_back(component("Flesh", validObject()));
             w.sampleComponents.push_back(component("Air", weightless));
             w.sampleComponents[0].sampleSubComponents.push_back(subComponent("Flesh#0", weightless));
         },
         {{"objectSample.densityAir", "Object Air: " + noDensity},
          {"objectSample.densityFlesh#0", "Object Flesh#0: " + noDensity}}},
        {"a component without material, with a negative density and without meshes",
         [&](World& w) { w.sampleComponents.push_back(component("Bone", bare)); },
         {{"objectSample.materialNameBone", "Object Bone: no composition specified (its material is empty)"},
          {"objectSample.densityBone",
           "Object Bone: its setting density = -1 (kg/m³): it must be greater than 0 and at most 3.40282e+38."},
          {"objectSample.meshListBone", "Object Bone: no mesh specified"}}},
        {"a sub-component whose formula does not parse",
         [&](World& w) {
             w.sampleComponents.push_back(component("Bone", validObject()));
             w.sampleComponents[0].sampleSubComponents.push_back(subComponent("Crack", unparsable));
         },
         {{"objectSample.materialNameCrack",
           "Object Crack: Xx2 is not a valid composition: \"Xx\" at position 1 is not an element symbol"}}},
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
         {{"objectSample.materialNameTwin",
           "Object Twin: Xx2 is not a valid composition: \"Xx\" at position 1 is not an element symbol"},
          {"objectSample.densityTwin",
           "Object Twin: its setting density = -1 (kg/m³): it must be greater than 0 and at most 3.40282e+38."},
          {"objectSample.meshListTwin", "Object Twin: no mesh specified"}}},
        {"an unparsable scintillator formula, with an empty sample",
         [](World& w) { w.detector.scintillator.formula = "Qq3"; },
         {{"scintillator.formula",
           "Scintillator composition : Qq3 is not a valid value: \"Qq\" at position 1 is not an element symbol."},
          {"sampleComponents", noSample}}},
        {"a scale that is not positive, a placement beyond single precision",
         [&](World& w) {
             w.sampleComponents.push_back(component("Flat", validObject()));
             w.sampleComponents[0].objectSample.scale = {0, -1, 1};
             w.sampleComponents.push_back(component("Far", validObject()));
             w.sampleComponents[1].objectSample.scale = {1e20, 1, 1};
             w.sampleComponents[1].objectSample.translation = {0, 1e39, 0};
             w.sampleComponents[1].objectSample.rotation = {std::numeric_limits<double>::quiet_NaN(), 0, 0};
         },
         {
             {"objectSample.scaleFlat",
              "Object Flat: scale [0, -1, 1]: each must be greater than 0 and at most 3.40282e+38."},
             {"objectSample.translationFar",
              "Object Far: translation [0, 1e+39, 0]: each must be a finite number of magnitude at most 3.40282e+38."},
             {"objectSample.rotationFar",
              "Object Far: rotation [nan, 0, 0]: each must be a finite number of magnitude at most 3.40282e+38."},
             // The scale of 1e20 is within single precision: only beyond the editors' bound, which warns.
         }},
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

// Settings that cannot give a meaningful image, each under the key the project file gives it, with its value.
TEST_F(WorldCheck, ReportsSettingsThatCannotGiveAnImage) {
    const std::string limit = "3.40282e+38";
    const std::string positive = ": it must be greater than 0 and at most " + limit + ".";
    const std::string notNegative = ": it must be at least 0 and at most " + limit + ".";
    const std::string finite = ": it must be a finite number of magnitude at most " + limit + ".";
    const std::string fraction = ": it must be greater than 0 and at most 1.";
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        const char* what;
        std::function<void(World&)> change;
        Problems expected;
    } cases[] = {
        {"valid settings", [](World&) {}, {}},
        {"no exposure",
         [](World& w) { w.exposureTime = 0; },
         {{"exposureTime", "Setting exposureTime = 0" + positive}}},
        {"an exposure beyond single precision",
         [](World& w) { w.exposureTime = 1e308; },
         {{"exposureTime", "Setting exposureTime = 1e+308" + positive}}},
        {"no frame",
         [](World& w) { w.accumulation = 0; },
         {{"accumulation", "Setting accumulation = 0: it must be at least 1."}}},
        {"a negative width and no rows",
         [](World& w) {
             w.width = -1;
             w.height = 0;
         },
         {{"width", "Setting width = -1: it must be at least 1."},
          {"height", "Setting height = 0: it must be at least 1."}}},
        {"an efficiency above 1",
         [](World& w) { w.detector.screen.quantumEfficiency = 1.5; },
         {{"screen.quantumEfficiency",
           "Setting screen.quantumEfficiency = 1.5: it must be greater than 0 and at most 1."}}},
        {"a negative efficiency",
         [](World& w) { w.detector.screen.quantumEfficiency = -1; },
         {{"screen.quantumEfficiency",
           "Setting screen.quantumEfficiency = -1: it must be greater than 0 and at most 1."}}},
        {"an efficiency of exactly 1 passes", [](World& w) { w.detector.screen.quantumEfficiency = 1; }, {}},
        {"no saturation level",
         [](World& w) { w.detector.screen.maxCount = 0; },
         {{"screen.maxCount", "Setting screen.maxCount = 0" + positive}}},
        {"pixel sizes",
         [](World& w) {
             w.detector.screen.pixelSize_X = 1e308;
             w.detector.screen.pixelSize_Y = -1e-4;
         },
         {{"screen.pixelSize_X", "Setting screen.pixelSize_X = 1e+308" + positive},
          {"screen.pixelSize_Y", "Setting screen.pixelSize_Y = -0.0001" + positive}}},
        {"a huge focal spot",
         [](World& w) { w.source.dim_x = 1e308; },
         {{"source.dim_x", "Setting source.dim_x = 1e+308" + notNegative}}},
        {"a negative filter and scintillator thickness",
         [](World& w) {
             w.filters.push_back(FilterSettings{"Al", 1e-3, 2700});
             w.filters.push_back(FilterSettings{"Cu", -1e-3, 8960});
             w.detector.thickness = -2e-4;
         },
         {{"filters[1].length", "Setting filters[1].length = -0.001" + notNegative},
          {"thickness", "Setting thickness = -0.0002" + positive}}},
        {"a filter of no known material",
         [](World& w) {
             w.filters.push_back(FilterSettings{"Xx9", 1e-3, 2700});
         },
         {{"filters[0].name", "Setting filters[0].name = \"Xx9\": it is not a valid composition: \"Xx\" at "
                              "position 1 is not an element symbol."}}},
        {"numbers that are not finite",
         [&](World& w) {
             w.d0 = nan;
             w.detector.mtf.param = {inf};
         },
         {{"d0", "Setting d0 = nan" + positive}, {"mtf.param[0]", "Setting mtf.param[0] = inf" + positive}}},
        {"no magnification behind a lens",
         [](World& w) {
             w.detector.lens.directCoupling = false;
             w.detector.lens.magnification = 0;
         },
         {{"lens.magnification", "Setting lens.magnification = 0" + positive}}},
        {"a magnification of 0 means nothing with direct coupling",
         [](World& w) { w.detector.lens.magnification = 0; },
         {}},
        {"a lens without aperture, a scintillator without index or matter",
         [](World& w) {
             w.detector.lens.directCoupling = false;
             w.detector.lens.numericalAperture = 0;
             w.detector.scintillator.refractiveIndex = -1.79;
             w.detector.scintillator.density = 0;
         },
         {{"lens.numericalAperture", "Setting lens.numericalAperture = 0" + positive},
          {"scintillator.refractiveIndex", "Setting scintillator.refractiveIndex = -1.79" + positive},
          {"scintillator.density", "Setting scintillator.density = 0" + positive}}},
        {"aperture and index mean nothing with direct coupling",
         [](World& w) {
             w.detector.lens.numericalAperture = 0;
             w.detector.scintillator.refractiveIndex = 0;
         },
         {}},
        {"no photons, no light through the lens, no sensitive surface, no counts",
         [](World& w) {
             w.source.multiplier = 0;
             w.detector.lens.transmission = 0;
             w.detector.screen.effectivePixelSurface = 0;
             w.detector.screen.countsPerElectron = 0;
         },
         {{"source.multiplier", "Setting source.multiplier = 0" + positive},
          {"lens.transmission", "Setting lens.transmission = 0" + fraction},
          {"screen.effectivePixelSurface", "Setting screen.effectivePixelSurface = 0" + fraction},
          {"screen.countsPerElectron", "Setting screen.countsPerElectron = 0" + positive}}},
        {"no scintillator layer, a negative light yield, a pixel surface and a transmission above 1",
         [](World& w) {
             w.detector.thickness = 0;
             w.detector.scintillator.gain = -54;
             w.detector.lens.transmission = 5;
             w.detector.screen.effectivePixelSurface = 1.5;
         },
         {{"thickness", "Setting thickness = 0" + positive},
          {"scintillator.gain", "Setting scintillator.gain = -54" + positive},
          {"lens.transmission", "Setting lens.transmission = 5" + fraction},
          {"screen.effectivePixelSurface", "Setting screen.effectivePixelSurface = 1.5" + fraction}}},
        {"negative offsets, dark current, noise and energy spread",
         [](World& w) {
             w.detector.screen.darkCountOffset = -1e6;
             w.detector.screen.darkElectronPerSeconds = -1;
             w.detector.screen.readoutDeviation = -1500;
             w.source.sigmaEnergy = -1;
         },
         {{"screen.darkCountOffset", "Setting screen.darkCountOffset = -1e+06" + notNegative},
          {"screen.darkElectronPerSeconds", "Setting screen.darkElectronPerSeconds = -1" + notNegative},
          {"screen.readoutDeviation", "Setting screen.readoutDeviation = -1500" + notNegative},
          {"source.sigmaEnergy", "Setting source.sigmaEnergy = -1" + notNegative}}},
        {"zeros that are valid: offsets, noise, spread, detector on the axis",
         [](World& w) {
             w.detector.screen.darkCountOffset = 0;
             w.detector.screen.readoutDeviation = 0;
             w.source.sigmaEnergy = 0;
             w.d1 = 0;
         },
         {}},
        {"a source on the rotation axis and a detector behind it",
         [](World& w) {
             w.d0 = 0;
             w.d1 = -1;
         },
         {{"d0", "Setting d0 = 0" + positive}, {"d1", "Setting d1 = -1" + notNegative}}},
        {"no spectrum component",
         [](World& w) { w.components = -3; },
         {{"components", "Setting components = -3: it must be at least 1."}}},
        {"an unknown source type",
         [](World& w) { w.source.type = 99; },
         {{"source.type", "Setting source.type = 99: it must be 0 (tabulated source), 1 or 2 (X-ray tube), 3 "
                          "(transmission tube) or 4 (monochromatic beam)."}}},
        {"a monochromatic beam needs an energy, a tube does not",
         [](World& w) {
             w.source.type = 4;
             w.source.energy = 0;
         },
         {{"source.energy", "Setting source.energy = 0" + positive}}},
        {"a tube ignores the beam energy", [](World& w) { w.source.energy = 0; }, {}},
        {"a blur width that is not positive",
         [](World& w) { w.detector.mtf.setModel(2, {-1.5}); },
         {{"mtf.param[0]", "Setting mtf.param[0] = -1.5" + positive}}},
        {"a Lorentzian blur wider than single precision can square",
         [](World& w) { w.detector.mtf.setModel(2, {1e30}); },
         {{"mtf.param[0]", "Setting mtf.param[0] = 1e+30: it must be greater than 0 and at most " +
                               QString::number(MTF::largestLorentzianWidth()).toStdString() +
                               " for the Lorentzian blur."}}},
        {"the widest Lorentzian blur that can be computed",
         [](World& w) { w.detector.mtf.setModel(2, {MTF::largestLorentzianWidth()}); },
         {}},
        {"a Gaussian blur of any width", [](World& w) { w.detector.mtf.setModel(1, {1e30}); }, {}},
        {"a Gaussian blur without its width",
         [](World& w) {
             w.detector.mtf.model = 1;
             w.detector.mtf.param.clear();
         },
         {{"mtf.param", "Setting mtf.param = []: the blur model needs its width in pixels."}}},
        {"a Lorentzian blur with a second parameter, which nothing uses",
         [](World& w) {
             w.detector.mtf.setModel(2, {1.5, 3});
         },
         {{"mtf.param", "Setting mtf.param = [1.5, 3]: it must be a list of 1 number, the blur's width in pixels "
                        "(mtf.model = 2 takes no other)."}}},
        {"a measured blur, whatever its parameters",
         [](World& w) {
             w.detector.mtf.model = 3;
             w.detector.mtf.param = {1.5, 3};
         },
         {}},
        {"a measured blur without a file or a table",
         [](World& w) {
             w.detector.mtf.model = 3;
             w.detector.mtf.data.clear();
         },
         {{"mtf.filename", "Setting mtf.filename = \"\": the model 3 blurs with the measured table of the file this "
                           "setting names, and the project file names none and stores no table (\"mtf.data\" and "
                           "\"mtf.Fs\"); name the file of \"frequency;amplitude\" lines, or choose 0 for no blur."}}},
        {"no blur needs no width", [](World& w) { w.detector.mtf.setModel(0, {-1.5}); }, {}},
        {"a blur model the engine does not have",
         [](World& w) { w.detector.mtf.model = 7; },
         {{"mtf.model", "Setting mtf.model = 7: it must be 0 (no blur), 1 (Gaussian), 2 (Lorentzian), 3 (a measured "
                        "table read from \"mtf.filename\") or 4 (the table stored in \"mtf.data\")."}}},
        {"the stored-table model without a table",
         [](World& w) {
             w.detector.mtf.model = 4;
             w.detector.mtf.data.clear();
         },
         {{"mtf.model", "Setting mtf.model = 4: the model 4 blurs with the table stored in \"mtf.data\", and the "
                        "project file holds none; choose 0 for no blur."}}},
        {"the stored-table model with its table",
         [](World& w) {
             w.detector.mtf.model = 4;
             w.detector.mtf.data = {1.0f, 0.5f};
             w.detector.mtf.Fs = 0.1;
         },
         {}},
        {"a negative focal spot, and one whose image is wider than any detector",
         [](World& w) {
             w.source.dim_x = -1e-6;
             w.source.dim_y = 1e30;
             w.d0 = 0.5;
             w.d1 = 0.25;
         },
         {{"source.dim_x", "Setting source.dim_x = -1e-06" + notNegative},
          {"source.dim_y", "Setting source.dim_y = 1e+30: the focal spot seen on the detector (source.dim_y x d1 / d0 "
                           "= 5e+29 m, with d0 = 0.5 and d1 = 0.25) must be at most 1e+06 m."}}},
        // A setting whose bound lies on what it gives (times d1 / d0, over the magnification) with the digits that
        // show its side, as the derived value has: not "1e+06", which reads as on the bound.
        {"a focal spot a tenth of a millimetre past what the detector can see",
         [](World& w) {
             w.source.dim_x = 1000000.1;
             w.d0 = 0.5;
             w.d1 = 0.5;
         },
         {{"source.dim_x", "Setting source.dim_x = 1000000.1: the focal spot seen on the detector (source.dim_x x d1 "
                           "/ d0 = 1000000.1 m, with d0 = 0.5 and d1 = 0.5) must be at most 1000000 m."}}},
        {"a focal spot of 1e6 m seen a hair larger",
         [](World& w) {
             w.source.dim_x = 1e6;
             w.d0 = 1;
             w.d1 = 1.0000001;
         },
         {{"source.dim_x", "Setting source.dim_x = 1000000: the focal spot seen on the detector (source.dim_x x d1 / "
                           "d0 = 1000000.1 m, with d0 = 1 and d1 = 1.0000001) must be at most 1000000 m."}}},
        {"a voltage ripple beyond the voltage, for a tube",
         [](World& w) {
             w.source.type = 1;
             w.source.relativeVoltageRipple = 5;
         },
         {{"source.relativeVoltageRipple",
           "Setting source.relativeVoltageRipple = 5: it must be at least 0 and at most 1."}}},
        {"a ripple means nothing for a monochromatic beam",
         [](World& w) {
             w.source.type = 4;
             w.source.relativeVoltageRipple = 5;
         },
         {}},
        {"a pixel whose highest spatial frequency squared leaves single precision, with the phase simulation",
         [](World& w) {
             w.disablePhaseSim = false;
             w.detector.screen.pixelSize_Y = 1e-20;
         },
         {{"screen.pixelSize_Y", "Setting screen.pixelSize_Y = 1e-20: with the phase simulation (disablePhaseSim = "
                                 "false) the pixel at the scintillator (1e-20 m) must be at least 2.71051e-20 m: the "
                                 "square of its highest spatial frequency, 1 / (2 x pixel), is beyond single "
                                 "precision below it."}}},
        {"a pixel a hair short of that bound",
         [](World& w) {
             w.disablePhaseSim = false;
             w.detector.screen.pixelSize_X = 2.7105053e-20;
         },
         {{"screen.pixelSize_X", "Setting screen.pixelSize_X = 2.710505e-20: with the phase simulation "
                                 "(disablePhaseSim = false) the pixel at the scintillator (2.710505e-20 m) must be at "
                                 "least 2.710506e-20 m: the square of its highest spatial frequency, 1 / (2 x pixel), "
                                 "is beyond single precision below it."}}},
        {"the same pixel without the phase simulation",
         [](World& w) {
             w.disablePhaseSim = true;
             w.detector.screen.pixelSize_Y = 1e-20;
         },
         {}},
        {"a numerical aperture above the scintillator's index",
         [](World& w) {
             w.detector.lens.directCoupling = false;
             w.detector.lens.numericalAperture = 1.8;
             w.detector.scintillator.refractiveIndex = 1.79;
         },
         {{"lens.numericalAperture", "Setting lens.numericalAperture = 1.8: it must be at most the scintillator's "
                                     "refractive index (scintillator.refractiveIndex = 1.79)."}}},
        {"a monochromatic energy above the attenuation tables",
         [](World& w) {
             w.source.type = 4;
             w.source.energy = 2e7;
         },
         {{"source.energy", "Setting source.energy = 2e+07: it is above the attenuation tables, which end at "
                            "1e+07 eV."}}},
        {"the attenuation tables' last energy",
         [](World& w) {
             w.source.type = 4;
             w.source.energy = 1e7;
         },
         {}},
        {"a filter without matter, and one with a little",
         [](World& w) {
             w.filters.push_back(FilterSettings{"Al", 1e-3, 0});
             w.filters.push_back(FilterSettings{"Al", 1e-3, 1e-40});
         },
         {{"filters[0].density", "Setting filters[0].density = 0" + positive}}},
        {"a sampling strategy the spectrum does not have",
         [](World& w) { w.componentsStrategy = "linear"; },
         {{"componentsStrategy", "Setting componentsStrategy = \"linear\": it must be \"Linear\" (the source "
                                 "editor's regular sampling) or \"Optimized\" (its optimized sampling)."}}},
        {"both sampling strategies", [](World& w) { w.componentsStrategy = "Optimized"; }, {}},
        {"a scan of no arc",
         [](World& w) {
             w.n = 90;
             w.startingAngle = 30;
             w.angleRange = 0;
         },
         {{"angleRange", "Setting angleRange = 0: the scan would take its n = 90 views at one angle (startingAngle = "
                         "30), 90 copies of one radiograph; give the arc the views cover in degrees (360 for a "
                         "whole turn)."}}},
        {"one view needs no arc",
         [](World& w) {
             w.n = 1;
             w.angleRange = 0;
         },
         {}},
        // An arc that turns the edge of the field (511.5 pixels from the axis) by less than a thousandth of a
        // pixel from the first view to the last leaves the views alike, as no arc does.
        {"an arc that leaves three views identical",
         [](World& w) {
             w.n = 3;
             w.angleRange = 1e-6;
         },
         {{"angleRange", "Setting angleRange = 1e-06: the scan would take its n = 3 views at one angle (startingAngle "
                         "= 0) to within 6e-06 of a pixel at the edge of the field (its views must turn that edge by "
                         "0.001 of a pixel at least), 3 copies of one radiograph; give the arc the views cover in "
                         "degrees (360 for a whole turn)."}}},
        {"the smallest arc",
         [](World& w) { w.angleRange = std::numeric_limits<double>::min(); },
         {{"angleRange", "Setting angleRange = 2.22507e-308: the scan would take its n = 300 views at one angle "
                         "(startingAngle = 0) to within 2e-307 of a pixel at the edge of the field (its views must "
                         "turn that edge by 0.001 of a pixel at least), 300 copies of one radiograph; give the arc the "
                         "views cover in degrees (360 for a whole turn)."}}},
        {"two views that turn the edge by a thousandth of a pixel",
         [](World& w) {
             w.n = 2;
             w.angleRange = 2.25e-4;
         },
         {}},
    };
    for (const auto& c : cases) {
        World world = initializedWorld();
        world.sampleComponents.push_back(component("Bone", validObject()));
        c.change(world);
        EXPECT_EQ(world.check(), c.expected) << c.what;
    }
}

// A value the project file held as another type is shown as written while the setting still holds what
// reading made of it; a part the file named but nobody had is refused while it holds its defaults.
TEST_F(WorldCheck, ShowsWhatTheProjectFileHeldUntilTheSettingIsChanged) {
    World world = initializedWorld();
    world.sampleComponents.push_back(component("Bone", validObject()));
    world.exposureTime = 0;
    world.unreadValues["exposureTime"] = UnreadValue{"\"0.5\"", 0.0, {"exposureTime"}};
    world.unloadedDetectorParts["screen"] = "Cam";
    world.projectDir = "/p";
    const std::string positive = ": it must be greater than 0 and at most 3.40282e+38.";
    EXPECT_EQ(world.check(),
              (Problems{{"exposureTime", "Setting exposureTime = \"0.5\" (read as 0)" + positive},
                        {"screenName", "Setting screenName = \"Cam\": no camera of that name in the project's data "
                                       "folder (/p/data/Cam.json) or the presets; the project would run with a "
                                       "default one."}}));
    world.exposureTime = -1;
    world.detector.screen.pixelSize_X = 5e-5; // the user set up the camera
    EXPECT_EQ(world.check(), (Problems{{"exposureTime", "Setting exposureTime = -1" + positive}}));
}

// Any value the file held as something reading could not take is refused while its setting still holds what
// reading made of it, when runs or reports use it; display and reconstruction settings are left alone.
TEST_F(WorldCheck, RefusesWhatTheFileHeldAsAnotherTypeWhereRunsUseIt) {
    World world = initializedWorld();
    world.sampleComponents.push_back(component("Bone", validObject()));
    QJsonObject defaultMtf;
    world.detector.mtf.write(defaultMtf);
    world.unreadValues = {
        {"d1", UnreadValue{"\"0.25\"", 0.3, {"d1"}}},
        {"mtf", UnreadValue{"null", defaultMtf, {"mtf"}}},
        {"filters", UnreadValue{"{}", QJsonArray(), {"filters"}}},
        {"disableNoise", UnreadValue{"1", false, {"disableNoise"}}},
        {"width", UnreadValue{"16.5", 1023, {"width"}}},
        {"sampleComponents[0].objectSample.density",
         UnreadValue{"\"1000\"", 1000.0, {"sampleComponents", 0, "objectSample", "density"}}},
        {"sampleComponents[0].objectSample.scale",
         UnreadValue{"[1,2]", QJsonArray{1e-3, 1e-3, 1e-3}, {"sampleComponents", 0, "objectSample", "scale"}}},
        // Not used by runs or reports.
        {"autoPreview", UnreadValue{"\"no\"", true, {"autoPreview"}}},
        {"monteCarlo.seed", UnreadValue{"-1", 34537, {"monteCarlo.seed"}}},
        {"screen.name", UnreadValue{"5", "", {"screen", "name"}}},
        {"sampleComponents[0].objectSample.color[0]",
         UnreadValue{"\"red\"", 0.5, {"sampleComponents", 0, "objectSample", "color", 0}}},
    };
    world.d1 = 0.3;
    world.sampleComponents[0].objectSample.scale = glm::dvec3(1e-3);
    world.sampleComponents[0].objectSample.color[0] = 0.5f;
    const Problems expected = {
        {"d1", "Setting d1 = \"0.25\" (read as 0.3): it must be a number."},
        {"mtf", "Setting mtf = null: it must be a JSON object of its settings."},
        {"filters", "Setting filters = {}: it must be a list."},
        {"disableNoise", "Setting disableNoise = 1 (read as false): it must be true or false."},
        {"width", "Setting width = 16.5 (read as 1023): it must be a whole number the setting can hold."},
        {"sampleComponents[0].objectSample.density",
         "Setting sampleComponents[0].objectSample.density = \"1000\" (read as 1000): it must be a number."},
        {"sampleComponents[0].objectSample.scale",
         "Setting sampleComponents[0].objectSample.scale = [1,2]: it must be a list of 3 numbers."},
    };
    EXPECT_EQ(world.check(), expected);

    Problems report = expected;
    report.erase("sampleComponents[0].objectSample.density");
    report.erase("sampleComponents[0].objectSample.scale");
    EXPECT_EQ(world.check(World::CheckScope::SpectrumReport), report) << "a report uses no sample";

    // The user set each of them since.
    world.d1 = 0.25;
    world.detector.mtf.setModel(1, {1.5});
    world.filters.push_back({"Al", 0.001, 2700});
    world.disableNoise = true;
    world.width = 16;
    world.sampleComponents[0].objectSample.setDensity(1100);
    world.sampleComponents[0].objectSample.scale = glm::dvec3(2e-3);
    EXPECT_TRUE(world.check().empty());
}

// A number the file held that reading lost to 0 is said for what it is: too small for a setting held in single
// precision (a blur parameter), or no whole number for a count.
TEST_F(WorldCheck, ANumberLostToZeroIsSaidForWhatItIs) {
    World world = initializedWorld();
    world.sampleComponents.push_back(component("Bone", validObject()));
    world.detector.mtf.setModel(0, {0.0});
    world.unreadValues = {
        {"mtf.param[0]", UnreadValue{"1e-50", 0.0, {"mtf", "param", 0}}},
        {"accumulation", UnreadValue{"1e-50", 1, {"accumulation"}}},
    };
    EXPECT_EQ(world.check(),
              (Problems{{"mtf.param[0]", "Setting mtf.param[0] = 1e-50 (read as 0): it is nearer 0 than single "
                                         "precision, in which the setting is held, holds any number but 0; it must be "
                                         "0 or of magnitude at least 1.4013e-45."},
                        {"accumulation", "Setting accumulation = 1e-50 (read as 1): it must be a whole number the "
                                         "setting can hold."}}));
}

// A record the file held as something else (`"source": null`) is said once, by its own entry: its
// settings hold defaults the file does not, and are not judged while it stands.
TEST_F(WorldCheck, ARecordTheFileDidNotHoldIsSaidOnceNotThroughItsSettings) {
    World world = initializedWorld();
    world.sampleComponents.push_back(component("Bone", validObject()));
    world.source.multiplier = 0; // what reading an empty record gives
    QJsonObject readSource;
    world.source.write(readSource);
    world.unreadValues = {{"source", UnreadValue{"null", readSource, {"source"}}}};
    EXPECT_EQ(world.check(),
              (Problems{{"source", "Setting source = null: it must be a JSON object of its settings."}}));
    world.source.multiplier = 0.5; // the user set the source up since
    EXPECT_TRUE(world.check().empty());
}

// Values beyond the desktop editors' bounds are named with the bound, by the project file's key, and run with a
// warning: past every bound the renderer still computes (what cannot be computed is refused by the range
// checks or the open beam's check); the sample only where a simulation uses it.
TEST_F(WorldCheck, ValuesBeyondTheEditorsBoundsAreWarnedNamingTheBound) {
    const auto beyond = [](const std::string& setting, const std::string& bound) {
        return "Setting " + setting + " is beyond the bound of the desktop program's editor, which takes " + bound +
               "; it is used as it is.";
    };
    const struct {
        const char* key;
        std::function<void(World&)> change;
        std::string setting;
        std::string bound;
        bool sample; // looked at in the simulation scope only
    } cases[] = {
        {"screen.pixelSize_X", [](World& w) { w.detector.screen.pixelSize_X = 1e-19; }, "screen.pixelSize_X = 1e-19",
         "at least 1e-12", false},
        {"screen.pixelSize_Y", [](World& w) { w.detector.screen.pixelSize_Y = 1e30; }, "screen.pixelSize_Y = 1e+30",
         "at most 1", false},
        {"lens.magnification",
         [](World& w) {
             w.detector.lens.directCoupling = false;
             w.detector.lens.magnification = 1e-4;
         },
         "lens.magnification = 0.0001", "at least 0.001", false},
        // A micrometre to ten kilometres, from a sample on a transmission target to a long beamline.
        {"d0", [](World& w) { w.d0 = 5e-7; }, "d0 = 5e-07", "at least 1e-06", false},
        {"d0", [](World& w) { w.d0 = 2e4; }, "d0 = 20000", "at most 10000", false},
        {"d1", [](World& w) { w.d1 = 2e4; }, "d1 = 20000", "at most 10000", false},
        {"exposureTime", [](World& w) { w.exposureTime = 1e31; }, "exposureTime = 1e+31", "at most 1e+06", false},
        {"exposureTime", [](World& w) { w.exposureTime = 1e-30; }, "exposureTime = 1e-30", "at least 1e-09", false},
        {"screen.countsPerElectron", [](World& w) { w.detector.screen.countsPerElectron = 1e7; },
         "screen.countsPerElectron = 1e+07", "at most 1e+06", false},
        {"screen.darkCountOffset", [](World& w) { w.detector.screen.darkCountOffset = 1e38; },
         "screen.darkCountOffset = 1e+38", "at most 4294967295", false},
        // A count past the bound: both whole, with every digit (not 4.29497e+09 beside 4.29497e+09).
        {"screen.darkCountOffset", [](World& w) { w.detector.screen.darkCountOffset = 4294967296.0; },
         "screen.darkCountOffset = 4294967296", "at most 4294967295", false},
        {"source.multiplier", [](World& w) { w.source.multiplier = 1e30; }, "source.multiplier = 1e+30",
         "at most 1e+07", false},
        {"source.multiplier",
         [](World& w) {
             w.source.type = 4;
             w.source.multiplier = 1e21;
         },
         "source.multiplier = 1e+21", "at most 1e+20", false},
        // A power draws power / voltage: its bounds are the current's at the voltage.
        {"source.power",
         [](World& w) {
             w.source.voltage = 80000;
             w.source.power = 1e-12;
         },
         "source.power = 1e-12", "at least 8e-08", false},
        {"source.power",
         [](World& w) {
             w.source.voltage = 80000;
             w.source.power = 9e5;
         },
         "source.power = 900000", "at most 800000", false},
        {"angleRange", [](World& w) { w.angleRange = 1e30; }, "angleRange = 1e+30", "at most 3600", false},
        {"startingAngle", [](World& w) { w.startingAngle = -10; }, "startingAngle = -10", "at least 0", false},
        {"width", [](World& w) { w.width = 4; }, "width = 4", "at least 8", false},
        {"scintillator.gain", [](World& w) { w.detector.scintillator.gain = 1e-20; }, "scintillator.gain = 1e-20",
         "at least 1e-12", false},
        {"scintillator.refractiveIndex", [](World& w) { w.detector.scintillator.refractiveIndex = 20; },
         "scintillator.refractiveIndex = 20", "at most 10", false},
        {"sampleComponents[0].objectSample.translation[1]",
         [](World& w) { w.sampleComponents[0].objectSample.translation = glm::dvec3(0, 2e4, 0); },
         "sampleComponents[0].objectSample.translation[1] = 20000", "at most 10000", true},
        // The rotation is held in radians, the editor's bound of ten turns is 3600 degrees.
        {"sampleComponents[0].objectSample.rotation[2]",
         [](World& w) { w.sampleComponents[0].objectSample.rotation = glm::dvec3(0, 0, 100); },
         "sampleComponents[0].objectSample.rotation[2] = 100", "at most 62.8319", true},
        {"sampleComponents[0].objectSample.rotation[0]",
         [](World& w) { w.sampleComponents[0].objectSample.rotation = glm::dvec3(-63, 0, 0); },
         "sampleComponents[0].objectSample.rotation[0] = -63", "at least -62.8319", true},
        // A hair past the bound: with the digits that show it past, not 62.8319 beside 62.8319.
        {"sampleComponents[0].objectSample.rotation[1]",
         [](World& w) { w.sampleComponents[0].objectSample.rotation = glm::dvec3(0, 62.8319, 0); },
         "sampleComponents[0].objectSample.rotation[1] = 62.8319", "at most 62.83185", true},
    };
    for (const auto& c : cases) {
        const std::string message = beyond(c.setting, c.bound);
        SCOPED_TRACE(message);
        World world = initializedWorld();
        world.sampleComponents.push_back(component("Bone", validObject()));
        ASSERT_TRUE(world.check().empty()) << world.check().begin()->second;
        ASSERT_TRUE(world.valuesBeyondEditorBounds().empty()) << world.valuesBeyondEditorBounds().begin()->second;
        c.change(world);
        const Problems named = {{c.key, message}};
        EXPECT_EQ(world.valuesBeyondEditorBounds(), named);
        EXPECT_TRUE(world.check().empty()) << "runs";
        EXPECT_EQ(world.valuesBeyondEditorBounds(World::CheckScope::SpectrumReport), c.sample ? Problems{} : named)
            << "the report leaves the sample out";
    }
}

// A camera saturating below its dark offset records the saturation of its images in every pixel but where the
// readout noise takes it below, and nothing clipped with the noise disabled: both settings are named, with what
// the images hold (tests/renderer/NoiseModelTest.cpp reads it off the noise model's pixels). Each value alone is
// valid, and an offset at the saturation still leaves the readout noise below it.
TEST_F(WorldCheck, ASaturationBelowTheDarkOffsetIsAConflict) {
    const std::string below = "Setting screen.maxCount = 1 is below screen.darkCountOffset = 200: ";
    const std::string clipped = "the dark offset alone is above the saturation, so every pixel of every image holds ";
    const struct {
        double maxCount;
        double darkCountOffset;
        double readoutDeviation;
        int accumulation;
        bool average;
        bool noise;
        Problems expected;
    } cases[] = {
        {1, 200, 0, 1, false, true, {{"screen.maxCount", below + clipped + "1 counts."}}},
        {1, 200, 1500, 1, false, true,
         {{"screen.maxCount", below + clipped + "1 counts, or less where the readout noise takes it below."}}},
        {1, 200, 0, 4, false, true,
         {{"screen.maxCount", below + clipped + "4 counts (accumulation = 4 frames, summed)."}}},
        {1, 200, 0, 4, true, true, {{"screen.maxCount", below + clipped + "1 counts."}}},
        {1, 200, 1500, 4, false, false,
         {{"screen.maxCount",
           below + "with the noise disabled (disableNoise = true) no pixel is clipped at the saturation: every pixel "
                   "holds the dark offset of 800 counts (accumulation = 4 frames, summed) and its signal above it; "
                   "with the noise, every pixel of every image would hold 4 counts (accumulation = 4 frames, "
                   "summed), or less where the readout noise takes it below."}}},
        {4294967295, 4294967296, 0, 1, false, true,
         {{"screen.maxCount", "Setting screen.maxCount = 4294967295 is below screen.darkCountOffset = 4294967296: " +
                                  clipped + "4294967295 counts."}}},
        {200, 200, 0, 1, false, true, {}},
        {65535, 200, 0, 1, false, true, {}},
        {1, 0, 0, 1, false, true, {}},
    };
    for (const auto& c : cases) {
        World world = initializedWorld();
        world.detector.screen.maxCount = c.maxCount;
        world.detector.screen.darkCountOffset = c.darkCountOffset;
        world.detector.screen.readoutDeviation = c.readoutDeviation;
        world.accumulation = c.accumulation;
        world.averageAccumulation = c.average;
        world.disableNoise = !c.noise;
        EXPECT_EQ(world.settingConflicts(), c.expected) << c.maxCount << " over " << c.darkCountOffset;
    }
}

// Views a whole number of turns apart are one radiograph repeated as surely as a scan of no arc: refused in its
// words, naming the setting at fault. A start of any size keeps the steps between the views, which take it modulo a
// turn. A scan whose views repeat but not all of them (two views, twice over) is a scan.
TEST_F(WorldCheck, ScansOfOneRepeatedViewAreRefusedAsAScanOfNoArc) {
    const std::string views = "the scan would take its n = ";
    const std::string giveTheArc = "; give the arc the views cover in degrees (360 for a whole turn).";
    const struct {
        const char* what;
        int n;
        double startingAngle;
        double angleRange;
        std::string key; // empty: no refusal
        std::string message;
    } cases[] = {
        {"2 views over two turns", 2, 0, 720, "angleRange",
         "Setting angleRange = 720: " + views +
             "2 views at one angle (startingAngle = 0), a whole number of turns apart, 2 copies of one radiograph" +
             giveTheArc},
        {"3 views over three turns", 3, 0, 1080, "angleRange",
         "Setting angleRange = 1080: " + views +
             "3 views at one angle (startingAngle = 0), a whole number of turns apart"},
        {"4 views over four turns", 4, 10, 1440, "angleRange",
         "Setting angleRange = 1440: " + views + "4 views at one angle (startingAngle = 10), a whole number of turns"},
        {"backwards", 2, 0, -720, "angleRange", "Setting angleRange = -720: " + views + "2 views at one angle"},
        {"two turns and a hair", 2, 0, 720 + 1e-9, "angleRange",
         "a whole number of turns apart to within 4.5e-09 of a pixel at the edge of the field"},
        {"a start far past a turn", 3, 1e17, 10, "", ""},
        {"a start far below", 3, -1e17, 10, "", ""},
        {"the largest start", 3, std::numeric_limits<float>::max(), 1e-3, "", ""},
        // As many views as a count holds, a whole turn apart: judged without visiting each.
        {"the most views, a turn apart", std::numeric_limits<int>::max(), 0, 360.0 * std::numeric_limits<int>::max(),
         "angleRange", "a whole number of turns apart"},
        {"a whole turn", 2, 0, 360, "", ""},
        {"two views twice over", 4, 0, 720, "", ""},
        {"a start of several turns", 3, 7200, 10, "", ""},
        {"a large start that keeps its steps", 3, 1e9, 180, "", ""},
    };
    for (const auto& c : cases) {
        World world = initializedWorld();
        world.sampleComponents.push_back(component("Bone", validObject()));
        world.n = c.n;
        world.startingAngle = c.startingAngle;
        world.angleRange = c.angleRange;
        const Problems problems = world.check();
        if (c.key.empty()) {
            EXPECT_TRUE(problems.empty()) << c.what << ": " << (problems.empty() ? "" : problems.begin()->second);
            continue;
        }
        ASSERT_EQ(problems.size(), 1u) << c.what;
        EXPECT_EQ(problems.begin()->first, c.key) << c.what;
        EXPECT_NE(problems.begin()->second.find(c.message), std::string::npos)
            << c.what << ": " << problems.begin()->second;
    }
}

// Some views at the angle of others, not all: the scan runs, with a word naming the arc and how many angles it
// takes. Views i and i + d coincide when d x angleRange / (360 n) is a whole number; the derivation is checked
// against every pair of views of whole-degree arcs, and doubles far from whole degrees.
TEST_F(WorldCheck, ScansOfPartlyRepeatedViewsAreSaidWithTheirNumberOfAngles) {
    const struct {
        int n;
        double angleRange;
        int angles; // 0: every view another angle
        const char* times;
    } cases[] = {
        {4, 720, 2, "2 times"},
        {6, 720, 3, "2 times"},
        {8, 720, 4, "2 times"},
        {6, 1080, 2, "3 times"},
        {6, 1440, 3, "2 times"},
        {8, 1440, 2, "4 times"},
        {7, 1680, 3, "2 or 3 times"},
        {4, -720, 2, "2 times"},
        {3, 720, 0, ""},
        {5, 720, 0, ""},
        {4, 360, 0, ""},
        {4, 720.0000001, 0, ""},
        {2048, 1440.5, 0, ""},
        {4, 180 * 0.1, 0, ""},
        {2, 720, 0, ""} /* one view, refused */,
    };
    for (const auto& c : cases) {
        World world = initializedWorld();
        world.n = c.n;
        world.startingAngle = 10;
        world.angleRange = c.angleRange;
        const World::SettingProblem repeated = world.repeatedViewsProblem();
        if (c.angles == 0) {
            EXPECT_EQ(repeated.key, "") << c.n << " over " << c.angleRange << ": " << repeated.reason;
            continue;
        }
        EXPECT_EQ(repeated.key, "angleRange");
        EXPECT_EQ(repeated.reason, "the scan takes its n = " + std::to_string(c.n) + " views at " +
                                       std::to_string(c.angles) + " angles only, each view from view " +
                                       std::to_string(c.angles) + " on a whole number of turns past the view " +
                                       std::to_string(c.angles) + " before it (view " + std::to_string(c.angles) +
                                       " repeats view 0): each radiograph taken " + c.times +
                                       ", alike but for their noise; if " + std::to_string(c.n) +
                                       " angles are meant, give the arc the views cover in degrees (360 for a whole "
                                       "turn).");
        EXPECT_TRUE(world.check().count("angleRange") == 0) << "said, not refused";
    }

    // Every pair of views, in whole numbers: views d apart coincide when d x arc is a multiple of 360 n.
    World world = initializedWorld();
    for (int n = 2; n <= 40; ++n) {
        for (int arc = -1500; arc <= 1500; ++arc) {
            bool someRepeat = false;
            for (int d = 1; d < n; ++d) {
                someRepeat = someRepeat || (static_cast<long>(d) * arc) % (360L * n) == 0;
            }
            const bool allRepeat = arc % (360 * n) == 0; // views 0 and 1, and so every view
            world.n = n;
            world.angleRange = arc;
            const bool said = !world.repeatedViewsProblem().key.empty();
            const bool refused = !world.sameViewsProblem().key.empty();
            ASSERT_EQ(said, someRepeat && !allRepeat) << n << " views over " << arc;
            ASSERT_EQ(refused, allRepeat) << n << " views over " << arc;
        }
    }
}

// A table given as it is whose step ends it before the radiograph's lowest frequency (one cycle across the
// detector's larger side) would blur each radiograph to its mean: refused naming the step.
TEST_F(WorldCheck, ABlurTableThatEndsBeforeTheRadiographsLowestFrequencyIsRefused) {
    const struct {
        const char* what;
        double step;
        std::string message; // empty: no refusal
    } cases[] = {
        {"the smallest step", 1e-308,
         "Setting mtf.Fs = 1e-308: the blur's table ends at 2e-308 cycles per pixel (3 amplitudes a step of 1e-308 "
         "apart), below the lowest frequency of the 1023 x 511 radiographs, 0.000977517 cycles per pixel (one cycle "
         "across 1023 pixels): the blur would keep their mean alone, each radiograph one grey level; give the step in "
         "cycles per pixel."},
        {"a table that ends just before", 0.999 / (3 * 1023), ": the blur's table ends at "},
        {"a table that reaches the lowest frequency", 1.001 / (3 * 1023), ""},
        {"a usual step", 0.01, ""},
    };
    for (const auto& c : cases) {
        World world = initializedWorld();
        world.sampleComponents.push_back(component("Bone", validObject()));
        world.detector.mtf.model = 4;
        world.detector.mtf.data = {1.0f, 0.5f, 0.2f};
        world.detector.mtf.Fs = c.step;
        const Problems problems = world.check();
        if (c.message.empty()) {
            EXPECT_TRUE(problems.empty()) << c.what << ": " << (problems.empty() ? "" : problems.begin()->second);
            continue;
        }
        ASSERT_EQ(problems.count("mtf.Fs"), 1u) << c.what;
        EXPECT_NE(problems.at("mtf.Fs").find(c.message), std::string::npos) << c.what << ": " << problems.at("mtf.Fs");
        EXPECT_TRUE(world.check(World::CheckScope::SpectrumReport).empty()) << c.what << ": a report takes no image";
    }
}

namespace {

// The amplitudes of a Gaussian MTF exp(-(f / width)^2) at the frequencies 0, step, 2 step, ... up to `end`.
std::vector<float> gaussianTable(double width, double step, double end) {
    std::vector<float> table;
    for (int k = 0; k * step <= end * (1 + 1e-12); ++k) {
        const double f = k * step / width;
        table.push_back(static_cast<float>(std::exp(-f * f)));
    }
    return table;
}

} // namespace

// A blur table whose frequencies run far past the radiographs' (up to 0.707 cycles per pixel at the band's corner)
// while it keeps more than half the contrast over them is the shape of a table in cycles per millimetre read in cycles
// per pixel: it blurs almost nothing. It may be meant, so it is said with its figures, naming the unit that would end
// it near the band at this pixel; a table that falls inside the band, runs no farther than a measurement does, or
// never falls, is not.
TEST_F(WorldCheck, ABlurTableFarPastTheRadiographsFrequenciesIsSaidNamingTheLikelyUnit) {
    // A detector's MTF falling to half at 0.17 cycles per pixel of 150 um, written in cycles per millimetre up to
    // 10: exp(-(0.75 f)^2) for f = 0, 0.1, ... 10.
    const std::vector<float> perMillimetre = gaussianTable(1 / 0.75, 0.1, 10);
    const std::string band = " the highest frequency of the radiographs (0.707 cycles per pixel, half a cycle per "
                             "pixel on each axis), and falls to half its amplitude at zero frequency only at ";
    const struct {
        const char* what;
        std::vector<float> table;
        double step;
        double pixel;        // m, at the scintillator
        std::string message; // empty: nothing said
    } cases[] = {
        // clang-format off
        {"a table in cycles per millimetre", perMillimetre, 0.1, 1.5e-4,
         "Setting mtf.Fs = 0.1: the blur's table runs to 10 cycles per pixel (101 amplitudes a step of 0.1 apart), "
         "14.1 times" + band + "1.11 cycles per pixel: over the radiographs' frequencies it keeps at least 75.4 % of "
         "it, and the blur reads its first 9 amplitudes alone. Its step is read in cycles per pixel; if it is in cycles "
         "per millimetre, multiply it by 0.15 (the pixel at the scintillator, 150 µm, in millimetres): the table then "
         "runs to 1.5 cycles per pixel."},
        {"the same table in cycles per metre", perMillimetre, 100, 1.5e-4,
         "Setting mtf.Fs = 100: the blur's table runs to 10000 cycles per pixel (101 amplitudes a step of 100 apart), "
         "1.41e+04 times" + band + "1.11e+03 cycles per pixel: over the radiographs' frequencies it keeps at least "
         "99.9 % of it, and the blur reads its first 2 amplitudes alone. Its step is read in cycles per pixel; if it "
         "is in cycles per metre, multiply it by 0.00015 (the pixel at the scintillator, 150 µm, in metres): the "
         "table then runs to 1.5 cycles per pixel."},
        // A sharp detector of 0.65 um pixels, falling to half at 1 cycle per micrometre, up to 4.
        {"a table in cycles per micrometre", gaussianTable(1 / 0.8326, 0.05, 4), 0.05, 6.5e-7,
         "if it is in cycles per micrometre, multiply it by 0.65 (the pixel at the scintillator, 650 nm, in "
         "micrometres): the table then runs to 2.6 cycles per pixel."},
        {"two points a huge step apart", {1.0f, 0.5f}, 1e30, 1.5e-4,
         "Setting mtf.Fs = 1e+30: the blur's table runs to 1e+30 cycles per pixel (2 amplitudes a step of 1e+30 "
         "apart), 1.41e+30 times" + band + "1e+30 cycles per pixel: over the radiographs' frequencies it keeps at "
         "least 100 % of it. Its step is read in cycles per pixel."},
        {"a step beyond any end double precision holds", {1.0f, 0.5f, 0.1f}, 1e308, 1.5e-4,
         "Setting mtf.Fs = 1e+308: the blur's table runs to more than 1.79769e+308 cycles per pixel (3 amplitudes a "
         "step of 1e+308 apart), far past" + band + "1e+308 cycles per pixel: over the radiographs' frequencies it "
         "keeps at least 100 % of it, and the blur reads its first 2 amplitudes alone. Its step is read in cycles "
         "per pixel."},
        // Tables in cycles per pixel as detectors are measured.
        {"a measured MTF to 1 cycle per pixel", gaussianTable(0.35, 0.01, 1), 0.01, 1.5e-4, ""},
        {"an edge sampled 4 times per pixel, to 2 cycles per pixel", gaussianTable(0.9, 0.02, 2), 0.02, 6.5e-7, ""},
        {"a table run far past the band that falls inside it", gaussianTable(0.3, 0.05, 10), 0.05, 1.5e-4, ""},
        {"a table that never falls to half", {1.0f, 0.9f, 0.8f}, 100, 1.5e-4, ""},
        {"a sharp table to the edge of the far range", gaussianTable(1.5, 0.01, 2.8), 0.01, 1.5e-4, ""},
        {"the same table just past it", gaussianTable(1.5, 0.01, 2.9), 0.01, 1.5e-4, "runs to 2.9 cycles per pixel"},
        // clang-format on
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        World world = initializedWorld();
        world.sampleComponents.push_back(component("Bone", validObject()));
        world.detector.screen.pixelSize_X = c.pixel;
        world.detector.screen.pixelSize_Y = c.pixel;
        world.detector.lens.directCoupling = true;
        world.detector.mtf.model = 4;
        world.detector.mtf.data = c.table;
        world.detector.mtf.Fs = c.step;
        const Problems conflicts = world.settingConflicts();
        EXPECT_TRUE(world.check().empty()) << "said, not refused: " << world.check().begin()->second;
        if (c.message.empty()) {
            EXPECT_TRUE(conflicts.empty()) << conflicts.begin()->second;
            continue;
        }
        ASSERT_EQ(conflicts.count("mtf.Fs"), 1u);
        EXPECT_NE(conflicts.at("mtf.Fs").find(c.message), std::string::npos) << conflicts.at("mtf.Fs");
    }

    // A file's table is said by the file, its frequencies in place of the step.
    const fs::path folder = fs::temp_directory_path() / fs::unique_path("quillon-mtf-%%%%-%%%%");
    fs::create_directories(folder);
    {
        std::ofstream file((folder / "m.csv").string());
        for (int k = 0; k <= 100; ++k) {
            file << k * 0.1 << ";" << std::exp(-std::pow(k * 0.015 / 0.2, 2)) << "\n";
        }
    }
    World world = initializedWorld();
    world.sampleComponents.push_back(component("Bone", validObject()));
    world.detector.screen.pixelSize_X = 1.5e-4;
    world.detector.mtf.model = 3;
    world.detector.mtf.filename = QString::fromStdString((folder / "m.csv").string());
    world.detector.mtf.readMTFFile();
    const Problems conflicts = world.settingConflicts();
    fs::remove_all(folder);
    ASSERT_EQ(conflicts.count("mtf.filename"), 1u);
    EXPECT_NE(conflicts.at("mtf.filename")
                  .find("Setting mtf.filename = \"" + (folder / "m.csv").string() +
                        "\": the blur's table runs to 10 cycles per pixel (101 amplitudes a step of 0.1 apart)"),
              std::string::npos)
        << conflicts.at("mtf.filename");
    EXPECT_NE(conflicts.at("mtf.filename")
                  .find(". Its frequencies are read in cycles per pixel; if they are in cycles per millimetre, "
                        "multiply them by 0.15"),
              std::string::npos)
        << conflicts.at("mtf.filename");
}

// A spectrum and noise report looks at the source, the filters and the detector chain, not at the sample.
// A report of the spectrum takes no views: a scan of no arc is the run's to refuse.
TEST_F(WorldCheck, AScanOfNoArcIsRefusedForASimulationOnly) {
    World world = initializedWorld();
    world.sampleComponents.push_back(component("Bone", validObject()));
    world.angleRange = 0;
    EXPECT_EQ(world.check().count("angleRange"), 1u);
    EXPECT_TRUE(world.check(World::CheckScope::SpectrumReport).empty());
}

TEST_F(WorldCheck, TheReportScopeLeavesTheSampleOut) {
    World world = initializedWorld();
    ObjectSample bare;
    bare.setDensity(-1);
    world.sampleComponents.push_back(component("Bone", bare));
    world.detector.scintillator.gain = 0;
    const Problems report = world.check(World::CheckScope::SpectrumReport);
    EXPECT_EQ(report.size(), 1u);
    EXPECT_EQ(report.count("scintillator.gain"), 1u);
    EXPECT_EQ(world.check().size(), 4u) << "the simulation scope adds the object's three entries";
    world.sampleComponents.clear();
    EXPECT_EQ(world.check(World::CheckScope::SpectrumReport), report) << "no sample is needed";
}

TEST_F(WorldCheck, AnObjectWhoseLoadedMeshesHoldNoTriangleIsReported) {
    World world = initializedWorld();
    ObjectSample object = validObject();
    const MeshPtr mesh = object.meshes.begin()->second;
    world.sampleComponents.push_back(component("Ghost", object));
    EXPECT_TRUE(world.check().empty()) << "a mesh still loading is not judged";
    mesh->loaded = true;
    EXPECT_EQ(world.check(), (Problems{{"objectSample.meshListGhost", "Object Ghost: its meshes hold no triangle"}}));
    mesh->triangles.push_back({0, 1, 2});
    mesh->vertices.assign(3, glm::vec4(0, 0, 0, 1));
    EXPECT_TRUE(world.check().empty());
}

// An object without matter is refused on its own, whether or not another object shows: the sample-wide
// message never hides which object it is.
TEST_F(WorldCheck, AnObjectWithoutMatterIsRefusedWhateverElseTheSampleHolds) {
    ObjectSample weightless = validObject();
    weightless.setDensity(0);
    World world = initializedWorld();
    world.sampleComponents.push_back(component("Air", weightless));
    const Problems expected{{"objectSample.densityAir",
                             "Object Air: its density is 0 or not given: the setting density must be greater than 0 "
                             "(kg/m³), or the object would be missing from the images."}};
    EXPECT_EQ(world.check(), expected);
    world.sampleComponents[0].sampleSubComponents.push_back(subComponent("Bone", validObject()));
    EXPECT_EQ(world.check(), expected) << "a visible sub-component does not excuse it";
}

TEST_F(WorldCheck, ADensityBeyondSinglePrecisionIsInvalid) {
    World world = initializedWorld();
    ObjectSample dense = validObject();
    dense.setDensity(1e300);
    world.sampleComponents.push_back(component("Star", dense));
    EXPECT_EQ(world.check(), (Problems{{"objectSample.densityStar", "Object Star: its setting density = 1e+300 "
                                                                    "(kg/m³): it must be greater than 0 and at most "
                                                                    "3.40282e+38."}}));
    // Just past the bound: with the digits that show it past.
    world.sampleComponents[0].objectSample.setDensity(3.4028235e38);
    EXPECT_EQ(world.check(), (Problems{{"objectSample.densityStar", "Object Star: its setting density = 3.4028235e+38 "
                                                                    "(kg/m³): it must be greater than 0 and at most "
                                                                    "3.40282347e+38."}}));
}
