#include "interface/projection/ProjectionDisplay.h"

#include "core/SiPrefix.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

QString infoText(const char* text) {
    return QCoreApplication::translate("ProjectionInfoWidget", text);
}

QString statusText(const char* text) {
    return QCoreApplication::translate("ProjectionStatusBarWidget", text);
}

constexpr double greenHue = 0.35;

} // namespace

QString timeRemainingText(int seconds) {
    if (seconds <= 0) {
        return QString();
    }
    QString text = infoText("Time remaining: ");
    int s = seconds;
    const bool hours = s > 3600;
    if (hours) {
        text += QString::number(s / 3600) + " " + infoText("hours") + " ";
        s %= 3600;
    }
    if (hours || s > 60) {
        text += QString("%1").arg(s / 60, 2, 10, QChar(' ')) + " " + infoText("minutes") + " ";
        s %= 60;
    }
    return text + QString("%1").arg(static_cast<double>(s), 4, 'f', 1, QChar(' ')) + " " + infoText("seconds");
}

int wholeProgressFigure(double value) {
    if (!std::isfinite(value) || value <= -1.0) {
        return -1;
    }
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
    return static_cast<int>(angle * previewSliderSteps / 360.0);
}

double previewSliderAngle(int value) {
    return value * 360.0 / previewSliderSteps;
}

double simulatedImageAngle(int id, double startingAngle, double angleRange, int n) {
    return id * angleRange / n + startingAngle;
}

int simulatedImageIndex(double angle, double startingAngle, double angleRange, int n) {
    return static_cast<int>((angle - startingAngle) * n / angleRange);
}

double meanCountsHue(double mean, double sigma, double cap) {
    if (!(mean > 0.0) || !(cap > 0.0)) {
        return 0.0;
    }
    const double headroom = (cap - mean - 2.0 * sigma) / cap;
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
        return greenHue * (1.0 - 0.25 * (noisePercent - 2.0));
    }
    return 0.0;
}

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
