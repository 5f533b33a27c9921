#pragma once

// The read-outs under the spectrum plot: mean counts and noise of a flat-field pixel, average detected energy,
// photon flux and filtered photon flux. The values are computed elsewhere (the projection tab's read-out
// worker); this strip only formats them.

#include "ui_SpectrumStatusBarForm.h"

#include <QColor>
#include <QWidget>

class SpectrumStatusBarWidget : public QWidget {
    Q_OBJECT

public:
    explicit SpectrumStatusBarWidget(QWidget* parent = nullptr);

    // The mean in counts, the noise as a percentage of it, each line shown on the colour the sender chose.
    void setMeanADU(double mean, const QColor& meanColor, double noise, const QColor& noiseColor);
    void setMeanEnergy(double electronVolts);
    void setFlux(double photonsPerPixel);
    void setFilteredFlux(double photonsPerPixel);

    const Ui_SpectrumStatusBarForm& form() const { return ui; }

protected:
    void changeEvent(QEvent* event) override;

private:
    Ui_SpectrumStatusBarForm ui;
};
