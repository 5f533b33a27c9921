/*
 * Edits the beam source of the World: kind, drive, line, focal spot, spectrum sampling and
 * filters. A user's change asks for confirmation, is written to the World, refreshes the widgets
 * that depend on it and is announced through WorldAccessor; when the confirmation is refused, the
 * stored value goes back on show. In the other direction updateUI() reads the World, tries the
 * spectrum for its ranges and message, and fills the page of the current kind. The unit of
 * source.multiplier depends on the kind: microamperes for a tube, milliamperes for a spectrum
 * file, the flux itself for a monochromatic line.
 */
#include "interface/worldWidget/source/SourceWidget.h"

#include "ui_SourceForm.h"

#include "interface/worldWidget/source/FilterMaterialCell.h"
#include "interface/worldWidget/source/GapSpinBox.h"

#include "core/Logger.h"
#include "core/SiPrefix.h"
#include "core/WidgetUtilities.h"
#include "renderer/Spectrum.h"
#include "widgets/FormulaField.h"
#include "widgets/RefusalLine.h"
#include "widgets/RefusedTexts.h"
#include "widgets/SmallWidgets.h"
#include "widgets/SpinBox.h"
#include "widgets/WorldAccessor.h"
#include "world/CompositeMaterial.h"
#include "world/PeriodicTable.h"
#include "world/SettingLimits.h"
#include "world/World.h"

#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QHeaderView>
#include <QIcon>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QToolTip>

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <vector>

namespace {

const int toolTipDelayMs = 100;
// The spectrum is sampled at up to this many energies.
const double largestSpectrumSamples = 100;
const int toolTipDurationMs = 5000;

// Callers sort out an empty text themselves before asking, so this is about typed formulas and
// names.
bool isValidMaterial(const QString& text) {
    return PeriodicTable::getInstance().getCompositeMaterial(text.toStdString(), std::string(), false, -1.0)->isValid();
}

// The factor between a Gaussian's standard deviation and its full width at half maximum, as the energy
// width is shown.
const double fwhmPerSigma = 2.355;

// These strings are the item data of the kind list and become source.name, so they have to stay
// stable while the labels beside them are translated. No entry is added for the legacy name;
// kindChosen() still takes it as the reflexion tube.
const char* const reflexionName = "X-ray tube - Extended";
const char* const legacyTubeName = "X-ray tube";
const char* const transmissionName = "X-ray tube - transmission";
const char* const monochromaticName = "Monochromatic";

// The files of a resources folder by name: the directory listing order differs between systems.
QStringList filesOf(const std::string& resourcesDir, const char* folder) {
    return QDir(QString::fromStdString(resourcesDir) + "/" + folder + "/")
        .entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
}

// "800 kW", "6.25 A", "160 kV", a number never parted from its unit when a label wraps.
QString quantityText(double value, const char* unit) {
    // The no-break space replaces the plain one between number and prefix after the unit is
    // appended.
    QString text = formatWithSiPrefix(value, 3, true) + unit;
    return text.replace(QLatin1Char(' '), QChar(0x00A0));
}

QFont smallFont(QFont font) {
    font.setPointSize(7);
    return font;
}

} // namespace

// Shared with FilterMaterialCell, which sets the invalid style on a refused text and the plain
// style when the stored material is shown again. The valid style appears while a text that gives a
// material is being typed.
const char* const SourceWidget::validMaterialStyle =
    "  background: rgb(5, 127, 68); selection-background-color: rgb(125, 125, 125); border-radius: 0px; ";
const char* const SourceWidget::invalidMaterialStyle =
    "  background: rgb(125, 18, 20); selection-background-color: rgb(125, 125, 125); border-radius: 0px;";
const char* const SourceWidget::plainMaterialStyle = "border-radius: 0px;";

