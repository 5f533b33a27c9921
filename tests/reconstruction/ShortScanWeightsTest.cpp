// Short-scan weights: every line through the volume counts once over the arc, whatever the arc from a
// half turn plus the fan angle to a whole turn; which scans are weighted, which are refused weights and what
// the warning of an incomplete scan says.

#include "reconstruction/ShortScanWeights.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr double pi = 3.141592653589793;
constexpr double degree = pi / 180.0;

// The total weight of the line measured at (β, γ): its own weight and those of its measurements half a turn
// earlier or later, at β ∓ π ± 2γ... with the fan angle reversed.
double lineWeight(float beta, float gamma, float halfOverscan) {
    const float pi32 = static_cast<float>(pi);
    return static_cast<double>(parkerWeight(beta, gamma, halfOverscan)) +
           parkerWeight(beta + pi32 + 2.0f * gamma, -gamma, halfOverscan) +
           parkerWeight(beta - pi32 + 2.0f * gamma, -gamma, halfOverscan);
}

} // namespace

TEST(ShortScanWeights, EveryLineCountsOnceOverTheArc) {
    const double halfFan = 2.2 * degree;
    for (const double arcDegrees : {180.0 + 4.4, 200.0, 270.0, 359.0}) {
        const float halfOverscan = static_cast<float>((arcDegrees * degree - pi) / 2.0);
        // The columns' fan angles lie inside the detector's edges, which reach ±halfFan.
        for (double gamma = -0.95 * halfFan; gamma <= 0.95 * halfFan + 1e-9; gamma += 0.19 * halfFan) {
            for (double beta = 0.0; beta <= arcDegrees * degree; beta += 0.7 * degree) {
                EXPECT_NEAR(lineWeight(static_cast<float>(beta), static_cast<float>(gamma), halfOverscan), 1.0, 2e-5)
                    << "arc " << arcDegrees << " beta " << beta / degree << " gamma " << gamma / degree;
            }
        }
        // Each end of the arc falls to zero, so that the views there add nothing abrupt.
        EXPECT_NEAR(parkerWeight(0.0f, 0.5f * static_cast<float>(halfFan), halfOverscan), 0.0, 1e-6) << arcDegrees;
        EXPECT_NEAR(parkerWeight(static_cast<float>(arcDegrees * degree), 0.0f, halfOverscan), 0.0, 1e-6) << arcDegrees;
    }
}

TEST(ShortScanWeights, ScansWeightedAndScansLeftAsTheyAre) {
    // 128 columns of 50 µm, 83.3 mm from the source, the axis in the middle: fan 2·atan(3.2 / 83.3) = 4.400°.
    const double distance = 0.0833;
    const double fan = 2.0 * std::atan(0.0032 / distance) / degree;
    const struct {
        double arc;
        double distance;
        double axisColumn;
        bool weighted;
        bool incomplete;
        double needed;
    } cases[] = {
        {360.0, distance, 63.5, false, false, 180.0 + fan}, // a whole turn: unchanged
        {720.0, distance, 63.5, false, false, 180.0 + fan},
        {NAN, distance, 63.5, false, false, 180.0 + fan},
        {180.0 + fan + 0.01, distance, 63.5, true, false, 180.0 + fan},
        {270.0, distance, 63.5, true, false, 180.0 + fan},
        {180.0 + fan - 0.01, distance, 63.5, false, true, 180.0 + fan},
        {180.0, distance, 63.5, false, true, 180.0 + fan},
        // The axis 10 columns right of the middle: the left edge, 74 columns away, sees the wider fan.
        {180.0 + fan + 0.01, distance, 73.5, false, true, 180.0 + 2.0 * std::atan(74.0 * 5e-5 / distance) / degree},
        // Parallel rays: a half turn holds every line.
        {180.0, INFINITY, 63.5, true, false, 180.0},
        {179.0, INFINITY, 63.5, false, true, 180.0},
    };
    for (const auto& c : cases) {
        const ShortScanPlan plan = shortScanPlan(c.arc, 90, 128, 5e-5, c.distance, c.axisColumn);
        EXPECT_EQ(plan.geometry.weighted, c.weighted) << c.arc << " axis " << c.axisColumn;
        EXPECT_EQ(plan.incomplete, c.incomplete) << c.arc << " axis " << c.axisColumn;
        EXPECT_NEAR(plan.neededDegrees, c.needed, 1e-9) << c.arc;
        if (plan.geometry.weighted) {
            EXPECT_NEAR(plan.geometry.viewStep, c.arc * degree / 90.0, 1e-7);
            EXPECT_NEAR(plan.geometry.arcOverPi, c.arc / 180.0, 1e-6);
        }
    }
    // An unweighted geometry leaves every value as it is.
    EXPECT_EQ(shortScanWeight(ShortScanGeometry{}, 17, 5), 1.0f);
}

TEST(ShortScanWeights, TheWarningNamesTheRangeNeeded) {
    const ShortScanPlan plan = shortScanPlan(120.0, 90, 128, 5e-5, 0.0833, 63.5);
    EXPECT_EQ(incompleteScanWarning(120.0, plan),
              "The scan covers 120.000 degrees: a cone-beam scan needs at least 184.400 degrees (180 plus the fan "
              "angle 4.400) to measure every line through the volume. The volume is incomplete; it is reconstructed "
              "without short-scan weights.");
}
