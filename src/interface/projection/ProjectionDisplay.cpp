/*
 * Turns the numbers behind the projection tab into what it shows: words, whole figures, slider
 * steps and hues. The functions keep no state of their own. A report of the renderer goes through
 * renderProgress for its count, percentage and seconds left; wholeProgressFigure and
 * timeRemainingText then make such figures fit for the progress page. The angle functions come in
 * pairs, each the inverse of the other but for truncation, so a change to one needs the same
 * change in its partner.
 */
#include "interface/projection/ProjectionDisplay.h"

#include "core/SiPrefix.h"
#include "renderer/OpenBeam.h"
#include "world/ImageType.h"
#include "world/World.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

QString statusText(const char* text) {
    return QCoreApplication::translate("ProjectionStatusBarWidget", text);
}

constexpr double greenHue = 0.35;

} // namespace

QString remainingTimeWords(double seconds, const char* context) {
    const auto tr = [context](const char* text) { return QCoreApplication::translate(context, text); };
    QString text = tr("Time remaining: ");
    // Strictly above: exactly 3600 s gives no hours but 60 minutes.
    const bool hours = seconds > 3600.0;
    if (hours) {
        const int h = static_cast<int>(seconds / 3600.0);
        text += QString::number(h) + " " + tr("hours") + " ";
        seconds -= h * 3600.0;
    }
    // After hours the minutes are written even when there are none: 3605 s reads 1 hours, 0
    // minutes, 5.0 seconds.
    if (hours || seconds > 60.0) {
        const int m = static_cast<int>(seconds / 60.0);
        text += QString("%1").arg(m, 2) + " " + tr("minutes") + " ";
        seconds -= m * 60.0;
    }
    return text + QString("%1").arg(seconds, 4, 'f', 1) + " " + tr("seconds");
}

QString timeRemainingText(int seconds) {
    if (seconds <= 0) {
        return QString();
    }
    return remainingTimeWords(seconds, "ProjectionInfoWidget");
}

int wholeProgressFigure(double value) {
    if (!std::isfinite(value) || value <= -1.0) {
        return -1;
    }
    // Converting a double beyond int's range is undefined, hence the cap before the cast. A value
    // such as -0.5 passes the test above and becomes 0.
    return static_cast<int>(std::min(value, static_cast<double>(std::numeric_limits<int>::max())));
}

LengthBand lengthBand(float largest) {
    if (largest < 1e-6f) {
        return {statusText("Nanometers"), 1e9};
    }
    if (largest < 0.001f) {
        return {statusText("Micrometers"), 1e6};
    }
    if (largest < 0.1f) {
        return {statusText("Millimeters"), 1e3};
    }
    if (largest < 1.0f) {
        return {statusText("Centimeters"), 1e2};
    }
    return {statusText("Meters"), 1.0};
}

QString pixelValueText(float value, const QString& unit) {
    if (unit == "m") {
        return formatWithSiPrefix(value, 3, false) + unit;
    }
    return QString::number(value, 'g', 5) + " " + unit;
}

int previewSliderValue(double angle) {
    // The cast truncates: 90 degrees is step 25000, 12.3456 degrees is step 3429, which
    // previewSliderAngle turns back into 12.3444.
    return static_cast<int>(angle * previewSliderSteps / 360.0);
}

double previewSliderAngle(int value) {
    return value * 360.0 / previewSliderSteps;
}

double simulatedImageAngle(int id, double startingAngle, double angleRange, int n) {
    return id * angleRange / n + World::startWithinTurn(startingAngle);
}

int simulatedImageIndex(double angle, double startingAngle, double angleRange, int n) {
    // With 4 images over 360 degrees from 0, an angle of 200 gives 2.22, so image 2: an angle
    // between two views belongs to the earlier one.
    return static_cast<int>((angle - World::startWithinTurn(startingAngle)) * n / angleRange);
}

double meanCountsHue(const OpenBeamSignal& openBeam) {
    const double mean = openBeam.meanCounts;
    const double sigma = openBeam.referenceNoise;
    const double cap = openBeam.maxCount;
    // A mean lost in its own noise (1 m of aluminium leaves 6e-23 counts beside a readout noise of counts)
    // is no signal to speak of.
    if (!(mean > 0.0) || !(mean > sigma)) {
        return 0.0;
    }
    if (!openBeam.saturation) {
        return greenHue;
    }
    // Written as a negation so that a NaN level ends here too, as a NaN mean does above.
    if (!(cap > 0.0)) {
        return 0.0;
    }
    // With a cap of 60000, a dark level of 1000, a mean of 55000 and a sigma of 500, 3000 counts
    // stay free: headroom 0.05, hence half of greenHue, 0.175.
    const double headroom = (cap - openBeam.darkLevel() - mean - 2.0 * sigma) / cap;
    if (!std::isfinite(headroom) || headroom < 0.0) {
        return 0.0;
    }
    return headroom < 0.1 ? headroom / 0.1 * greenHue : greenHue;
}

double noiseHue(double noisePercent) {
    if (!std::isfinite(noisePercent)) {
        return 0.0;
    }
    if (noisePercent < 2.0) {
        return greenHue;
    }
    if (noisePercent < 6.0) {
        // Falls in a straight line from greenHue at 2 % to 0 at 6 %, so the colour does not jump
        // at either limit; 4 % gives 0.175.
        return greenHue * (1.0 - 0.25 * (noisePercent - 2.0));
    }
    return 0.0;
}

bool isMonteCarloKind(int kind) {
    // A range test: it holds as long as the Monte Carlo kinds stay consecutive in the enumeration,
    // with these two at its ends.
    return kind >= MCS_TOTAL_IMAGE && kind <= MCS_SCATTER_FILTERED_IMAGE;
}

std::string previewStem(const World& world) {
    return world.projectDir + "/preview_" + imageTypeName(world.imageType) + "_0000";
}

double saturationLevel(const World& world) {
    return world.accumulation * world.detector.screen.maxCount;
}

QString problemsText(const std::map<std::string, std::string>& problems) {
    QString text;
    for (const auto& [key, message] : problems) {
        text += QString::fromUtf8(message.c_str()) + "\n";
    }
    return text;
}

// Counts the finished series before the current one: with 100 projections, 10 references and 10
// darks, step 1 and sum 5 give 105 of 120, so 87 %. After 210 s the 15 images left are reckoned at
// the mean pace so far: 30 s.
RenderProgress renderProgress(const RunImageCounts& counts, int step, int sum, double accumulatedRunTime,
                              int previousDone) {
    int done = sum;
    if (step == 1) {
        done = counts.n + sum;
    } else if (step >= 2) {
        done = counts.n + counts.Nrefs + sum;
    }
    done = std::max(done, previousDone);
    const int total = counts.n + counts.Nrefs + counts.Ndarks;
    const int percent = total > 0 ? done * 100 / total : 0;
    const int remaining = done > 0 ? static_cast<int>(accumulatedRunTime * (total - done) / done) : -1;
    return {done, percent, remaining};
}
