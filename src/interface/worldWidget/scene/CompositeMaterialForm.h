#pragma once

#include <QDialog>

#include <memory>
#include <string>

namespace Ui {
class CompositeMaterialForm;
}

// The dialog that collects a user material of the composite-material catalogue. Save mode: the editor's
// formula and density are fixed and the user names the new entry. Edit mode: the entry's name is fixed and the
// user changes its formula (checked at every keystroke) and density. The caller changes the catalogue.
class CompositeMaterialForm : public QDialog {
    Q_OBJECT

public:
    // Save mode; density in kg/m3.
    CompositeMaterialForm(const std::string& formula, double density);
    // Edit mode; density in kg/m3.
    CompositeMaterialForm(const std::string& friendlyName, const std::string& formula, double density);
    ~CompositeMaterialForm() override;

    std::string getName() const;
    std::string getFormula() const;
    double getDensity() const; // kg/m3

    // Refuses, with a message, a blank name in save mode and a density not above 0 in edit mode.
    void accept() override;

protected:
    void changeEvent(QEvent* event) override;

private:
    void onNameEdited(const QString& text);
    void onFormulaEdited(const QString& text);
    void setOkEnabled(bool enabled);
    // g/cm3 shown, kg/m3 given; strictly positive.
    void setUpDensity(double density);

    std::unique_ptr<Ui::CompositeMaterialForm> ui;
    bool editMode;
};
