#include "interface/worldWidget/detector/ScintillatorWidget.h"

#include "ui_ScintillatorForm.h"

#include "interface/worldWidget/detector/DetectorEntries.h"
#include "interface/worldWidget/detector/PresetLine.h"
#include "widgets/FormulaField.h"
#include "widgets/RefusalLine.h"
#include "widgets/SpinBox.h"
#include "widgets/WorldAccessor.h"
#include "world/Lens.h"
#include "world/Scintillator.h"
#include "world/SettingLimits.h"
#include "world/World.h"

#include <QEvent>
#include <QLabel>
#include <QLineEdit>

#include <utility>
#include <vector>

const char* const ScintillatorWidget::validFormulaStyle =
    "QLineEdit { background: rgb(5, 127, 68); selection-background-color: rgb(125, 125, 125); }";
const char* const ScintillatorWidget::invalidFormulaStyle =
    "QLineEdit { background: rgb(125, 18, 20); selection-background-color: rgb(125, 125, 125); }";

namespace {

struct Field {
    SpinBox* entry;
    double Scintillator::*value;
    Shown scale;
};

} // namespace

ScintillatorWidget::ScintillatorWidget(World* world, Scintillator& customScintillator, QWidget* parent)
    : QWidget(parent), world(world), ui(new Ui::ScintillatorForm) {
    ui->setupUi(this);
    conflictLabel = addConflictLine(this, ui->groupLayout);
    RefusalLine* refusalLine = addRefusalLine(this, ui->groupLayout);
    formulaField = new FormulaField(
        ui->compositionLineEdit, refusalLine,
        [this] { return QString::fromStdString(this->world->detector.scintillator.formula); },
        [this](const QString& text) { return takeFormula(text); });

    PresetTexts texts = sharedPresetTexts("ScintillatorWidget");
    texts.selectTip = tr("Select a scintillator");
    texts.currentTip = tr("Current scintillator: ");
    texts.nameLabel = tr("Scintillator name:");
    texts.notFound = tr("Cannot find the scintillator named %1 in the database.");
    texts.deleteQuestion = tr("Do you really want to delete the scintillator: ");
    texts.deleteFailed = tr("Couldn't remove scintillator: ");
    texts.saveFailed = tr("Failed to save the new scintillator: ");
    presets.reset(new PresetLine<Scintillator>(world, &Detector::scintillator, customScintillator,
                                               {this, ui->typeComboBox, ui->saveButton, ui->removeButton},
                                               std::move(texts), [this] { updateUI(*this->world); }));
    presets->refuseBeyondBoundsWith([this](const Scintillator& before) { return refuseFormulaOfNoMaterial(before); });

    setUpEntry(ui->densitySpinBox, chainEntry("scintillator.density"), world);
    setUpEntry(ui->gainSpinBox, chainEntry("scintillator.gain"), world);
    setUpEntry(ui->refractiveIndexSpinBox, chainEntry("scintillator.refractiveIndex"), world);
    setUpEntry(ui->thicknessSpinBox, chainEntry("thickness"), world);

    const Field fields[] = {{ui->densitySpinBox, &Scintillator::density, Shown::GramPerCm3},
                            {ui->gainSpinBox, &Scintillator::gain, Shown::AsStored},
                            {ui->refractiveIndexSpinBox, &Scintillator::refractiveIndex, Shown::AsStored}};
    // A scintillator chosen is held to the rules of a typed value, the index to the lens's aperture as well (a
    // lens collects the light in the cone of NA = n sin θ inside the scintillator).
    std::vector<PresetLine<Scintillator>::Field> shown;
    for (const Field& field : fields) {
        shown.push_back({field.entry, field.value, field.scale});
    }
    presets->holdToEntries(std::move(shown));
    for (const Field& field : fields) {
        connect(field.entry, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, [this, field](double v) {
            Scintillator& scintillator = this->world->detector.scintillator;
            if (!WorldAccessor::confirmProjectionsDeletion(*this->world)) {
                field.entry->showWorldValue(shownValue(field.scale, scintillator.*field.value));
                return;
            }
            scintillator.*field.value = storedValue(field.scale, v);
            makeCustom();
            updateUI(*this->world);
            WorldAccessor::emitProjectionParamsModified();
        });
    }
    // The thickness belongs to the chain, not to the scintillator record: the preset line is left alone,
    // but the chain is no longer the detector preset it came from.
    connect(ui->thicknessSpinBox, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, [this](double v) {
        Detector& detector = this->world->detector;
        if (!WorldAccessor::confirmProjectionsDeletion(*this->world)) {
            ui->thicknessSpinBox->showWorldValue(shownValue(Shown::Micro, detector.thickness));
            return;
        }
        detector.name.clear();
        detector.thickness = storedValue(Shown::Micro, v);
        WorldAccessor::emitProjectionParamsModified();
    });
    updateUI(*world);
}