// The order matters: ranges and lists are filled before the handlers are connected, so that
// filling them is not taken for a user's edit. The refusal line of the filters is created before
// the table, whose cells receive its pointer, and updateUI() comes last because it needs the whole
// form in place.
SourceWidget::SourceWidget(World& world, QWidget* parent) : QWidget(parent), world(world), ui(new Ui::SourceForm) {
    ui->setupUi(this);
    ui->spectrumErrorLabel->hide();
    ui->gapNoteLabel->hide();

    const double largestDouble = std::numeric_limits<double>::max();
    ui->tubePowerCurrentSpinBox->setNotation(SpinBox::SiPrefixNoCenti);
    ui->tubePowerCurrentSpinBox->setSignificantDigits(2);
    ui->tubePowerCurrentSpinBox->setStepType(QAbstractSpinBox::AdaptiveDecimalStepType);
    ui->ringCurrentSpinBox->setNotation(SpinBox::SiPrefixNoCenti);
    ui->ringCurrentSpinBox->setSignificantDigits(2);
    ui->ringCurrentSpinBox->setUnit("A");
    ui->ringCurrentSpinBox->setMinimum(false, settinglimits::smallestFactor);
    ui->ringCurrentSpinBox->setMaximum(false, settinglimits::current);
    ui->ringCurrentSpinBox->setStepType(QAbstractSpinBox::AdaptiveDecimalStepType);
    ui->anodeDataSpinBox->setSignificantDigits(1);
    ui->gapSpinBox->setNotation(SpinBox::SiPrefixNoCenti);
    ui->gapSpinBox->setSignificantDigits(1);
    ui->gapSpinBox->setUnit("m");
    ui->gapSpinBox->setSingleStep(false, 0.001);
    ui->voltageSpinBox->setNotation(SpinBox::SiPrefixNoCenti);
    ui->voltageSpinBox->setSignificantDigits(1);
    ui->voltageSpinBox->setUnit("V");
    ui->voltageSpinBox->setMinimum(false, 0.0);
    // A wide provisional range; updateVoltageRange() narrows it to the tube tables once a tube is
    // shown.
    ui->voltageSpinBox->setMaximum(false, largestDouble);
    ui->voltageSpinBox->setSingleStep(false, 1000.0);
    ui->monochromaticFluxSpinBox->setNotation(SpinBox::Automatic);
    ui->monochromaticFluxSpinBox->setSignificantDigits(2);
    ui->monochromaticFluxSpinBox->setMinimum(false, settinglimits::smallestFactor);
    ui->monochromaticFluxSpinBox->setMaximum(false, settinglimits::monochromaticFlux);
    ui->monochromaticFluxSpinBox->setStepType(QAbstractSpinBox::AdaptiveDecimalStepType);
    ui->energySpinBox->setNotation(SpinBox::SiPrefixNoCenti);
    ui->energySpinBox->setSignificantDigits(1);
    ui->energySpinBox->setUnit("eV");
    ui->energySpinBox->setMinimum(false, settinglimits::smallestEnergy);
    ui->energySpinBox->setMaximum(false, 1000000.0);
    ui->energySpinBox->setSingleStep(false, 1000.0);
    ui->sigmaEnergySpinBox->setSignificantDigits(1);
    ui->sigmaEnergySpinBox->setUnit("%");
    // Down to crystal monochromators (Si(111): about 0.014 %).
    ui->sigmaEnergySpinBox->setMinimum(false, 0.01);
    ui->sigmaEnergySpinBox->setMaximum(false, 300.0);
    ui->sigmaEnergySpinBox->setSingleStep(false, 1.0);
    for (SpinBox* spot : {ui->spotWidthSpinBox, ui->spotHeightSpinBox}) {
        spot->setNotation(SpinBox::SiPrefix);
        spot->setSignificantDigits(2);
        spot->setUnit("m");
        spot->setMinimum(false, 0.0);
        spot->setMaximum(false, settinglimits::detailLength);
        spot->setStepType(QAbstractSpinBox::AdaptiveDecimalStepType);
    }
    ui->spectrumSamplesSpinBox->setNotation(SpinBox::Integer);
    ui->spectrumSamplesSpinBox->setMinimum(false, 1);
    ui->spectrumSamplesSpinBox->setMaximum(false, largestSpectrumSamples);

    for (const QString& file : filesOf(world.resourcesDir, "spectrums")) {
        // For a spectrum file the label and the data are both the file name, which
        // selectTypeEntry() looks up through source.name.
        ui->typeComboBox->addItem(file, file);
    }
    ui->typeComboBox->addItem(tr("X-ray tube - reflexion"), reflexionName);
    ui->typeComboBox->addItem(tr("X-ray tube - transmission"), transmissionName);
    ui->typeComboBox->addItem(tr("Monochromatic"), monochromaticName);
    ui->sourcePowerModeComboBox->addItem(tr("Power"), "power");
    ui->sourcePowerModeComboBox->addItem(tr("Current"), "current");
    ui->spectrumSamplesComboBox->addItem(tr("Optimized sampling"), "Optimized");
    ui->spectrumSamplesComboBox->addItem(tr("Regular sampling"), "Linear");

    using Entry = QOverload<double>;
    connect(ui->typeComboBox, QOverload<int>::of(&QComboBox::activated), this, &SourceWidget::kindChosen);
    connect(ui->tubePowerCurrentSpinBox, Entry::of(&QDoubleSpinBox::valueChanged), this, [this](double x) {
        const bool power = ui->sourcePowerModeComboBox->currentIndex() == 0;
        // Refused: setPowerMode() rewrites the entry from the World, which still holds the old
        // drive.
        if (!confirm()) {
            setPowerMode(power);
            return;
        }
        SourceSettings& source = this->world.source;
        if (power) {
            source.power = x;
            // The current follows from power / voltage and is stored in microamperes: 1600 W at
            // 160000 V is 0.01 A, a multiplier of 10000.
            source.multiplier = 1e6 * x / source.voltage;
        } else {
            // Driven by current: the power stays unset, so a voltage change keeps the current.
            ui->tubePowerCurrentSpinBox->setStyleSheet(QString());
            source.multiplier = 1e6 * x;
            source.power = -1.0;
        }
        showVoltageNote(); // its figures and the voltages it names follow the drive
        WorldAccessor::emitProjectionParamsModified();
    });
    connect(ui->sourcePowerModeComboBox, QOverload<int>::of(&QComboBox::activated), this, [this](int index) {
        if (!confirm()) {
            updateUI();
            return;
        }
        SourceSettings& source = this->world.source;
        if (index == 0) {
            // The inverse of the power entry's formula: a multiplier of 10000 at 160000 V gives
            // 0.01 A x 160000 V = 1600 W. A positive power is what marks the power mode from here
            // on.
            source.power = 1e-6 * source.multiplier * source.voltage;
            setPowerMode(true);
        } else {
            // Choosing the current again while it already drives the tube finds the power at -1;
            // without this test the multiplier would be overwritten by a negative current.
            if (source.power > 0) {
                source.multiplier = source.power * 1e6 / source.voltage;
                source.power = -1.0;
            }
            setPowerMode(false);
        }
        WorldAccessor::emitProjectionParamsModified();
    });
    connect(ui->anodeCompoundComboBox, QOverload<int>::of(&QComboBox::activated), this, [this](int index) {
        if (!confirm()) {
            updateUI();
            return;
        }
        this->world.source.anodeCompound = ui->anodeCompoundComboBox->itemData(index).toString().toStdString();
        WorldAccessor::emitProjectionParamsModified();
    });
    connect(ui->voltageSpinBox, Entry::of(&QDoubleSpinBox::valueChanged), this, [this](double v) {
        if (!confirm()) {
            ui->voltageSpinBox->showWorldValue(this->world.source.voltage);
            return;
        }
        changeVoltage(v);
        // Without the blocker the slider would run its own handler, ask for confirmation a second
        // time and overwrite the typed voltage with its whole volts: 80500.5 V would end as 80500
        // V.
        const QSignalBlocker blocker(ui->voltageSlider);
        ui->voltageSlider->setValue(int(v));
        WorldAccessor::emitProjectionParamsModified();
    });
    connect(ui->voltageSlider, &QSlider::valueChanged, this, [this](int k) {
        if (!confirm()) {
            // Putting the slider back would otherwise enter this handler again and repeat the
            // question just refused.
            const QSignalBlocker blocker(ui->voltageSlider);
            ui->voltageSlider->setValue(int(this->world.source.voltage));
            return;
        }
        changeVoltage(k);
        ui->voltageSpinBox->setRoundedValue(false, k);
        WorldAccessor::emitProjectionParamsModified();
    });
    // One entry serves both tube forms. For a transmission tube it is the anode thickness, typed
    // in metres and stored in micrometres (0.000005 m is stored as 5); for the others it is the
    // anode angle in degrees, stored as typed.
    connect(ui->anodeDataSpinBox, Entry::of(&QDoubleSpinBox::valueChanged), this, [this](double x) {
        SourceSettings& source = this->world.source;
        const bool transmission = source.type == 3;
        if (!confirm()) {
            ui->anodeDataSpinBox->showWorldValue(transmission ? 1e-6 * source.anodeThickness : source.anodeAngle);
            return;
        }
        (transmission ? source.anodeThickness : source.anodeAngle) = transmission ? x * 1e6 : x;
        WorldAccessor::emitSceneGeometryParamsModified();
    });
    connect(ui->ringCurrentSpinBox, Entry::of(&QDoubleSpinBox::valueChanged), this, [this](double x) {
        if (!confirm()) {
            updateUI();
            return;
        }
        // Amperes on show, milliamperes in the World: 0.5 A is stored as 500, and updateUI()
        // multiplies by 0.001 to show it.
        this->world.source.multiplier = x * 1000.0;
        WorldAccessor::emitProjectionParamsModified();
    });
    connect(ui->gapSpinBox, Entry::of(&QDoubleSpinBox::valueChanged), this, [this](double x) {
        if (!confirm()) {
            showGap();
            return;
        }
        // The spectrum takes the file's column for the gap as it is: that column's gap is stored and shown, and
        // the note under the gap says so. The typed value is read to the micrometre, so that the metres' rounding
        // never drops it below a column.
        SourceSettings& source = this->world.source;
        // From metres to millimetres by way of whole micrometres: 0.0052 m becomes 5200, then 5.2
        // mm.
        const double typed = std::round(x * 1e6) / 1e3;
        source.gap = Spectrum::gapInUse(source.name, this->world.resourcesDir, typed);
        // showGap() hides the note, so showGapNote() has to come after it. The note gets the typed
        // gap because source.gap already holds the column's.
        showGap();
        showGapNote(typed);
        WorldAccessor::emitProjectionParamsModified();
    });
    // The slider's positions are the file's gap columns, in increasing order.
    connect(ui->gapSlider, &QSlider::valueChanged, this, [this](int k) {
        // Refused: updateUI() ends up in showGap(), which puts the slider back on the stored gap's
        // column with its signals blocked.
        if (!confirm()) {
            updateUI();
            return;
        }
        this->world.source.gap = gapColumns.at(std::size_t(k));
        showGap();
        WorldAccessor::emitProjectionParamsModified();
    });
    connect(ui->monochromaticFluxSpinBox, Entry::of(&QDoubleSpinBox::valueChanged), this, [this](double x) {
        if (!confirm()) {
            ui->monochromaticFluxSpinBox->showWorldValue(this->world.source.multiplier);
            return;
        }
        this->world.source.multiplier = x;
        WorldAccessor::emitProjectionParamsModified();
    });
    connect(ui->energySpinBox, Entry::of(&QDoubleSpinBox::valueChanged), this, [this](double e) {
        SourceSettings& source = this->world.source;
        if (!confirm()) {
            ui->energySpinBox->showWorldValue(source.energy);
            return;
        }
        // The relative width is kept.
        source.sigmaEnergy = source.sigmaEnergy / source.energy * e;
        // Written after the width, whose scaling divides by the old energy: going from 20000 eV to
        // 40000 eV turns a sigma of 100 eV into 200 eV.
        source.energy = e;
        WorldAccessor::emitProjectionParamsModified();
    });
    connect(ui->sigmaEnergySpinBox, Entry::of(&QDoubleSpinBox::valueChanged), this, [this](double p) {
        SourceSettings& source = this->world.source;
        if (!confirm()) {
            ui->sigmaEnergySpinBox->showWorldValue(100.0 * source.sigmaEnergy * fwhmPerSigma / source.energy);
            return;
        }
        // The entry holds the full width at half maximum as a percentage of the energy, the World
        // the standard deviation in eV: 2.355 % at 10000 eV is a full width of 235.5 eV, stored as
        // 100 eV.
        source.sigmaEnergy = p * source.energy / (100.0 * fwhmPerSigma);
        WorldAccessor::emitProjectionParamsModified();
    });
    for (SpinBox* spot : {ui->spotWidthSpinBox, ui->spotHeightSpinBox}) {
        connect(spot, Entry::of(&QDoubleSpinBox::valueChanged), this, [this, spot](double x) {
            const bool width = spot == ui->spotWidthSpinBox;
            double& stored = width ? this->world.source.dim_x : this->world.source.dim_y;
            // The distances magnify the spot onto the detector: one a run refuses there is refused here.
            World edited = this->world;
            (width ? edited.source.dim_x : edited.source.dim_y) = x;
            // Tried on a copy of the World and before confirm(), so that the user is not asked to
            // give up projections for a spot size that is then turned down. The World itself is
            // untouched until the assignment at the end.
            if (const QString refused =
                    WorldAccessor::runRefusal(this->world, edited, {width ? "source.dim_x" : "source.dim_y"});
                !refused.isEmpty()) {
                spot->refuseTakenValue(refused, stored);
                return;
            }
            if (!confirm()) {
                spot->showWorldValue(stored);
                return;
            }
            stored = x;
            WorldAccessor::emitSceneGeometryParamsModified();
        });
    }
    connect(ui->spectrumSamplesSpinBox, Entry::of(&QDoubleSpinBox::valueChanged), this, [this](double n) {
        if (!confirm()) {
            ui->spectrumSamplesSpinBox->showWorldValue(this->world.components);
            return;
        }
        this->world.components = int(n);
        WorldAccessor::emitProjectionParamsModified();
    });
    connect(ui->spectrumSamplesComboBox, QOverload<int>::of(&QComboBox::activated), this, [this](int index) {
        if (!confirm()) {
            // The list already shows the user's choice when this runs, so a refusal has to select
            // the stored strategy again.
            ui->spectrumSamplesComboBox->setCurrentIndex(
                ui->spectrumSamplesComboBox->findData(QString::fromStdString(this->world.componentsStrategy)));
            return;
        }
        this->world.componentsStrategy = ui->spectrumSamplesComboBox->itemData(index).toString().toStdString();
        WorldAccessor::emitProjectionParamsModified();
    });

    // The message about the spectrum follows the World: a mended setting (a tube voltage outside its table
    // in an opened project) takes it away at once.
    connect(WorldAccessor::instance(), &WorldAccessor::onProjectionParamsModified, this, [this] {
        // Computed for its effect on the error label; the spectrum itself is dropped at the end of
        // the call.
        Spectrum spectrum;
        computeSpectrum(spectrum);
    });
    connect(ui->addFilterButton, &QPushButton::clicked, this, &SourceWidget::addFilter);
    QTableWidget* table = ui->filtersTableWidget;
    for (QHeaderView* header : {table->horizontalHeader(), table->verticalHeader()}) {
        header->setSectionResizeMode(QHeaderView::ResizeToContents);
        header->setSectionsClickable(false);
    }
    table->horizontalHeader()->setStretchLastSection(false);
    firstColumnDelegate = new DrawFirstColumnWithoutBorderDelegate(this);
    // A refused value stays red in its entry; the reason stays in sight under the entry's group.
    addRefusalLine(ui->groupBox, ui->parametersLayout);
    addRefusalLine(ui->groupBox_2, ui->spotLayout);
    addRefusalLine(ui->groupBox_3, ui->samplingLayout);
    // Kept in a member because the table is rebuilt later on: each new material cell is given this
    // line, and updateFiltersTable() makes it follow the new entries.
    filtersRefusalLine = addRefusalLine(table, ui->sourceLayout);
    // A refused thickness or density is named by its filter: "Filter 2 (Cu), Thickness".
    RefusedTexts::nameRows(table, tr("Filter"));
    filtersRefusalLine->setFont(ui->filtersLabel->font());
    updateFiltersTable();
    updateUI();
}

