/*
 * Binds the camera sensor's form to the Screen inside the World's detector, which stays the only
 * store of the values; the form merely shows them. The constructor prepares the entries, the
 * preset line and one change handler per entry, then calls updateUI. An edit passes the guard, is
 * converted to the stored unit and written to the World, turns the sensor custom, refreshes the
 * whole form and is then announced. Choosing, saving and deleting presets is left to PresetLine,
 * which calls back into updateUI.
 */
#include "interface/worldWidget/detector/CameraWidget.h"

#include "ui_CameraForm.h"

#include "interface/worldWidget/detector/DetectorEntries.h"
#include "interface/worldWidget/detector/PresetLine.h"
#include "widgets/RefusalLine.h"
#include "widgets/SpinBox.h"
#include "widgets/WorldAccessor.h"
#include "world/Screen.h"
#include "world/SettingLimits.h"
#include "world/World.h"

#include <QEvent>
#include <QLabel>

#include <utility>
#include <vector>

namespace {

// Ties an entry to the member of Screen it edits, so that one handler can serve all the fields.
struct Field {
    SpinBox* entry;
    double Screen::*value;
    // Has to match the scale of the entry's ChainEntry and the one used in updateUI: with AsStored
    // on the effective surface, a typed 80 would be stored as 80 instead of 0.8.
    Shown scale;
    bool geometry; // the pixel pitches change the drawn detector
};

} // namespace

CameraWidget::CameraWidget(World* world, Screen& customScreen, QWidget* parent)
    : QWidget(parent), world(world), ui(new Ui::CameraForm) {
    // Creates the entries and groupLayout, so everything below depends on it.
    ui->setupUi(this);
    conflictLabel = addConflictLine(this, ui->groupLayout);
    // Why a value typed, or a preset's value, was refused, under the fields, as long as its text is on show.
    addRefusalLine(this, ui->groupLayout);

    PresetTexts texts = sharedPresetTexts("CameraWidget");
    texts.selectTip = tr("Select a screen");
    texts.currentTip = tr("Current screen: ");
    texts.nameLabel = tr("Screen name:");
    texts.notFound = tr("Cannot find the screen named %1 in the database.");
    texts.deleteQuestion = tr("Do you really want to delete the screen: ");
    texts.deleteFailed = tr("Couldn't remove screen: ");
    texts.saveFailed = tr("Failed to save the new screen: ");
    // Has to exist before the first updateUI, which calls it without a null check.
    presets.reset(new PresetLine<Screen>(world, &Detector::screen, customScreen,
                                         {this, ui->typeComboBox, ui->saveButton, ui->removeButton}, std::move(texts),
                                         [this] { updateUI(*this->world); }));

    // Each key selects the unit, range and step of its entry; a misspelled one makes chainEntry
    // throw std::out_of_range, and the widget is not constructed.
    for (const auto& [entry, key] : {std::pair{ui->pixelSizeXSpinBox, "screen.pixelSize_X"},
                                     {ui->pixelSizeYSpinBox, "screen.pixelSize_Y"},
                                     {ui->pixelEffectiveSurfaceSpinBox, "screen.effectivePixelSurface"},
                                     {ui->darkOffsetSpinBox, "screen.darkCountOffset"},
                                     {ui->darkCurrentSpinBox, "screen.darkElectronPerSeconds"},
                                     {ui->readoutNoiseLineEdit, "screen.readoutDeviation"},
                                     {ui->conversionSpinBox, "screen.countsPerElectron"},
                                     {ui->quantumEfficiencySpinBox, "screen.quantumEfficiency"},
                                     {ui->saturationSpinBox, "screen.maxCount"}}) {
        setUpEntry(entry, chainEntry(key), world);
    }

    const Field fields[] = {
        {ui->pixelSizeXSpinBox, &Screen::pixelSize_X, Shown::Micro, true},
        {ui->pixelSizeYSpinBox, &Screen::pixelSize_Y, Shown::Micro, true},
        {ui->pixelEffectiveSurfaceSpinBox, &Screen::effectivePixelSurface, Shown::Percent, false},
        {ui->darkOffsetSpinBox, &Screen::darkCountOffset, Shown::AsStored, false},
        {ui->darkCurrentSpinBox, &Screen::darkElectronPerSeconds, Shown::AsStored, false},
        {ui->readoutNoiseLineEdit, &Screen::readoutDeviation, Shown::AsStored, false},
        {ui->conversionSpinBox, &Screen::countsPerElectron, Shown::AsStored, false},
        {ui->quantumEfficiencySpinBox, &Screen::quantumEfficiency, Shown::AsStored, false},
        {ui->saturationSpinBox, &Screen::maxCount, Shown::AsStored, false},
    };
    // A camera chosen is held to the rules of a typed value: an efficiency above 1 or a negative noise is
    // refused as typed, and the project keeps the value it had.
    std::vector<PresetLine<Screen>::Field> shown;
    for (const Field& field : fields) {
        shown.push_back({field.entry, field.value, field.scale});
    }
    presets->holdToEntries(std::move(shown));
    for (const Field& field : fields) {
        // The field is captured by value, because the array is gone once the constructor returns.
        connect(field.entry, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, [this, field](double v) {
            Screen& screen = this->world->detector.screen;
            if (!WorldAccessor::confirmProjectionsDeletion(*this->world)) {
                // The entry already shows the new number while the World still holds the old one,
                // so the old one is put back.
                field.entry->showWorldValue(shownValue(field.scale, screen.*field.value));
                return;
            }
            // In the Micro scale, 6.5 typed becomes 6.5 / 1e6 = 6.5e-6 m.
            screen.*field.value = storedValue(field.scale, v);
            // Comes after the value is stored and before the refresh, so that the preset line
            // shows the custom state together with the new value.
            makeCustom();
            updateUI(*this->world);
            // Sent last, when World and form agree again. A pixel pitch takes the scene's signal,
            // any other value the projections' one.
            if (field.geometry) {
                WorldAccessor::emitSceneGeometryParamsModified();
            } else {
                WorldAccessor::emitProjectionParamsModified();
            }
        });
    }
    updateUI(*world);
}

