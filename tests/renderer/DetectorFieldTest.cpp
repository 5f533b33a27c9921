// The fields an image is computed on: how far each stage reaches past a border, the room the sample's fringes
// need, and the field's size.

#include "renderer/DetectorField.h"

#include "world/MTF.h"

#include <gtest/gtest.h>

#include <algorithm>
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

// The blurs that follow a propagation take the high frequencies of its far tail: the room it needs past the blurs'
// own margin shrinks as they widen, until their margin holds it all; a detector blur's and a spot's together leave
// no more than the spot alone. Without a blur the reach is the propagator's own. What the propagation carries
// past a margin grows as the margin is cut.
TEST(DetectorField, TheFresnelReachShrinksAsTheBlursThatFollowWiden) {
    const std::vector<WeightedWavelength> wavelength = {{1e-10, 1.0}};
    const double distance = 1.138; // λ·z/p² = 113.8 pixels² with 1 µm pixels
    const int unblurred = fresnelReach(distance, wavelength, 1e-6);
    EXPECT_EQ(fresnelReach(distance, wavelength, 1e-6, followingBlurs(0.0, blurModel(0, 0.0))), unblurred);
    int previous = unblurred;
    for (const double sigma : {0.5, 1.0, 2.0, 4.0, 8.0, 16.0}) {
        const int reach = fresnelReach(distance, wavelength, 1e-6, followingBlurs(sigma, blurModel(0, 0.0)));
        const int past = std::max(reach - gaussianReach(sigma), 0);
        EXPECT_LT(reach, unblurred) << sigma;
        EXPECT_TRUE(past < previous || past == 0) << sigma << ": " << past << " after " << previous;
        previous = past;
    }
    EXPECT_EQ(previous, 0); // a spot of σ 16 pixels: its 64 pixels hold the fringes' room
    const MTF detector = blurModel(1, 4.0);
    EXPECT_LT(fresnelReach(distance, wavelength, 1e-6, followingBlurs(0.0, detector)), unblurred);
    const int spot = fresnelReach(distance, wavelength, 1e-6, followingBlurs(2.0, blurModel(0, 0.0)));
    const int both = fresnelReach(distance, wavelength, 1e-6, followingBlurs(2.0, detector));
    EXPECT_LE(both - detectorBlurReach(detector), spot);

    const LineBlur blurs = followingBlurs(2.0, detector);
    EXPECT_LT(fresnelPastMargin(distance, wavelength, 1e-6, blurs, both),
              fresnelPastMargin(distance, wavelength, 1e-6, blurs, both / 4));
    EXPECT_LE(fresnelPastMargin(distance, wavelength, 1e-6, blurs, both), 4.0 * (5e-4 + 1e-3));
    EXPECT_EQ(fresnelPastMargin(0.0, wavelength, 1e-6, blurs, 10), 0.0);
}

// The room the sample's fringes need past a detector of 100 pixels whose propagation, seen through the blurs,
// reaches 40; the wave's margin is the larger of that room and the blurs' margin.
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
        // 20 pixels from every border: what it spreads comes back round a field of 119 pixels (100 + 19) 40 pixels
        // from the detector (x = 20 comes back at 139, x = 79 at −40).
        {"inside the detector", SampleFootprint{false, true, 20, 79, 20, 79}, {0, 19, 0, 19}},
        // across the left border: all of the reach there, and room on the right for what comes back round (the
        // field's first pixel, −40, at 139).
        {"across the left border", SampleFootprint{false, true, -300, 50, 40, 60}, {40, 39, 0, 0}},
        // past the top border by less than the reach: the field holds it all.
        {"a little past the top", SampleFootprint{false, true, 40, 60, -15, 60}, {0, 0, 15, 39}},
        // far from the detector: nothing of it within the reach.
        {"far beside the detector", SampleFootprint{false, true, 400, 500, 40, 60}, {0, 40, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reach.fringes = fringeMargins(100, 100, reach, c.footprint);
        EXPECT_EQ(reach.fringes.left, c.expected.left);
        EXPECT_EQ(reach.fringes.right, c.expected.right);
        EXPECT_EQ(reach.fringes.top, c.expected.top);
        EXPECT_EQ(reach.fringes.bottom, c.expected.bottom);
        const FieldMargins wave = reach.waveMargins();
        EXPECT_EQ(wave.left, std::max(5, c.expected.left));
        EXPECT_EQ(wave.bottom, std::max(5, c.expected.bottom));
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