SourceWidget::~SourceWidget() = default;

// False means the edit must not be written. The caller then restores what its widget showed, since
// Qt has already changed the widget by the time the handler runs.
bool SourceWidget::confirm() const {
    return WorldAccessor::confirmProjectionsDeletion(world);
}

// Types 1 and 2 are both treated as the reflexion tube and 3 as the transmission tube; 0 is a
// spectrum file and 4 the monochromatic line.
bool SourceWidget::isTube() const {
    return world.source.type >= 1 && world.source.type <= 3;
}

// Stores the voltage and then brings the quantity that drives the tube, power or current, into the
// range allowed at that voltage. Returns the sentence telling the user what was adjusted, or an
// empty string when the drive stayed as it was. It touches no widget, asks nothing and emits
// nothing: changeVoltage() shows the result, and confirmation and signal are left to the callers.
QString SourceWidget::setVoltage(double voltage) {
    SourceSettings& source = world.source;
    source.voltage = voltage;
    const bool power = source.power > 0;
    // In watts or in amperes depending on the mode, the same unit as the range it is clamped to
    // just below.
    const double driven = power ? source.power : 1e-6 * source.multiplier;
    const settinglimits::DriveRange range =
        power ? settinglimits::tubePowerRange(voltage) : settinglimits::tubeCurrentRange(voltage);
    // If the range at the new voltage ended at 0.005 A, a tube driven by 0.01 A would be kept at
    // 0.005 A, while 0.002 A would pass unchanged.
    const double kept = std::clamp(driven, range.lowest, range.highest);
    if (power) {
        source.power = kept;
        // The current drawn as the power entry and the mode switch write it, brought within the current's range
        // to the last bit where rounding left it outside, so that the current mode shows it in range.
        const settinglimits::DriveRange drawn = settinglimits::tubeCurrentRange(voltage);
        const double multiplier = kept * 1e6 / voltage;
        // Tested on 1e-6 x multiplier because that is how the current is read back for the entry;
        // kept / voltage could differ from it in the last bit.
        const bool inRange = 1e-6 * multiplier >= drawn.lowest && 1e-6 * multiplier <= drawn.highest;
        source.multiplier = inRange ? multiplier : 1e6 * std::clamp(kept / voltage, drawn.lowest, drawn.highest);
    } else if (kept != driven) {
        source.multiplier = 1e6 * kept; // the current as typed unless the power's bound lowered it
    }
    // An exact comparison is right here, as the clamp hands back the very same number when it lies
    // in the range.
    if (kept == driven) {
        return QString();
    }
    const QString atVoltage = quantityText(voltage, "V");
    // With the current as the drive, the message speaks of the power limit; with the power as the
    // drive, the limit met is one of the current's two bounds, picked below.
    if (!power) {
        return tr("At %1 the power, voltage × current, would exceed %2: the current was lowered from %3 to %4.")
            .arg(atVoltage, quantityText(settinglimits::tubePower, "W"), quantityText(driven, "A"),
                 quantityText(kept, "A"));
    }
    const QString why = kept < driven ? tr("At %1 the current, power / voltage, would exceed %2: the power was "
                                           "lowered from %3 to %4.")
                                      : tr("At %1 the current, power / voltage, would fall below %2: the power "
                                           "was raised from %3 to %4.");
    // A lowered power means the current had reached its upper bound, a raised one that it had
    // reached the lower bound; the message has to name the matching figure.
    const double currentBound = kept < driven ? settinglimits::current : settinglimits::smallestFactor;
    return why.arg(atVoltage, quantityText(currentBound, "A"), quantityText(driven, "W"), quantityText(kept, "W"));
}