ScintillatorWidget::~ScintillatorWidget() = default;

// The World keeps the last valid formula (which the simulation can use): an invalid one never reaches it.
bool ScintillatorWidget::takeFormula(const QString& text) {
    if (!WorldAccessor::confirmProjectionsDeletion(*world)) {
        return false;
    }
    world->detector.scintillator.formula = text.toStdString();
    ui->compositionLineEdit->setStyleSheet(validFormulaStyle);
    makeCustom();
    updateUI(*world);
    WorldAccessor::emitProjectionParamsModified();
    return true;
}

void ScintillatorWidget::updateUI(World& shown) {
    presets->showState();
    const Detector& detector = shown.detector;
    // A refused text replaced by another World formula (a preset chosen) takes its refusal with it.
    formulaField->showStored();
    if (refusedFormula) {
        formulaField->showRefused(*std::exchange(refusedFormula, std::nullopt));
    }
    ui->densitySpinBox->showWorldValue(shownValue(Shown::GramPerCm3, detector.scintillator.density));
    ui->gainSpinBox->showWorldValue(detector.scintillator.gain);
    showRefractiveIndex(shown);
    ui->thicknessSpinBox->showWorldValue(shownValue(Shown::Micro, detector.thickness));
    showConflict(conflictLabel, shown, "lens.numericalAperture");
    presets->showRefusedValues();
}

namespace {

// The lens's numerical aperture when it bounds the scintillator's index from below (a lens collects the light in
// the cone of NA = n sin θ inside the scintillator), else none: a flat panel, or an aperture within the index's
// own bounds.
std::optional<double> apertureBound(const Lens& lens) {
    const double aperture = lens.numericalAperture;
    if (!lens.directCoupling && aperture > settinglimits::smallestRefractiveIndex &&
        aperture <= settinglimits::refractiveIndex) {
        return aperture;
    }
    return std::nullopt;
}

} // namespace

// An index below the lens's numerical aperture is refused by a run, so the entry refuses it too, naming the
// aperture.
void ScintillatorWidget::showRefractiveIndex(const World& shown) {
    SpinBox* entry = ui->refractiveIndexSpinBox;
    if (const std::optional<double> aperture = apertureBound(shown.detector.lens)) {
        entry->setMinimumFrom(false, *aperture, tr("the lens's numerical aperture"), *aperture,
                              SpinBox::SettingBound::Included);
    } else {
        entry->setMinimum(false, chainEntry("scintillator.refractiveIndex").minimum);
    }
    entry->showWorldValue(shown.detector.scintillator.refractiveIndex);
}

bool ScintillatorWidget::refuseFormulaOfNoMaterial(const Scintillator& before) {
    std::string& formula = world->detector.scintillator.formula;
    if (FormulaField::materialRefusal(QString::fromStdString(formula)).isEmpty()) {
        return false;
    }
    refusedFormula = QString::fromStdString(formula);
    formula = before.formula;
    return true;
}

void ScintillatorWidget::selectPreset(int index) {
    presets->select(index);
}

void ScintillatorWidget::savePreset() {
    presets->save();
}

void ScintillatorWidget::deletePreset() {
    presets->remove();
}

void ScintillatorWidget::makeCustom() {
    presets->makeCustom();
}

void ScintillatorWidget::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) {
        ui->retranslateUi(this);
    }
    QWidget::changeEvent(event);
}
