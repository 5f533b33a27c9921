#include "interface/worldWidget/source/GapSpinBox.h"

#include <QTimer>

#include <algorithm>
#include <cmath>
#include <utility>

GapSpinBox::GapSpinBox(QWidget* parent) : SpinBox(parent) {}

void GapSpinBox::setStepValues(std::vector<double> values) {
    stepValues_ = std::move(values);
}

void GapSpinBox::stepBy(int steps) {
    if (stepValues_.empty() || showsValueOutOfRange()) {
        // A World value outside the range first goes back into it, as in every entry.
        SpinBox::stepBy(steps);
        return;
    }
    // The step value on show, or the last one below the value shown (read to a relative 1e-9, as a typed
    // value converted between units may fall a hair below the value it names).
    const double shown = value() + std::abs(value()) * 1e-9;
    const auto above = std::upper_bound(stepValues_.begin(), stepValues_.end(), shown);
    const int current = std::max(0, int(above - stepValues_.begin()) - 1);
    const int target = std::clamp(current + steps, 0, int(stepValues_.size()) - 1);
    if (target != current) {
        setRoundedValue(true, stepValues_[std::size_t(target)]);
    }
    QTimer::singleShot(1, this, &SpinBox::selectNumber);
}
