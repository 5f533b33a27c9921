#pragma once

#include <QString>

#include <limits>

class SpinBox;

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
