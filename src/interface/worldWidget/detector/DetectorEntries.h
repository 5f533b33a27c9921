#pragma once

#include <QString>

#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QBoxLayout;
class QLabel;
class QLineEdit;
class QWidget;
class SpinBox;
class World;
struct Detector;

// How the detector-chain editors show a stored value: metres as micrometres, fractions as percent,
// kg/m3 as g/cm3, or as stored.
enum class Shown { AsStored, Micro, Percent, GramPerCm3 };

double shownValue(Shown scale, double stored);
double storedValue(Shown scale, double shown);

// The smallest positive double: the minimum of entries that refuse zero and negative values.
const double smallestPositive = std::numeric_limits<double>::min();

// Unit, notation, significant digits and range of an entry; adaptive decimal steps unless `step` is given.
void setUpEntry(SpinBox* entry, const QString& unit, int notation, int digits, double minimum,
                double maximum = std::numeric_limits<double>::max(), double step = 0);

// An entry of the detector chain's editors (sensor, scintillator, lens, PSF), by the project file's key of the
// value it shows: how it takes a value (unit, notation, digits and the bounds of the editors, before those
// another setting makes: a lens's aperture is at most the scintillator's index) and the value it shows of a
// detector, none where the detector offers no such entry (a flat panel's aperture). The editors are set up from
// these, and the detector preset chooser holds a preset to them as the editors hold a typed value.
struct ChainEntry {
    std::string key; // "screen.quantumEfficiency"
    QString unit;
    int notation;
    int digits;
    double minimum;
    double maximum;
    double step; // 0: adaptive decimal steps
    Shown scale;
    std::function<std::optional<double>(const Detector&)> stored;
};
const std::vector<ChainEntry>& chainEntries();
// The entry of `key`; throws std::out_of_range for a key no entry shows.
const ChainEntry& chainEntry(const std::string& key);
void setUpEntry(SpinBox* entry, const ChainEntry& spec);
// The same, and the entry reads the project's value it shows from `world`'s detector: what a text refused there
// names as the value the project keeps, also once a detector chosen has replaced it.
void setUpEntry(SpinBox* entry, const ChainEntry& spec, const World* world);
// What the chain's entries would refuse of `detector` as typed values, by key, each in the entry's words:
// "'1.5 e-/optical photon' is greater than the authorized maximum of 1 e-/optical photon".
std::vector<std::pair<std::string, QString>> typedRefusals(const Detector& detector);

// A line at the end of an editor's group (red text, word-wrapped, hidden until set) that says why settings of
// the chain do not go together (a saturation below the dark offset, a numerical aperture above the
// scintillator's refractive index).
QLabel* addConflictLine(QWidget* editor, QBoxLayout* group);
// Shows on `line` what the World's validity check says under `key` (a run refuses it), else the conflict it
// warns of (World::settingConflicts); hides the line when neither says anything.
void showConflict(QLabel* line, const World& world, const std::string& key);

// The read-outs of the pixel size in the scintillator plane and at the rotation axis (magnified by the
// source's distances): one length for square pixels, "horizontal × vertical" for others ("2.5 µm × 150 µm").
void showPixelSizes(const World& world, QLineEdit* atScintillator, QLineEdit* atAxis);
