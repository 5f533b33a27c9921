#include "interface/worldWidget/detector/LensWidget.h"

#include "ui_LensForm.h"

#include "interface/worldWidget/detector/DetectorEntries.h"
#include "interface/worldWidget/detector/PresetLine.h"
#include "widgets/RefusalLine.h"
#include "widgets/SpinBox.h"
#include "widgets/WorldAccessor.h"
#include "world/Lens.h"
#include "world/SettingLimits.h"
#include "world/World.h"

#include <QEvent>
#include <QFormLayout>
#include <QLabel>

#include <cmath>
#include <utility>

namespace {

bool isLens(const Lens& lens) {
    return !lens.directCoupling;
}

// The smallest f-number N whose aperture 1 / (2 N) is at most `index`, rounded up to five significant digits so
// that a refusal can quote it whole.
double smallestFnumber(double index) {
    const double exact = 0.5 / index;
    // A power of ten held exactly: the quotient below is then the double nearest the five-digit decimal.
    const double scale = std::pow(10.0, 4 - std::floor(std::log10(exact)));
    double digits = std::ceil(exact * scale);
    while (0.5 / (digits / scale) > index) {
        digits += 1;
    }
    return digits / scale;
}

// Whether the scintillator's index bounds the aperture: an index outside what its editor takes leaves the
// entry's own bounds.
bool indexBoundsAperture(double index) {
    return index > 0.5 / settinglimits::fNumber && index < settinglimits::refractiveIndex;
}

// The World's lens while the scintillator lies on the sensor.
void makeFlatPanel(Lens& lens) {
    lens.name = "DC";
    lens.directCoupling = true;
    lens.numericalAperture = 1.0;
    lens.magnification = 1.0;
    lens.transmission = 0.4;
}

} // namespace

LensWidget::LensWidget(World* world, Lens& customLens, QWidget* parent)
    : QWidget(parent), world(world), customLens(customLens), ui(new Ui::LensForm) {
    ui->setupUi(this);
    conflictLabel = addConflictLine(this, ui->verticalLayout_3);
    // Why a value typed was refused, under the fields, as long as its text is on show.
    addRefusalLine(this, ui->verticalLayout_3);

    PresetTexts texts = sharedPresetTexts("LensWidget");
    texts.selectTip = tr("Select a lens");
    texts.currentTip = tr("Current lens: ");
    texts.nameLabel = tr("Lens name:");
    texts.notFound = tr("Cannot find the lens named %1 in the database.");
    texts.deleteQuestion = tr("Do you really want to delete the lens: ");
    texts.deleteFailed = tr("Couldn't remove lens: ");
    texts.saveFailed = tr("Failed to save the new lens: ");
    presets.reset(new PresetLine<Lens>(
        world, &Detector::lens, customLens, {this, ui->typeComboBox, ui->saveButton, ui->removeButton},
        std::move(texts), [this] { updateUI(*this->world); }, isLens, true));
    presets->refuseBeyondBoundsWith([this](const Lens& before) { return refuseApertureBeyondBounds(before); });

    ui->formLayout->setRowWrapPolicy(QFormLayout::WrapLongRows);
    connect(ui->DirectCouplingCheckBox, &QCheckBox::toggled, this, &LensWidget::flatPanelToggled);
    ui->apertureComboBox->setCurrentIndex(world->detector.lens.Fnumber != 0 ? 1 : 0);
    connect(ui->apertureComboBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &LensWidget::apertureKindChosen);

    // The aperture's bounds follow the lens's way of giving it (setApertureRange).
    setUpEntry(ui->apertureSpinBox, chainEntry("lens.numericalAperture"));
    setUpEntry(ui->magnificationSpinBox, chainEntry("lens.magnification"), world);
    setUpEntry(ui->transmissionSpinBox, chainEntry("lens.transmission"), world);
    // A lens chosen is held to the rules of a typed value; its aperture, which an entry of the lens's way shows,
    // by refuseApertureBeyondBounds.
    presets->holdToEntries({{ui->magnificationSpinBox, &Lens::magnification, Shown::AsStored},
                            {ui->transmissionSpinBox, &Lens::transmission, Shown::Percent}});

    connect(ui->apertureSpinBox, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, [this](double v) {
        Lens& lens = this->world->detector.lens;
        if (!WorldAccessor::confirmProjectionsDeletion(*this->world)) {
            showAperture();
            return;
        }
        if (ui->apertureComboBox->currentIndex() == 1) {
            lens.setFnumber(v);
        } else {
            lens.setNumericalAperture(v);
        }
        makeCustom();
        updateUI(*this->world);
        WorldAccessor::emitProjectionParamsModified();
    });
    connect(ui->magnificationSpinBox, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, [this](double v) {
        Lens& lens = this->world->detector.lens;
        if (!WorldAccessor::confirmProjectionsDeletion(*this->world)) {
            ui->magnificationSpinBox->showWorldValue(lens.magnification);
            return;
        }
        lens.magnification = v;
        makeCustom();
        updateUI(*this->world);
        WorldAccessor::emitSceneGeometryParamsModified();
    });
    connect(ui->transmissionSpinBox, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, [this](double v) {
        Lens& lens = this->world->detector.lens;
        if (!WorldAccessor::confirmProjectionsDeletion(*this->world)) {
            ui->transmissionSpinBox->showWorldValue(shownValue(Shown::Percent, lens.transmission));
            return;
        }
        lens.transmission = storedValue(Shown::Percent, v);
        makeCustom();
        updateUI(*this->world);
        WorldAccessor::emitProjectionParamsModified();
    });
    updateUI(*world);
}

