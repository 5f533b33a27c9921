#include "renderer/PhaseSimulation.h"

#include "support/LogCapture.h"
#include "world/World.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

double wavelengthOf(double energyEV) {
    return 1.9864456832693028e-25 / (energyEV * 1.60217657e-19);
}

// A component as the spectrum makes it, with what the choice reads: its wavelength and average energy.
SpectrumComponent componentAt(double energyEV) {
    SpectrumComponent component{};
    component.wavelength = static_cast<float>(wavelengthOf(energyEV));
    component.averageEnergy = static_cast<float>(energyEV);
    return component;
}

// Fresnel scaling: the detector sees the plane-wave fringe of the effective distance d0·d1/(d0 + d1),
// √(¾·λ·z), magnified by M = (d0 + d1)/d0.
double referenceFringe(double d0, double d1, double wavelength) {
    const double magnification = (d0 + d1) / d0;
    return magnification * std::sqrt(0.75 * wavelength * d0 * d1 / (d0 + d1));
}

std::string expectedLine(double energyEV, bool enabled, double ratioX, double ratioY) {
    char text[200];
    std::snprintf(
        text, sizeof text,
        "Energy %.6f keV phase simulation %s -  Fringe size (limit is 0.5): %.6f X %.6f (pixels_x X pixels_y)",
        energyEV / 1000.0, enabled ? "enabled" : "disabled", ratioX, ratioY);
    return text;
}

TEST(PhaseSimulationFlags, FollowTheFringeSizeAgainstHalfAPixel) {
    struct Case {
        double energy;         // eV
        double pixelX, pixelY; // m
        bool expected;
    };
    const double d0 = 0.1;
    const double d1 = 0.9;
    // At M = 10 the fringe is 11.8 µm at 60 keV and 7.5 µm at 150 keV.
    const Case cases[] = {
        {60e3, 20e-6, 30e-6, true},   // fringe 0.59 pixel across
        {150e3, 20e-6, 30e-6, false}, // fringe 0.37 pixel across, 0.25 pixel high
        {60e3, 40e-6, 20e-6, true},   // resolved along the rows only
        {60e3, 40e-6, 40e-6, false},
    };
    for (const Case& c : cases) {
        const LogCapture log;
        const SpectrumComponent component = componentAt(c.energy);
        const std::vector<bool> flags = phaseSimulationFlags({component}, d0, d1, c.pixelX, c.pixelY);
        ASSERT_EQ(flags, std::vector<bool>{c.expected}) << c.energy << " eV, pixel " << c.pixelX << " x " << c.pixelY;

        const double fringe = referenceFringe(d0, d1, component.wavelength);
        const std::vector<std::string> lines = log.messages(boost::log::trivial::info);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0], expectedLine(c.energy, c.expected, fringe / c.pixelX, fringe / c.pixelY));
    }
}

TEST(PhaseSimulationFlags, OneFlagAndOneLinePerComponentInOrder) {
    const LogCapture log;
    const std::vector<SpectrumComponent> components = {componentAt(20e3), componentAt(200e3), componentAt(30e3)};
    EXPECT_EQ(phaseSimulationFlags(components, 0.1, 0.9, 20e-6, 20e-6), (std::vector<bool>{true, false, true}));
    const std::vector<std::string> lines = log.messages(boost::log::trivial::info);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].rfind("Energy 20.000000 keV phase simulation enabled", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1].rfind("Energy 200.000000 keV phase simulation disabled", 0), 0u) << lines[1];
    EXPECT_TRUE(phaseSimulationFlags({}, 0.1, 0.9, 20e-6, 20e-6).empty());
}

// The first Fresnel zone on the detector, √(λ·z_eff)·M, against two pixels: 20 keV behind d0 = 10 m and d1 = 5 cm
// gives √(λ·0.04975 m) × 1.005 = 1.76 µm, which 1 µm pixels do not resolve and 0.5 µm pixels do. Components that
// are not propagated at all (fringes below half a pixel), phase contrast switched off and single images of other
// kinds than projections show no fringes to warn about.
TEST(UnresolvedFringesWarning, NamesTheZoneThePixelAndTheDistancesBelowTwoPixels) {
    struct Case {
        const char* what;
        double pixel;       // m
        bool phaseDisabled; //
        int imageType;      // with n = 1
        bool warns;
    };
    const Case cases[] = {
        {"1 µm pixels", 1e-6, false, -1, true},
        {"0.5 µm pixels", 0.5e-6, false, -1, false},
        {"10 µm pixels: not propagated", 10e-6, false, -1, false},
        {"phase contrast off", 1e-6, true, -1, false},
        {"a single projection", 1e-6, false, 0, true},
        {"a single attenuation image", 1e-6, false, 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        World world;
        world.d0 = 10.0;
        world.d1 = 0.05;
        world.detector.lens.directCoupling = true;
        world.detector.screen.pixelSize_X = c.pixel;
        world.detector.screen.pixelSize_Y = c.pixel;
        world.disablePhaseSim = c.phaseDisabled;
        if (c.imageType >= 0) {
            world.n = 1;
            world.imageType = c.imageType;
        }
        const std::string warning = unresolvedFringesWarning(world, {componentAt(20e3), componentAt(15e3)});
        EXPECT_EQ(!warning.empty(), c.warns) << warning;
        if (c.warns) {
            const double zone = std::sqrt(wavelengthOf(20e3) * 0.04975124378) * 1.005;
            EXPECT_NEAR(zone, 1.765e-6, 0.001e-6);
            EXPECT_NE(warning.find("1.76 µm at 20 keV (the highest energy the spectrum is sampled at;"),
                      std::string::npos)
                << warning;
            EXPECT_NE(warning.find("d0 = 10 m, d1 = 0.05 m"), std::string::npos) << warning;
            EXPECT_NE(warning.find("two pixels of 1 µm x 1 µm"), std::string::npos) << warning;
        }
    }
}

// The energy quoted is a sample of the spectrum, said so: the highest sampled (a 20 keV line of some width is
// sampled up to 20.25 keV), or, when the higher samples are not propagated (their fringes below half a pixel),
// the highest of those that are.
TEST(UnresolvedFringesWarning, SaysWhichSampledEnergyItQuotes) {
    World world;
    world.d0 = 10.0;
    world.d1 = 0.05;
    world.detector.lens.directCoupling = true;
    const std::vector<SpectrumComponent> line = {componentAt(19.75e3), componentAt(20e3), componentAt(20.25e3)};
    world.detector.screen.pixelSize_X = world.detector.screen.pixelSize_Y = 1e-6;
    const std::string highest = unresolvedFringesWarning(world, line);
    EXPECT_NE(highest.find("at 20.25 keV (the highest energy the spectrum is sampled at; d0 = 10 m"), std::string::npos)
        << highest;

    // Pixels just over twice the 20 keV fringe: 20 keV is not propagated, 15 keV is.
    const double pixel = 2.05 * fresnelFringeSize(world.d0, world.d1, wavelengthOf(20e3));
    world.detector.screen.pixelSize_X = world.detector.screen.pixelSize_Y = pixel;
    ASSERT_EQ(phaseSimulationFlags({componentAt(15e3), componentAt(20e3)}, world.d0, world.d1, pixel, pixel),
              (std::vector<bool>{true, false}));
    const std::string propagated = unresolvedFringesWarning(world, {componentAt(15e3), componentAt(20e3)});
    EXPECT_NE(propagated.find("at 15 keV (the highest energy the spectrum is sampled at whose phase is propagated; "),
              std::string::npos)
        << propagated;
}

} // namespace
