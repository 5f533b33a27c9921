/*
 * Finds the simulated projections around view i by integer division and weights them by closeness.
 */
#include "interface/workers/ScatterBlend.h"

#include <algorithm>

ScatterBlend scatterBlendAt(int i, int n, int s) {
    ScatterBlend blend;
    blend.j = s * (i / s);
    blend.k = std::min(blend.j + s, n - 1);
    // When n - 1 is a multiple of s, the last view has j == k, and the span below would be zero.
    if (blend.j == blend.k || i == blend.j) {
        return blend;
    }
    if (i == blend.k) {
        blend.weightJ = 0.0;
        blend.weightK = 1.0;
        return blend;
    }
    const double span = blend.k - blend.j;
    blend.weightJ = (blend.k - i) / span;
    blend.weightK = (i - blend.j) / span;
    return blend;
}
