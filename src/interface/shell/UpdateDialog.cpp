/*
 * Fills the form with the offered version beside the running one and ties its button box to the
 * dialog's accepted or rejected result. The startup setting is read once while the dialog is
 * built.
 */
#include "interface/shell/UpdateDialog.h"

#include "interface/shell/StartUp.h"
#include "interface/shell/UpdateCheck.h"

UpdateDialog::UpdateDialog(unsigned long major, unsigned long minor, unsigned long patch, QWidget* parent)
    : QDialog(parent) {
    ui.setupUi(this);
    connect(ui.buttonBox, SIGNAL(accepted()), this, SLOT(accept()));
    connect(ui.buttonBox, SIGNAL(rejected()), this, SLOT(reject()));

    setWindowTitle(tr("A new version of %1 is available").arg("Quillon"));
    // Each arg() call fills the lowest-numbered marker left, so the calls must keep the order of
    // %1 to %7.
    ui.versionLabel->setText(tr("<html><head/><body><p>%1 version <span style=\" font-weight:600;\">%2.%3.%4</span> is "
                                "available</p><p>Do you want to upgrade from current version <span style=\" "
                                "font-weight:600;\">%5.%6.%7</span> ?</p></body></html>")
                                 .arg("Quillon")
                                 .arg(major)
                                 .arg(minor)
                                 .arg(patch)
                                 .arg(quillonVersionMajor)
                                 .arg(quillonVersionMinor)
                                 .arg(quillonVersionPatch));

    ui.checkOnStartupCheckBox->setChecked(isUpdateCheckOnStartupEnabled());
    // Unlike toggled, clicked is not emitted by setChecked(), so only the user's own action writes
    // the setting.
    connect(ui.checkOnStartupCheckBox, &QCheckBox::clicked, ui.checkOnStartupCheckBox,
            [](bool checked) { setUpdateCheckOnStartupEnabled(checked); });
}

UpdateDialog::~UpdateDialog() = default;