// The voltage change shared by the entry, the slider and the choice of another tube. setVoltage()
// goes first because setPowerMode() reads the new voltage and the adjusted drive from the World to
// set the entry's range, value and note. Callers confirm beforehand and emit the change
// afterwards.
void SourceWidget::changeVoltage(double voltage) {
    const QString adjusted = setVoltage(voltage);
    // The drive's range follows the voltage.
    setPowerMode(world.source.power > 0);
    if (!adjusted.isEmpty()) {
        showDelayedToolTip(ui->tubePowerCurrentSpinBox, adjusted);
    }
}

// Tells the user which quantity a voltage change keeps and from which voltages on it no longer
// can. It reads the range from the voltage entry, so that range has to be set before the note is
// written.
void SourceWidget::showVoltageNote() {
    const SourceSettings& source = world.source;
    const double lowestVoltage = ui->voltageSpinBox->typingMinimum();
    const double highestVoltage = ui->voltageSpinBox->typingMaximum();
    QString note;
    if (source.power > 0) {
        note = tr("Changing the voltage keeps the power and sets the current to power / voltage (now %1).")
                   .arg(quantityText(1e-6 * source.multiplier, "A"));
        // The voltages at which the power is kept: the current, power / voltage, within its bounds.
        const double keptFrom = source.power / settinglimits::current;
        const double keptTo = source.power / settinglimits::smallestFactor;
        // With 1000 W and, for illustration, a current bound of 0.1 A, keptFrom is 10000 V: below
        // that the power cannot be held. The sentence is added when the entry lets the user go
        // that low; otherwise it would warn of something out of reach.
        if (keptFrom > lowestVoltage) {
            note += " " + tr("Below %1 the current would exceed %2: the power is lowered to keep it there.")
                              .arg(quantityText(keptFrom, "V"), quantityText(settinglimits::current, "A"));
        }
        if (keptTo < highestVoltage) {
            note += " " + tr("Above %1 the current would fall below %2: the power is raised to keep it there.")
                              .arg(quantityText(keptTo, "V"), quantityText(settinglimits::smallestFactor, "A"));
        }
    } else {
        // The multiplier is in microamperes: 10000 is 0.01 A, which at 160000 V gives the 1600 W
        // named in the note.
        const double current = 1e-6 * source.multiplier;
        note = tr("Changing the voltage keeps the current and sets the power to voltage × current (now %1).")
                   .arg(quantityText(source.voltage * current, "W"));
        // The voltages at which the current is kept: the power, voltage x current, within its bound.
        const double keptTo = settinglimits::tubePower / current;
        // If the power bound were 2000 W, 0.01 A could be kept up to 200000 V, and the sentence
        // would show for an entry that goes beyond that.
        if (keptTo < highestVoltage) {
            note += " " + tr("Above %1 the power would exceed %2: the current is lowered to keep it there.")
                              .arg(quantityText(keptTo, "V"), quantityText(settinglimits::tubePower, "W"));
        }
    }
    ui->voltageNoteLabel->setText(note);
}

// Turns a failed computation into the message under the form and a log entry instead of letting
// the exception leave a Qt handler. The result tells whether the spectrum is complete; after a
// failure it holds just what was filled in before the exception.
bool SourceWidget::computeSpectrum(Spectrum& spectrum) {
    try {
        spectrum.compute(world);
        ui->spectrumErrorLabel->hide();
        return true;
    } catch (const std::exception& error) {
        ui->spectrumErrorLabel->setText(tr("The spectrum cannot be computed: %1").arg(error.what()));
        ui->spectrumErrorLabel->show();
        BOOST_LOG_SEV(globalLogger(), boost::log::trivial::warning) << "Source spectrum: " << error.what();
        return false;
    }
}

