#pragma once

// Weights of a short scan: a cone-beam scan over at least a half turn plus the fan angle and less than a
// whole turn measures some lines once and others twice. Each measured value is weighted (Parker-type
// weights, stretched over the whole arc) so that every line counts once, with a smooth fall-off where the
// arc begins and ends; the CPU preprocessing and the GPU kernel call the same function, so the CPU tests
// check the GPU maths.
//
// Angles in radians. β is the view's rotation from the first view, γ the fan angle of a detector column,
// counted in the sense in which the source turns about the sample. The sample turns right-handed about +y
// with the source at −z, so, seen from the sample, the source sweeps towards +x (the image's higher
// columns) while a column right of the axis sees a ray turned the other way: γ = −atan(offset / distance).
// The backprojection adds the matching distance weight (BackprojectionMath.h, distanceWeight).

#include "core/GpuSupport.h"

#include <math.h>

#include <string>

// Weight of the line measured at view angle β and fan angle γ on an arc of π + 2Δ (Δ ≥ |γ|, Δ ≤ π/2): the
// line is measured again at β + π + 2γ with fan angle −γ, and the two weights add up to 1.
QUILLON_HD inline float parkerWeight(float beta, float gamma, float halfOverscan) {
    const float pi = 3.14159265f;
    const float arc = pi + 2.0f * halfOverscan;
    if (!(beta >= 0.0f) || beta > arc) {
        return 0.0f;
    }
    if (beta < 2.0f * (halfOverscan - gamma)) {
        const float s = sinf(0.25f * pi * beta / (halfOverscan - gamma));
        return s * s;
    }
    if (beta <= pi - 2.0f * gamma) {
        return 1.0f;
    }
    const float s = sinf(0.25f * pi * (arc - beta) / (halfOverscan + gamma));
    return s * s;
}

// The geometry the weights need; `weighted` false leaves every value as it is (a whole turn, or an arc too
// short to hold every line).
struct ShortScanGeometry {
    bool weighted = false;
    float viewStep = 0.0f;          // rad between consecutive views (arc / views)
    float halfOverscan = 0.0f;      // Δ = (arc − π) / 2, rad
    float arcOverPi = 1.0f;         // arc / π: the ramp's scale counts π over the views
    float axisColumn = 0.0f;        // detector column onto which the rotation axis projects
    float pixelOverDistance = 0.0f; // detector pixel width / source-detector distance (0 for parallel rays)
};

// The factor of the value at detector column `column` of view `view`: the Parker-type weight times arc / π,
// so that the ramp's scale (π over the number of views) turns the weighted sum into μ; 1 when unweighted.
QUILLON_HD inline float shortScanWeight(const ShortScanGeometry& g, int view, int column) {
    if (!g.weighted) {
        return 1.0f;
    }
    const float beta = static_cast<float>(view) * g.viewStep;
    const float gamma = -atanf((static_cast<float>(column) - g.axisColumn) * g.pixelOverDistance);
    return parkerWeight(beta, gamma, g.halfOverscan) * g.arcOverPi;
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

// The warning for an incomplete arc: what it covers, what it would need, and that it runs unweighted.
std::string incompleteScanWarning(double arcDegrees, const ShortScanPlan& plan);
