#pragma once

// Weights of the views of a scan over any arc, so that every line through the volume that the arc measures
// counts once. A whole turn, or whole turns, measures every line equally often and is left as it is. A short
// scan (below a turn) measures some lines once, others twice and, on an arc below a half turn plus the fan
// angle, misses some: Parker-type weights, with a smooth fall-off where the arc begins and ends, and the lines
// of a column stand in for those of it the arc misses. An arc past a whole turn measures the angles of one part
// of the turn once more than the others: weighted by angle alone, rising over that part at the start and
// falling over it at the end. Both kinds tend to a whole turn's weights as the arc reaches a turn, from below
// and from above, so that no step lies there. The CPU preprocessing and the GPU kernel call the same functions,
// so the CPU tests check the GPU maths.
//
// Angles in radians. β is the position on the arc, γ the fan angle of a detector column, counted in the
// sense in which the source turns about the sample. The sample turns right-handed about +y with the source
// at −z, so, seen from the sample, the source sweeps towards +x (the image's higher columns) while a column
// right of the axis sees a ray turned the other way: γ = −atan(offset / distance). Below a turn the
// backprojection adds the matching distance weight (BackprojectionMath.h, distanceWeight); a turn or more sees
// every line from both sides alike and, as a whole turn, goes without it.
//
// The views: n views over an arc A lie a step h = A / n apart, from the first at β = h/2 to the last at
// A − h/2, so that each view stands for the step of the arc around it and the arc they cover is A, whatever
// n. A view's weight is the line weight w(β, γ) averaged over its step: the weights of a column add up over
// the views to its integral over the arc, however narrow a fall-off at an end of the arc is against the step
// (at 180° plus the fan angle it is nil at the detector's edge).

#include "core/GpuSupport.h"

#include <math.h>

#include <string>

// The integral of 1 − G over the part of a sin² rise G of half-length c (G(x) = sin²(π x / (4c)) on [0, 2c],
// from 0 to 1) that lies within m of where it starts (m clamped to [0, 2c]); 0 without a rise (c ≤ 0).
QUILLON_HD inline float fallOffDeficit(float m, float c) {
    const float pi = 3.14159265f;
    if (!(c > 0.0f)) {
        return 0.0f;
    }
    const float x = fminf(fmaxf(m, 0.0f), 2.0f * c);
    return 0.5f * x + c / pi * sinf(0.5f * pi * x / c);
}

// An end of the arc where lines are measured twice, over a length D from the end: the weight w(x) of a line
// at x from the end rises from 0 there to 1 at D, where the lines measured once begin, as
// ½ (G(x) + G(x − (D − ε))) with G a sin² rise of length ε ≤ D. The measurement of the same line at the other
// end, D − x from it, takes 1 − w(x), which is the same rule. With ε = D (short arcs) that is the sin² of the
// whole length; a shorter ε keeps the two measurements of a line at ½ each between the rises, as a whole turn
// has them. Returns the integral of 1 − w over [0, m] (m from the end; nothing beyond D, as w is 1 there).
QUILLON_HD inline float endDeficit(float m, float length, float rise) {
    if (!(length > 0.0f)) {
        return 0.0f;
    }
    const float c = 0.5f * rise;
    const float offset = length - rise;
    const float second = fminf(fmaxf(m, 0.0f), offset) + fallOffDeficit(m - offset, c);
    return 0.5f * fallOffDeficit(m, c) + 0.5f * second;
}

// The line weight averaged over the step [β − step/2, β + step/2] of an arc whose start holds lines measured
// twice over `startLength` (rises of `startRise`) and whose end over `endLength` (rises of `endRise`). The
// steps of the views tile the arc, so a step's ends lie within it but for rounding, which the weight does not
// follow; a step clear of both ends' lengths weighs exactly 1.
QUILLON_HD inline float stepWeight(float beta, float step, float arc, float startLength, float startRise,
                                   float endLength, float endRise) {
    const float first = beta - 0.5f * step;
    const float last = beta + 0.5f * step;
    const float deficit = (endDeficit(last, startLength, startRise) - endDeficit(first, startLength, startRise)) +
                          (endDeficit(arc - first, endLength, endRise) - endDeficit(arc - last, endLength, endRise));
    return (step - deficit) / step;
}