void SourceWidget::selectTypeEntry() {
    // The entry of the kind the spectrum is computed as; the name tells only which spectrum file a
    // tabulated source reads. The World's original tube kind is the reflexion tube.
    const SourceSettings& source = world.source;
    QString shown;
    switch (source.type) {
    case 0:
        shown = QString::fromStdString(source.name);
        break;
    case 1:
    case 2:
        shown = reflexionName;
        break;
    case 3:
        shown = transmissionName;
        break;
    case 4:
        shown = monochromaticName;
        break;
    default:
        break;
    }
    const QSignalBlocker blocker(ui->typeComboBox);
    // A spectrum file missing from the list gives -1 here, which leaves the list without a
    // selection instead of naming another source.
    ui->typeComboBox->setCurrentIndex(ui->typeComboBox->findData(shown));
}

// Brings the form in line with the World, for instance after a refused edit or a change of kind.
// The spectrum is computed first because the tube page takes its voltage and anode ranges from it;
// the message it leaves also covers kinds that need no ranges.
void SourceWidget::updateUI() {
    Spectrum spectrum;
    computeSpectrum(spectrum); // a failed computation still publishes the tube ranges it got to
    selectTypeEntry();
    const SourceSettings& source = world.source;
    switch (source.type) {
    case 0:
        // The pages are not in the order of the types: the tubes are on page 0, the spectrum file
        // on page 1 and the monochromatic line on page 2.
        ui->sourceStackedWidget->setCurrentIndex(1);
        ui->ringCurrentSpinBox->showWorldValue(0.001 * source.multiplier);
        updateGapRange();
        break;
    case 1:
    case 2:
    case 3:
        ui->sourceStackedWidget->setCurrentIndex(0);
        // The voltage range goes first: updateTubePage() ends by writing the voltage note, which
        // reads that range from the entry.
        updateVoltageRange(spectrum);
        updateTubePage(spectrum);
        break;
    case 4:
        ui->sourceStackedWidget->setCurrentIndex(2);
        ui->monochromaticFluxSpinBox->showWorldValue(source.multiplier);
        break;
    default:
        break;
    }
    showLineSpotAndSampling();
    showFilters();
}

// These entries are filled whatever the kind, so the line's energy and width are up to date even
// while their page is hidden.
void SourceWidget::showLineSpotAndSampling() {
    const SourceSettings& source = world.source;
    ui->energySpinBox->showWorldValue(source.energy);
    // The inverse of the width entry's formula: a sigma of 100 eV at 10000 eV shows as 2.355 %.
    ui->sigmaEnergySpinBox->showWorldValue(100.0 * source.sigmaEnergy * fwhmPerSigma / source.energy);
    ui->spotWidthSpinBox->showWorldValue(source.dim_x);
    ui->spotHeightSpinBox->showWorldValue(source.dim_y);
    ui->spectrumSamplesSpinBox->showWorldValue(world.components);
    const int strategy = ui->spectrumSamplesComboBox->findData(QString::fromStdString(world.componentsStrategy));
    const QSignalBlocker blocker(ui->spectrumSamplesComboBox);
    // A strategy the list does not know shows as the first entry; the World keeps its own value
    // until the user chooses.
    ui->spectrumSamplesComboBox->setCurrentIndex(strategy < 0 ? 0 : strategy);
}

// Refreshes the filter rows from the World. A different number of rows calls for a rebuild, since
// the handlers of a row are tied to its index; with the same number, the existing widgets are
// given the new values.
void SourceWidget::showFilters() {
    QTableWidget* table = ui->filtersTableWidget;
    if (table->rowCount() != int(world.filters.size())) {
        updateFiltersTable();
        return;
    }
    // The same rows: shown in place, so that a refused text over a value the World still holds stays to be
    // mended.
    for (int row = 0; row < table->rowCount(); ++row) {
        const FilterSettings& filter = world.filters[size_t(row)];
        // A refused text typed over "Cu" stays on show while the filter is still "Cu"; if an undo
        // made it "Al", the refusal no longer applies and "Al" is shown.
        if (FilterMaterialCell* cell = materialCell(row); cell && !cell->showsRefusalOver(filter.name)) {
            cell->showStored();
        }
        if (auto* density = qobject_cast<SpinBox*>(table->cellWidget(row, 2))) {
            // From kg/m³ in the World to g/cm³ on show: 8940 becomes 8.94.
            density->showWorldValue(0.001 * filter.density);
        }
        if (auto* thickness = qobject_cast<SpinBox*>(table->cellWidget(row, 3))) {
            thickness->showWorldValue(filter.length);
        }
    }
}

void SourceWidget::updateVoltageRange(const Spectrum& spectrum) {
    // Only shows the range: a stored voltage outside it is clamped by the kind change, as a guarded edit.
    ui->voltageSpinBox->setMinimum(false, spectrum.minVoltage);
    ui->voltageSpinBox->setMaximum(false, spectrum.maxVoltage);
    {
        // Narrowing the range can move the slider's value, and its handler would then take that
        // for an edit: ask for confirmation and store the clamped voltage.
        const QSignalBlocker blocker(ui->voltageSlider);
        ui->voltageSlider->setRange(int(spectrum.minVoltage), int(spectrum.maxVoltage));
        ui->voltageSlider->setValue(int(world.source.voltage));
    }
    // The whole volts of a voltage the tube tables hold; one outside them as it is, flagged as a run refuses it
    // (1000000.000001 V is past the tables' end, not 1000000 V).
    const double voltage = world.source.voltage;
    const bool tabulated = voltage >= spectrum.minVoltage && voltage <= spectrum.maxVoltage;
    // 80000.7 V is shown as 80000 V, while the World keeps the fraction.
    ui->voltageSpinBox->showWorldValue(tabulated ? std::floor(voltage) : voltage);
}