LensWidget::~LensWidget() = default;

void LensWidget::showAperture() {
    const Lens& lens = world->detector.lens;
    setApertureRange(lens.Fnumber != 0);
    ui->apertureSpinBox->showWorldValue(lens.Fnumber != 0 ? lens.Fnumber : lens.numericalAperture);
}

void LensWidget::setApertureRange(bool asFnumber) {
    SpinBox* entry = ui->apertureSpinBox;
    // A numerical aperture is at most the refractive index n of the scintillator the light leaves (NA = n sin θ);
    // an f-number N gives NA = 1 / (2 N). A run refuses an aperture above the scintillator's index, so the entry
    // does, naming it. An index outside what its editor takes leaves the entry's own bounds.
    const double index = world->detector.scintillator.refractiveIndex;
    const bool boundByIndex = indexBoundsAperture(index);
    const ChainEntry& own = chainEntry(asFnumber ? "lens.Fnumber" : "lens.numericalAperture");
    // The aperture a text refused here names as kept, in the entry's way of giving it.
    entry->setProjectValue([lens = &world->detector.lens, asFnumber]() -> std::optional<double> {
        if (!asFnumber) {
            return lens->numericalAperture;
        }
        return lens->Fnumber != 0 ? lens->Fnumber : lens->getEquivalentFnumber();
    });
    if (asFnumber) {
        if (boundByIndex) {
            const double smallest = smallestFnumber(index);
            entry->setMinimumFrom(false, smallest,
                                  tr("the f-number of an aperture equal to the scintillator's refractive index"),
                                  smallest, SpinBox::SettingBound::Included);
        } else {
            entry->setMinimum(false, own.minimum);
        }
        entry->setMaximum(false, own.maximum);
    } else {
        entry->setMinimum(false, own.minimum);
        if (boundByIndex) {
            entry->setMaximumFrom(false, index, tr("the scintillator's refractive index"), index,
                                  SpinBox::SettingBound::Included);
        } else {
            entry->setMaximum(false, own.maximum);
        }
    }
}

bool LensWidget::refuseApertureBeyondBounds(const Lens& before) {
    Lens& lens = world->detector.lens;
    if (lens.directCoupling) {
        return false;
    }
    // Judged by the entry with the bounds of the lens's way: the one that will show it.
    const bool givenAsFnumber = lens.Fnumber != 0;
    setApertureRange(givenAsFnumber);
    const double aperture = givenAsFnumber ? lens.Fnumber : lens.numericalAperture;
    if (ui->apertureSpinBox->refusalOf(aperture).isEmpty()) {
        return false;
    }
    presets->noteRefusedValue(ui->apertureSpinBox, aperture);
    lens.numericalAperture = before.numericalAperture;
    lens.Fnumber = givenAsFnumber ? before.getEquivalentFnumber() : 0;
    return true;
}

