/*
 * Lets the user pick a result and a slice of the volume, and shows the data of the pixel under the
 * mouse. A new combo box entry first sets up the slice controls and is then announced; the slider
 * and spin box announce slice numbers. The tab answers these signals by loading a result, so it
 * matters which methods block them and which let them through. Pixel data goes through setCell
 * into a table that is sized on the first paint.
 */
#include "interface/reconstruction/ReconstructionStatusBarWidget.h"

#include "core/WidgetUtilities.h"

#include <QEvent>
#include <QHeaderView>
#include <QSignalBlocker>

#include <algorithm>
#include <cmath>

// Bounds are tested from the smallest up and the first match wins: 0.00025 m is not below 1e-6 but
// is below 1e-3, so it reads as 250.00 micrometres. Zero falls to nanometres, and a NaN fails each
// test and ends at metres.
PositionUnit positionUnit(float magnitude) {
    // The three small bounds compare the single-precision magnitude widened to double: 1e-6f lies just below
    // 1e-6 and reads as 1000.00 nm; 0.001f and 0.1f lie just above theirs.
    const double m = magnitude;
    if (m < 1e-6) {
        return {"Nanometers", 1e9};
    }
    if (m < 1e-3) {
        return {"Micrometers", 1e6};
    }
    if (m < 0.1) {
        return {"Millimeters", 1e3};
    }
    if (magnitude < 1.0f) {
        return {"Centimeters", 1e2};
    }
    return {"Meters", 1.0};
}

ReconstructionStatusBarWidget::ReconstructionStatusBarWidget(QWidget* parent) : QWidget(parent) {
    ui.setupUi(this);
    ui.coordinatesTable->horizontalHeader()->setSectionsClickable(false);
    ui.coordinatesTable->verticalHeader()->setSectionsClickable(false);

    connect(ui.imageComboBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this](int) {
        // The slice controls return to 0 before the entry is announced, in line with the tab,
        // which loads slice 0 of a newly chosen result.
        updateVolumeSliceGroup();
        emit imageSelectionChanged(ui.imageComboBox->currentText());
    });
    ui.volumeSliceIdSpinBox->setMinimum(true, 0);
    ui.volumeSliceIdSpinBox->setNotation(SpinBox::Integer);
    ui.volumeSliceIdSlider->setSingleStep(1);
    // A spin-box edit moves the slider with its signals on, so it announces the slice twice (slider, then
    // spin box); a slider move announces it once.
    connect(ui.volumeSliceIdSpinBox, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, [this](double v) {
        const int slice = static_cast<int>(v);
        ui.volumeSliceIdSlider->setValue(slice);
        emit volumeSliceIdChanged(slice);
    });
    connect(ui.volumeSliceIdSlider, &QSlider::valueChanged, this, [this](int v) {
        ui.volumeSliceIdSpinBox->setRoundedValue(false, v);
        emit volumeSliceIdChanged(v);
    });
}

void ReconstructionStatusBarWidget::setImageList(const std::set<std::string>& names, const std::string& selected) {
    // Clearing a filled list announces an empty name, and the first name added becomes current and
    // is announced too. Going to {"Slice 3", "Volume"} with "Volume" selected thus announces "",
    // "Slice 3" and "Volume".
    ui.imageComboBox->clear();
    for (const std::string& name : names) {
        ui.imageComboBox->addItem(QString::fromStdString(name));
    }
    ui.imageComboBox->setCurrentText(QString::fromStdString(selected));
    // An empty list replacing an empty one changes no index and triggers no handler; this call
    // hides the group in that case as well.
    updateVolumeSliceGroup();
}

void ReconstructionStatusBarWidget::removeImagesOtherThan(const std::set<std::string>& kept) {
    // Removing an entry above the current one shifts the current index, which would otherwise be
    // announced and reload the result on show.
    const QSignalBlocker blocker(ui.imageComboBox);
    // Counting down keeps the indices still to be visited valid, since a removal moves only the
    // entries after it.
    for (int i = ui.imageComboBox->count() - 1; i >= 0; --i) {
        if (i != ui.imageComboBox->currentIndex() && kept.count(ui.imageComboBox->itemText(i).toStdString()) == 0) {
            ui.imageComboBox->removeItem(i);
        }
    }
}

