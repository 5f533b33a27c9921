#pragma once

#include <QString>

#include <limits>
#include <string>

class QBoxLayout;
class QLabel;
class QLineEdit;
class QWidget;
class SpinBox;
class World;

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
