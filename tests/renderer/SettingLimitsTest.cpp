// The renderer at the largest value the editors accept for each setting, and at the smallest where single
// precision sets it (SettingLimits.h): every image of a run with noise is finite, so that a value an editor
// lets through never ends a preview in an error.

#include "RendererFixtures.h"

#include "renderer/Renderer.h"
#include "support/TempDir.h"
#include "world/SettingLimits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <ostream>
#include <string>

namespace {

struct LimitCase {
    const char* setting;
    std::function<void(World&)> set;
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
    ASSERT_TRUE(world.check().empty()) << world.check().begin()->second;

    TempDir dir;
    Renderer renderer(world);
    ASSERT_NO_THROW(renderer.computeAll(dir.path().string() + "/"));
    const std::set<std::string> images = fileNames(dir.path());
    ASSERT_FALSE(images.empty());
    for (const std::string& name : images) {
        const std::vector<float> pixels = readImage(dir / name);
        EXPECT_TRUE(std::all_of(pixels.begin(), pixels.end(), [](float p) { return std::isfinite(p); })) << name;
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
        LimitCase{"tube power", [](World& w) { w.source.multiplier = 1e6 * limit::tubePower / w.source.voltage; }},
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
                  }},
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
        LimitCase{"object placement",
                  [](World& w) {
                      ObjectSample& slab = w.sampleComponents[0].objectSample;
                      slab.translation.x = limit::distance;
                      slab.rotation = glm::dvec3(limit::angle * 3.141592653589793 / 180.0);
                  }},
        LimitCase{"object scale and density", [](World& w) {
                      ObjectSample& slab = w.sampleComponents[0].objectSample;
                      slab.scale = glm::dvec3(limit::scale);
                      slab.setDensity(limit::density);
                  }}));

} // namespace
