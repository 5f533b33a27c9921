#pragma once

// Which filtered scatter images a radiograph of a Monte Carlo tomography gets, and with what weights. The
// Monte Carlo stage simulates the projections 0, s, 2s, … and the last one (s = the angular subsampling);
// radiograph i takes the scatter of the simulated angle j = s·⌊i/s⌋ at or below it and of the next one
// k = min(j + s, n − 1), linearly interpolated between them. A simulated angle takes its own image.

struct ScatterBlend {
    int j = 0;
    int k = 0;
    // Exactly (1, 0) or (0, 1) when one image is added as it is (in single precision); otherwise the two
    // interpolation weights (k − i)/(k − j) and (i − j)/(k − j), and the sum is formed in double precision.
    double weightJ = 1.0;
    double weightK = 0.0;
};

// For 0 ≤ i < n and s ≥ 1.
ScatterBlend scatterBlendAt(int i, int n, int s);

// One pixel of the merged radiograph.
inline float mergedPixel(float radiograph, float scatterJ, float scatterK, const ScatterBlend& blend) {
    if (blend.weightK == 0.0) {
        return radiograph + scatterJ;
    }
    if (blend.weightJ == 0.0) {
        return radiograph + scatterK;
    }
    return static_cast<float>(radiograph + scatterJ * blend.weightJ + scatterK * blend.weightK);
}

// The scatter of one pixel of the radiograph, as mergedPixel adds it.
inline float blendedScatter(float scatterJ, float scatterK, const ScatterBlend& blend) {
    if (blend.weightK == 0.0) {
        return scatterJ;
    }
    if (blend.weightJ == 0.0) {
        return scatterK;
    }
    return static_cast<float>(scatterJ * blend.weightJ + scatterK * blend.weightK);
}
