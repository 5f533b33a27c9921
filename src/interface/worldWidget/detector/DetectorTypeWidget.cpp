/*
 * Typed text goes straight into the caller's string, which checkName then judges in place of the
 * field; Cancel does not restore it.
 */
#include "interface/worldWidget/detector/DetectorTypeWidget.h"

#include "ui_DetectorTypeForm.h"

#include "interface/worldWidget/detector/PresetNames.h"
#include "world/DataBase.h"
#include "world/Detector.h"

#include <QMessageBox>

DetectorTypeWidget::DetectorTypeWidget(std::string& name) : name(name), ui(new Ui::DetectorTypeForm) {
    ui->setupUi(this);
    // textEdited fires for the user's edits alone, so until the first one OK judges the name the
    // caller passed in.
    connect(ui->typeLineEdit, &QLineEdit::textEdited, this,
            [this](const QString& text) { this->name = text.toStdString(); });
    connect(ui->okButton, &QPushButton::clicked, this, &DetectorTypeWidget::checkName);
    connect(ui->cancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

// Defined here, where Ui::DetectorTypeForm is complete, as the unique_ptr needs to delete it.
DetectorTypeWidget::~DetectorTypeWidget() = default;

void DetectorTypeWidget::checkName() {
    if (name.empty()) {
        QMessageBox box(QMessageBox::NoIcon, tr("Error"), tr("No detector name chosen !"), QMessageBox::Ok);
        box.exec();
        return;
    }
    if (refusePresetName(nullptr, QString::fromStdString(name))) {
        return;
    }
    if (DataBase<Detector>::getInstance().hasElement(name)) {
        QMessageBox box(QMessageBox::NoIcon, tr("Error"),
                        tr("Detector name ") + QString::fromStdString(name) + tr(" already used."), QMessageBox::Ok);
        box.exec();
        return;
    }
    // Reached only when no check returned early; DetectorWidget::addPreset stores its copy only on
    // Accepted.
    accept();
}
