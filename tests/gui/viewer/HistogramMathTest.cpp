// The histogram arithmetic of the viewer's worker: the image maximum is counted, a constant image gives one
// bin around its value, NaN, values outside the edges and (with the logarithm) values at most 0 are skipped,
// and the value window of the colour scale is never empty.

#include "widgets/viewer/HistogramMath.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <limits>
#include <numeric>

namespace {

const float nan = std::numeric_limits<float>::quiet_NaN();
const float e2 = std::exp(2.0f);
const float logE2 = std::log(e2); // the largest logarithm, as the viewer's cells hold it

struct HistogramCase {
    const char* what;
    std::vector<float> values;
    int Nbins;
    float low;
    float high;
    bool logScale;
    std::vector<float> edges;
    std::vector<long long> counts;
};

class HistogramCases : public ::testing::TestWithParam<HistogramCase> {};

TEST_P(HistogramCases, GiveTheseEdgesAndCounts) {
    const HistogramCase& c = GetParam();
    const Histogram histogram = computeHistogram(c.values, c.Nbins, c.low, c.high, c.logScale);
    EXPECT_EQ(histogram.first, c.edges) << c.what;
    EXPECT_EQ(histogram.second, c.counts) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Worker, HistogramCases,
    ::testing::Values(
        HistogramCase{"the maximum in the last bin", {0, 1, 2, 3, 4}, 4, 0, 4, false, {0, 1, 2, 3, 4}, {1, 1, 1, 2}},
        HistogramCase{"outside and NaN skipped", {-1, 0.5f, nan, 2.5f, 5}, 2, 0, 4, false, {0, 2, 4}, {1, 1}},
        HistogramCase{"a constant image: one bin", {8, 8, 8}, 256, 8, 8, false, {4, 12}, {3}},
        HistogramCase{"a constant zero image", {0, 0}, 256, 0, 0, false, {-0.5f, 0.5f}, {2}},
        HistogramCase{"logarithm: at most 0 skipped", {-1, 0, 1, e2}, 2, 0, logE2, true, {0, logE2 / 2, logE2}, {1, 1}},
        HistogramCase{"no value (NaN only)",
                      {nan},
                      256,
                      std::numeric_limits<float>::max(),
                      -std::numeric_limits<float>::max(),
                      false,
                      {},
                      {}},
        HistogramCase{"no bin", {1}, 0, 0, 1, false, {}, {}}),
    [](const auto& info) {
        std::string name;
        for (const char* c = info.param.what; *c; ++c) {
            name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
        }
        return name;
    });

TEST(HistogramMath, CountsEveryPixelOfAnImageOverItsOwnRange) {
    // 1000 values over an awkward range: rounding of the maximum's bin must not lose it.
    std::vector<float> values(1000);
    for (std::size_t i = 0; i < values.size(); ++i) {
        values[i] = 0.1f + 0.37f * static_cast<float>(i);
    }
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    for (int bins : {3, 7, 256, 1000}) {
        const Histogram histogram = computeHistogram(values, bins, *low, *high, false);
        EXPECT_EQ(std::accumulate(histogram.second.begin(), histogram.second.end(), 0LL), 1000) << bins;
        EXPECT_EQ(histogram.second.back() > 0, true) << bins;
    }
}

TEST(HistogramMath, ValueWindowsAreNeverEmpty) {
    struct WindowCase {
        double lower, upper, wantedLower, wantedUpper;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const WindowCase cases[] = {{1, 3, 1, 3},      {100, 100, 50, 150},     {-4, -4, -6, -2},
                                {0, 0, -0.5, 0.5}, {3.4e38, -3.4e38, 0, 1}, {0, inf, 0, 1}};
    for (const WindowCase& c : cases) {
        const auto window = nonEmptyWindow(c.lower, c.upper);
        EXPECT_EQ(window.first, c.wantedLower) << c.lower << " " << c.upper;
        EXPECT_EQ(window.second, c.wantedUpper) << c.lower << " " << c.upper;
    }
}

} // namespace
