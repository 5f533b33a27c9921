#include "interface/worldWidget/detector/ScintillatorWidget.h"

#include "ui_ScintillatorForm.h"

#include "interface/worldWidget/detector/DetectorEntries.h"
#include "interface/worldWidget/detector/PresetLine.h"
#include "widgets/RefusalLine.h"
#include "widgets/SpinBox.h"
#include "widgets/WorldAccessor.h"
#include "world/CompositeMaterial.h"
#include "world/PeriodicTable.h"
#include "world/Scintillator.h"
#include "world/SettingLimits.h"
#include "world/World.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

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
    refusalLine = addRefusalLine(this, ui->groupLayout);
    ui->compositionLineEdit->installEventFilter(this);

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

    connect(ui->compositionLineEdit, &QLineEdit::textEdited, this, &ScintillatorWidget::formulaEdited);

    const double smallest = settinglimits::smallestFactor;
    setUpEntry(ui->densitySpinBox, QString::fromUtf8("g/cm\u00b3"), SpinBox::Automatic, 3,
               shownValue(Shown::GramPerCm3, smallest), shownValue(Shown::GramPerCm3, settinglimits::density));
    setUpEntry(ui->gainSpinBox, QString(), SpinBox::Automatic, 2, smallest, settinglimits::scintillatorGain);
    setUpEntry(ui->refractiveIndexSpinBox, QString(), SpinBox::Automatic, 2, settinglimits::smallestRefractiveIndex,
               settinglimits::refractiveIndex);
    setUpEntry(ui->thicknessSpinBox, QString::fromUtf8("\u00b5m"), SpinBox::Automatic, 2,
               shownValue(Shown::Micro, smallest), shownValue(Shown::Micro, settinglimits::detailLength));

    const Field fields[] = {{ui->densitySpinBox, &Scintillator::density, Shown::GramPerCm3},
                            {ui->gainSpinBox, &Scintillator::gain, Shown::AsStored},
                            {ui->refractiveIndexSpinBox, &Scintillator::refractiveIndex, Shown::AsStored}};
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

void ScintillatorWidget::formulaEdited(const QString& text) {
    // An invalid formula is never written: the World keeps the last valid one (which the simulation can
    // use) and the field shows in red what is wrong with the text, in its tool tip and under the fields.
    PeriodicTable& table = PeriodicTable::getInstance(true);
    const bool valid = table.getCompositeMaterial(text.toStdString(), std::string(), false, -1)->isValid();
    if (!valid) {
        const std::string reason = table.compositionRefusal(text.toStdString());
        showFormulaRefusal(tr("%1 is no material: %2.").arg(SpinBox::quote(text), QString::fromStdString(reason)));
        return;
    }
    Scintillator& scintillator = world->detector.scintillator;
    if (!WorldAccessor::confirmProjectionsDeletion(*world)) {
        showFormula(QString::fromStdString(scintillator.formula));
        return;
    }
    scintillator.formula = text.toStdString();
    showFormulaRefusal(QString());
    ui->compositionLineEdit->setStyleSheet(validFormulaStyle);
    makeCustom();
    updateUI(*world);
    WorldAccessor::emitProjectionParamsModified();
}

void ScintillatorWidget::showFormulaRefusal(const QString& refusal) {
    QLineEdit* field = ui->compositionLineEdit;
    if (!refusal.isEmpty()) {
        field->setStyleSheet(invalidFormulaStyle);
    }
    field->setToolTip(refusal);
    refusalLine->setRefusal(field, refusal);
}

void ScintillatorWidget::showFormula(const QString& formula) {
    ui->compositionLineEdit->setText(formula);
    ui->compositionLineEdit->setStyleSheet(QString());
    showFormulaRefusal(QString());
}

bool ScintillatorWidget::eventFilter(QObject* watched, QEvent* event) {
    // Escape cancels a formula being typed: the World's, the last one taken, is shown again.
    if (watched == ui->compositionLineEdit && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        const QString taken = QString::fromStdString(world->detector.scintillator.formula);
        if (ui->compositionLineEdit->text() != taken) {
            showFormula(taken);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ScintillatorWidget::updateUI(World& shown) {
    presets->showState();
    const Detector& detector = shown.detector;
    const QString formula = QString::fromStdString(detector.scintillator.formula);
    // Rewriting the same text would move the cursor of a field being typed in; a refused text replaced by
    // the World's formula (a preset chosen) takes its refusal with it.
    if (ui->compositionLineEdit->text() != formula) {
        showFormula(formula);
    }
    ui->densitySpinBox->showWorldValue(shownValue(Shown::GramPerCm3, detector.scintillator.density));
    ui->gainSpinBox->showWorldValue(detector.scintillator.gain);
    ui->refractiveIndexSpinBox->showWorldValue(detector.scintillator.refractiveIndex);
    ui->thicknessSpinBox->showWorldValue(shownValue(Shown::Micro, detector.thickness));
    showConflict(conflictLabel, shown, "lens.numericalAperture");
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
