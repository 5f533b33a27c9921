// The fields an image is computed on: how far each stage reaches past a border, the room the sample's fringes
// need, and the field's size.

#include "renderer/DetectorField.h"

#include "FresnelReference.h"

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

// What the blurs carry past the field's edge: summed on a line of four times the margin up to a margin of 262144
// pixels, bounded past it, so that a detector of millions of pixels a side costs no more than one of 262144. The
// bound holds the spot's Gaussian tail, erfc(m / (σ√2)) / 2 on one side, which the sum nears within a pixel's
// share; behind a detector blur it adds the detector kernel's own ringing and tails (a few 1e-4); it meets the
// sum where the two meet; and it stays a share of the light whatever the margin.
TEST(DetectorField, WhatTheBlursCarryPastAWideMarginIsBoundedAtTheCostOfANarrowOne) {
    const double root2 = std::sqrt(2.0);
    const auto gaussianTail = [&](double sigma, double m) { return 0.5 * std::erfc(m / (sigma * root2)); };
    const struct {
        const char* what;
        double sigma;
        MTF mtf;
        int margin;
        double low;
        double high;
    } cases[] = {
        {"no blur", 0.0, blurModel(0, 0.0), 100000000, 0.0, 0.0},
        {"a spot far narrower than the margin", 10.0, blurModel(0, 0.0), 1000000, 0.0, 1e-300},
        {"a spot as wide as the margin", 1e6, blurModel(0, 0.0), 1000000, gaussianTail(1e6, 1e6),
         gaussianTail(1e6, 1e6 - 1.0)},
        {"a spot a hundred times the margin", 1e8, blurModel(0, 0.0), 1000000, gaussianTail(1e8, 1e6),
         gaussianTail(1e8, 1e6 - 1.0)},
        {"a spot behind a Gaussian detector blur", 1e6, blurModel(1, 4.0), 1000000, gaussianTail(1e6, 1e6),
         gaussianTail(1e6, 1e6 - 65536.0) + 1e-3},
        {"a spot behind a Lorentzian detector blur", 1e6, blurModel(2, 20.0), 2000000000, 0.0, 1e-3},
        {"no spot behind a Lorentzian detector blur", 0.0, blurModel(2, 20.0), 1000000, 0.0, 1e-3},
        {"a spot of no finite size", HUGE_VAL, blurModel(2, 20.0), 2000000000, 0.4, 0.6},
    };
    for (const auto& c : cases) {
        const double past = blurPastMargin(c.sigma, c.mtf, c.margin);
        EXPECT_GE(past, c.low) << c.what;
        EXPECT_LE(past, c.high) << c.what;
    }
    // Where the sum gives way to the bound, the two agree for a spot wide enough to reach past either.
    for (const double sigma : {3e4, 1e5}) {
        const double summed = blurPastMargin(sigma, blurModel(0, 0.0), 262144);
        const double bounded = blurPastMargin(sigma, blurModel(0, 0.0), 262145);
        EXPECT_NEAR(bounded, summed, 0.01 * summed + 1e-6) << sigma;
    }
}

// A propagation over `zone` = λ·z/p² pixels² (1 Å, 1 µm pixels) of one component.
FringeTails tailsOfZone(double zone, const LineBlur& blurs = {}) {
    return FringeTails(zone * 1e-2, {{1e-10, 1.0}}, 1e-6, blurs);
}

// What a full-contrast edge (a phase jump of π) at the field's edge changes at a pixel d pixels away, by the Fresnel
// integrals: the wave's fringe is ε = 2·(h − 1), h being a half-plane's field there, and the intensity
// |1 + ε|² − 1 is off by up to 2|ε| + |ε|², of which |ε|² no blur takes (the square of a chirp is smooth).
struct EdgeFringe {
    double wave = 0.0; // |ε|
};
EdgeFringe edgeFringe(double zone, double d) {
    return {2.0 * std::abs(fresnel::halfPlaneField(d * std::sqrt(2.0 / zone)) - 1.0)};
}