// Defined here, where Ui::CameraForm and PresetLine are complete types, as the unique_ptr members
// need to delete them.
CameraWidget::~CameraWidget() = default;

// Runs after every accepted edit, so it must not set off the change handlers: showWorldValue fills
// the entries with their signals blocked, otherwise each refresh would ask the guard again.
void CameraWidget::updateUI(World& shown) {
    presets->showState();
    const Screen& screen = shown.detector.screen;
    ui->pixelSizeXSpinBox->showWorldValue(shownValue(Shown::Micro, screen.pixelSize_X));
    ui->pixelSizeYSpinBox->showWorldValue(shownValue(Shown::Micro, screen.pixelSize_Y));
    ui->pixelEffectiveSurfaceSpinBox->showWorldValue(shownValue(Shown::Percent, screen.effectivePixelSurface));
    ui->darkOffsetSpinBox->showWorldValue(screen.darkCountOffset);
    ui->darkCurrentSpinBox->showWorldValue(screen.darkElectronPerSeconds);
    ui->readoutNoiseLineEdit->showWorldValue(screen.readoutDeviation);
    ui->conversionSpinBox->showWorldValue(screen.countsPerElectron);
    ui->quantumEfficiencySpinBox->showWorldValue(screen.quantumEfficiency);
    ui->saturationSpinBox->showWorldValue(screen.maxCount);
    // Looked up again at each refresh, since an edit of another field, such as the dark offset,
    // can create or resolve the conflict.
    showConflict(conflictLabel, shown, "screen.maxCount");
    presets->showRefusedValues();
}

void CameraWidget::selectPreset(int index) {
    presets->select(index);
}

void CameraWidget::savePreset() {
    presets->save();
}

void CameraWidget::deletePreset() {
    presets->remove();
}

void CameraWidget::makeCustom() {
    presets->makeCustom();
}

void CameraWidget::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) {
        ui->retranslateUi(this);
    }
    QWidget::changeEvent(event);
}
