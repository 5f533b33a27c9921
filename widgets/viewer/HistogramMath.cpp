#include "widgets/viewer/HistogramMath.h"

#include <cmath>

std::pair<double, double> nonEmptyWindow(double lower, double upper) {
    if (!std::isfinite(lower) || !std::isfinite(upper) || lower > upper) {
        return {0.0, 1.0};
    }
    if (upper > lower) {
        return {lower, upper};
    }
    const double halfWidth = lower != 0.0 ? std::abs(lower) / 2.0 : 0.5;
    return {lower - halfWidth, lower + halfWidth};
}

Histogram computeHistogram(const std::vector<float>& values, int Nbins, float lowEdge, float highEdge, bool logScale) {
    Histogram histogram;
    if (Nbins < 1 || !std::isfinite(lowEdge) || !std::isfinite(highEdge) || lowEdge > highEdge) {
        return histogram;
    }
    if (lowEdge == highEdge) {
        const auto window = nonEmptyWindow(lowEdge, highEdge);
        Nbins = 1;
        lowEdge = static_cast<float>(window.first);
        highEdge = static_cast<float>(window.second);
    }
    auto& edges = histogram.first;
    auto& counts = histogram.second;
    edges.resize(static_cast<std::size_t>(Nbins) + 1);
    for (int i = 0; i <= Nbins; ++i) {
        edges[i] = static_cast<float>(i) * (highEdge - lowEdge) / static_cast<float>(Nbins) + lowEdge;
    }
    counts.assign(static_cast<std::size_t>(Nbins), 0);

    const double width = static_cast<double>(highEdge) - lowEdge;
    for (float value : values) {
        // The logarithm in single precision, as the viewer's cells take it, so that their maximum is the edge.
        double v = value;
        if (logScale) {
            if (!(value > 0.0f)) {
                continue;
            }
            v = std::log(value);
        }
        // The position is checked before it becomes an index: NaN and values below the range fail the test,
        // and a rounding of highEdge itself to Nbins is taken back into the last bin.
        const double position = (v - lowEdge) * Nbins / width;
        if (!(position >= 0.0) || v > highEdge) {
            continue;
        }
        const auto bin = position < Nbins ? static_cast<std::size_t>(position) : static_cast<std::size_t>(Nbins) - 1;
        ++counts[bin];
    }
    return histogram;
}
