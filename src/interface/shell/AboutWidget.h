#pragma once

// The modal about box: the banner picture, the subtitle, the version and the support and web-site rows.
// The support e-mail address and the web page come from the settings "supportEmail" and "productWebSite"
// (empty by default); a row whose address is empty is hidden.

#include "ui_AboutWidget.h"

#include <QDialog>

class AboutWidget : public QDialog {
    Q_OBJECT

public:
    AboutWidget(int major, int minor, int patch);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void fillLinks();

    Ui::AboutForm ui;
    double cornerRadius = 30.0;
};
