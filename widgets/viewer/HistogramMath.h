#pragma once

// The histogram of an image viewer and the value window of its colour scale, free of any widget so that
// the worker thread and the tests use the same arithmetic.

#include <utility>
#include <vector>

// n + 1 ascending bin edges and n bin populations. Bin i is [edge i, edge i + 1[; the last bin also holds its
// upper edge, so that the largest value of an image is counted.
using Histogram = std::pair<std::vector<float>, std::vector<long long>>;

// A value window that is never empty, for colour scales and histograms: [lower, upper] when upper > lower.
// A single value v (a constant image: an ideal dark or flat) becomes [v - |v| / 2, v + |v| / 2] ([-0.5, 0.5]
// for 0), so that v lies in its middle; no value at all (lower > upper, an image of NaN only) or a
// non-finite end becomes [0, 1].
std::pair<double, double> nonEmptyWindow(double lower, double upper);

// The populations of Nbins equal bins over [lowEdge, highEdge]: edge i = i (highEdge - lowEdge) / Nbins +
// lowEdge. With logScale, values at most 0 are skipped and the others counted by their natural logarithm;
// NaN is skipped; values outside [lowEdge, highEdge] are not counted. lowEdge == highEdge (a constant image)
// gives one bin over nonEmptyWindow(lowEdge, highEdge); Nbins < 1, lowEdge > highEdge or a non-finite edge
// give an empty histogram.
Histogram computeHistogram(const std::vector<float>& values, int Nbins, float lowEdge, float highEdge, bool logScale);
