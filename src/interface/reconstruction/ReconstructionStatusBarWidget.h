#pragma once

// The strip under the reconstruction tab's slice viewer: the choice of the shown result ("Volume" or
// "Slice n") and, for the volume, of its slice; the pixel under the mouse (indices, position in a unit chosen
// from its magnitude, value). It reads no World and no file: the tab feeds it and acts on its two signals.

#include "ui_ReconstructionStatusBarForm.h"

#include <QString>
#include <QWidget>

#include <set>
#include <string>

class QEvent;
class QPaintEvent;

// The unit of the position row for the larger magnitude m of the two coordinates (metres): its row header
// and the factor from metres.
struct PositionUnit {
    const char* name;
    double factor;
};
PositionUnit positionUnit(float magnitude);

class ReconstructionStatusBarWidget : public QWidget {
    Q_OBJECT

public:
    explicit ReconstructionStatusBarWidget(QWidget* parent = nullptr);

    // Refills the combo box with the names in order and selects `selected` (signals on: each change of the
    // current entry is announced).
    void setImageList(const std::set<std::string>& names, const std::string& selected);
    // Removes the names that are not in `kept`, the current one excepted, announcing nothing: what is on show
    // stays as it is.
    void removeImagesOtherThan(const std::set<std::string>& kept);
    // The volume-slice controls range over 0 … count − 1, announcing nothing (a slice outside moves inside).
    void setVolumeSliceCount(int count);
    // While the volume is the chosen result, moves its slice controls to `slice` (kept within their range),
    // announced as a move of the slider.
    void selectVolumeSlice(int slice);
    void setPixelData(int x, int y, float value);
    void setPixelData(int x, int y, float posX, float posY, float value);
    void clearPixelData();

    Ui::ReconstructionStatusBarForm& form() { return ui; }

signals:
    void imageSelectionChanged(QString fileId);
    void volumeSliceIdChanged(int sliceId);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // The volume-slice group shows only for "Volume", its controls back at slice 0.
    void updateVolumeSliceGroup();
    void setCell(int row, int column, const QString& text);
    // Once, on the first paint: the table sized for its widest texts, so it never jumps later.
    void sizeTable();

    Ui::ReconstructionStatusBarForm ui;
    bool tableToSize = true;
};
