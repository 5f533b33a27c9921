// View weights: every line through the volume that the arc measures counts once, whatever the arc and the
// number of views; a column's weights add up as an unweighted scan's; the weights change smoothly with the arc,
// also across 180° plus the fan angle and across a whole turn; which scans are weighted and what the warning
// of an incomplete scan says.

#include "reconstruction/ViewWeights.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

namespace {

constexpr double pi = 3.141592653589793;
constexpr double degree = pi / 180.0;

// 128 columns of 50 µm, 83.3 mm from the source, the axis in the middle: fan 2·atan(3.2 / 83.3) = 4.400°.
constexpr int columns = 128;
constexpr double pixel = 5e-5;
constexpr double distance = 0.0833;
const double fanDegrees = 2.0 * std::atan(64.0 * pixel / distance) / degree;

// The fan of the same detector with the source `sourceDistance` metres away.
double fanAt(double sourceDistance) {
    return 2.0 * std::atan(64.0 * pixel / sourceDistance) / degree;
}

ViewWeightGeometry geometryOf(double arcDegrees, int views) {
    return viewWeightPlan(arcDegrees, views, columns, pixel, distance, 63.5).geometry;
}

float gammaOf(int column) {
    return -std::atan((column - 63.5f) * static_cast<float>(pixel / distance));
}

// Arcs a hair below and above 180° plus the fan, and well inside and outside it, up to a hair short of a whole
// turn; view counts of steps below, at and above a degree.
const double arcs[] = {150.0, 180.0 - 4.4, 180.0, 182.0, 180.0 + 4.4 - 0.002, 180.0 + 4.4 + 0.002, 185.0, 200.0, 270.0,
                       300.0, 330.0,       359.0, 359.99};
const int viewCounts[] = {90, 180, 185};

} // namespace

// Each view stands for its step of the arc. The line that view k sees in column γ is seen again, with the fan
// angle −γ, a step's width of the arc further by π + 2γ (or back by π − 2γ): the weights of the steps there
// (wholly inside the arc, or 0 outside it) add up to 1 with its own.
TEST(ViewWeights, EveryMeasuredLineCountsOnce) {
    for (const double arcDegrees : arcs) {
        const int views = 720;
        const ViewWeightGeometry g = geometryOf(arcDegrees, views);
        ASSERT_TRUE(g.weighted) << arcDegrees;
        const float arc = static_cast<float>(arcDegrees * degree);
        const float h = g.viewStep;
        const auto weightOf = [&](float beta, float gamma) {
            const float slack = 1e-5f; // the float sums of the steps reach the arc's ends give or take this
            return beta - 0.5f * h < -slack || beta + 0.5f * h > arc + slack ? 0.0f : viewLineWeight(g, beta, gamma);
        };
        for (int column = 0; column < columns; column += 7) {
            const float gamma = gammaOf(column);
            for (int view = 0; view < views; ++view) {
                const float beta = (view + 0.5f) * h;
                const double total = static_cast<double>(weightOf(beta, gamma)) +
                                     weightOf(beta + static_cast<float>(pi) + 2.0f * gamma, -gamma) +
                                     weightOf(beta - static_cast<float>(pi) + 2.0f * gamma, -gamma);
                // A line whose other measurement falls across an end of the arc counts partly there.
                const float other = beta + static_cast<float>(pi) + 2.0f * gamma;
                const float before = beta - static_cast<float>(pi) + 2.0f * gamma;
                if (std::abs(other - arc) < h || std::abs(before) < h) {
                    continue;
                }
                EXPECT_NEAR(total, 1.0, 1e-4) << "arc " << arcDegrees << " view " << view << " column " << column;
            }
        }
    }
}

