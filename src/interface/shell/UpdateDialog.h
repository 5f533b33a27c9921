#pragma once

// The offer of a newer version: Yes accepts it, No rejects it. The box "Check for product upgrades on
// startup" writes its setting as soon as it is clicked, whatever button ends the dialog.

#include "ui_UpdateDialog.h"

#include <QDialog>

class UpdateDialog : public QDialog {
    Q_OBJECT

public:
    UpdateDialog(unsigned long major, unsigned long minor, unsigned long patch, QWidget* parent = nullptr);
    ~UpdateDialog() override;

private:
    Ui::UpdateDialog ui;
};
