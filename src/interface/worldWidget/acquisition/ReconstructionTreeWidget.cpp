#include "interface/worldWidget/acquisition/ReconstructionTreeWidget.h"

#include "ui_ReconstructionTreeForm.h"

#include "core/SiPrefix.h"
#include "core/WidgetUtilities.h"
#include "reconstruction/ReconstructionMatrices.h"
#include "widgets/SpinBox.h"
#include "widgets/WorldAccessor.h"
#include "world/SettingLimits.h"
#include "world/World.h"

#include <QEvent>
#include <QGroupBox>
#include <QHeaderView>
#include <QLocale>
#include <QTableWidget>

#include <cmath>
#include <limits>

namespace {

enum Row { VoxelSize = 0, VolumeSize = 1, Offset = 2 };

// Voxel sizes are stored in metres and shown in micrometres.
const double micrometre = 1e-6;
const QString micrometreUnit = QString::fromUtf8("\u00b5m");

void setUpEntry(SpinBox* entry, const QString& unit, double minimum, int notation, int digits) {
    entry->setLocale(QLocale(QLocale::English));
    entry->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    entry->setUnit(unit);
    entry->setMinimum(false, minimum);
    entry->setNotation(notation);
    entry->setSignificantDigits(digits);
}

const double largestInt = double(std::numeric_limits<int>::max());

} // namespace

ReconstructionTreeWidget::ReconstructionTreeWidget(World* world, QWidget* parent)
    : QWidget(parent), world(world), ui(new Ui::ReconstructionTreeForm) {
    ui->setupUi(this);
    connectWidgets();
    ui->sizeTableWidget->horizontalHeader()->setSectionsClickable(false);
    ui->sizeTableWidget->verticalHeader()->setSectionsClickable(false);
    setUpEntries();
    updateUI(*world);
}

ReconstructionTreeWidget::~ReconstructionTreeWidget() = default;

void ReconstructionTreeWidget::setUpEntries() {
    setUpEntry(ui->minTransmissionSpinBox, "%", 1e-10, SpinBox::Automatic, 1);
    ui->minTransmissionSpinBox->setMaximum(false, 100);
    ui->minTransmissionSpinBox->setStepType(QAbstractSpinBox::AdaptiveDecimalStepType);
    setUpEntry(ui->apodizationSpinBox, "%", 0, SpinBox::Fixed, 1);
    ui->apodizationSpinBox->setMaximum(false, 100);
    ui->apodizationSpinBox->setSingleStep(false, 10);
    setUpEntry(ui->deltaBetaSpinBox, QString(), 0, SpinBox::Automatic, 2);
    ui->deltaBetaSpinBox->setMaximum(false, settinglimits::deltaOverBeta);
    ui->deltaBetaSpinBox->setStepType(QAbstractSpinBox::AdaptiveDecimalStepType);
    setUpEntry(ui->axisSpinBox, QString(), -1e10, SpinBox::Fixed, 2);
    ui->axisSpinBox->setMaximum(false, 1e10);
    ui->axisSpinBox->setSingleStep(false, 0.1);
}