// Over the views, the factors of the columns ±γ average 1, as an unweighted scan's: every column pair adds
// up to the attenuation of a whole half turn, lines missed or not; with no line measured twice (an arc of
// 180° less the fan angle or below) every factor is 1. The factors lie between 0 and the share the column's
// lines stand for.
TEST(ViewWeights, EachColumnPairAddsUpAsAnUnweightedScan) {
    for (const double arcDegrees : arcs) {
        for (const int views : viewCounts) {
            const ViewWeightGeometry g = geometryOf(arcDegrees, views);
            for (int column = 0; column < columns / 2; ++column) {
                double sum = 0.0;
                for (int view = 0; view < views; ++view) {
                    const float a = viewWeight(g, view, column);
                    const float b = viewWeight(g, view, columns - 1 - column);
                    ASSERT_GE(std::min(a, b), 0.0f) << arcDegrees << " " << views << " " << view << " " << column;
                    ASSERT_LE(std::max(a, b), 2.1f) << arcDegrees << " " << views << " " << view << " " << column;
                    if (arcDegrees <= 180.0 - fanDegrees) {
                        ASSERT_NEAR(a, 1.0f, 1e-5f) << arcDegrees << " " << views << " " << view << " " << column;
                    }
                    sum += static_cast<double>(a) + b;
                }
                EXPECT_NEAR(sum / (2.0 * views), 1.0, 2e-5)
                    << "arc " << arcDegrees << " views " << views << " column " << column;
            }
        }
    }
}

// 180° plus the fan angle, a hair below it and a hair above: the weights of a view differ by no more than the
// arc moved over the view step, as anywhere else.
TEST(ViewWeights, NoStepAtHalfATurnPlusTheFan) {
    const double needed = 180.0 + fanDegrees;
    for (const int views : viewCounts) {
        for (const double below : {needed - 0.002, needed - 1e-9}) {
            const ViewWeightGeometry a = geometryOf(below, views);
            const ViewWeightGeometry b = geometryOf(needed + 0.002, views);
            float largest = 0.0f;
            for (int view = 0; view < views; ++view) {
                for (int column = 0; column < columns; ++column) {
                    largest = std::max(largest, std::abs(viewWeight(a, view, column) - viewWeight(b, view, column)));
                }
            }
            EXPECT_LT(largest, 0.01f) << views << " views, " << below << " degrees";
        }
    }
}

// An arc past a whole turn measures the angles of one part of the turn once more than the others. With views a
// whole number of degrees apart, the views at one angle (k·step mod 360) add up, in every column, to the share
// of the views each angle has in a whole turn of the same count: arc / 360, however many views fall on it
// (within single precision's 1e-4 of it).
TEST(ViewWeights, ArcsPastATurnCountEveryAngleAlike) {
    const struct {
        double arc;
        int views; // arc / views a whole number of degrees dividing 360
    } cases[] = {{361.0, 361}, {400.0, 200}, {540.0, 180}, {630.0, 210}, {719.0, 719}, {900.0, 300}};
    for (const auto& c : cases) {
        const ViewWeightGeometry g = geometryOf(c.arc, c.views);
        const int step = static_cast<int>(c.arc) / c.views;
        std::map<int, std::vector<int>> viewsAt;
        for (int view = 0; view < c.views; ++view) {
            viewsAt[(view * step) % 360].push_back(view);
        }
        for (const int column : {0, 40, 64, 127}) {
            for (const auto& [angle, views] : viewsAt) {
                double sum = 0.0;
                for (const int view : views) {
                    sum += viewWeight(g, view, column);
                }
                EXPECT_NEAR(sum, c.arc / 360.0, 1e-4 * c.arc / 360.0)
                    << c.arc << " degrees in " << c.views << " views, angle " << angle << ", column " << column;
            }
        }
    }
}

// Arcs a hair short of and past a whole turn weigh every value as the whole turn does (1), give or take twice
// the hair's share of a view's step (the Parker weights of a short scan ranged from 0 to 2 there).
TEST(ViewWeights, NoStepAtAWholeTurn) {
    for (const int views : viewCounts) {
        for (const double arc : {360.0 - 1e-3, 360.0 - 1e-6, 360.0 + 1e-6, 360.0 + 1e-3}) {
            const ViewWeightGeometry g = geometryOf(arc, views);
            float largest = 0.0f;
            for (int view = 0; view < views; ++view) {
                for (int column = 0; column < columns; ++column) {
                    largest = std::max(largest, std::abs(viewWeight(g, view, column) - 1.0f));
                }
            }
            const double step = arc / views;
            EXPECT_LT(largest, 2.0 * std::abs(arc - 360.0) / step + 1e-5) << views << " views, " << arc << " degrees";
        }
    }
}

