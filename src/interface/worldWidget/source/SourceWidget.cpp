#include "interface/worldWidget/source/SourceWidget.h"

#include "ui_SourceForm.h"

#include "core/Logger.h"
#include "core/WidgetUtilities.h"
#include "core/widgets/SmallWidgets.h"
#include "core/widgets/SpinBox.h"
#include "core/widgets/WorldAccessor.h"
#include "world/CompositeMaterial.h"
#include "world/PeriodicTable.h"
#include "world/World.h"

#include <QComboBox>
#include <QEvent>
#include <QHeaderView>
#include <QIcon>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QToolTip>

#include <limits>

namespace {

const int toolTipDelayMs = 100;
const int toolTipDurationMs = 5000;

bool isValidMaterial(const QString& text) {
    return PeriodicTable::getInstance().getCompositeMaterial(text.toStdString(), std::string(), false, -1.0)->isValid();
}

QFont smallFont(QFont font) {
    font.setPointSize(7);
    return font;
}

} // namespace

const char* const SourceWidget::validMaterialStyle =
    "  background: rgb(5, 127, 68); selection-background-color: rgb(125, 125, 125); border-radius: 0px; ";
const char* const SourceWidget::invalidMaterialStyle =
    "  background: rgb(125, 18, 20); selection-background-color: rgb(125, 125, 125); border-radius: 0px;";
const char* const SourceWidget::plainMaterialStyle = "border-radius: 0px;";

SourceWidget::SourceWidget(World& world, QWidget* parent) : QWidget(parent), world(world), ui(new Ui::SourceForm) {
    ui->setupUi(this);

    connect(ui->addFilterButton, &QPushButton::clicked, this, &SourceWidget::addFilter);
    QTableWidget* table = ui->filtersTableWidget;
    for (QHeaderView* header : {table->horizontalHeader(), table->verticalHeader()}) {
        header->setSectionResizeMode(QHeaderView::ResizeToContents);
        header->setSectionsClickable(false);
    }
    table->horizontalHeader()->setStretchLastSection(false);
    firstColumnDelegate = new DrawFirstColumnWithoutBorderDelegate(this);
    updateFiltersTable();
}

SourceWidget::~SourceWidget() = default;

void SourceWidget::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) {
        ui->retranslateUi(this);
    }
    QWidget::changeEvent(event);
}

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
        combo->setEditable(true);
        combo->setFont(smallFont(combo->font()));
        combo->setToolTip(tr("Select or type filter material"));
        combo->lineEdit()->setAlignment(Qt::AlignCenter);
        combo->setStyleSheet(plainMaterialStyle);
        combo->addItems(elementNames);
        combo->setCurrentText(QString::fromStdString(filter.name));
        // Registers the filter's material in the shared cache; the result itself is not needed here.
        periodicTable.getCompositeMaterial(filter.name, std::string(), false, -1.0);
        connect(combo, &QComboBox::textActivated, this,
                [this, row](const QString& text) { filterMaterialChosen(row, text); });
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
        density->setMinimum(false, 0.0);
        density->setMaximum(false, std::numeric_limits<double>::max());
        density->setSingleStep(false, 0.1);
        density->setRoundedValue(false, 0.001 * filter.density);
        connect(density, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, [this, row, density](double v) {
            if (size_t(row) >= world.filters.size()) {
                return;
            }
            FilterSettings& f = world.filters[size_t(row)];
            if (!WorldAccessor::confirmProjectionsDeletion(world)) {
                density->setRoundedValue(false, 0.001 * f.density);
                return;
            }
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
        thickness->setMaximum(false, std::numeric_limits<double>::max());
        thickness->setRoundedValue(false, filter.length);
        connect(thickness, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
                [this, row, thickness](double t) {
                    if (size_t(row) >= world.filters.size()) {
                        return;
                    }
                    FilterSettings& f = world.filters[size_t(row)];
                    if (!WorldAccessor::confirmProjectionsDeletion(world)) {
                        thickness->setRoundedValue(false, f.length);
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

    table->setStyleSheet("QHeaderView::section:horizontal:first{border: 0px solid transparent;}");
    table->setItemDelegateForColumn(0, firstColumnDelegate);
    const QSize size = tableContentSize(table);
    table->setMinimumSize(size);
    table->setMaximumSize(size);
}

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
    if (row < 0 || row >= int(world.filters.size()) || !WorldAccessor::confirmProjectionsDeletion(world)) {
        return;
    }
    world.filters.erase(world.filters.begin() + row);
    WorldAccessor::emitSceneGeometryParamsModified();
    updateFiltersTable();
}

void SourceWidget::filterMaterialChosen(int row, const QString& text) {
    if (row < 0 || row >= int(world.filters.size())) {
        return;
    }
    FilterSettings& filter = world.filters[size_t(row)];
    auto* combo = qobject_cast<QComboBox*>(ui->filtersTableWidget->cellWidget(row, 1));
    auto* density = qobject_cast<SpinBox*>(ui->filtersTableWidget->cellWidget(row, 2));
    if (combo == nullptr || density == nullptr || text == QString::fromStdString(filter.name)) {
        return;
    }
    const auto showName = [&] {
        const QSignalBlocker blocker(combo);
        combo->setCurrentText(QString::fromStdString(filter.name));
    };
    if (text.isEmpty() || !WorldAccessor::confirmProjectionsDeletion(world)) {
        showName();
        return;
    }

    if (isValidMaterial(text)) {
        filter.name = text.toStdString();
        PeriodicTable& periodicTable = PeriodicTable::getInstance();
        if (periodicTable.hasElement(filter.name)) {
            filter.density = periodicTable.density(periodicTable.atomicNumber(filter.name));
            density->setRoundedValue(false, 0.001 * filter.density);
            showDelayedToolTip(density, tr("Density automatically imported."));
        } else {
            showDelayedToolTip(density, tr("Density unknown. Specify it manually."));
        }
        WorldAccessor::emitProjectionParamsModified();
    } else {
        showName();
        BOOST_LOG_SEV(globalLogger(), boost::log::trivial::info) << "Filter " << row << " invalid composition!";
        showDelayedToolTip(combo, tr("Composition %1 isn't valid.").arg(text));
    }
    combo->setStyleSheet(plainMaterialStyle);
}

void SourceWidget::colourMaterialCombo(QComboBox* combo, const QString& text) {
    const bool valid = !text.isEmpty() && isValidMaterial(text);
    combo->setStyleSheet(valid ? validMaterialStyle : invalidMaterialStyle);
}

void SourceWidget::showDelayedToolTip(QWidget* widget, const QString& text) {
    QPointer<QWidget> target(widget);
    QTimer::singleShot(toolTipDelayMs, this, [target, text] {
        if (target) {
            QToolTip::showText(target->mapToGlobal(QPoint(target->width() - 1, 0)), text, target, QRect(),
                               toolTipDurationMs);
        }
    });
}
