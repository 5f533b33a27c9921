// The fields an image is computed on: how far each stage reaches past a border, the room the sample's fringes
// need, and the field's size.

#include "renderer/DetectorField.h"

#include "world/MTF.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

MTF blurModel(int model, double fullWidth) {
    MTF mtf;
    mtf.setModel(model, {fullWidth});
    return mtf;
}

bool onlyFactors235(int n) {
    for (const int factor : {2, 3, 5}) {
        while (n % factor == 0) {
            n /= factor;
        }
    }
    return n == 1;
}

// The detector blur's reach grows with the blur's width, without the jumps of a rule that reads the ringing of the
// sampled kernel or its tables' rounding for its tails (once 111, 168, 27 and 335 pixels for Lorentzians of 1, 1.5,
// 2 and 3 pixels). Below a width of about two pixels the pixels' sampling of the blur, not its width, sets the
// reach, which stays a few pixels.
TEST(DetectorField, TheDetectorBlursReachGrowsWithItsWidth) {
    for (const int model : {1, 2}) {
        SCOPED_TRACE(model == 1 ? "Gaussian" : "Lorentzian");
        int previous = 0;
        for (const double width : {2.0, 2.5, 3.0, 4.0, 6.0, 10.0, 20.0, 40.0}) {
            const int reach = detectorBlurReach(blurModel(model, width));
            EXPECT_GE(reach, previous) << width;
            // A two-sided exponential of that full width holds 3e-4 of its light past 5.35 widths; a Gaussian less.
            EXPECT_GE(reach, model == 1 ? 1.7 * width : 5.3 * width) << width;
            EXPECT_LE(reach, 6.0 * width + 2.0) << width;
            previous = reach;
        }
        for (const double narrow : {0.5, 1.0, 1.5}) {
            EXPECT_LE(detectorBlurReach(blurModel(model, narrow)), 12) << narrow;
        }
    }
    EXPECT_EQ(detectorBlurReach(blurModel(0, 0.0)), 0);
}

// The Fresnel propagation reaches past its band limit λ·z/(2p²) (the sampled propagator's tail falls off as one
// over the distance), about thirteen Fresnel zones, and further at a longer wavelength, distance or finer pixels.
TEST(DetectorField, TheFresnelReachPassesTheBandLimitAndGrowsWithTheZone) {
    int previous = 0;
    for (const double zoneSquared : {1.0, 4.0, 10.0, 31.1, 113.8, 400.0}) { // λ·z/p², in pixels²
        const int reach = fresnelReach(zoneSquared * 1e-2, 1e-10, 1e-6);
        EXPECT_GT(reach, previous) << zoneSquared;
        EXPECT_GE(reach, zoneSquared / 2.0 + 10.0) << zoneSquared;
        EXPECT_NEAR(reach / std::sqrt(zoneSquared), 14.0, 4.0) << zoneSquared;
        previous = reach;
    }
    EXPECT_EQ(fresnelReach(0.0, 1e-10, 1e-6), 0);
}

// The room the sample's fringes need past the blurs' margins on a detector of 100 pixels whose blurs reach 5 and
// whose propagation reaches 40.
TEST(DetectorField, TheFringesNeedRoomOnlyWhereTheSampleLies) {
    FieldReach reach;
    reach.spotX = 5;
    reach.spotY = 5;
    reach.fresnelX = 40;
    reach.fresnelY = 40;
    struct Case {
        const char* name;
        SampleFootprint footprint;
        FieldMargins expected;
    };
    const Case cases[] = {
        {"no sample", SampleFootprint{}, {0, 0, 0, 0}},
        {"an image without bound", SampleFootprint{false, false, 0, 0, 0, 0}, {40, 40, 40, 40}},
        // 20 pixels from every border: what it spreads comes back round a field of 124 pixels (5 + 100 + 5 + 14)
        // 40 pixels from the far side's blurred pixels (x = 20 comes back at 144, x = 79 at −45).
        {"inside the detector", SampleFootprint{false, true, 20, 79, 20, 79}, {0, 14, 0, 14}},
        // across the left border: all of the reach there, and room on the right for what comes back round (the
        // field's first pixel, −45, at 144).
        {"across the left border", SampleFootprint{false, true, -300, 50, 40, 60}, {40, 39, 0, 0}},
        // past the top border by less than the reach: the field holds it all.
        {"a little past the top", SampleFootprint{false, true, 40, 60, -15, 60}, {0, 0, 10, 39}},
        // far from the detector: nothing of it within the reach.
        {"far beside the detector", SampleFootprint{false, true, 400, 500, 40, 60}, {0, 40, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FieldMargins margins = fringeMargins(100, 100, reach, c.footprint);
        EXPECT_EQ(margins.left, c.expected.left);
        EXPECT_EQ(margins.right, c.expected.right);
        EXPECT_EQ(margins.top, c.expected.top);
        EXPECT_EQ(margins.bottom, c.expected.bottom);
    }
}

// A field holds the detector with at least its margins, on lengths the transforms run fast on; a margin is never
// wider than the detector's larger side, and no margin keeps the detector's own size.
TEST(DetectorField, TheFieldHoldsTheDetectorAndItsMargins) {
    const DetectorField field = detectorFieldFor(100, 60, FieldMargins{10, 30, 0, 7});
    EXPECT_TRUE(onlyFactors235(field.width));
    EXPECT_TRUE(onlyFactors235(field.height));
    EXPECT_GE(field.offsetX, 10);
    EXPECT_GE(field.width - 100 - field.offsetX, 30);
    EXPECT_GE(field.offsetY, 0);
    EXPECT_GE(field.height - 60 - field.offsetY, 7);
    EXPECT_LE(field.width, 1.25 * 140);

    const DetectorField capped = detectorFieldFor(50, 20, FieldMargins{1000, 1000, 1000, 1000});
    EXPECT_LE(capped.width, fastTransformLength(50 + 2 * 50));
    EXPECT_LE(capped.height, fastTransformLength(20 + 2 * 50));

    const DetectorField none = detectorFieldFor(100, 60, FieldMargins{});
    EXPECT_EQ(none, detectorOnlyField(100, 60));
    EXPECT_FALSE(none.hasMargin());
}

// Lengths from the host transform's measured cost: within a quarter of the length asked for, and the faster of
// the candidates (2250 before 2187 = 3⁷, 1125 before the powers of two and 1152).
TEST(DetectorField, TransformLengthsAreChosenByTheirSpeed) {
    for (int minimum = 64; minimum < 5000; minimum += 37) {
        const int length = fastTransformLength(minimum);
        EXPECT_TRUE(onlyFactors235(length)) << minimum;
        EXPECT_GE(length, minimum);
        EXPECT_LE(length, minimum + minimum / 4) << minimum;
    }
    EXPECT_EQ(fastTransformLength(2187), 2250);
    EXPECT_EQ(fastTransformLength(1092), 1125);
    EXPECT_EQ(fastTransformLength(5), 5);
}

// Reading the detector out of a field: its rows, from the field's offsets.
TEST(DetectorField, TheDetectorsPixelsComeFromTheMiddle) {
    DetectorField field = detectorOnlyField(2, 2);
    field.width = 4;
    field.height = 3;
    field.offsetX = 1;
    field.offsetY = 1;
    std::vector<float> values(12);
    for (std::size_t p = 0; p < values.size(); ++p) {
        values[p] = static_cast<float>(p);
    }
    EXPECT_EQ(detectorPixels(values, field), (std::vector<float>{5.0f, 6.0f, 9.0f, 10.0f}));
}

} // namespace