TEST(ViewWeights, ScansWeightedAndScansLeftAsTheyAre) {
    const double fan = fanDegrees;
    const struct {
        double arc;
        double distance;
        double axisColumn;
        bool weighted;
        bool incomplete;
        double needed;
        bool pastATurn = false;
    } cases[] = {
        {360.0, distance, 63.5, false, false, 180.0 + fan}, // a whole turn: unchanged
        {720.0, distance, 63.5, false, false, 180.0 + fan},
        // Past a whole turn: weighted by angle alone.
        {360.5, distance, 63.5, true, false, 180.0 + fan, true},
        {540.0, distance, 63.5, true, false, 180.0 + fan, true},
        {1000.0, distance, 63.5, true, false, 180.0 + fan, true},
        {NAN, distance, 63.5, false, false, 180.0 + fan},
        {0.0, distance, 63.5, false, false, 180.0 + fan},
        {180.0 + fan + 0.01, distance, 63.5, true, false, 180.0 + fan},
        {270.0, distance, 63.5, true, false, 180.0 + fan},
        // Shorter arcs miss lines: weighted still, so that each line measured counts once.
        {180.0 + fan - 0.01, distance, 63.5, true, true, 180.0 + fan},
        {180.0, distance, 63.5, true, true, 180.0 + fan},
        {90.0, distance, 63.5, true, true, 180.0 + fan},
        // The axis 10 columns right of the middle: the left edge, 74 columns away, sees the wider fan.
        {180.0 + fan + 0.01, distance, 73.5, true, true, 180.0 + 2.0 * std::atan(74.0 * 5e-5 / distance) / degree},
        // Parallel rays: a half turn holds every line.
        {180.0, INFINITY, 63.5, true, false, 180.0},
        {179.0, INFINITY, 63.5, true, true, 180.0},
        // Judged to the thousandth of a degree, as the warning prints the arcs: a range typed as the warning
        // names it is enough, and a fan below a thousandth (a source a kilometre away) asks for no more than
        // a half turn; one of 0.0006° asks for 180.001°.
        {180.0 + fan - 0.0002, distance, 63.5, true, false, 180.0 + fan},
        {180.0, 1000.0, 63.5, true, false, 180.0 + fanAt(1000.0)},
        {179.999, 1000.0, 63.5, true, true, 180.0 + fanAt(1000.0)},
        {180.0, 600.0, 63.5, true, true, 180.0 + fanAt(600.0)},
        {180.001, 600.0, 63.5, true, false, 180.0 + fanAt(600.0)},
    };
    for (const auto& c : cases) {
        const ViewWeightPlan plan = viewWeightPlan(c.arc, 90, columns, pixel, c.distance, c.axisColumn);
        EXPECT_EQ(plan.geometry.weighted, c.weighted) << c.arc << " axis " << c.axisColumn;
        EXPECT_EQ(plan.geometry.pastATurn, c.pastATurn) << c.arc;
        EXPECT_EQ(plan.incomplete, c.incomplete) << c.arc << " axis " << c.axisColumn;
        EXPECT_NEAR(plan.neededDegrees, c.needed, 1e-9) << c.arc;
        if (plan.geometry.weighted) {
            EXPECT_NEAR(plan.geometry.viewStep, c.arc * degree / 90.0, 1e-7);
            if (!c.pastATurn) {
                EXPECT_NEAR(plan.geometry.halfOverscan, (c.arc - 180.0) * degree / 2.0, 1e-6);
            }
        }
    }
    // An unweighted geometry leaves every value as it is.
    EXPECT_EQ(viewWeight(ViewWeightGeometry{}, 17, 5), 1.0f);
}

TEST(ViewWeights, TheWarningNamesTheRangeNeeded) {
    const ViewWeightPlan plan = viewWeightPlan(120.0, 90, columns, pixel, distance, 63.5);
    EXPECT_EQ(incompleteScanWarning(120.0, plan),
              "The scan covers 120.000 degrees: a cone-beam scan needs at least 184.400 degrees (180 plus the fan "
              "angle 4.400) to measure every line through the volume. The volume is incomplete: each line measured "
              "counts once, and stands in for the lines missed beside it.");
    // The arc needed is 180 plus the fan as printed.
    const ViewWeightPlan farSource = viewWeightPlan(180.0, 90, columns, pixel, 600.0, 63.5);
    ASSERT_NEAR(farSource.fanDegrees, 0.000611, 1e-6);
    EXPECT_EQ(incompleteScanWarning(180.0, farSource),
              "The scan covers 180.000 degrees: a cone-beam scan needs at least 180.001 degrees (180 plus the fan "
              "angle 0.001) to measure every line through the volume. The volume is incomplete: each line measured "
              "counts once, and stands in for the lines missed beside it.");
}
