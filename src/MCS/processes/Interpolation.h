#pragma once

// Interpolation between two tabulated points, shared by the cross-section tables and the interactions. Both
// return the end value outside [x0, x1].

#include "core/GpuSupport.h"

#include <math.h>

QUILLON_HD inline float linear_interpolation(float x0, float y0, float x1, float y1, float x) {
    if (x < x0) {
        return y0;
    }
    if (x > x1) {
        return y1;
    }
    return y0 + (y1 - y0) * (x - x0) / (x1 - x0);
}

// Straight line in log(y) against log(x); the points must be positive.
QUILLON_HD inline float loglog_interpolation(float x, float x0, float y0, float x1, float y1) {
    if (x < x0) {
        return y0;
    }
    if (x > x1) {
        return y1;
    }
    const float inverseX0 = 1.0f / x0;
    return powf(10.0f, log10f(y0) + log10f(y1 / y0) * log10f(x * inverseX0) / log10f(x1 * inverseX0));
}
