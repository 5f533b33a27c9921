#pragma once

// The Spectrum tab: the spectrum chain of the open project as five curves normalised to 1 against the photon
// energy in keV (source, filter transmission, scintillator efficiency, detected spectrum and its sampled
// components), each with a coloured check box that shows or hides it, drag and wheel zoom kept inside the
// energies shown (with a small margin above them) and 0 to 1, a double-click that shows everything again, a
// context menu that saves the spectrum tables through the signal hub, and the read-outs strip under the plot.

#include "interface/spectrum/SpectrumStatusBarWidget.h"
#include "ui_SpectrumForm.h"

#include <QColor>
#include <QString>
#include <QWidget>

#include <map>
#include <string>

class QCheckBox;
class QCPGraph;
class Spectrum;

// The prefix of the spectrum files for a path chosen in the save dialog: the path without the suffix of its
// file name ("/tmp/run1.dat" gives "/tmp/run1"; a point in a folder name is kept).
QString spectrumFilePrefix(const QString& chosenPath);

class SpectrumWidget : public QWidget {
    Q_OBJECT

public:
    explicit SpectrumWidget(QWidget* parent = nullptr);

    // Shows the spectrum's curves; a curve name this tab does not know is logged as an error and skipped.
    // resetRanges shows every energy and 0 to 1.
    void setSpectrum(const Spectrum& spectrum, bool resetRanges);

    // Largest energy (keV) of the curves shown, 0 before any.
    double maximumEnergy() const { return maxEnergy; }
    // Where the energy axis ends when everything is shown (keV): a little beyond the largest energy, so that
    // a line at the end of the energies (a monochromatic beam narrower than its bins) is drawn inside the
    // plot, not on its border.
    double energyAxisEnd() const;
    // The graph and check box of a curve, by the name the spectrum gives it; null for another name.
    QCPGraph* graph(const std::string& curveName) const;
    QCheckBox* checkBox(const std::string& curveName) const;
    QCustomPlot* plot() const { return ui.plotWidget; }
    SpectrumStatusBarWidget* statusBar() const { return ui.statusBar; }

public slots:
    void setMeanADU(double mean, QColor meanColor, double noise, QColor noiseColor);
    void setMeanEnergy(double value);
    void setFlux(double value);
    void setFilteredFlux(double value);
    void onXRangeChanged(QCPRange range);
    void onYRangeChanged(QCPRange range);
    // The "Spectrum Menu" at pos (widget coordinates).
    void showContextMenu(QPoint pos);
    // The save dialog of the menu's "Save spectrums"; a chosen path is announced as its prefix.
    void askSpectrumPrefix();

protected:
    void changeEvent(QEvent* event) override;

private:
    struct CurveInfo {
        std::string label; // translated, UTF-8
        QColor colour;
        QCheckBox* checkBox = nullptr;
        QCPGraph* graph = nullptr;
    };

    void addCurveInfo(const std::string& name, const QString& label, const QColor& colour);
    void createCheckBoxes();
    void styleAxes();
    void showWholeRange();
    static QString curveLabel(const std::string& name);

    Ui_SpectrumForm ui;
    std::map<std::string, CurveInfo> curveInfos;
    double maxEnergy = 0;
};
