/*
 * Shows the spectrum's figures as text in the fields of a form. Each setter formats its number
 * with a unit and hands it to showReadOut(); the numbers themselves are not kept, so a field
 * changes only when its setter is called again.
 */
#include "interface/spectrum/SpectrumStatusBarWidget.h"

#include "core/WidgetUtilities.h"

#include <QEvent>

namespace {

// The start of a read-out is what matters when it is longer than its field.
void showReadOut(QLineEdit* edit, const QString& text) {
    edit->setText(text);
    edit->setCursorPosition(0);
}

} // namespace

SpectrumStatusBarWidget::SpectrumStatusBarWidget(QWidget* parent) : QWidget(parent) {
    ui.setupUi(this);
}

// The noise is shown as given, so it must already be in percent.
void SpectrumStatusBarWidget::setMeanADU(double mean, const QColor& meanColor, double noise, const QColor& noiseColor) {
    showReadOut(ui.radioMeanLineEdit, QString::number(mean, 'g', 5) + tr(" counts"));
    showReadOut(ui.radioNoiseLineEdit, QString::number(noise, 'g', 3) + " %");
    ui.radioMeanLineEdit->setStyleSheet(readOnlyBackgroundStyle(meanColor));
    ui.radioNoiseLineEdit->setStyleSheet(readOnlyBackgroundStyle(noiseColor));
}

void SpectrumStatusBarWidget::setMeanEnergy(double electronVolts) {
    // Four significant digits after the conversion from eV: 62345.6 becomes "62.35 keV".
    showReadOut(ui.meanEnergyLineEdit, QString::number(electronVolts / 1000, 'g', 4) + tr(" keV"));
}

void SpectrumStatusBarWidget::setFlux(double photonsPerPixel) {
    // The 'g' format turns to an exponent for large values: 1234567 reads 1.235e+06.
    showReadOut(ui.fluxLineEdit, QString::number(photonsPerPixel, 'g', 4) + tr(" X photons/pixel"));
}

void SpectrumStatusBarWidget::setFilteredFlux(double photonsPerPixel) {
    showReadOut(ui.filteredFluxLineEdit, QString::number(photonsPerPixel, 'g', 4) + tr(" X photons/pixel"));
}

void SpectrumStatusBarWidget::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) {
        ui.retranslateUi(this);
    }
    QWidget::changeEvent(event);
}
