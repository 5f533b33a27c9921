#pragma once

#include "widgets/SpinBox.h"

#include <vector>

// The gap entry of a spectrum-file source: a SpinBox whose steps (arrow keys, wheel, buttons, page keys) go
// from one gap column of the file to the next, since the spectrum takes a column as it is, without
// interpolation, and a step that stayed within one column would change nothing. Without columns it steps
// as any SpinBox.
class GapSpinBox : public SpinBox {
    Q_OBJECT

public:
    explicit GapSpinBox(QWidget* parent = nullptr);

    // The values a step may reach, in the entry's unit, in increasing order.
    void setStepValues(std::vector<double> values);

protected:
    void stepBy(int steps) override;

private:
    std::vector<double> stepValues_;
};