void ReconstructionStatusBarWidget::setVolumeSliceCount(int count) {
    // A slice moved into the new range is no choice of the user's; the result list, set next, chooses the slice.
    const QSignalBlocker blockSpinBox(ui.volumeSliceIdSpinBox);
    const QSignalBlocker blockSlider(ui.volumeSliceIdSlider);
    ui.volumeSliceIdSpinBox->setMinimum(true, 0);
    ui.volumeSliceIdSlider->setMinimum(0);
    // Neither control can correct the other while both are blocked, so they get the same limits:
    // at slice 90, a count of 50 takes both to 49.
    ui.volumeSliceIdSpinBox->setMaximum(true, count - 1);
    ui.volumeSliceIdSlider->setMaximum(count - 1);
    ui.volumeSliceIdSlider->setSingleStep(1);
}

void ReconstructionStatusBarWidget::selectVolumeSlice(int slice) {
    if (ui.imageComboBox->currentText() == "Volume") {
        // A slider already at this slice emits nothing, so nothing is loaded again.
        ui.volumeSliceIdSlider->setValue(slice);
    }
}

void ReconstructionStatusBarWidget::updateVolumeSliceGroup() {
    // The entry is compared as literal text, here and in the tab, so it must not be translated.
    if (ui.imageComboBox->currentText() == "Volume") {
        ui.volumeSliceGroupBox->show();
        ui.volumeSliceIdSpinBox->setRoundedValue(false, 0);
        // Signals are on here: coming from slice 40 this announces slice 0, while a slider already
        // at 0 stays silent.
        ui.volumeSliceIdSlider->setValue(0);
    } else {
        ui.volumeSliceGroupBox->hide();
    }
}

void ReconstructionStatusBarWidget::setCell(int row, int column, const QString& text) {
    QTableWidgetItem* item = ui.coordinatesTable->item(row, column);
    // An item is made at the first use of a cell and then reused; setItem hands its ownership to
    // the table.
    if (!item) {
        item = new QTableWidgetItem;
        item->setTextAlignment(Qt::AlignCenter);
        ui.coordinatesTable->setItem(row, column, item);
    }
    item->setText(text);
}

void ReconstructionStatusBarWidget::setPixelData(int x, int y, float value) {
    setCell(0, 0, QString::number(x));
    setCell(0, 1, QString::number(y));
    // This pixel has no position, so the last one must not linger; the longer overload calls this
    // one first and then fills the row.
    setCell(1, 0, QString());
    setCell(1, 1, QString());
    ui.valueLineEdit->setText(QString::number(value, 'g', 5));
    ui.valueLineEdit->setCursorPosition(0);
}

void ReconstructionStatusBarWidget::setPixelData(int x, int y, float posX, float posY, float value) {
    setPixelData(x, y, value);
    // Both coordinates share the unit of the larger magnitude: 0.002 and -0.0004 m read as 2.00
    // and -0.40 millimetres. Without fabs a negative position would count as tiny and be given in
    // nanometres.
    const PositionUnit unit = positionUnit(std::max(std::fabs(posX), std::fabs(posY)));
    ui.coordinatesTable->verticalHeaderItem(1)->setText(unit.name);
    setCell(1, 0, QString::number(posX * unit.factor, 'f', 2));
    setCell(1, 1, QString::number(posY * unit.factor, 'f', 2));
}

void ReconstructionStatusBarWidget::clearPixelData() {
    for (int row = 0; row < 2; ++row) {
        for (int column = 0; column < 2; ++column) {
            setCell(row, column, QString());
        }
    }
    ui.valueLineEdit->clear();
}

void ReconstructionStatusBarWidget::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    if (tableToSize) {
        sizeTable();
        // sizeTable blanks the cells, so the flag must keep later paints from wiping the pixel
        // data.
        tableToSize = false;
    }
}

void ReconstructionStatusBarWidget::sizeTable() {
    QTableWidget* table = ui.coordinatesTable;
    for (int row = 0; row < 2; ++row) {
        for (int column = 0; column < 2; ++column) {
            // Sample with a sign, three digits and two decimals, as long as the "1000.00" that
            // rounding can produce.
            setCell(row, column, "-000.00");
        }
    }
    // With eleven letters this is as long as any name positionUnit returns.
    table->verticalHeaderItem(1)->setText("Micrometers");
    // The table has to be measured while the samples are in it; they are blanked only afterwards.
    fixTableToContent(table, QHeaderView::Fixed);
    for (int row = 0; row < 2; ++row) {
        for (int column = 0; column < 2; ++column) {
            setCell(row, column, QString());
        }
    }
}

void ReconstructionStatusBarWidget::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) {
        ui.retranslateUi(this);
    }
    QWidget::changeEvent(event);
}
