#pragma once

// Weights of a short scan: a cone-beam scan over less than a whole turn measures some lines once, others
// twice and, on an arc below a half turn plus the fan angle, misses some. Each measured value is weighted
// so that every line counts once (Parker-type weights, stretched over the whole arc, with a smooth fall-off
// where the arc begins and ends) and the lines of a column stand in for those of it the arc misses; the CPU
// preprocessing and the GPU kernel call the same function, so the CPU tests check the GPU maths.
//
// Angles in radians. β is the position on the arc, γ the fan angle of a detector column, counted in the
// sense in which the source turns about the sample. The sample turns right-handed about +y with the source
// at −z, so, seen from the sample, the source sweeps towards +x (the image's higher columns) while a column
// right of the axis sees a ray turned the other way: γ = −atan(offset / distance). The backprojection adds
// the matching distance weight (BackprojectionMath.h, distanceWeight).
//
// The views: n views over an arc A lie a step h = A / n apart, from the first at β = h/2 to the last at
// A − h/2, so that each view stands for the step of the arc around it and the arc they cover is A, whatever
// n. A view's weight is the line weight w(β, γ) averaged over its step: the weights of a column add up over
// the views to its integral over the arc, however narrow the fall-off at an end of the arc is against the
// step (at 180° plus the fan angle it is nil at the detector's edge).

#include "core/GpuSupport.h"

#include <math.h>

#include <string>

// The line weight w(β, γ) on an arc of π + 2Δ (Δ ≥ −π/2). A line (β, γ) is measured again at β + π + 2γ or
// β − π + 2γ with the fan angle −γ: twice near the start of the arc when β < 2(Δ − γ), where w rises as
// sin²(π β / (4(Δ − γ))), twice near its end when β > π − 2γ, where w falls as sin²(π (arc − β) / (4(Δ + γ))),
// and the two weights of a line add up to 1; w is 1 for a line measured once. Where Δ − γ or Δ + γ is not
// positive (an arc below 180° plus the fan angle), that end of the arc holds no line measured twice.
//
// The integral of 1 − w over the part of a fall-off of half-length c that lies within m of the arc's end
// that it leads to (m clamped to [0, 2c]); 0 without a fall-off (c ≤ 0).
QUILLON_HD inline float fallOffDeficit(float m, float c) {
    const float pi = 3.14159265f;
    if (!(c > 0.0f)) {
        return 0.0f;
    }
    const float x = fminf(fmaxf(m, 0.0f), 2.0f * c);
    return 0.5f * x + c / pi * sinf(0.5f * pi * x / c);
}

// The weight of the view at β that stands for the step [β − step/2, β + step/2] of the arc: w averaged over
// the step. The steps of the views tile the arc, so a step's ends lie within it but for rounding, which the
// weight does not follow; a step clear of both fall-offs weighs exactly 1.
QUILLON_HD inline float viewLineWeight(float beta, float step, float gamma, float halfOverscan) {
    const float arc = 3.14159265f + 2.0f * halfOverscan;
    const float first = beta - 0.5f * step;
    const float last = beta + 0.5f * step;
    const float rise = halfOverscan - gamma;
    const float fall = halfOverscan + gamma;
    const float deficit = (fallOffDeficit(last, rise) - fallOffDeficit(first, rise)) +
                          (fallOffDeficit(arc - first, fall) - fallOffDeficit(arc - last, fall));
    return (step - deficit) / step;
}

// The integral of w over the whole arc: π where every line of fan angle ±γ is measured, less where the arc
// misses some (the arc itself when it holds no line twice).
QUILLON_HD inline float measuredLines(float gamma, float halfOverscan) {
    return 3.14159265f + 2.0f * halfOverscan - fmaxf(halfOverscan - gamma, 0.0f) - fmaxf(halfOverscan + gamma, 0.0f);
}

// The geometry the weights need; `weighted` false leaves every value as it is (a whole turn).
struct ShortScanGeometry {
    bool weighted = false;
    float viewStep = 0.0f;          // h: rad between consecutive views (arc / views)
    float halfOverscan = 0.0f;      // Δ = (arc − π) / 2, rad; negative below a half turn
    float axisColumn = 0.0f;        // detector column onto which the rotation axis projects
    float pixelOverDistance = 0.0f; // detector pixel width / source-detector distance (0 for parallel rays)
};

// The factor of the value at detector column `column` of view `view`: its line weight times arc / (the
// column's measured lines), so that the ramp's scale (π over the number of views) turns the weighted sum
// into μ, and a column whose lines the arc partly misses counts as a whole; 1 when unweighted. Averaged over
// the views, the factors of columns ±γ are 1, as in an unweighted scan; on an arc that measures no line twice
// (180° less the fan angle, or less) they are all 1.
QUILLON_HD inline float shortScanWeight(const ShortScanGeometry& g, int view, int column) {
    if (!g.weighted) {
        return 1.0f;
    }
    const float beta = (static_cast<float>(view) + 0.5f) * g.viewStep;
    const float gamma = -atanf((static_cast<float>(column) - g.axisColumn) * g.pixelOverDistance);
    const float arc = 3.14159265f + 2.0f * g.halfOverscan;
    return viewLineWeight(beta, g.viewStep, gamma, g.halfOverscan) * arc / measuredLines(gamma, g.halfOverscan);
}

// What a scan of `views` views spread over `arcDegrees` (view k at k·arc/views from the first) needs:
// the fan angle of a detector of `width` columns of `pixel` metres, `distance` metres from the source
// (+∞ for parallel rays), with the rotation axis projecting onto `axisColumn`.
struct ShortScanPlan {
    ShortScanGeometry geometry;
    double fanDegrees = 0.0;    // the widest line's angle to the axis ray, on both sides of it, twice
    double neededDegrees = 0.0; // 180 + fan: below it some lines are never measured
    bool incomplete = false;    // an arc below neededDegrees
};

ShortScanPlan shortScanPlan(double arcDegrees, int views, int width, double pixel, double distance, double axisColumn);

// The warning for an incomplete arc: what it covers and what it would need.
std::string incompleteScanWarning(double arcDegrees, const ShortScanPlan& plan);