// Fills the tube page from the World. The anode entry changes its meaning with the kind, so label,
// unit, notation, step and range are set before the value is shown.
void SourceWidget::updateTubePage(const Spectrum& spectrum) {
    SourceSettings& source = world.source;
    const bool transmission = source.type == 3;
    SpinBox* anodeData = ui->anodeDataSpinBox;
    if (transmission) {
        ui->anodeDataLabel->setText("Anode thickness:");
        anodeData->setUnit("m");
        anodeData->setNotation(SpinBox::SiPrefix);
        anodeData->setStepType(QAbstractSpinBox::AdaptiveDecimalStepType);
        // The tables give the thickness in micrometres and the entry works in metres, hence the
        // factor: 5 becomes 0.000005.
        anodeData->setMinimum(false, 1e-6 * spectrum.minAnodeThickness);
        anodeData->setMaximum(false, 1e-6 * spectrum.maxAnodeThickness);
        anodeData->showWorldValue(1e-6 * source.anodeThickness);
    } else {
        ui->anodeDataLabel->setText("Anode angle:");
        anodeData->setUnit(QString(QChar(0x00B0)));
        anodeData->setNotation(SpinBox::Fixed);
        anodeData->setStepType(QAbstractSpinBox::DefaultStepType);
        anodeData->setSingleStep(false, 1.0);
        anodeData->setMinimum(false, spectrum.minAnodeAngle);
        anodeData->setMaximum(false, spectrum.maxAnodeAngle);
        anodeData->showWorldValue(source.anodeAngle);
    }

    {
        const QSignalBlocker blocker(ui->anodeCompoundComboBox);
        // Filled anew because the two tube kinds list the files of different folders. The file
        // name is kept as item data, for that is what source.anodeCompound stores; the label may
        // be translated.
        ui->anodeCompoundComboBox->clear();
        for (const QString& file : filesOf(world.resourcesDir, transmission ? "transmissionTube" : "reflexionTube")) {
            ui->anodeCompoundComboBox->addItem(tr(file.toUtf8().constData()), file);
        }
        // The World's anode, also after an undo; an anode not listed shows no entry rather than another one.
        ui->anodeCompoundComboBox->setCurrentIndex(
            ui->anodeCompoundComboBox->findData(QString::fromStdString(source.anodeCompound)));
    }
    // Raised when the folder lists no anode at all. An anode that is merely missing from a filled
    // list leaves the list without a selection and opens no dialog.
    if (ui->anodeCompoundComboBox->count() == 0) {
        BOOST_LOG_SEV(globalLogger(), boost::log::trivial::warning)
            << "Anode compound was not found in database. Compound : " << source.anodeCompound;
        QMessageBox::warning(nullptr, tr("Missing database"),
                             tr("Cannot find the anode compound in the database. Compound: ") +
                                 QString::fromStdString(source.anodeCompound));
    }

    const bool power = source.power > 0;
    {
        const QSignalBlocker blocker(ui->sourcePowerModeComboBox);
        ui->sourcePowerModeComboBox->setCurrentIndex(power ? 0 : 1);
    }
    setPowerMode(power);
}

// Sets up the shared power or current entry for one mode. It changes widgets but not the World, so
// a caller that switches the mode writes source.power and source.multiplier before calling it.
// Unit and range are set ahead of the value, which is judged against them.
void SourceWidget::setPowerMode(bool power) {
    ui->tubePowerCurrentSpinBox->setUnit(power ? "W" : "A");
    // Power and current are tied by the voltage: each range is the other's at this voltage, so that a power
    // the entry takes shows a current within range when the mode changes, and the other way round.
    const double voltage = world.source.voltage;
    const settinglimits::DriveRange range =
        power ? settinglimits::tubePowerRange(voltage) : settinglimits::tubeCurrentRange(voltage);
    ui->tubePowerCurrentSpinBox->setMinimum(false, range.lowest);
    ui->tubePowerCurrentSpinBox->setMaximum(false, range.highest);
    ui->tubePowerCurrentSpinBox->showWorldValue(power ? world.source.power : 1e-6 * world.source.multiplier);
    showVoltageNote();
}

void SourceWidget::updateGapRange() {
    SourceSettings& source = world.source;
    // Emptied before the read, so that a file that cannot be read leaves no columns of the
    // previous file behind. The range is then 0 to 0 and both gap controls are disabled.
    gapColumns.clear();
    try {
        gapColumns = Spectrum::gapColumns(source.name, world.resourcesDir);
    } catch (const std::exception& error) {
        ui->spectrumErrorLabel->setText(tr("The spectrum cannot be computed: %1").arg(error.what()));
        ui->spectrumErrorLabel->show();
    }
    const double min = gapColumns.empty() ? 0.0 : gapColumns.front();
    const double max = gapColumns.empty() ? 0.0 : gapColumns.back();
    // A file with a single column also leaves nothing to adjust.
    const bool adjustable = max != min;
    ui->gapSlider->setEnabled(adjustable);
    ui->gapSpinBox->setEnabled(adjustable);
    // The range offered for this spectrum file, kept beside the source and never saved.
    source.minGap = min;
    source.maxGap = max;
    {
        const QSignalBlocker blocker(ui->gapSlider);
        // Positions are indices: four columns give 0 to 3. The maximum keeps an empty list at 0 to
        // 0 instead of 0 to -1.
        ui->gapSlider->setRange(0, std::max(0, int(gapColumns.size()) - 1));
    }
    ui->gapSpinBox->setMinimum(false, 0.001 * min);
    ui->gapSpinBox->setMaximum(false, 0.001 * max);
    std::vector<double> steps;
    for (const float column : gapColumns) {
        steps.push_back(0.001 * column);
    }
    // The columns come in increasing order, which the entry's stepping relies on, so the converted
    // values can be passed on unsorted.
    ui->gapSpinBox->setStepValues(std::move(steps));
    // Last, because it places the slider within the range just set and shows the gap against the
    // entry's new bounds.
    showGap();
}

void SourceWidget::showGapNote(double asked) {
    const double used = world.source.gap;
    // The first column above the one in use. With columns at 5, 10 and 15 mm and 7 mm typed, 5 is
    // in use and the note names 5 and 10. In the last column there is no neighbour above to name,
    // so the note stays hidden.
    const auto above = std::upper_bound(gapColumns.begin(), gapColumns.end(), used);
    if (asked == used || above == gapColumns.end()) {
        ui->gapNoteLabel->hide();
        return;
    }
    const auto mm = [](double gap) { return QString::number(gap) + QString::fromUtf8("\u00a0mm"); };
    ui->gapNoteLabel->setText(tr("The spectrum file holds no spectrum between the gaps of %1 and %2: %3 was set to "
                                 "%1, the gap below, whose spectrum is used.")
                                  .arg(mm(used), mm(*above), mm(asked)));
    ui->gapNoteLabel->show();
}

// Shows the stored gap on the slider and in the entry without changing the World. It hides the
// note first, as that belongs to a typed value; the gap entry's handler writes it again
// afterwards.
void SourceWidget::showGap() {
    ui->gapNoteLabel->hide();
    const SourceSettings& source = world.source;
    // Without columns there is nothing to look up, and a gap that is not a finite number belongs
    // to no column: the stored value is shown as it is and the slider stays where it was.
    if (gapColumns.empty() || !std::isfinite(source.gap)) {
        ui->gapSpinBox->showWorldValue(0.001 * source.gap);
        return;
    }
    const float inUse = Spectrum::gapInUse(source.name, world.resourcesDir, source.gap);
    {
        const QSignalBlocker blocker(ui->gapSlider);
        // The index of the column in use becomes the slider position: with columns 5, 10 and 15 mm
        // and 10 in use, that is 1.
        ui->gapSlider->setValue(
            int(std::lower_bound(gapColumns.begin(), gapColumns.end(), inUse) - gapColumns.begin()));
    }
    // Within the file's range the gap of the column in use; outside it the project's value, flagged.
    const bool inRange = source.gap >= gapColumns.front() && source.gap <= gapColumns.back();
    // With columns from 5 to 15 mm, a stored 12 mm shows as 0.010 m when the 10 mm column is in
    // use, while a stored 20 mm shows as 0.020 m.
    ui->gapSpinBox->showWorldValue(0.001 * (inRange ? double(inUse) : source.gap));
}