// A flat panel has no preset line: it is taken out of the group rather than only hidden, so that its spacer
// leaves no empty line. (The form skips the hidden aperture and magnification rows by itself.)
void LensWidget::showLensRows(bool shown) {
    QBoxLayout* group = ui->verticalLayout_3;
    if (!shown && !detachedPresetLine) {
        group->removeItem(ui->horizontalLayoutlensType);
        ui->horizontalLayoutlensType->setParent(nullptr);
        detachedPresetLine.reset(ui->horizontalLayoutlensType);
    } else if (shown && detachedPresetLine) {
        group->insertLayout(1, detachedPresetLine.release());
    }
}

void LensWidget::flatPanelToggled(bool on) {
    if (!WorldAccessor::confirmProjectionsDeletion(*world)) {
        const QSignalBlocker blocker(ui->DirectCouplingCheckBox);
        ui->DirectCouplingCheckBox->setChecked(!on);
        return;
    }
    Lens& lens = world->detector.lens;
    if (on) {
        customLens = lens;
        makeFlatPanel(lens);
    } else {
        const Lens panel = lens;
        lens = customLens;
        if (presets->refuseValuesBeyondBounds(panel)) {
            presets->keepAsCustom();
        }
    }
    updateUI(*world);
    WorldAccessor::emitSceneGeometryParamsModified();
}

void LensWidget::apertureKindChosen(int index) {
    Lens& lens = world->detector.lens;
    // An aperture of 0 (from a file) has no f-number: the choice is refused rather than store an infinity.
    if ((index == 1 && !(lens.numericalAperture > 0)) || !WorldAccessor::confirmProjectionsDeletion(*world)) {
        const QSignalBlocker blocker(ui->apertureComboBox);
        ui->apertureComboBox->setCurrentIndex(lens.Fnumber != 0 ? 1 : 0);
        return;
    }
    lens.Fnumber = index == 1 ? lens.getEquivalentFnumber() : 0;
    showAperture();
    // Only the way the aperture is given changed: nothing the simulation uses.
    makeCustom();
}

void LensWidget::updateUI(World& shown) {
    const Lens& lens = shown.detector.lens;
    const bool flatPanel = lens.directCoupling;
    if (!flatPanel) {
        presets->showState();
        {
            const QSignalBlocker blocker(ui->apertureComboBox);
            ui->apertureComboBox->setCurrentIndex(lens.Fnumber != 0 ? 1 : 0);
        }
        showAperture();
        ui->magnificationSpinBox->showWorldValue(lens.magnification);
    }
    {
        const QSignalBlocker blocker(ui->DirectCouplingCheckBox);
        ui->DirectCouplingCheckBox->setChecked(flatPanel);
    }
    ui->transmissionSpinBox->showWorldValue(shownValue(Shown::Percent, lens.transmission));
    ui->transmissionLabel->setText(flatPanel ? tr("Scintillator/Sensor coupling efficiency")
                                             : tr("Optical transmission"));
    showLensRows(!flatPanel);
    for (QWidget* lensOnly :
         {static_cast<QWidget*>(ui->typeLabel), static_cast<QWidget*>(ui->typeComboBox),
          static_cast<QWidget*>(ui->saveButton), static_cast<QWidget*>(ui->removeButton),
          static_cast<QWidget*>(ui->apertureComboBox), static_cast<QWidget*>(ui->apertureSpinBox),
          static_cast<QWidget*>(ui->magnificationLabel), static_cast<QWidget*>(ui->magnificationSpinBox)}) {
        lensOnly->setVisible(!flatPanel);
    }

    showPixelSizes(shown, ui->pixelSizeScintillatorLineEdit, ui->pixelSizeObjectLineEdit);
    showConflict(conflictLabel, shown, "lens.numericalAperture");
    presets->showRefusedValues();
}

void LensWidget::selectPreset(int index) {
    presets->select(index);
}

void LensWidget::savePreset() {
    presets->save();
}

void LensWidget::deletePreset() {
    presets->remove();
}

void LensWidget::makeCustom() {
    presets->makeCustom();
}

void LensWidget::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) {
        ui->retranslateUi(this);
    }
    QWidget::changeEvent(event);
}
