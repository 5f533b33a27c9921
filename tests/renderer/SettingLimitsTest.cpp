// The renderer at the largest and at the smallest value the editors accept for each setting
// (SettingLimits.h): every image of a run with noise is finite and holds no count below what the readout
// noise can take off the dark offset, and the flat-field read-outs the projection tab shows (mean counts,
// noise in percent, mean detected energy) are finite numbers, so that a value an editor lets through never
// ends a preview in an error, NaN read-outs or a wrong image.

#include "RendererFixtures.h"

#include "renderer/Noise.h"
#include "renderer/OpenBeam.h"
#include "renderer/Renderer.h"
#include "renderer/Spectrum.h"
#include "support/TempDir.h"
#include "world/SettingLimits.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <ostream>
#include <string>

namespace {

struct LimitCase {
    const char* setting;
    std::function<void(World&)> set;
    // Ten metres of the densest filter leave no photon: the open beam has no counts, hence no mean energy.
    bool beamAbsorbed = false;
};

void PrintTo(const LimitCase& c, std::ostream* os) {
    *os << c.setting;
}

class RendererAtTheLimit : public ::testing::TestWithParam<LimitCase> {};

TEST_P(RendererAtTheLimit, OfASettingWritesFiniteImages) {
    // A tube through a lens onto a noisy sensor, a slab in the beam: every part of the chain at work.
    World world = exactWorld();
    useTubeSource(world, 3);
    world.disableNoise = false;
    world.detector.lens.directCoupling = false;
    world.n = 1;
    addComponent(world, halfSlab("Al", 2700.0, 0.001));
    GetParam().set(world);
    world.initialized = true; // the validity check applies
    ASSERT_TRUE(world.check().empty()) << world.check().begin()->second;
    EXPECT_TRUE(world.valuesBeyondEditorBounds().empty()) << world.valuesBeyondEditorBounds().begin()->second;

    Spectrum spectrum;
    spectrum.compute(world);
    Noise noise;
    noise.init(world, false, spectrum.components);
    if (GetParam().beamAbsorbed) {
        EXPECT_EQ(noise.meanCounts, 0.0f);
    } else {
        EXPECT_GT(noise.meanCounts, 0.0f) << "the open beam's mean counts";
        EXPECT_TRUE(std::isfinite(noise.meanCounts));
        EXPECT_TRUE(std::isfinite(noise.countNoise * 100.0 / noise.meanCounts)) << "the noise in percent";
        EXPECT_TRUE(std::isfinite(spectrum.getMeanDetectedEnergy())) << "the mean detected energy";
    }

    TempDir dir;
    Renderer renderer(world);
    ASSERT_NO_THROW(renderer.computeAll(dir.path().string() + "/"));
    const std::set<std::string> images = fileNames(dir.path());
    ASSERT_FALSE(images.empty());
    // Counts have no lower limit: the readout noise spreads them around the dark offset, by six of its
    // deviations at most in these few pixels.
    const Screen& screen = world.detector.screen;
    const double lowest = screen.darkCountOffset - 6.0 * screen.readoutDeviation * screen.countsPerElectron;
    for (const std::string& name : images) {
        const std::vector<float> pixels = readImage(dir / name);
        EXPECT_TRUE(std::all_of(pixels.begin(), pixels.end(), [](float p) { return std::isfinite(p); })) << name;
        const float smallest = *std::min_element(pixels.begin(), pixels.end());
        EXPECT_GE(smallest, lowest) << name;
    }
}

namespace {

// A run of the World: where it `computes`, every image it writes holds finite numbers; else it fails, its
// message holding each of `failure`.
void expectFiniteImagesOrAFailure(World& world, bool computes, const std::vector<std::string>& failure) {
    TempDir dir;
    Renderer renderer(world);
    if (computes) {
        ASSERT_NO_THROW(renderer.computeAll(dir.path().string() + "/"));
        for (const std::string& name : fileNames(dir.path())) {
            const std::vector<float> pixels = readImage(dir / name);
            EXPECT_TRUE(std::all_of(pixels.begin(), pixels.end(), [](float p) { return std::isfinite(p); })) << name;
        }
        return;
    }
    try {
        renderer.computeAll(dir.path().string() + "/");
        ADD_FAILURE() << "the run ended";
    } catch (const std::exception& error) {
        for (const std::string& part : failure) {
            EXPECT_THAT(error.what(), testing::HasSubstr(part));
        }
    }
}

} // namespace

// The open beam's check refuses a project whose pixel figures (photons, electrons, counts), summed over the
// image by the blur's transform, leave single precision. At half that limit the run writes finite
// images; at twice it, a run handed the World all the same fails at its first image, naming the image and the
// stage.
TEST(RendererBeyondTheLimit, OfTheImageSumFailsNamingTheImageAndTheStage) {
    World world = exactWorld();
    world.disableNoise = false;
    world.n = 1;
    addComponent(world, halfSlab("Al", 2700.0, 0.001));
    // The default set-up's tube and camera, no saturation to clip the counts.
    const World defaults;
    world.source = defaults.source;
    world.detector = defaults.detector;
    world.detector.screen.maxCount = 1e38;
    world.initialized = true;
    const auto signalAt = [&world](double exposure) {
        world.exposureTime = exposure;
        Spectrum spectrum;
        spectrum.compute(world);
        return openBeamSignal(world, spectrum);
    };
    // The exposure at which the sum reaches the largest float: the figures grow in proportion to it.
    const double atLimit = std::numeric_limits<float>::max() / signalAt(1.0).transformSum;
    for (const double share : {0.5, 2.0}) {
        SCOPED_TRACE(share);
        const OpenBeamSignal signal = signalAt(share * atLimit);
        ASSERT_TRUE(world.check().empty()) << "numbers single precision holds";
        EXPECT_TRUE(signal.finite) << "every figure of a pixel is";
        EXPECT_EQ(signal.imageSumOverflows(), share > 1) << "refused by the open beam's check";
        expectFiniteImagesOrAFailure(
            world, share < 1,
            {"pixels that are not finite numbers", "proj_0000", "after the stage \"12. Compute sensor image"});
    }
}

// The validity check refuses a pixel at the scintillator below 1 / (2 sqrt(largest float)) when the phase
// simulation runs: the square of its highest spatial frequency leaves single precision. Just above that pixel
// the run writes finite images; at half of it, a run handed the World all the same fails at its first image.
TEST(RendererBeyondTheLimit, OfThePhaseSimulationsFrequenciesFailsNamingTheImage) {
    const double smallest = 0.5 / std::sqrt(static_cast<double>(std::numeric_limits<float>::max()));
    for (const double share : {1.01, 0.5}) {
        SCOPED_TRACE(share);
        World world = exactWorld();
        world.disablePhaseSim = false;
        world.n = 1;
        addComponent(world, halfSlab("Al", 2700.0, 0.001));
        world.detector.screen.pixelSize_X = share * smallest;
        world.initialized = true;
        EXPECT_EQ(world.check().count("screen.pixelSize_X"), share < 1 ? 1u : 0u);
        expectFiniteImagesOrAFailure(world, share > 1, {"pixels that are not finite numbers", "proj_0000"});
    }
}

namespace limit = settinglimits;

INSTANTIATE_TEST_SUITE_P(
    Settings, RendererAtTheLimit,
    ::testing::Values(
        LimitCase{
            "pixel pitch",
            [](World& w) { w.detector.screen.pixelSize_X = w.detector.screen.pixelSize_Y = limit::detailLength; }},
        LimitCase{"smallest pixel pitch behind the largest magnification",
                  [](World& w) {
                      w.detector.screen.pixelSize_X = w.detector.screen.pixelSize_Y = limit::smallestPixelPitch;
                      w.detector.lens.magnification = limit::magnification;
                  }},
        LimitCase{"scintillator thickness", [](World& w) { w.detector.thickness = limit::detailLength; }},
        LimitCase{"scintillator density", [](World& w) { w.detector.scintillator.density = limit::density; }},
        LimitCase{"scintillator gain", [](World& w) { w.detector.scintillator.gain = limit::scintillatorGain; }},
        LimitCase{"refractive index and aperture",
                  [](World& w) {
                      w.detector.scintillator.refractiveIndex = limit::refractiveIndex;
                      w.detector.lens.setNumericalAperture(limit::refractiveIndex);
                  }},
        LimitCase{"f-number", [](World& w) { w.detector.lens.setFnumber(limit::fNumber); }},
        LimitCase{"magnification", [](World& w) { w.detector.lens.magnification = limit::magnification; }},
        LimitCase{"dark offset and saturation",
                  [](World& w) { w.detector.screen.darkCountOffset = w.detector.screen.maxCount = limit::counts; }},
        LimitCase{"dark current", [](World& w) { w.detector.screen.darkElectronPerSeconds = limit::darkCurrent; }},
        LimitCase{"readout noise", [](World& w) { w.detector.screen.readoutDeviation = limit::readoutNoise; }},
        LimitCase{"counts per electron",
                  [](World& w) { w.detector.screen.countsPerElectron = limit::countsPerElectron; }},
        LimitCase{"tube current", [](World& w) { w.source.multiplier = 1e6 * limit::current; }},
        LimitCase{"tube power",
                  [](World& w) {
                      w.source.power = limit::tubePowerRange(w.source.voltage).highest;
                      w.source.multiplier = 1e6 * w.source.power / w.source.voltage;
                  }},
        LimitCase{"focal spot", [](World& w) { w.source.dim_x = w.source.dim_y = limit::detailLength; }},
        LimitCase{"monochromatic flux",
                  [](World& w) {
                      w.source.type = 4;
                      w.source.multiplier = limit::monochromaticFlux;
                  }},
        LimitCase{"filter",
                  [](World& w) {
                      FilterSettings filter;
                      filter.name = "Cu";
                      filter.length = limit::filterThickness;
                      filter.density = limit::density;
                      w.filters = {filter};
                  },
                  true},
        LimitCase{"exposure", [](World& w) { w.exposureTime = limit::exposure; }},
        LimitCase{"distances",
                  [](World& w) {
                      w.d0 = limit::distance;
                      w.d1 = limit::distance;
                  }},
        LimitCase{"smallest distances",
                  [](World& w) {
                      w.d0 = limit::smallestDistance;
                      w.d1 = limit::smallestDistance;
                  }},
        LimitCase{"smallest source distance before the largest detector distance",
                  [](World& w) {
                      w.d0 = limit::smallestDistance;
                      w.d1 = limit::distance;
                  }},
        LimitCase{"smallest detector distance behind the largest source distance",
                  [](World& w) {
                      w.d0 = limit::distance;
                      w.d1 = limit::smallestDistance;
                  }},
        LimitCase{"smallest magnification behind the largest pitch and exposure",
                  [](World& w) {
                      w.detector.lens.magnification = limit::smallestMagnification;
                      w.detector.screen.pixelSize_X = w.detector.screen.pixelSize_Y = limit::detailLength;
                      w.exposureTime = limit::exposure;
                  }},
        LimitCase{"angle range", [](World& w) { w.angleRange = limit::angle; }},
        LimitCase{"accumulation", [](World& w) { w.accumulation = std::numeric_limits<int>::max(); }},
        LimitCase{"object placement",
                  [](World& w) {
                      ObjectSample& slab = w.sampleComponents[0].objectSample;
                      slab.translation.x = limit::distance;
                      slab.rotation = glm::dvec3(limit::angle * 3.141592653589793 / 180.0);
                  }},
        LimitCase{"object scale and density",
                  [](World& w) {
                      ObjectSample& slab = w.sampleComponents[0].objectSample;
                      slab.scale = glm::dvec3(limit::scale);
                      slab.setDensity(limit::density);
                  }},
        // The smallest values.
        LimitCase{"smallest exposure", [](World& w) { w.exposureTime = limit::smallestExposure; }},
        LimitCase{"smallest tube current", [](World& w) { w.source.multiplier = 1e6 * limit::smallestFactor; }},
        LimitCase{"smallest tube power",
                  [](World& w) {
                      w.source.power = limit::tubePowerRange(w.source.voltage).lowest;
                      w.source.multiplier = 1e6 * w.source.power / w.source.voltage;
                  }},
        LimitCase{"smallest monochromatic flux and energy",
                  [](World& w) {
                      w.source.type = 4;
                      w.source.multiplier = limit::smallestFactor;
                      w.source.energy = limit::smallestEnergy;
                  }},
        LimitCase{"smallest storage ring current",
                  [](World& w) {
                      w.source.type = 0;
                      w.source.name = "BendingMagnet_6GeV_50m";
                      w.source.multiplier = 1e3 * limit::smallestFactor;
                  }},
        LimitCase{"smallest scintillator thickness", [](World& w) { w.detector.thickness = limit::smallestFactor; }},
        LimitCase{"smallest scintillator density",
                  [](World& w) { w.detector.scintillator.density = limit::smallestFactor; }},
        LimitCase{"smallest scintillator gain", [](World& w) { w.detector.scintillator.gain = limit::smallestFactor; }},
        LimitCase{"smallest refractive index",
                  [](World& w) {
                      w.detector.scintillator.refractiveIndex = limit::smallestRefractiveIndex;
                      w.detector.lens.setNumericalAperture(limit::smallestRefractiveIndex);
                  }},
        LimitCase{"smallest numerical aperture",
                  [](World& w) { w.detector.lens.setNumericalAperture(limit::smallestFactor); }},
        LimitCase{"smallest lens transmission", [](World& w) { w.detector.lens.transmission = limit::smallestFactor; }},
        LimitCase{"smallest magnification", [](World& w) { w.detector.lens.magnification = limit::smallestMagnification; }},
        // A sensor's pitch seen a thousandfold larger: a beam far brighter than the camera's saturation, whose
        // blur once rang below zero light and gave counts thousands below the dark offset.
        LimitCase{"smallest magnification behind a blurred bright beam",
                  [](World& w) {
                      w.detector.lens.magnification = limit::smallestMagnification;
                      w.detector.screen.pixelSize_X = w.detector.screen.pixelSize_Y = 1.5e-4;
                      w.detector.screen.maxCount = 65535;
                      w.detector.screen.darkCountOffset = 200;
                      w.exposureTime = 0.5;
                      w.width = w.height = 256;
                      w.d0 = w.d1 = 0.25;
                      w.detector.screen.countsPerElectron = 0.0065;
                      w.disablePhaseSim = false;
                      w.detector.mtf.setModel(2, {1.5});
                      w.source.dim_x = w.source.dim_y = 5e-6;
                  }},
        LimitCase{"smallest quantum efficiency",
                  [](World& w) { w.detector.screen.quantumEfficiency = limit::smallestFactor; }},
        LimitCase{"smallest counts per electron",
                  [](World& w) { w.detector.screen.countsPerElectron = limit::smallestFactor; }},
        LimitCase{"smallest pixel surface and saturation",
                  [](World& w) {
                      w.detector.screen.effectivePixelSurface = limit::smallestPixelSurface;
                      w.detector.screen.maxCount = 1;
                  }},
        LimitCase{"smallest offsets and noise",
                  [](World& w) {
                      Screen& screen = w.detector.screen;
                      screen.darkCountOffset = screen.darkElectronPerSeconds = screen.readoutDeviation =
                          std::numeric_limits<double>::min();
                  }},
        LimitCase{"smallest blur", [](World& w) { w.detector.mtf.setModel(1, {limit::smallestBlurWidth}); }},
        LimitCase{"smallest detector and scan",
                  [](World& w) {
                      w.width = w.height = limit::smallestImageSide;
                      w.angleRange = std::numeric_limits<double>::min();
                  }},
        LimitCase{"smallest object scale and density", [](World& w) {
                      ObjectSample& slab = w.sampleComponents[0].objectSample;
                      slab.scale = glm::dvec3(limit::smallestScale);
                      slab.setDensity(std::numeric_limits<double>::min());
                  }}));

} // namespace