void ReconstructionTreeWidget::connectWidgets() {
    const auto valueChanged = QOverload<double>::of(&QDoubleSpinBox::valueChanged);
    // Settings of the reconstruction that keep its geometry.
    const auto connectParameter = [this, valueChanged](SpinBox* entry, float World::*field, double shownPerStored) {
        connect(entry, valueChanged, this, [this, entry, field, shownPerStored](double v) {
            if (!confirm()) {
                entry->showWorldValue(double(this->world->*field) * shownPerStored);
                return;
            }
            this->world->*field = float(v / shownPerStored);
            WorldAccessor::emitReconstructionParamsModified();
        });
    };
    connectParameter(ui->minTransmissionSpinBox, &World::minTransmission, 100.0);
    connectParameter(ui->apodizationSpinBox, &World::apodizationStart, 100.0);
    connectParameter(ui->deltaBetaSpinBox, &World::deltaOverBeta, 1.0);
    connect(ui->phaseRetrievalGroupBox, &QGroupBox::clicked, this, [this](bool checked) {
        if (!confirm()) {
            const QSignalBlocker blocker(ui->phaseRetrievalGroupBox);
            ui->phaseRetrievalGroupBox->setChecked(world->doPaganin);
            return;
        }
        world->doPaganin = checked;
        WorldAccessor::emitReconstructionParamsModified();
    });
    connect(ui->geometryGroupBox, &QGroupBox::clicked, this, [this](bool manual) {
        World edited = *world;
        edited.autoGeomConfig = !manual;
        edited.updateAutoGeometry();
        if (!confirmGeometry(edited)) {
            const QSignalBlocker blocker(ui->geometryGroupBox);
            ui->geometryGroupBox->setChecked(!manual);
            return;
        }
        world->autoGeomConfig = !manual;
        updateGeometryTable();
        WorldAccessor::emitReconstructionGeometryModified();
    });
    connect(ui->axisSpinBox, valueChanged, this, [this](double v) {
        World edited = *world;
        edited.rotationAxis = float(v);
        if (!confirmGeometry(edited)) {
            ui->axisSpinBox->showWorldValue(world->rotationAxis);
            return;
        }
        world->rotationAxis = float(v);
        WorldAccessor::emitReconstructionGeometryModified();
    });
    connect(ui->sizeTableWidget, &QTableWidget::cellChanged, this, &ReconstructionTreeWidget::cellChanged);
}

bool ReconstructionTreeWidget::confirm() const {
    return WorldAccessor::confirmReconstructionsDeletion(*world);
}

bool ReconstructionTreeWidget::confirmGeometry(const World& edited) const {
    return WorldAccessor::confirmReconstructionGeometryChange(*world, !geometryChangesProcessedStack(*world, edited));
}

void ReconstructionTreeWidget::updateUI(World& shown) {
    updateGeometryTable();
    ui->minTransmissionSpinBox->showWorldValue(double(shown.minTransmission) * 100.0);
    ui->apodizationSpinBox->showWorldValue(double(shown.apodizationStart) * 100.0);
    ui->deltaBetaSpinBox->showWorldValue(shown.deltaOverBeta);
    const QSignalBlocker blocker(ui->phaseRetrievalGroupBox);
    ui->phaseRetrievalGroupBox->setChecked(shown.doPaganin);
}

void ReconstructionTreeWidget::updateGeometryTable() {
    {
        const QSignalBlocker blocker(ui->geometryGroupBox);
        ui->geometryGroupBox->setChecked(!world->autoGeomConfig);
    }
    world->updateAutoGeometry();
    const World& w = *world;
    const QString cells[3][3] = {
        {QString::number(double(w.voxelSize_x) / micrometre, 'g', 4),
         QString::number(double(w.voxelSize_y) / micrometre, 'g', 4),
         QString::number(double(w.voxelSize_z) / micrometre, 'g', 4)},
        {QString::number(w.volumeSize_x), QString::number(w.volumeSize_y), QString::number(w.volumeSize_z)},
        {QString::number(double(w.volumePos_x), 'g', 6), QString::number(double(w.volumePos_y), 'g', 6),
         QString::number(double(w.volumePos_z), 'g', 6)}};
    QTableWidget* table = ui->sizeTableWidget;
    {
        const QSignalBlocker blocker(table);
        for (int row = 0; row < 3; ++row) {
            for (int column = 0; column < 3; ++column) {
                QTableWidgetItem* item = table->item(row, column);
                if (item == nullptr) {
                    item = new QTableWidgetItem;
                    table->setItem(row, column, item);
                }
                item->setText(cells[row][column]);
            }
        }
    }
    ui->axisSpinBox->showWorldValue(w.rotationAxis);
    fitTableToContents();
}

void ReconstructionTreeWidget::fitTableToContents() {
    const QSize size = tableContentSize(ui->sizeTableWidget);
    ui->sizeTableWidget->setMinimumSize(size);
    ui->sizeTableWidget->setMaximumSize(size);
}

