#include "reconstruction/ViewWeights.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

constexpr double pi = 3.141592653589793;
constexpr double degreesPerRadian = 180.0 / pi;

// Degrees in thousandths, as the warning prints them.
long long thousandths(double degrees) {
    return std::llround(degrees * 1000.0);
}

} // namespace

ViewWeightPlan viewWeightPlan(double arcDegrees, int views, int width, double pixel, double distance,
                              double axisColumn) {
    ViewWeightPlan plan;
    const double pixelOverDistance = std::isfinite(distance) && distance > 0.0 && pixel > 0.0 ? pixel / distance : 0.0;
    // The detector's outer edges, half a pixel beyond the first and the last column.
    const double reach = std::max(std::abs(-0.5 - axisColumn), std::abs(width - 0.5 - axisColumn));
    plan.fanDegrees = 2.0 * std::atan(reach * pixelOverDistance) * degreesPerRadian;
    plan.neededDegrees = 180.0 + plan.fanDegrees;
    // An arc that is not a positive number adds every view as it is.
    if (!(arcDegrees > 0.0) || !std::isfinite(arcDegrees) || views < 1) {
        return plan;
    }
    const double arc = arcDegrees / degreesPerRadian;
    ViewWeightGeometry& g = plan.geometry;
    g.viewStep = static_cast<float>(arc / views);
    if (arcDegrees >= 360.0) {
        plan.wholeTurns = std::floor(arcDegrees / 360.0);
        plan.beyondDegrees = arcDegrees - 360.0 * plan.wholeTurns;
        // Whole turns measure every angle alike: every view as it is.
        if (!(plan.beyondDegrees > 0.0)) {
            return plan;
        }
        g.weighted = true;
        g.pastATurn = true;
        g.arc = static_cast<float>(arc);
        g.beyondTurns = static_cast<float>(plan.beyondDegrees / degreesPerRadian);
        g.turnsShare = static_cast<float>(arcDegrees / (360.0 * plan.wholeTurns));
        return plan;
    }
    // Judged as the warning says it, to the thousandth of a degree: a fan narrower than that (a source metres
    // away) asks no more than a half turn, and the arc the warning names is always enough.
    plan.incomplete = thousandths(arcDegrees) < 180000 + thousandths(plan.fanDegrees);
    g.weighted = true;
    g.halfOverscan = static_cast<float>((arc - pi) / 2.0);
    g.longestRise = static_cast<float>(2.0 * pi - arc);
    g.axisColumn = static_cast<float>(axisColumn);
    g.pixelOverDistance = static_cast<float>(pixelOverDistance);
    return plan;
}

std::string incompleteScanWarning(double arcDegrees, const ViewWeightPlan& plan) {
    // The arc needed is 180 plus the fan as printed, so that the sum reads right and a range typed as shown
    // is enough (ViewWeightPlan::incomplete is judged so).
    const long long fan = thousandths(plan.fanDegrees);
    char text[320];
    std::snprintf(text, sizeof(text),
                  "The scan covers %.3f degrees: a cone-beam scan needs at least %.3f degrees (180 plus the fan angle "
                  "%.3f) to measure every line through the volume. The volume is incomplete: each line measured "
                  "counts once, and stands in for the lines missed beside it.",
                  static_cast<double>(thousandths(arcDegrees)) / 1000.0, static_cast<double>(180000 + fan) / 1000.0,
                  static_cast<double>(fan) / 1000.0);
    return text;
}
