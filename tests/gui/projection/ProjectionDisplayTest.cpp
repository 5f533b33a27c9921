#include "interface/projection/ProjectionDisplay.h"

#include "renderer/OpenBeam.h"

#include <QColor>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

TEST(ProjectionDisplay, RemainingTimeTexts) {
    struct Case {
        int seconds;
        const char* text;
    };
    const Case cases[] = {
        {3725, "Time remaining: 1 hours  2 minutes  5.0 seconds"},
        {3600, "Time remaining: 60 minutes  0.0 seconds"},
        {7200, "Time remaining: 2 hours  0 minutes  0.0 seconds"},
        {61, "Time remaining:  1 minutes  1.0 seconds"},
        {60, "Time remaining: 60.0 seconds"},
        {5, "Time remaining:  5.0 seconds"},
        {0, ""},
        {-1, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(timeRemainingText(c.seconds).toStdString(), c.text) << c.seconds;
    }
}

TEST(ProjectionDisplay, ProgressFiguresAreWholeNumbersOrUnknown) {
    const double inf = std::numeric_limits<double>::infinity();
    const std::pair<double, int> cases[] = {
        {3600.9, 3600}, {42.7, 42},         {0.0, 0},
        {-0.5, 0},      {-1.0, -1},         {inf, -1},
        {-inf, -1},     {std::nan(""), -1}, {1e12, std::numeric_limits<int>::max()}};
    for (const auto& [value, whole] : cases) {
        EXPECT_EQ(wholeProgressFigure(value), whole) << value;
    }
}

TEST(ProjectionDisplay, LengthBandsOfPositions) {
    struct Case {
        float largest;
        const char* name;
        double factor;
    };
    const Case cases[] = {
        {0.0f, "Nanometers", 1e9},     {5e-7f, "Nanometers", 1e9}, {0.00012f, "Micrometers", 1e6},
        {0.0123f, "Millimeters", 1e3}, {0.3f, "Centimeters", 1e2}, {1.0f, "Meters", 1.0},
        {2.5f, "Meters", 1.0},
    };
    for (const Case& c : cases) {
        const LengthBand band = lengthBand(c.largest);
        EXPECT_EQ(band.name.toStdString(), c.name) << c.largest;
        EXPECT_EQ(band.factor, c.factor) << c.largest;
    }
}

TEST(ProjectionDisplay, PixelValueTexts) {
    EXPECT_EQ(pixelValueText(0.0123f, "m").toStdString(), "12.3 mm");
    EXPECT_EQ(pixelValueText(0.0123f, "counts").toStdString(), "0.0123 counts");
    EXPECT_EQ(pixelValueText(1234.5f, "counts").toStdString(), "1234.5 counts");
    EXPECT_EQ(pixelValueText(45.0f, "%").toStdString(), "45 %");
}

TEST(ProjectionDisplay, SliderAnglesRoundTrip) {
    EXPECT_EQ(previewSliderValue(180.0), 50000);
    EXPECT_EQ(previewSliderValue(359.99), 99997); // truncated
    EXPECT_DOUBLE_EQ(previewSliderAngle(50000), 180.0);
    EXPECT_DOUBLE_EQ(previewSliderAngle(previewSliderSteps), 360.0);
    EXPECT_DOUBLE_EQ(simulatedImageAngle(150, 0.0, 360.0, 300), 180.0);
    EXPECT_DOUBLE_EQ(simulatedImageAngle(3, 10.0, 180.0, 6), 100.0);
    EXPECT_EQ(simulatedImageIndex(180.0, 0.0, 360.0, 300), 150);
    EXPECT_EQ(simulatedImageIndex(181.1, 0.0, 360.0, 300), 150); // truncated
    // The start counts modulo a turn, as the run's views take it: 1e17 degrees is 280, -1e17 is -280.
    EXPECT_DOUBLE_EQ(simulatedImageAngle(1, 1e17, 360.0, 3), 400.0);
    EXPECT_DOUBLE_EQ(simulatedImageAngle(2, -1e17, 360.0, 3), -40.0);
    EXPECT_EQ(simulatedImageIndex(-160.0, -1e17, 360.0, 3), 1);
}

// Every hue is a number in [0, 0.35]: a NaN would make an invalid colour. The mean counts' hue counts the
// dark level (offset and dark current) below the saturation, as the command-line program's checks do.
TEST(ProjectionDisplay, FlatFieldHues) {
    struct Case {
        double mean, sigma, offset, darkCurrent, cap, hue;
        bool saturation = true;
    };
    const Case meanCases[] = {
        {1000.0, 10.0, 0.0, 0.0, 4095.0, 0.35},           // plenty of headroom
        {4000.0, 50.0, 0.0, 0.0, 4095.0, 0.0},            // mean above cap - 2 sigma: saturating
        {3685.5, 0.0, 0.0, 0.0, 4095.0, 0.35},            // headroom exactly 10 %
        {3890.25, 0.0, 0.0, 0.0, 4095.0, 0.175},          // headroom 5 %
        {3690.25, 0.0, 100.0, 100.0, 4095.0, 0.175},      // the same, 200 of it the offset and the dark current
        {1000.0, 10.0, 100.0, 1e9, 65535.0, 0.0},         // a dark current that saturates the camera alone
        {1000.0, 10.0, 100.0, 1e9, 65535.0, 0.35, false}, // noise disabled: no dark current, no saturation
        {0.0, 0.0, 0.0, 0.0, 4095.0, 0.0},                // no signal
        {100.0, 1.0, 0.0, 0.0, 0.0, 0.0},                 // no saturation level
        {6.0191e-23, 11.5, 0.0, 0.0, 4095.0, 0.0},        // a mean lost in the noise (a metre of aluminium)
        {11.5, 11.5, 0.0, 0.0, 4095.0, 0.0},              // a mean only as large as its noise
        {12.0, 11.5, 0.0, 0.0, 4095.0, 0.35},             // just above it, far from saturation
    };
    for (const Case& c : meanCases) {
        OpenBeamSignal openBeam;
        openBeam.meanCounts = c.mean;
        openBeam.referenceNoise = c.sigma;
        openBeam.darkOffset = c.offset;
        openBeam.darkCurrent = c.darkCurrent;
        openBeam.maxCount = c.cap;
        openBeam.saturation = c.saturation;
        const double hue = meanCountsHue(openBeam);
        EXPECT_NEAR(hue, c.hue, 1e-9) << c.mean << " " << c.darkCurrent << " " << c.cap;
        QColor colour;
        colour.setHsvF(hue, 0.4, 1.0, 1.0);
        EXPECT_TRUE(colour.isValid());
    }
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::pair<double, double> noiseCases[] = {{1.0, 0.35}, {2.0, 0.35}, {4.0, 0.175}, {6.0, 0.0},
                                                    {50.0, 0.0}, {nan, 0.0},  {inf, 0.0}};
    for (const auto& [percent, hue] : noiseCases) {
        EXPECT_NEAR(noiseHue(percent), hue, 1e-9) << percent;
    }
}

} // namespace