// The error the tails give a pixel is at least what the Fresnel integrals give an edge: within the band limit the
// fringe falls as one over the distance, and its square stays whatever blurs follow.
TEST(DetectorField, AnEdgesErrorIsAtLeastWhatTheFresnelIntegralsGive) {
    for (const double zone : {31.1, 113.8, 400.0}) {
        const FringeTails plain = tailsOfZone(zone);
        const FringeTails blurred = tailsOfZone(zone, followingBlurs(8.0, blurModel(2, 3.0)));
        for (const double d : {3.5, 0.1 * zone, 0.3 * zone, 0.45 * zone}) {
            SCOPED_TRACE(::testing::Message() << "zone " << zone << ", edge " << d << " pixels away");
            const double epsilon = edgeFringe(zone, d).wave;
            EXPECT_GE(plain.errorAt(0.0, {d}), 2.0 * epsilon + epsilon * epsilon);
            EXPECT_GE(blurred.errorAt(0.0, {d}), epsilon * epsilon);
            EXPECT_LE(blurred.errorAt(0.0, {d}), plain.errorAt(0.0, {d}));
        }
    }
    EXPECT_EQ(tailsOfZone(0.0).errorAt(0.0, {3.5}), 0.0);
    EXPECT_TRUE(tailsOfZone(0.0).empty());
}

// A sample across both borders needs room past the band limit λ·z/(2p²), the more the longer the zone; fringes
// wider than any field cannot be bounded.
TEST(DetectorField, ASampleAcrossBothBordersNeedsRoomPastTheBandLimit) {
    SampleFootprint across;
    across.empty = false;
    across.bounded = false;
    int previous = 0;
    for (const double zone : {1.0, 4.0, 10.0, 31.1, 113.8, 400.0}) {
        const FringeTails tails = tailsOfZone(zone);
        const FieldMargins margins = fringeMargins(256, 256, tails, tails, across, 1 << 16);
        EXPECT_GT(margins.left, previous) << zone;
        EXPECT_GE(margins.left, zone / 2.0) << zone;
        EXPECT_NEAR(margins.right, margins.left, 1) << zone;
        EXPECT_NEAR(margins.top, margins.left, 1) << zone;
        previous = margins.left;
    }
    const FringeTails wide(1e6, {{1e-10, 1.0}}, 1e-6, {});
    EXPECT_TRUE(wide.unbounded());
    const DetectorField field = detectorFieldFor(64, 64, FieldMargins{64, 64, 64, 64});
    EXPECT_TRUE(std::isinf(fringeError(field, wide, wide, across)));
}

// The blurs that follow a propagation take the high frequencies of its far chirp (and, without them, the sampled
// propagator's tail rings at the pixels' highest frequency far past the band limit): the room a sample across the
// borders needs is smaller through any blur than without, but not below what the square of the wave's error needs,
// which no blur takes.
TEST(DetectorField, TheFringesRoomShrinksThroughBlursDownToWhatTheSquareNeeds) {
    SampleFootprint across;
    across.empty = false;
    across.bounded = false;
    const double zone = 113.8;
    const auto room = [&](const LineBlur& blurs) {
        const FringeTails tails = tailsOfZone(zone, blurs);
        return fringeMargins(256, 256, tails, tails, across, 1 << 16).left;
    };
    const int unblurred = room({});
    EXPECT_EQ(room(followingBlurs(0.0, blurModel(0, 0.0))), unblurred);
    for (const double sigma : {0.5, 1.0, 2.0, 4.0, 8.0, 16.0}) {
        const int reach = room(followingBlurs(sigma, blurModel(0, 0.0)));
        EXPECT_LT(reach, unblurred) << sigma;
        // An edge just inside that room brings, through any blur, at least the square of its fringe.
        const double epsilon = edgeFringe(zone, 0.9 * reach).wave;
        EXPECT_GT(epsilon * epsilon, 0.1 * fringeErrorPerAxis) << sigma;
    }
    EXPECT_LT(room(followingBlurs(0.0, blurModel(1, 4.0))), unblurred);
    EXPECT_LT(room(followingBlurs(0.0, blurModel(2, 2.0))), unblurred);
}

