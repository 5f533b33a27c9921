/*
 * Dialog code that moves a material's name, formula and density between the caller and the form's
 * fields. The constructor used fixes the mode: one leaves only the name open, the other only the
 * formula and density. Each keystroke in an open text field switches the OK button, and accept()
 * makes the checks that the keystrokes leave out. Densities cross the interface in kg/m3 and are
 * held by the spin box in g/cm3, so setUpDensity() divides by 1000 and getDensity() multiplies by
 * it. The caller reads the getters once exec() has returned Accepted.
 */
#include "interface/worldWidget/scene/CompositeMaterialForm.h"

#include "interface/worldWidget/scene/MaterialStyles.h"
#include "world/CompositeMaterial.h"
#include "world/PeriodicTable.h"
#include "world/SettingLimits.h"

#include "ui_CompositeMaterialForm.h"

#include <QEvent>
#include <QMessageBox>
#include <QPushButton>

#include <limits>

// The name field is not filled and OK starts enabled, because onNameEdited() runs only when the
// user types. A name left blank is therefore caught by accept().
CompositeMaterialForm::CompositeMaterialForm(const std::string& formula, double density)
    : QDialog(nullptr), ui(std::make_unique<Ui::CompositeMaterialForm>()), editMode(false) {
    ui->setupUi(this);
    connect(ui->friendlyNameEdit, &QLineEdit::textEdited, this, &CompositeMaterialForm::onNameEdited);
    ui->compositionEdit->setText(QString::fromStdString(formula));
    ui->compositionEdit->setEnabled(false);
    setUpDensity(density);
    ui->densitySpinBox->setEnabled(false);
    setOkEnabled(true);
}

// The entry's name is locked because the caller uses it to find the entry that it changes.
CompositeMaterialForm::CompositeMaterialForm(const std::string& friendlyName, const std::string& formula,
                                             double density)
    : QDialog(nullptr), ui(std::make_unique<Ui::CompositeMaterialForm>()), editMode(true) {
    ui->setupUi(this);
    ui->friendlyNameEdit->setText(QString::fromStdString(friendlyName));
    ui->friendlyNameEdit->setEnabled(false);
    ui->compositionEdit->setText(QString::fromStdString(formula));
    connect(ui->compositionEdit, &QLineEdit::textEdited, this, &CompositeMaterialForm::onFormulaEdited);
    // Edited as in save mode, with its unit and refusing zero and negative densities as it is typed.
    setUpDensity(density);
    // The check of the shown formula is the keystroke check: a single element is refused from the start too.
    onFormulaEdited(ui->compositionEdit->text());
}

CompositeMaterialForm::~CompositeMaterialForm() = default;

// Both modes go through here, so they share unit, step and bounds. The minimum is the smallest
// positive normal double, which puts 0 and negative values out of range. The maximum is the common
// limit scaled from kg/m3 to g/cm3.
void CompositeMaterialForm::setUpDensity(double density) {
    ui->densitySpinBox->setUnit(QString("g/cm") + QChar(0x00B3));
    ui->densitySpinBox->setSingleStep(false, 0.1);
    ui->densitySpinBox->setMinimum(false, std::numeric_limits<double>::min());
    ui->densitySpinBox->setMaximum(false, settinglimits::density * 0.001);
    ui->densitySpinBox->showWorldValue(density / 1000.0); // g/cm3; dividing keeps 940 kg/m3 as 0.94 exactly
}

std::string CompositeMaterialForm::getName() const {
    return ui->friendlyNameEdit->text().toStdString();
}

std::string CompositeMaterialForm::getFormula() const {
    return ui->compositionEdit->text().toStdString();
}

// Back to kg/m3: 0.94 shown is returned as 940.
double CompositeMaterialForm::getDensity() const {
    return ui->densitySpinBox->value() * 1000.0;
}

void CompositeMaterialForm::setOkEnabled(bool enabled) {
    ui->buttonBox->button(QDialogButtonBox::Ok)->setEnabled(enabled);
}

// OK stays off while the typed name already belongs to a catalogue entry, so a new entry can't
// take an existing name.
void CompositeMaterialForm::onNameEdited(const QString& text) {
    setOkEnabled(!PeriodicTable::getInstance(true).hasCompositeMaterial(text.toStdString()));
}

void CompositeMaterialForm::onFormulaEdited(const QString& text) {
    PeriodicTable& table = PeriodicTable::getInstance(true);
    const std::string formula = text.toStdString();
    // Tested before validity, so that an element gets its own colour and message instead of being
    // judged as a compound formula.
    if (table.hasElement(formula)) {
        setOkEnabled(false);
        ui->compositionEdit->setStyleSheet(MaterialStyles::elementField);
        ui->compositionEdit->setToolTip(tr("Can't add basic chemical element to custom composite material list"));
        return;
    }
    const bool valid = table.getCompositeMaterial(formula, "", false, -1)->isValid();
    setOkEnabled(valid);
    ui->compositionEdit->setStyleSheet(valid ? MaterialStyles::validField : MaterialStyles::invalidField);
    ui->compositionEdit->setToolTip(valid ? QString() : tr("Invalid composite material formula"));
}

void CompositeMaterialForm::accept() {
    if (!editMode && ui->friendlyNameEdit->text().trimmed().isEmpty()) {
        QMessageBox::warning(this, tr("Invalid name"), tr("Please give the material a name."));
        return;
    }
    // Written as a negated comparison so that a value that is not a number is refused as well.
    if (editMode && !(ui->densitySpinBox->value() > 0.0)) {
        QMessageBox::warning(this, tr("Invalid density"), tr("The density must be above 0 g/cm³."));
        return;
    }
    QDialog::accept();
}

void CompositeMaterialForm::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) {
        ui->retranslateUi(this);
    }
    QDialog::changeEvent(event);
}