// The geometry the weights need; `weighted` false leaves every value as it is (whole turns).
struct ViewWeightGeometry {
    bool weighted = false;
    bool pastATurn = false;         // an arc of more than a turn, weighted by angle alone
    float viewStep = 0.0f;          // h: rad between consecutive views (arc / views)
    float halfOverscan = 0.0f;      // below a turn: Δ = (arc − π) / 2, rad; negative below a half turn
    float longestRise = 0.0f;       // below a turn: 2π − arc, rad, the longest rise ε at an end of the arc
    float arc = 0.0f;               // past a turn: rad
    float beyondTurns = 0.0f;       // past a turn: the arc less its whole turns, rad
    float turnsShare = 1.0f;        // past a turn: arc / (2π · whole turns)
    float axisColumn = 0.0f;        // detector column onto which the rotation axis projects
    float pixelOverDistance = 0.0f; // detector pixel width / source-detector distance (0 for parallel rays)
};

// Below a turn, the line weight of the view at β in column γ, averaged over its step. A line (β, γ) is
// measured again at β + π + 2γ or β − π + 2γ with the fan angle −γ: twice near the start of the arc, over
// 2(Δ − γ), and near its end, over 2(Δ + γ); where that length is not positive (an arc below 180° plus the fan
// angle) that end holds no line measured twice. The rises are as long as those lengths, but never longer than
// the part of the turn the arc misses, so that the weights become a whole turn's as the arc closes.
QUILLON_HD inline float viewLineWeight(const ViewWeightGeometry& g, float beta, float gamma) {
    const float arc = 3.14159265f + 2.0f * g.halfOverscan;
    const float start = 2.0f * (g.halfOverscan - gamma);
    const float end = 2.0f * (g.halfOverscan + gamma);
    return stepWeight(beta, g.viewStep, arc, start, fminf(start, g.longestRise), end, fminf(end, g.longestRise));
}

// The integral of the line weight over an arc below a turn: π where every line of fan angle ±γ is measured,
// less where the arc misses some (the arc itself when it holds no line twice).
QUILLON_HD inline float measuredLines(float gamma, float halfOverscan) {
    return 3.14159265f + 2.0f * halfOverscan - fmaxf(halfOverscan - gamma, 0.0f) - fmaxf(halfOverscan + gamma, 0.0f);
}

// The factor of the value at detector column `column` of view `view`, so that the ramp's scale (π over the
// number of views) turns the weighted sum into μ; 1 when unweighted. Below a turn: the line weight times
// arc / (the column's measured lines), so that a column whose lines the arc partly misses counts as a whole; on
// an arc that measures no line twice (180° less the fan angle, or less) every factor is 1. Past k whole turns
// and a part r of one: the angles of r are measured k + 1 times, the others k times; the weight rises as sin²
// over r at the start and falls over r at the end, so that every angle's views add up to k, times
// arc / (2π k). Averaged over the views, the factors of columns ±γ are 1, as in an unweighted scan.
QUILLON_HD inline float viewWeight(const ViewWeightGeometry& g, int view, int column) {
    if (!g.weighted) {
        return 1.0f;
    }
    const float beta = (static_cast<float>(view) + 0.5f) * g.viewStep;
    if (g.pastATurn) {
        const float r = g.beyondTurns;
        return stepWeight(beta, g.viewStep, g.arc, r, r, r, r) * g.turnsShare;
    }
    const float gamma = -atanf((static_cast<float>(column) - g.axisColumn) * g.pixelOverDistance);
    const float arc = 3.14159265f + 2.0f * g.halfOverscan;
    return viewLineWeight(g, beta, gamma) * arc / measuredLines(gamma, g.halfOverscan);
}

// What a scan of `views` views spread over `arcDegrees` (view k at k·arc/views from the first) needs:
// the fan angle of a detector of `width` columns of `pixel` metres, `distance` metres from the source
// (+∞ for parallel rays), with the rotation axis projecting onto `axisColumn`.
struct ViewWeightPlan {
    ViewWeightGeometry geometry;
    double fanDegrees = 0.0;    // the widest line's angle to the axis ray, on both sides of it, twice
    double neededDegrees = 0.0; // 180 + fan: below it some lines are never measured
    bool incomplete = false;    // an arc below neededDegrees, both to the thousandth of a degree (as the warning)
    double wholeTurns = 0.0;    // the whole turns in the arc
    double beyondDegrees = 0.0; // the arc less its whole turns
};

ViewWeightPlan viewWeightPlan(double arcDegrees, int views, int width, double pixel, double distance,
                              double axisColumn);

// The warning for an incomplete arc: what it covers and what it would need.
std::string incompleteScanWarning(double arcDegrees, const ViewWeightPlan& plan);
