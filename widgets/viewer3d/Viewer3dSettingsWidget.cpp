/*
 * Edits the caller's sizes and colours in place, with a different undo rule for each. Sizes stay
 * as text in the line edits until confirm checks and writes them. Colours are written by
 * pickColour as soon as a picker is accepted, so the constructor keeps copies from which
 * restoreOpeningColours undoes them on rejection.
 */
#include "widgets/viewer3d/Viewer3dSettingsWidget.h"

#include "widgets/viewer3d/PositiveDoubleValidator.h"
#include "ui_Viewer3dSettingsForm.h"

#include <QColorDialog>
#include <QEvent>
#include <QMessageBox>

namespace {

QString buttonStyle(const QColor& colour) {
    return QString("background-color: rgb(%1, %2, %3);").arg(colour.red()).arg(colour.green()).arg(colour.blue());
}

} // namespace

// The references and pointers are kept for the dialog's lifetime, so the caller's four variables
// must outlive it.
Viewer3dSettingsWidget::Viewer3dSettingsWidget(QWidget* parent, double* lineWidth, double* pointSize, QColor& top,
                                               QColor& bottom)
    : QDialog(parent), ui(std::make_unique<Ui::Viewer3dSettingsForm>()), originalTop(top), originalBottom(bottom),
      lineWidth(lineWidth), pointSize(pointSize), top(top), bottom(bottom) {
    ui->setupUi(this);
    ui->topColorButton->setStyleSheet(QString("QPushButton{ %1 }").arg(buttonStyle(top)));
    ui->bottomColorButton->setStyleSheet(QString("QPushButton{ %1 }").arg(buttonStyle(bottom)));
    connect(ui->topColorButton, &QPushButton::clicked, this, [this] { pickColour(Side::Top); });
    connect(ui->bottomColorButton, &QPushButton::clicked, this, [this] { pickColour(Side::Bottom); });
    connect(ui->okButton, &QPushButton::clicked, this, &Viewer3dSettingsWidget::confirm);
    ui->lineWidthLineEdit->setValidator(new PositiveDoubleValidator(ui->lineWidthLineEdit));
    ui->lineWidthLineEdit->setText(QString::number(*lineWidth, 'g', 6));
    ui->pointSizeLineEdit->setValidator(new PositiveDoubleValidator(ui->pointSizeLineEdit));
    ui->pointSizeLineEdit->setText(QString::number(*pointSize, 'g', 6));
    connect(ui->cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    // Every way out but OK (Cancel, Escape, closing the window) leaves the colours as they were.
    connect(this, &QDialog::rejected, this, &Viewer3dSettingsWidget::restoreOpeningColours);
}

Viewer3dSettingsWidget::~Viewer3dSettingsWidget() = default;

void Viewer3dSettingsWidget::confirm() {
    // The caller's sizes change only when both are valid.
    const double width = ui->lineWidthLineEdit->text().toDouble();
    if (!(width > 0.0)) {
        QMessageBox::critical(this, tr("Error"), tr("Line width should be strictly positive !"));
        return;
    }
    const double size = ui->pointSizeLineEdit->text().toDouble();
    if (!(size > 0.0)) {
        QMessageBox::critical(this, tr("Error"), tr("Point size should be strictly positive !"));
        return;
    }
    *lineWidth = width;
    *pointSize = size;
    // Emits accepted, not rejected, so restoreOpeningColours does not run and the picked colours
    // stay.
    accept();
}

void Viewer3dSettingsWidget::showButtonColour(Side side, const QColor& colour) {
    (side == Side::Top ? ui->topColorButton : ui->bottomColorButton)->setStyleSheet(buttonStyle(colour));
}

void Viewer3dSettingsWidget::pickColour(Side side) {
    // Refers to the caller's own variable, so the assignment after the picker closes is what
    // changes it.
    QColor& colour = side == Side::Top ? top : bottom;
    auto* picker = new QColorDialog(colour, this);
    picker->setWindowTitle(side == Side::Top ? tr("Select top background color")
                                             : tr("Select bottom background color"));
    // Previews pair the colour under the cursor with the other side's current colour.
    connect(picker, &QColorDialog::currentColorChanged, this, [this, side](const QColor& c) {
        // A preview touches only the button and the signal; the stored colour stays unchanged,
        // which lets a cancelled picker go back to it.
        showButtonColour(side, c);
        if (side == Side::Top) {
            emit backgroundColorModified(c, bottom);
        } else {
            emit backgroundColorModified(top, c);
        }
    });
    if (picker->exec() == QDialog::Accepted) {
        colour = picker->selectedColor();
        showButtonColour(side, colour);
    } else {
        // Cancelling a picker undoes only that picker: after red was confirmed over an opening
        // grey, cancelling a second picker returns to red, while cancelling the dialog returns to
        // grey.
        showButtonColour(side, colour);
        emit backgroundColorModified(top, bottom);
    }
    // As a child of the dialog, each picker would otherwise stay alive until the dialog is
    // destroyed.
    delete picker;
}

// The colours are written back before the signal, so a receiver that reads the caller's variables
// already finds the opening values.
void Viewer3dSettingsWidget::restoreOpeningColours() {
    top = originalTop;
    bottom = originalBottom;
    emit backgroundColorModified(originalTop, originalBottom);
}

void Viewer3dSettingsWidget::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) {
        ui->retranslateUi(this);
    } else {
        QDialog::changeEvent(event);
    }
}
