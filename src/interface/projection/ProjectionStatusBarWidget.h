#pragma once

// The strip under the radiograph viewer: on the left the flat-field read-outs of the set-up (mean counts and
// noise on colours that warn of saturation and noise, average detected energy, and a warning when the pixels
// do not resolve the phase-contrast fringes), on the right the pixel under the mouse (indices, position in a
// length unit chosen from its magnitude, value with the unit of the shown image kind). The projection tab
// calls its operations; it has no signals.

#include "ui_ProjectionStatusBarForm.h"

#include <QColor>
#include <QLabel>
#include <QString>
#include <QWidget>

class ProjectionStatusBarWidget : public QWidget {
    Q_OBJECT

public:
    explicit ProjectionStatusBarWidget(QWidget* parent = nullptr);

    // meanEnergy in eV.
    void setFlatFieldValues(QColor meanColor, QColor noiseColor, double mean, double noisePercent, double meanEnergy);
    // The warning that the pixels do not resolve the phase-contrast fringes: a short read-out that carries the
    // whole text as its tool tip, hidden when the text is empty.
    void setFringeWarning(const QString& warning);
    // Indices and value; the position row is emptied.
    void setPixelData(int xid, int yid, float value);
    // Then the position (metres) in the unit of its larger coordinate.
    void setPixelAndPositionData(int xid, int yid, float posX, float posY, float value);
    void clearPixelData();

    // Unit appended to the pixel value ("counts" until the tab sets the shown image kind's unit).
    QString unit;

protected:
    void changeEvent(QEvent* event) override;

private:
    void setCell(int row, int column, const QString& text);
    void fitTable();

    Ui_ProjectionStatusBarForm form;
    QLabel* fringeWarning = nullptr;
};