// The room the sample's fringes need past a detector of 100 pixels, behind a spot of σ 2 pixels: none without a
// sample; as much as a sample across both borders where its image has no bound; on both sides where it crosses one
// border (the field's edge is one edge, seen from both sides); less where the sample lies inside (its fringes only
// come back round); the whole of a sample a little past a border held in the field; none for a sample far
// beside the detector; and for each view's own box no more than for the box of all views.
TEST(DetectorField, TheFringesNeedRoomOnlyWhereTheSampleLies) {
    const FringeTails tails = tailsOfZone(113.8, followingBlurs(2.0, blurModel(0, 0.0)));
    const auto marginsOf = [&](const SampleFootprint& footprint) {
        return fringeMargins(100, 100, tails, tails, footprint, 1 << 16);
    };
    SampleFootprint unbounded;
    unbounded.empty = false;
    unbounded.bounded = false;
    const int reach = marginsOf(unbounded).left;
    EXPECT_GT(reach, 57); // past the band limit
    EXPECT_EQ(marginsOf(SampleFootprint{}).left, 0);

    const FieldMargins left = marginsOf({false, true, -300, 50, 40, 60, {}});
    EXPECT_GE(left.left, reach - 1);
    EXPECT_GE(left.right, reach - 1);
    EXPECT_LT(left.top, reach / 2);

    const FieldMargins inside = marginsOf({false, true, 20, 79, 20, 79, {}});
    EXPECT_LT(inside.left, reach / 2);
    EXPECT_LT(inside.bottom, reach / 2);

    const FieldMargins top = marginsOf({false, true, 40, 60, -15, 60, {}});
    EXPECT_GE(top.top, 15);
    EXPECT_LT(top.top, reach);

    const FieldMargins beside = marginsOf({false, true, 400, 500, 40, 60, {}});
    EXPECT_EQ(beside.left + beside.right, 0);

    const FieldMargins views = marginsOf({false, true, -300, 400, 40, 60, {{-300, 50, 40, 60}, {50, 400, 40, 60}}});
    const FieldMargins both = marginsOf({false, true, -300, 400, 40, 60, {}});
    EXPECT_LE(views.left, both.left);
    EXPECT_LE(views.right, both.right);
    EXPECT_EQ(sampleSpans({false, true, -300, 400, 40, 60, {{-300, 50, 40, 60}, {50, 400, 40, 60}}}, true).size(), 2u);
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
// the candidates (2250 before 2187 = 3⁷, 1125 before the powers of two and 1152). The work an image does on every
// point of a propagated field besides the transforms never makes a length longer, and takes 1152 before 1200
// (whose transforms alone are faster) for the 1132 points the 1024² phase project asks.
TEST(DetectorField, TransformLengthsAreChosenByTheirSpeed) {
    for (int minimum = 64; minimum < 5000; minimum += 37) {
        const int length = fastTransformLength(minimum);
        EXPECT_TRUE(onlyFactors235(length)) << minimum;
        EXPECT_GE(length, minimum);
        EXPECT_LE(length, minimum + minimum / 4) << minimum;
        const int propagated = fastTransformLength(minimum, propagatedFieldWorkPerPoint);
        EXPECT_TRUE(onlyFactors235(propagated)) << minimum;
        EXPECT_GE(propagated, minimum);
        EXPECT_LE(propagated, length) << minimum;
    }
    EXPECT_EQ(fastTransformLength(2187), 2250);
    EXPECT_EQ(fastTransformLength(1092), 1125);
    EXPECT_EQ(fastTransformLength(5), 5);
    EXPECT_EQ(fastTransformLength(1132), 1200);
    EXPECT_EQ(fastTransformLength(1132, propagatedFieldWorkPerPoint), 1152);
    EXPECT_EQ(fastTransformLength(2187, propagatedFieldWorkPerPoint), 2250);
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