// Applies the kind picked in the list as one edit: the name and type are written, the settings the
// new kind cannot take as they are get adjusted, the form is refreshed and a single signal goes
// out at the end. A refused confirmation puts the list back on the stored kind.
void SourceWidget::kindChosen(int index) {
    if (!confirm()) {
        selectTypeEntry();
        return;
    }
    SourceSettings& source = world.source;
    const std::string name = ui->typeComboBox->itemData(index).toString().toStdString();
    source.name = name;
    if (name == reflexionName || name == legacyTubeName) {
        source.type = 2;
        // The reflexion tube starts from tungsten whatever anode was set before; the transmission
        // tube below keeps the earlier anode if it can.
        source.anodeCompound = "Tungsten";
    } else if (name == transmissionName) {
        source.type = 3;
        // The anode shown before when this kind lists it, else tungsten, else the first one listed.
        const QStringList anodes = filesOf(world.resourcesDir, "transmissionTube");
        const QString shown = QString::fromStdString(source.anodeCompound);
        if (!anodes.contains(shown)) {
            source.anodeCompound =
                anodes.contains("Tungsten") || anodes.isEmpty() ? "Tungsten" : anodes.first().toStdString();
        }
    } else if (name == monochromaticName) {
        source.type = 4;
    } else {
        source.type = 0;
        // A gap within the file's range, the column the spectrum takes for it, as a tube's voltage is
        // brought into its table below.
        try {
            // The gap is first clamped to the file's ends, then moved to a column: with columns
            // from 5 to 15 mm, a gap of 40 mm becomes 15 mm.
            const std::vector<float> columns = Spectrum::gapColumns(name, world.resourcesDir);
            source.gap = Spectrum::gapInUse(name, world.resourcesDir,
                                            std::clamp(source.gap, double(columns.front()), double(columns.back())));
        } catch (const std::exception&) {
            // A file that cannot be read: the page shows why.
        }
    }
    if (isTube()) {
        // The new kind's voltage range holds the stored voltage, within the same accepted edit.
        Spectrum spectrum;
        try {
            // Enough to learn the tube's ranges without computing a whole spectrum.
            spectrum.initSource(source, world.resourcesDir, world.d0 + world.d1);
        } catch (const std::exception&) {
            // The ranges are published before a value outside them is refused.
        }
        // If no usable range was published, the voltage is left as it is.
        if (spectrum.maxVoltage > spectrum.minVoltage) {
            // For a table from 20000 V to 160000 V, a stored 300000 V becomes 160000 V. Going
            // through changeVoltage() also brings the power or current into its range at that
            // voltage.
            changeVoltage(std::min(std::max(source.voltage, spectrum.minVoltage), spectrum.maxVoltage));
        }
    }
    updateUI();
    WorldAccessor::emitProjectionParamsModified();
}

void SourceWidget::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) {
        ui->retranslateUi(this);
    }
    QWidget::changeEvent(event);
}

// Rebuilds the rows from world.filters, with the remove button in column 0, the material in 1, the
// density in 2 and the thickness in 3. The handlers capture their row index, so after an insertion
// or removal the rows have to be built again. The table takes ownership of the cell widgets.
void SourceWidget::updateFiltersTable() {
    QTableWidget* table = ui->filtersTableWidget;
    table->clearContents();
    table->setVisible(!world.filters.empty());
    table->setRowCount(int(world.filters.size()));

    PeriodicTable& periodicTable = PeriodicTable::getInstance();
    QStringList elementNames;
    for (const std::string& name : periodicTable.getElementNames()) {
        if (name != "empty") {
            elementNames << QString::fromStdString(name);
        }
    }

    for (int row = 0; row < int(world.filters.size()); ++row) {
        const FilterSettings& filter = world.filters[size_t(row)];

        auto* combo = new QComboBox;
        // Needed before the lines below: a combo box has a line edit just when it is editable.
        combo->setEditable(true);
        combo->setFont(smallFont(combo->font()));
        combo->setToolTip(tr("Select or type filter material"));
        combo->lineEdit()->setAlignment(Qt::AlignCenter);
        combo->setStyleSheet(plainMaterialStyle);
        combo->addItems(elementNames);
        combo->setCurrentText(QString::fromStdString(filter.name));
        // Owned by the combo box, its parent, so it goes away with the cell, and materialCell()
        // finds it again as a child. The row is checked on each call because removeFilter()
        // shortens the list and emits its signal while the old rows are still there.
        new FilterMaterialCell(combo, filtersRefusalLine, [this, row] {
            return size_t(row) < world.filters.size() ? QString::fromStdString(world.filters[size_t(row)].name)
                                                      : QString();
        });
        // Registers the filter's material in the shared cache; the result itself is not needed here.
        periodicTable.getCompositeMaterial(filter.name, std::string(), false, -1.0);
        connect(combo, &QComboBox::textActivated, this,
                [this, row](const QString& text) { filterMaterialChosen(row, text); });
        // Connected after the first text is set, so that a newly built row keeps the plain style
        // instead of being coloured as typed text.
        connect(combo, &QComboBox::editTextChanged, this,
                [this, combo](const QString& text) { colourMaterialCombo(combo, text); });
        table->setCellWidget(row, 1, combo);

        auto* density = new SpinBox;
        density->setFont(smallFont(density->font()));
        density->setToolTip(tr("Set filter material density"));
        density->setLocale(QLocale(QLocale::English));
        density->setSignificantDigits(3);
        density->setNotation(SpinBox::SiPrefix);
        density->setUnit(QString("g/cm") + QChar(0x00B3));
        density->setAlignment(Qt::AlignCenter);
        // A filter without matter would be left out of the beam: above 0, as an object's density.
        density->setMinimum(false, std::numeric_limits<double>::min());
        density->setMaximum(false, 0.001 * settinglimits::density);
        density->setSingleStep(false, 0.1);
        density->showWorldValue(0.001 * filter.density);
        connect(density, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, [this, row, density](double v) {
            // The old rows are still in place when a removal is announced, so the index is checked
            // before the filter is touched.
            if (size_t(row) >= world.filters.size()) {
                return;
            }
            FilterSettings& f = world.filters[size_t(row)];
            if (!WorldAccessor::confirmProjectionsDeletion(world)) {
                density->showWorldValue(0.001 * f.density);
                return;
            }
            // Typed in g/cm³, stored in kg/m³: 8.94 becomes 8940.
            f.density = v * 1000.0;
            WorldAccessor::emitSceneGeometryParamsModified();
        });
        table->setCellWidget(row, 2, density);

        auto* thickness = new SpinBox;
        thickness->setFont(smallFont(thickness->font()));
        thickness->setToolTip(tr("Set filter thickness"));
        thickness->setLocale(QLocale(QLocale::English));
        thickness->setSignificantDigits(2);
        thickness->setNotation(SpinBox::SiPrefix);
        thickness->setStepType(QAbstractSpinBox::AdaptiveDecimalStepType);
        thickness->setUnit("m");
        thickness->setAlignment(Qt::AlignCenter);
        thickness->setMinimum(false, 0.0);
        thickness->setMaximum(false, settinglimits::filterThickness);
        thickness->showWorldValue(filter.length);
        connect(thickness, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
                [this, row, thickness](double t) {
                    if (size_t(row) >= world.filters.size()) {
                        return;
                    }
                    FilterSettings& f = world.filters[size_t(row)];
                    if (!WorldAccessor::confirmProjectionsDeletion(world)) {
                        thickness->showWorldValue(f.length);
                        return;
                    }
                    f.length = t;
                    WorldAccessor::emitSceneGeometryParamsModified();
                });
        table->setCellWidget(row, 3, thickness);

        auto* remove = new QPushButton;
        remove->setIcon(QIcon(":/commonDark/delete.svg"));
        remove->setIconSize(QSize(25, 25));
        remove->setToolTip(tr("Remove filter"));
        remove->setStyleSheet("QPushButton{ border-width: 0px; background-color: rgba(0,0,0,0); padding-left:3px; "
                              "padding-right:3px; padding-top:3px; padding-bottom:3px; }");
        connect(remove, &QPushButton::clicked, this, [this, row] { removeFilter(row); });
        table->setCellWidget(row, 0, remove);
    }

    filtersRefusalLine->followEntriesOf(table);
    table->setStyleSheet("QHeaderView::section:horizontal:first{border: 0px solid transparent;}");
    table->setItemDelegateForColumn(0, firstColumnDelegate);
    // Measured once the cells are filled; equal minimum and maximum sizes then fix the table to
    // its content.
    const QSize size = tableContentSize(table);
    table->setMinimumSize(size);
    table->setMaximumSize(size);
}

