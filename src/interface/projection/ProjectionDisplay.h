#pragma once

// The arithmetic of the projection tab's read-outs, apart from the widgets that show them: the remaining time
// of a run, the length unit of a pixel position, the pixel value text, the angle scale of the preview slider
// and of the simulated-radiograph controls, and the colours that warn of saturation and of noise; also the
// few facts about the World that the tab and its control strip both ask.

#include <QString>

#include <map>
#include <string>

class World;
struct OpenBeamSignal;

// "Time remaining: " with hours (above 3600 s), minutes (above 60 s, or after hours, two characters wide) and
// seconds with one decimal (four characters wide); 3725.5 gives "Time remaining: 1 hours  2 minutes  5.5 seconds".
// The words are translated in `context`, the one of the widget that shows them.
QString remainingTimeWords(double seconds, const char* context);

// The second line of the progress label for a remaining time in whole seconds: remainingTimeWords in the
// context "ProjectionInfoWidget", empty for 0 or less.
QString timeRemainingText(int seconds);

// A progress figure (percent or seconds) as the whole number the progress page shows, truncated toward zero;
// one that is not a finite number (the first estimate of a remaining time) or below -1 gives -1, "unknown".
int wholeProgressFigure(double value);

// The length unit of a position whose larger coordinate is `largest` metres (absolute value): its name for
// the row header ("Nanometers" to "Meters", translated) and the factor from metres to that unit.
struct LengthBand {
    QString name;
    double factor;
};
LengthBand lengthBand(float largest);

// The value read-out of a pixel: lengths ("m") with an SI prefix and 3 significant digits (0.0123 is
// "12.3 mm"), anything else with 5 significant digits and the unit ("1234.5 counts").
QString pixelValueText(float value, const QString& unit);

// The preview slider has 100000 steps for 360 degrees.
constexpr int previewSliderSteps = 100000;
int previewSliderValue(double angle);
double previewSliderAngle(int value);

// The angle of simulated radiograph `id` of a scan of n projections over angleRange degrees from
// startingAngle, and back (truncated). The start counts modulo a turn, as the run's views take it
// (World::startWithinTurn): the angles of a start of 1e17 degrees are those of 280.
double simulatedImageAngle(int id, double startingAngle, double angleRange, int n);
int simulatedImageIndex(double angle, double startingAngle, double angleRange, int n);

// Hues (0 red to 0.35 green) of the flat-field read-outs. The open beam's mean counts warn when less than
// 10 % of the saturation level stays free above the dark level (offset and dark current) + mean + 2 sigma of
// an open-beam pixel (0 once saturated; never without saturation, with noise disabled); a mean or a level
// that is not positive, or a mean not above its noise sigma, is no good state either: hue 0, never a NaN
// colour. The figures are those the command-line program checks.
double meanCountsHue(const OpenBeamSignal& openBeam);
// The noise in percent of the mean: green below 2 %, red from 6 %; not a finite number (a mean of 0): red.
double noiseHue(double noisePercent);

// The Monte Carlo image kinds ("MCS - All" to the filtered scatter) have no preview render of their own: their
// images come from a Monte Carlo run.
bool isMonteCarloKind(int kind);

// Where the preview of the World's image kind lies, without extension: the project folder + "/preview_" + the
// kind's name + "_0000".
std::string previewStem(const World& world);

// The count at which the detector saturates: accumulation x the screen's maximum count.
double saturationLevel(const World& world);

// The World's problems (World::check), one per line, each line ended.
QString problemsText(const std::map<std::string, std::string>& problems);

// The image counts of a run's render and its progress after a report of the renderer: `sum` images done of
// series `step` (0 projections, 1 references, 2 darks), `accumulatedRunTime` seconds of rendering so far.
// The renderer reports a series' images in the order of their counts; a report of fewer images than
// `previousDone` would still keep that figure, so the percentage never goes back. The remaining time is -1
// before the first image.
struct RunImageCounts {
    int n;
    int Nrefs;
    int Ndarks;
};
struct RenderProgress {
    int done;
    int percent;
    int remainingSeconds;
};
RenderProgress renderProgress(const RunImageCounts& counts, int step, int sum, double accumulatedRunTime,
                              int previousDone);
