#pragma once

#include <QDialog>

#include <memory>
#include <string>

namespace Ui {
class DetectorTypeForm;
}

// The modal dialog "Save detector" that names a new detector preset. Every edit of the line is written into
// the caller's string; OK is accepted only for a name that can name a preset file and that no builtin or
// user detector preset holds yet, else a message says why and the dialog stays open.
class DetectorTypeWidget : public QDialog {
    Q_OBJECT

public:
    explicit DetectorTypeWidget(std::string& name);
    ~DetectorTypeWidget() override;

    void checkName();

private:
    std::string& name;
    std::unique_ptr<Ui::DetectorTypeForm> ui;
};
