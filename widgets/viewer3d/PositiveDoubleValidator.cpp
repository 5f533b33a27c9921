/*
 * Judges each edit of a size field, so that only a finished number within the maximum counts as
 * acceptable.
 */
#include "widgets/viewer3d/PositiveDoubleValidator.h"

QValidator::State PositiveDoubleValidator::validate(QString& input, int&) const {
    if (input.isEmpty()) {
        return Intermediate;
    }
    bool ok = false;
    const double value = input.toDouble(&ok);
    if (!ok || value < 0.0 || value > maximum) {
        return Invalid;
    }
    return value == 0.0 ? Intermediate : Acceptable;
}
