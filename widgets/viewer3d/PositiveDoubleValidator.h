#pragma once

// Lets a size field hold a positive number: a minus sign or text that is not a number is refused while
// typing; an empty field and 0 may be typed (the dialog's confirmation refuses them).

#include <QValidator>

#include <limits>

class PositiveDoubleValidator : public QValidator {
    Q_OBJECT

public:
    explicit PositiveDoubleValidator(QObject* parent = nullptr) : QValidator(parent) {}

    State validate(QString& input, int& pos) const override;

    double maximum = std::numeric_limits<double>::max();
};