// Appends 1 mm of copper at 8940 kg/m³ as a starting point to edit, then rebuilds the table so
// that the new row gets its widgets and handlers.
void SourceWidget::addFilter() {
    if (!WorldAccessor::confirmProjectionsDeletion(world)) {
        return;
    }
    FilterSettings filter;
    filter.name = "Cu";
    filter.length = 0.001;
    filter.density = 8940.0;
    world.filters.push_back(filter);
    WorldAccessor::emitSceneGeometryParamsModified();
    updateFiltersTable();
}

void SourceWidget::removeFilter(int row) {
    // The index is tested first, so a row that no longer exists raises no question.
    if (row < 0 || row >= int(world.filters.size()) || !WorldAccessor::confirmProjectionsDeletion(world)) {
        return;
    }
    world.filters.erase(world.filters.begin() + row);
    WorldAccessor::emitSceneGeometryParamsModified();
    updateFiltersTable();
}

// Runs when a material is picked from the list or entered with Return. The checks go from cheap to
// costly for the user: the filter's own material ends quietly, a text without a material is
// refused in the cell, and just a valid new one leads to the question about the projections.
void SourceWidget::filterMaterialChosen(int row, const QString& text) {
    if (row < 0 || row >= int(world.filters.size())) {
        return;
    }
    FilterSettings& filter = world.filters[size_t(row)];
    auto* combo = qobject_cast<QComboBox*>(ui->filtersTableWidget->cellWidget(row, 1));
    auto* density = qobject_cast<SpinBox*>(ui->filtersTableWidget->cellWidget(row, 2));
    FilterMaterialCell* cell = materialCell(row);
    if (combo == nullptr || density == nullptr || cell == nullptr) {
        return;
    }
    if (text == QString::fromStdString(filter.name) || text.isEmpty()) {
        cell->showStored(); // the filter's own material: a refusal on show ends
        return;
    }
    // A text that gives no material is refused as typed, before anything is asked: it stays on show to be mended.
    if (!isValidMaterial(text)) {
        BOOST_LOG_SEV(globalLogger(), boost::log::trivial::info) << "Filter " << row << " invalid composition!";
        const QString reason = FormulaField::materialRefusal(text);
        cell->refuse(text, reason);
        showDelayedToolTip(combo, reason);
        return;
    }
    // The valid text is dropped here and the filter's own material shown again; it is not treated
    // as a refused text to be mended.
    if (!WorldAccessor::confirmProjectionsDeletion(world)) {
        cell->showStored();
        return;
    }

    filter.name = text.toStdString();
    PeriodicTable& periodicTable = PeriodicTable::getInstance();
    // An element brings its density from the periodic table. A compound has none there, so the
    // previous filter's density stays in place and the tip asks for the right one.
    if (periodicTable.hasElement(filter.name)) {
        filter.density = periodicTable.density(periodicTable.atomicNumber(filter.name));
        density->showWorldValue(0.001 * filter.density);
        showDelayedToolTip(density, tr("Density automatically imported."));
    } else {
        showDelayedToolTip(density, tr("Density unknown. Specify it manually."));
    }
    // Comes after the new name is written, since the cell reads the material to show from the
    // World.
    cell->showStored();
    WorldAccessor::emitProjectionParamsModified();
}

// Null when the row has no material cell, for instance with an index past the table's end; the
// callers test for that.
FilterMaterialCell* SourceWidget::materialCell(int row) const {
    auto* combo = qobject_cast<QComboBox*>(ui->filtersTableWidget->cellWidget(row, 1));
    return combo ? combo->findChild<FilterMaterialCell*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

// Follows the text as it is typed, green for a material and red for none or an empty text. The
// material cell blocks the combo box's signals when it sets a text itself, so its own style is not
// painted over here.
void SourceWidget::colourMaterialCombo(QComboBox* combo, const QString& text) {
    const bool valid = !text.isEmpty() && isValidMaterial(text);
    combo->setStyleSheet(valid ? validMaterialStyle : invalidMaterialStyle);
}

void SourceWidget::showDelayedToolTip(QWidget* widget, const QString& text) {
    // The widget may be deleted during the delay, as when the table is rebuilt, so it is held
    // through a pointer that turns null. The timer is tied to this editor and does not fire once
    // the editor is gone.
    QPointer<QWidget> target(widget);
    QTimer::singleShot(toolTipDelayMs, this, [target, text] {
        if (target) {
            QToolTip::showText(target->mapToGlobal(QPoint(target->width() - 1, 0)), text, target, QRect(),
                               toolTipDurationMs);
        }
    });
}