QString ReconstructionTreeWidget::storeCell(World& target, int row, int column, const QString& text) const {
    const QString typed = text.simplified();
    // Voxel sizes are read in µm, or in any prefix of metres typed with them ("2 mm", "500 um", "3e-3 m").
    const TypedQuantity reading = readTypedQuantity(typed, row == VoxelSize ? micrometreUnit : QString());
    const double value = reading.value;
    const QString quoted = SpinBox::quote(typed);
    if (reading.kind == TypedQuantity::NotANumber) {
        return tr("%1 isn't a number.").arg(quoted);
    }
    if (reading.kind == TypedQuantity::WrongUnit) {
        return row == VoxelSize
                   ? tr("%1 isn't a valid number: the cell takes a number in %2, or in m with an SI prefix (mm, nm).")
                         .arg(quoted, micrometreUnit)
                   : tr("%1 isn't a valid number: the cell takes a number without a unit.").arg(quoted);
    }
    if (reading.kind != TypedQuantity::Number || std::isnan(value)) {
        return tr("%1 isn't a valid number.").arg(quoted);
    }
    const auto tooSmall = [&quoted](const QString& minimum) {
        return tr("%1 is smaller than the authorized minimum of %2").arg(quoted, minimum);
    };
    const auto tooLarge = [&quoted](const QString& maximum) {
        return tr("%1 is greater than the authorized maximum of %2").arg(quoted, maximum);
    };
    const QString largestCount = QString::number(largestInt, 'f', 0);
    float* const voxelSizes[] = {&target.voxelSize_x, &target.voxelSize_y, &target.voxelSize_z};
    int* const volumeSizes[] = {&target.volumeSize_x, &target.volumeSize_y, &target.volumeSize_z};
    float* const offsets[] = {&target.volumePos_x, &target.volumePos_y, &target.volumePos_z};
    switch (row) {
    case VoxelSize: {
        // The reconstruction divides by the voxel size, and its single-precision matrices scale by it.
        if (value * micrometre > settinglimits::detailLength) {
            return tooLarge(formatWithSiPrefix(settinglimits::detailLength) + "m");
        }
        if (!(value > 0.0)) {
            return tr("%1 isn't a voxel size: it must be greater than 0.").arg(quoted);
        }
        if (value * micrometre < settinglimits::smallestVoxel) {
            return tooSmall(formatWithSiPrefix(settinglimits::smallestVoxel) + "m");
        }
        // The World keeps the size in single precision: a value at a bound stays on its side of it (1e-12 m
        // rounds to 9.99999996e-13).
        float metres = float(value * micrometre);
        if (double(metres) < settinglimits::smallestVoxel) {
            metres = std::nextafter(metres, HUGE_VALF);
        }
        if (double(metres) > settinglimits::detailLength) {
            metres = std::nextafter(metres, 0.0f);
        }
        *voxelSizes[column] = metres;
        return QString();
    }
    case VolumeSize: {
        // The volume is allocated with these counts: a fraction is refused, never cut short.
        const double voxels = value;
        if (std::isfinite(voxels) && voxels != std::round(voxels)) {
            return tr("%1 isn't a whole number.").arg(quoted);
        }
        if (voxels < 1.0) {
            return tooSmall("1");
        }
        if (voxels > largestInt) {
            return tooLarge(largestCount);
        }
        *volumeSizes[column] = int(voxels);
        return QString();
    }
    case Offset:
        // An offset in voxels stays within the span of voxel indices.
        if (value > largestInt) {
            return tooLarge(largestCount);
        }
        if (value < -largestInt) {
            return tooSmall("-" + largestCount);
        }
        *offsets[column] = float(value);
        return QString();
    default:
        return QString();
    }
}

void ReconstructionTreeWidget::cellChanged(int row, int column) {
    QTableWidget* table = ui->sizeTableWidget;
    if (table->currentItem() == nullptr) {
        return;
    }
    const QString text = table->item(row, column)->text();
    World edited = *world;
    storeCell(edited, row, column, text);
    QString refusal;
    if (confirmGeometry(edited)) {
        // A refused text leaves the World as it was; the change is announced all the same.
        refusal = storeCell(*world, row, column, text);
        WorldAccessor::emitReconstructionGeometryModified();
    }
    // The cell shows the stored value in its display format (a refused text gives way to the old value),
    // and says why a text was refused.
    updateGeometryTable();
    if (!refusal.isEmpty()) {
        showCellRefusal(table, row, column, refusal);
    }
}

void ReconstructionTreeWidget::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    // Header sizes follow the style and the texts, which are final only once shown.
    fitTableToContents();
}

void ReconstructionTreeWidget::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) {
        ui->retranslateUi(this);
    }
    QWidget::changeEvent(event);
}
