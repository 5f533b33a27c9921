#include "reconstruction/ShortScanWeights.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

constexpr double pi = 3.141592653589793;
constexpr double degreesPerRadian = 180.0 / pi;

} // namespace

ShortScanPlan shortScanPlan(double arcDegrees, int views, int width, double pixel, double distance, double axisColumn) {
    ShortScanPlan plan;
    const double pixelOverDistance = std::isfinite(distance) && distance > 0.0 && pixel > 0.0 ? pixel / distance : 0.0;
    // The detector's outer edges, half a pixel beyond the first and the last column.
    const double reach = std::max(std::abs(-0.5 - axisColumn), std::abs(width - 0.5 - axisColumn));
    plan.fanDegrees = 2.0 * std::atan(reach * pixelOverDistance) * degreesPerRadian;
    plan.neededDegrees = 180.0 + plan.fanDegrees;
    // A whole turn or more, and an arc that is not a positive number, add every view as it is.
    if (!(arcDegrees < 360.0) || !(arcDegrees > 0.0) || views < 1) {
        return plan;
    }
    plan.incomplete = arcDegrees < plan.neededDegrees;
    const double arc = arcDegrees / degreesPerRadian;
    ShortScanGeometry& g = plan.geometry;
    g.weighted = true;
    g.viewStep = static_cast<float>(arc / views);
    g.halfOverscan = static_cast<float>((arc - pi) / 2.0);
    g.axisColumn = static_cast<float>(axisColumn);
    g.pixelOverDistance = static_cast<float>(pixelOverDistance);
    return plan;
}

std::string incompleteScanWarning(double arcDegrees, const ShortScanPlan& plan) {
    // Rounded up, so that a range typed as shown is enough.
    const double needed = std::ceil(plan.neededDegrees * 1000.0) / 1000.0;
    char text[320];
    std::snprintf(text, sizeof(text),
                  "The scan covers %.3f degrees: a cone-beam scan needs at least %.3f degrees (180 plus the fan angle "
                  "%.3f) to measure every line through the volume. The volume is incomplete: each line measured "
                  "counts once, and stands in for the lines missed beside it.",
                  arcDegrees, needed, plan.fanDegrees);
    return text;
}
