/*
 * Fills the editor of one sample object from its record in the World and writes the user's changes
 * back. A handler for material, transformation or meshes gets object(), asks guard(), gets
 * object() again, writes, refreshes the dependent fields and announces the change; colour and
 * display mode skip guard(). updateUI() goes the other way and brings the fields in line with a
 * record changed elsewhere. setUpEditor() must run before updateUI(), since it creates the
 * composition field, catalogue note and loader movie used there. The lock button's checked state
 * decides whether the scale row has one cell or three.
 */
#include "interface/worldWidget/scene/SampleObjectWidget.h"

#include "core/Logger.h"
#include "core/SiPrefix.h"
#include "core/WidgetUtilities.h"
#include "interface/worldWidget/scene/CompositeMaterialForm.h"
#include "interface/worldWidget/scene/MaterialStyles.h"
#include "widgets/FormulaField.h"
#include "widgets/RefusalLine.h"
#include "widgets/SmallWidgets.h"
#include "widgets/SpinBox.h"
#include "widgets/WorldAccessor.h"
#include "world/CompositeMaterial.h"
#include "world/PeriodicTable.h"
#include "world/SettingLimits.h"
#include "world/World.h"

#include "ui_ComponentForm.h"

#include <QColorDialog>
#include <QEvent>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QMovie>
#include <QSignalBlocker>
#include <QStyledItemDelegate>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Rotations are stored in radians and shown in degrees: a stored 1.5708 shows as about 90, and 90
// typed is stored as about 1.5708.
constexpr double degreesPerRadian = 180.0 / 3.141592653589793;
constexpr double radiansPerDegree = 0.017453292519943295;
// Scales are shown x 1000 and stored x the single-precision 0.001.
constexpr double storedScalePerShown = static_cast<double>(0.001f);

const char* const cellStyle = "QDoubleSpinBox{        border-radius: 0px;        padding: 0px;        margin: 0px;}";

void logInfo(const std::string& text) {
    BOOST_LOG_SEV(globalLogger(), boost::log::trivial::info) << text;
}

QString densityUnit() {
    return QString("g/cm") + QChar(0x00B3);
}

// The closed lock belongs to the checked state, in which the three scales are linked.
QIcon lockIcon() {
    QIcon icon;
    icon.addFile(":/commonDark/lock.svg", QSize(), QIcon::Normal, QIcon::On);
    icon.addFile(":/commonDark/unlock.svg", QSize(), QIcon::Normal, QIcon::Off);
    return icon;
}

} // namespace

// Only the form is built here. The fields are filled by setUpEditor(), because object() is virtual
// and a call from this constructor would not reach the derived class.
SampleObjectWidget::SampleObjectWidget(World* w, std::string objectName, QWidget* parent)
    : QWidget(parent), world(w), name(std::move(objectName)), ui(std::make_unique<Ui::ComponentForm>()) {
    logInfo("Create new object widget id : " + name);
    ui->setupUi(this);
}

SampleObjectWidget::~SampleObjectWidget() {
    logInfo("Object : " + name + " destroyed.");
}

// A null object() means that the World has no record for this editor, and the handlers then do
// nothing.
bool SampleObjectWidget::hasRecord() const {
    return object() != nullptr;
}

// On false the caller must leave the record alone and put back any field the user has already
// changed. Callers fetch object() again afterwards instead of keeping the pointer they had before
// the question.
bool SampleObjectWidget::guard() const {
    return WorldAccessor::confirmProjectionsDeletion(*world);
}

// The numbers are the values stored in the record's displayMode. Any other number gives an empty
// name.
QString SampleObjectWidget::displayModeName(int mode) {
    switch (mode) {
    case 0:
        return tr("Solid");
    case 1:
        return tr("Wireframe");
    case 2:
        return tr("Point cloud");
    default:
        return QString();
    }
}

// The differences are measured relative to the larger of x and y, so the test works at any
// magnitude. With x = 1, a y of 1.0005 counts as equal (about 0.0005), while 1.002 does not (about
// 0.002).
bool SampleObjectWidget::scalesLinked() const {
    const ObjectSample* o = object();
    const double m = std::max(o->scale.x, o->scale.y);
    return std::abs(o->scale.x - o->scale.y) / m < 0.001 && std::abs(o->scale.x - o->scale.z) / m < 0.001;
}

// Call once, when object() can return the record. Fields are filled before their change signals
// are connected, or under the updatingTransformation flag, so that showing the stored values
// doesn't write them back or ask guard().
void SampleObjectWidget::setUpEditor(int densitySignificantDigits) {
    ObjectSample* o = object();
    const bool linked = scalesLinked();

    ui->densitySpinBox->setUnit(densityUnit());
    ui->densitySpinBox->setSingleStep(false, 0.1);
    ui->densitySpinBox->setMinimum(false, std::numeric_limits<double>::min());
    ui->densitySpinBox->setMaximum(false, settinglimits::density * 0.001);
    ui->densitySpinBox->setSignificantDigits(densitySignificantDigits);
    ui->densitySpinBox->setNotation(SpinBox::Automatic);

    // The combo box doesn't take ownership of a delegate given to it; as its parent, it deletes
    // this one.
    ui->friendlyNameComboBox->setItemDelegate(new QStyledItemDelegate(ui->friendlyNameComboBox));
    // The note must exist before fillMaterialList(), which reaches matchingEntry(), where the note
    // is hidden or shown.
    catalogueNote = new QLabel(ui->groupBox);
    catalogueNote->setObjectName("catalogueNote");
    catalogueNote->setWordWrap(true);
    QFont noteFont = catalogueNote->font();
    noteFont.setBold(false);
    catalogueNote->setFont(noteFont);
    catalogueNote->hide();
    ui->materialLayout->addWidget(catalogueNote, ui->materialLayout->rowCount(), 0, 1,
                                  ui->materialLayout->columnCount());
    fillMaterialList();
    // The activated signal comes only from a choice by the user, so selecting an entry from code
    // doesn't run the handler.
    connect(ui->friendlyNameComboBox, QOverload<int>::of(&QComboBox::activated), this,
            &SampleObjectWidget::onMaterialActivated);
    // The reasons of the material group's refusals, the composition's and the density's, under its fields.
    compositionField = new FormulaField(
        ui->compositionEdit, addRefusalLine(ui->groupBox, ui->materialLayout),
        [this] {
            const ObjectSample* shown = object();
            return shown ? QString::fromStdString(shown->getMaterialFormula()) : QString();
        },
        [this](const QString& text) { return takeComposition(text); }, [this] { updateMaterialState(); });
    connect(ui->autoDensityPushButton, &QPushButton::clicked, this, &SampleObjectWidget::importElementDensity);
    showDensity(o->getDensity());
    connect(ui->densitySpinBox, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
            &SampleObjectWidget::onDensityChanged);
    connect(ui->addMaterialButton, &QPushButton::pressed, this, &SampleObjectWidget::saveMaterial);
    connect(ui->editMaterialButton, &QPushButton::pressed, this, &SampleObjectWidget::editMaterial);
    connect(ui->removeMaterialButton, &QPushButton::pressed, this, &SampleObjectWidget::removeMaterial);
    updateMaterialState();

    ui->lockScaleButton->setIcon(lockIcon());
    // Set before the cells are made, because createTransformationCell() reads this button to
    // decide whether the second and third scale cells exist.
    ui->lockScaleButton->setChecked(linked);
    ui->lockScaleButton->setText(linked ? tr("Unlink scales") : tr("Link Scales"));
    connect(ui->lockScaleButton, &QPushButton::clicked, this, &SampleObjectWidget::onLinkScalesClicked);

    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            createTransformationCell(row, column);
        }
    }
    // The single scale cell stretches over all three columns, as there are no cells at (2, 1) and
    // (2, 2).
    if (linked) {
        ui->transformationTable->setSpan(2, 0, 1, 3);
    }
    for (int column = 0; column < 3; ++column) {
        auto* size = new QTableWidgetItem(QString());
        // The size row is computed from the bounding box, so its items can be neither edited nor
        // selected as enabled cells.
        size->setFlags(size->flags() & ~(Qt::ItemIsEditable | Qt::ItemIsEnabled));
        size->setTextAlignment(Qt::AlignCenter);
        ui->transformationTable->setItem(3, column, size);
    }
    ui->transformationTable->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    ui->transformationTable->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    ui->transformationTable->horizontalHeader()->setStretchLastSection(false);
    ui->transformationTable->horizontalHeader()->setSectionsClickable(false);
    ui->transformationTable->verticalHeader()->setSectionsClickable(false);
    updateTransformation();

    setColorButtonStyle();
    connect(ui->colorButton, &QPushButton::clicked, this, &SampleObjectWidget::chooseColor);
    // The mode number travels as item data, so onDisplayModeActivated() and showLook() don't
    // depend on the translated text.
    for (int mode = 0; mode < 3; ++mode) {
        ui->renderingComboBox->addItem(displayModeName(mode), mode);
    }
    ui->renderingComboBox->setCurrentText(displayModeName(o->displayMode));
    connect(ui->renderingComboBox, QOverload<int>::of(&QComboBox::activated), this,
            &SampleObjectWidget::onDisplayModeActivated);
    for (QWidget* shown :
         {static_cast<QWidget*>(ui->renderingLabel), static_cast<QWidget*>(ui->renderingComboBox),
          static_cast<QWidget*>(ui->transparencyLabel), static_cast<QWidget*>(ui->transparencySlider)}) {
        shown->setVisible(true);
    }
    ui->transparencySlider->setValue(static_cast<int>(o->color.a * 255));
    connect(ui->transparencySlider, &QSlider::valueChanged, this, &SampleObjectWidget::onOpacityChanged);

    loaderMovie = new QMovie(":/commonDark/loader.gif", QByteArray(), this);
    // A loop count of -1 means that the movie repeats forever. With any other count it would stop
    // after its last loop, so it is started again each time it finishes.
    if (loaderMovie->loopCount() != -1) {
        connect(loaderMovie, &QMovie::finished, loaderMovie, &QMovie::start);
    }
    loaderMovie->start();
    QHeaderView* meshHeader = ui->meshFilesTableWidget->horizontalHeader();
    meshHeader->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    for (int column = 1; column < 4; ++column) {
        meshHeader->setSectionResizeMode(column, QHeaderView::Stretch);
    }
    ui->meshFilesTableWidget->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    meshHeader->setSectionsClickable(false);
    updateMeshList();
}

// Fields are refreshed in an order that matters: the link state first, as it decides which scale
// cells exist, then the cell values, then the material list and fields, on which
// updateMaterialState() relies.
void SampleObjectWidget::updateUI() {
    if (!hasRecord()) {
        setEnabled(false);
        return;
    }
    // Scales that undo or redo made unequal are each shown: the link of the three cells ends. Scales that they
    // made equal are linked again, as the editor shows them when it is built; equal scales the user unlinked
    // stay unlinked while they stay as they are.
    const bool linked = scalesLinked();
    // This must precede updateTransformation(), as scaleCellsEqual() needs the scales shown before
    // the change. Unlinked cells showing 500, 500 and 700 are linked if the record now has equal
    // scales; cells that already showed 500 three times stay unlinked.
    if (ui->lockScaleButton->isChecked() && !linked) {
        showScalesLinked(false);
    } else if (!ui->lockScaleButton->isChecked() && linked && !scaleCellsEqual()) {
        showScalesLinked(true);
    }
    updateTransformation();
    // Undo and redo may have brought back another material or density than the fields show.
    fillMaterialList();
    compositionField->showStored();
    showDensity(object()->getDensity());
    updateMaterialState();
    updateMeshList();
    showLook();
}

// Compares what the cells show, not what the record holds. While the scales are linked, the second
// and third cells don't exist and the result is false.
bool SampleObjectWidget::scaleCellsEqual() const {
    const auto* x = qobject_cast<const SpinBox*>(ui->transformationTable->cellWidget(2, 0));
    for (int column = 1; column < 3; ++column) {
        const auto* other = qobject_cast<const SpinBox*>(ui->transformationTable->cellWidget(2, column));
        if (!x || !other || other->value() != x->value()) {
            return false;
        }
    }
    return true;
}

void SampleObjectWidget::showLook() {
    const ObjectSample* o = object();
    setColorButtonStyle();
    {
        // Without the blocker the slider would call onOpacityChanged(), which would write the
        // rounded opacity to the record and announce a colour change.
        const QSignalBlocker blocker(ui->transparencySlider);
        ui->transparencySlider->setValue(static_cast<int>(o->color.a * 255));
    }
    const QSignalBlocker blocker(ui->renderingComboBox);
    // A mode that is not in the list gives index -1, which leaves the box without a selection.
    ui->renderingComboBox->setCurrentIndex(ui->renderingComboBox->findData(o->displayMode));
}

// ---- 3-D view colour, opacity and display mode: not guarded, announced by the editor's own signals ----

void SampleObjectWidget::setColorButtonStyle() {
    // The record keeps channels from 0 to 1, while the style sheet wants them up to 255: 0.2
    // becomes 51.
    const glm::vec4 c = object()->color;
    QStringList channels;
    for (float channel : {c.r, c.g, c.b, c.a}) {
        channels << QString::number(channel * 255.0, 'g', 6);
    }
    ui->colorButton->setStyleSheet("QPushButton { background-color: rgba(" + channels.join(",") + "); }");
}

void SampleObjectWidget::onDisplayModeActivated(int index) {
    if (ObjectSample* o = object()) {
        o->displayMode = ui->renderingComboBox->itemData(index).toInt();
        emit displayModeChange();
    }
}

// The slider's 0 to 255 is stored as 0 to 1, so 51 gives 0.2.
void SampleObjectWidget::onOpacityChanged(int value) {
    if (ObjectSample* o = object()) {
        o->color.a = static_cast<float>(value / 255.0);
        emit colorChange();
    }
}

void SampleObjectWidget::chooseColor() {
    if (!object()) {
        return;
    }
    const glm::vec4 c = object()->color;
    const int channels[] = {int(c.r * 255), int(c.g * 255), int(c.b * 255), int(c.a * 255)};
    // A channel outside 0 to 255, such as 382 from a stored 1.5, would make no valid colour. The
    // dialog then starts from an invalid QColor instead of the record's colour.
    const bool inRange =
        std::all_of(std::begin(channels), std::end(channels), [](int v) { return v >= 0 && v <= 255; });
    const QColor initial = inRange ? QColor(channels[0], channels[1], channels[2], channels[3]) : QColor();
    const QColor chosen = QColorDialog::getColor(initial, this, colorDialogTitle(), QColorDialog::ShowAlphaChannel);
    ObjectSample* o = object(); // the dialog ran the event loop
    // A cancelled dialog returns an invalid colour. An unchanged one is dropped too, so that no
    // change is announced for it.
    if (!o || !chosen.isValid() || chosen == initial) {
        return;
    }
    o->color = glm::vec4(static_cast<float>(chosen.red() / 255.0), static_cast<float>(chosen.green() / 255.0),
                         static_cast<float>(chosen.blue() / 255.0), static_cast<float>(chosen.alpha() / 255.0));
    setColorButtonStyle();
    // A moved slider runs onOpacityChanged(), but it reports nothing when the opacity stays the
    // same. The signal emitted below is therefore needed for a change of red, green or blue alone.
    ui->transparencySlider->setValue(static_cast<int>(o->color.a * 255));
    emit colorChange();
}

// ---- transformation ----

void SampleObjectWidget::createTransformationCell(int row, int column) {
    // With linked scales the cell in the first column stands for all three, so none is made for
    // the others.
    if (row == 2 && column > 0 && ui->lockScaleButton->isChecked()) {
        return;
    }
    auto* cell = new SpinBox(ui->transformationTable, SpinBox::Fixed);
    cell->setAlignment(Qt::AlignCenter);
    cell->setStyleSheet(cellStyle);
    cell->setSignificantDigits(3);
    // The row decides the quantity: row 0 is the translation in metres, row 1 the rotation in
    // degrees, and row 2 the scale times 1000. onTransformationCellChanged() converts each back to
    // the stored unit.
    if (row == 0) {
        cell->setNotation(SpinBox::SiPrefix);
        cell->setUnit("m");
        cell->setMinimum(false, -settinglimits::distance);
        cell->setMaximum(false, settinglimits::distance);
    } else if (row == 1) {
        cell->setUnit(QString(QChar(0x00B0)));
        cell->setSingleStep(false, 1.0);
        cell->setMinimum(false, -settinglimits::angle);
        cell->setMaximum(false, settinglimits::angle);
    } else {
        cell->setNotation(SpinBox::Automatic);
        // Shown x 1000, both bounds: the smallest scale typed as its refusal prints it is stored at least at
        // the bound, the single-precision 0.001 being a hair above a thousandth.
        cell->setMinimum(false, settinglimits::smallestScale * 1000.0);
        cell->setMaximum(false, settinglimits::scale * 1000.0);
        cell->setStepType(QAbstractSpinBox::AdaptiveDecimalStepType);
    }
    ui->transformationTable->setCellWidget(row, column, cell);
    // Row and column are captured by value, so one handler serves all the cells, including those
    // that showScalesLinked() makes later.
    connect(cell, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
            [this, row, column](double value) { onTransformationCellChanged(row, column, value); });
}

// Copies the record's transformation into the cells, also to undo an edit that guard() refused.
// The flag makes onTransformationCellChanged() ignore value changes that come from here; without
// it, showing a value could write it back and ask guard() again.
void SampleObjectWidget::updateTransformation() {
    ObjectSample* o = object();
    if (!o) {
        return;
    }
    updatingTransformation = true;
    auto cell = [this](int row, int column) {
        return qobject_cast<SpinBox*>(ui->transformationTable->cellWidget(row, column));
    };
    for (int axis = 0; axis < 3; ++axis) {
        if (SpinBox* translation = cell(0, axis)) {
            translation->showWorldValue(o->translation[axis]);
        }
        if (SpinBox* rotation = cell(1, axis)) {
            rotation->showWorldValue(o->rotation[axis] * degreesPerRadian);
        }
        // While the scales are linked, only the first cell is written, with the x scale.
        if (SpinBox* scale = cell(2, axis); scale && (axis == 0 || !ui->lockScaleButton->isChecked())) {
            scale->showWorldValue(o->scale[axis] * 1000.0);
        }
    }
    updatingTransformation = false;
    updateSizeRow();
}

// Takes one edited cell to the record: the value is converted to the stored unit, handed to the
// virtual writeTransformation(), then announced. The size row is refreshed last because it needs
// the bounding box of the new transformation.
void SampleObjectWidget::onTransformationCellChanged(int row, int column, double value) {
    if (updatingTransformation || !object()) {
        return;
    }
    // The cell already shows the new value, so a refusal puts the stored ones back.
    if (!guard()) {
        updateTransformation();
        return;
    }
    if (!object()) {
        return;
    }
    if (row == 1) {
        // Whole turns are dropped and the sign is kept: 370 becomes 10, -370 becomes -10 and 360
        // becomes 0. The cell is then set to the value that is actually stored.
        value = std::fmod(value, 360.0);
        if (auto* cell = qobject_cast<SpinBox*>(ui->transformationTable->cellWidget(row, column))) {
            cell->setRoundedValue(false, value);
        }
        writeTransformation(row, column, value * radiansPerDegree);
    } else if (row == 2) {
        writeTransformation(row, column, value * storedScalePerShown);
    } else {
        writeTransformation(row, column, value);
    }
    emit transformationChange();
    WorldAccessor::emitProjectionParamsModified();
    updateSizeRow();
}

// Linking changes the record, as y and z take the x scale: 1, 2 and 3 become 1, 1 and 1. Unlinking
// only gives each scale its own cell, so it announces no transformation change.
void SampleObjectWidget::onLinkScalesClicked(bool checked) {
    if (!object()) {
        return;
    }
    if (!guard()) {
        // The click has already toggled the button, so a refusal toggles it back.
        QSignalBlocker blocker(ui->lockScaleButton);
        ui->lockScaleButton->setChecked(!checked);
        return;
    }
    ObjectSample* o = object();
    if (!o) {
        return;
    }
    QTableWidget* table = ui->transformationTable;
    if (checked) {
        o->scale.y = o->scale.x;
        o->scale.z = o->scale.x;
        showScalesLinked(true);
        // showScalesLinked() has just replaced the cell, so the new one must be given the record's
        // scale. The same holds for the three cells after unlinking.
        qobject_cast<SpinBox*>(table->cellWidget(2, 0))->setRoundedValue(true, 1000.0 * o->scale.x);
        emit transformationChange();
        WorldAccessor::emitProjectionParamsModified();
    } else {
        showScalesLinked(false);
        for (int column = 0; column < 3; ++column) {
            if (ObjectSample* current = object()) {
                qobject_cast<SpinBox*>(table->cellWidget(2, column))
                    ->setRoundedValue(true, 1000.0 * current->scale[column]);
            }
        }
    }
}

// Rebuilds the scale row for the given state but doesn't fill the new cells; the caller must write
// the scales into them afterwards.
void SampleObjectWidget::showScalesLinked(bool linked) {
    {
        const QSignalBlocker blocker(ui->lockScaleButton);
        // The button comes first, since createTransformationCell() reads it. With the old state,
        // linking and unlinking would each build the wrong set of cells.
        ui->lockScaleButton->setChecked(linked);
    }
    ui->lockScaleButton->setText(linked ? tr("Unlink scales") : tr("Link Scales"));
    QTableWidget* table = ui->transformationTable;
    table->removeCellWidget(2, 0);
    if (linked) {
        table->removeCellWidget(2, 1);
        table->removeCellWidget(2, 2);
        table->setSpan(2, 0, 1, 3);
        createTransformationCell(2, 0);
    } else {
        // The span must go before three separate cells can be seen; the scale row's is the only
        // one this code sets.
        table->clearSpans();
        for (int column = 0; column < 3; ++column) {
            createTransformationCell(2, column);
        }
    }
}

void SampleObjectWidget::updateSizeRow() {
    ObjectSample* o = object();
    if (!o) {
        return;
    }
    // The box holds a lower and an upper bound for each axis in turn, so it needs six values.
    const std::vector<double> box = o->getBoundingBox();
    const double extents[] = {box[1] - box[0], box[3] - box[2], box[5] - box[4]};
    for (int axis = 0; axis < 3; ++axis) {
        if (QTableWidgetItem* size = ui->transformationTable->item(3, axis)) {
            size->setText(formatWithSiPrefix(extents[axis], 3, false) + "m");
        }
    }
    const double largest = std::max({extents[0], extents[1], extents[2]});
    // The translation step is the power of ten nearest, on a logarithmic scale, to a hundredth of
    // the largest extent. For 0.05 m that is 0.0005, whose logarithm of about -3.3 rounds to -3,
    // giving a step of 0.001 m. The tiny addend keeps the logarithm finite when the extent is 0.
    const double step = std::pow(10.0, std::round(std::log10((largest + 1e-20) / 100.0)));
    for (int axis = 0; axis < 3; ++axis) {
        if (auto* cell = qobject_cast<SpinBox*>(ui->transformationTable->cellWidget(0, axis))) {
            cell->setSingleStep(false, step);
        }
    }
    fitTransformationTable();
}

// Minimum and maximum are both set to the content's size, so the layout can neither stretch nor
// shrink the table. It must run again whenever the texts or cells change width.
void SampleObjectWidget::fitTransformationTable() {
    QTableWidget* table = ui->transformationTable;
    table->resizeColumnsToContents();
    table->resizeRowsToContents();
    const QSize fit = tableContentSize(table);
    table->setMinimumSize(fit);
    table->setMaximumSize(fit);
}

// ---- mesh list ----

void SampleObjectWidget::updateMeshList() {
    // The list is rebuilt from nothing each time, so it can be called after any change to the
    // meshes or their loading state.
    ObjectSample* o = object();
    if (!o) {
        return;
    }
    QTableWidget* table = ui->meshFilesTableWidget;
    table->clearContents();
    table->setRowCount(0);
    // Only objects of type 2 show a mesh list; for the others the table, its label and the add
    // button are hidden.
    if (objectType() != 2) {
        ui->addMeshButton->hide();
        table->hide();
        ui->meshesLabel->hide();
        return;
    }
    ui->addMeshButton->show();
    table->show();
    ui->meshesLabel->show();
    const auto problems = world->check();
    // The World's check files its problems under a key that ends in the object's name. The table
    // turns red when the one about this object's mesh list is present.
    table->setStyleSheet(problems.count("objectSample.meshList" + name) ? MaterialStyles::missingTable : "");

    table->setRowCount(static_cast<int>(o->meshes.size()));
    int row = 0;
    for (const auto& [path, mesh] : o->meshes) {
        auto* file = new QTableWidgetItem(QString::fromStdString(path.filename().string()));
        file->setToolTip(QString::fromStdString(path.string()));
        table->setItem(row, 3, file);
        // A mesh entry may have a null pointer; it is then listed with counts of 0.
        const size_t triangles = mesh ? mesh->triangles.size() : 0;
        const size_t vertices = mesh ? mesh->vertices.size() : 0;
        for (const auto& [column, count] : {std::pair<int, size_t>{1, triangles}, {2, vertices}}) {
            auto* number = new QTableWidgetItem(QString::number(count));
            number->setTextAlignment(Qt::AlignCenter);
            table->setItem(row, column, number);
        }
        // A mesh can be removed here only once it is loaded. Until then its first column shows the
        // loader animation instead of the button.
        if (mesh && mesh->loaded) {
            auto* remove = new QPushButton(table);
            remove->setFlat(true);
            remove->setToolTip(tr("Remove mesh"));
            remove->setIcon(QIcon(":/commonDark/delete.svg"));
            remove->setIconSize(QSize(25, 25));
            remove->setStyleSheet("QPushButton{ border-width: 0px; background-color: rgba(0,0,0,0); "
                                  "padding-left:3px; padding-right:3px; padding-top:3px; padding-bottom:3px; }");
            // A copy, because the loop's path refers to the key inside the record's mesh
            // container, which is gone once the mesh is removed.
            const boost::filesystem::path meshPath = path;
            // Queued: the removal rebuilds the list, which deletes this button.
            connect(
                remove, &QPushButton::clicked, this, [this, meshPath] { removeMesh(meshPath); }, Qt::QueuedConnection);
            table->setCellWidget(row, 0, remove);
        } else {
            auto* loading = new QLabel(table);
            loading->setScaledContents(true);
            loading->setAlignment(Qt::AlignCenter);
            loading->setMaximumWidth(32);
            loading->setPixmap(loaderMovie->currentPixmap());
            // All loading labels follow the one shared movie. The label is the connection's
            // context, so deleting it ends its updates.
            connect(loaderMovie, &QMovie::frameChanged, loading,
                    [this, loading] { loading->setPixmap(loaderMovie->currentPixmap()); });
            table->setCellWidget(row, 0, loading);
        }
        ++row;
    }
    table->horizontalHeader()->setStyleSheet("QHeaderView::section:horizontal:first{border: 0px solid transparent;}");
    // The table doesn't own its column delegates. The one from the previous rebuild is therefore
    // released here, or another would pile up with each call.
    QAbstractItemDelegate* previous = table->itemDelegateForColumn(0);
    table->setItemDelegateForColumn(0, new DrawFirstColumnWithoutBorderDelegate(this));
    if (previous) {
        previous->deleteLater();
    }
    // Equal minimum and maximum heights make the table exactly as high as its rows.
    const int height = tableContentSize(table).height();
    table->setMaximumHeight(height);
    table->setMinimumHeight(height);
}

void SampleObjectWidget::removeMesh(const boost::filesystem::path& path) {
    if (!object() || !guard()) {
        return;
    }
    ObjectSample* o = object();
    // Clicks arrive queued, so by the time a second click on the same button is handled the mesh
    // may already be gone.
    if (!o || !o->hasMesh(path)) {
        return;
    }
    o->removeMesh(path);
    updateMeshList();
    emit objectsChange();
    WorldAccessor::emitProjectionParamsModified();
}

// ---- material fields ----

void SampleObjectWidget::showDensity(double kilogramsPerCubicMetre) {
    // Divided (0.001 is no exact double): the value read back x 1000 for the catalogue is the World's again.
    ui->densitySpinBox->showWorldValue(kilogramsPerCubicMetre / 1000.0);
}

// Index 0 is the "<custom>" item that fillMaterialList() always adds first. Signals are blocked so
// that the selection causes no reaction.
void SampleObjectWidget::selectCustomEntry() {
    QSignalBlocker blocker(ui->friendlyNameComboBox);
    ui->friendlyNameComboBox->setCurrentIndex(0);
}

// Rebuilds the list from the catalogue and selects the entry that fits the record. Catalogue names
// start at index 1. Signals stay blocked throughout, because clearing and adding items moves the
// current index.
void SampleObjectWidget::fillMaterialList() {
    PeriodicTable& table = PeriodicTable::getInstance(true);
    QComboBox* list = ui->friendlyNameComboBox;
    QSignalBlocker blocker(list);
    list->clear();
    list->addItem(QIcon(":/commonDark/custom.svg"), tr("<custom>"));
    for (const std::string& entry : table.getCompositeMaterialNames()) {
        const auto material = table.findCompositeMaterial(entry);
        const bool builtin = material && material->isBuiltin();
        list->addItem(QIcon(builtin ? ":/commonDark/lock.svg" : ":/commonDark/user.svg"),
                      QString::fromStdString(entry));
    }
    const int selected = matchingEntry();
    // Remembered so that onMaterialActivated() can tell whether "<custom>" is chosen after a
    // catalogue entry or was already selected.
    previousMaterialIndex = selected;
    list->setCurrentIndex(selected);
}

namespace {

// A density in g/cm³ with the digits that tell it from `other`: at least those the catalogue gives (6), more
// where both would read alike.
QString densityTold(double kilogramsPerCubicMetre, double other) {
    // For 1000 and 1000.001 kg/m3, six digits give "1" for both. Seven digits give "1" and
    // "1.000001", so the loop stops there. The test is symmetric, so swapping the arguments yields
    // the other text with the same number of digits.
    for (int digits = 6; digits < 17; ++digits) {
        const QString text = QString::number(kilogramsPerCubicMetre / 1000.0, 'g', digits);
        if (text != QString::number(other / 1000.0, 'g', digits)) {
            return text;
        }
    }
    return QString::number(kilogramsPerCubicMetre / 1000.0, 'g', 17);
}

} // namespace

// Finds the list index of the catalogue entry that fits the record, or 0 for a custom material. It
// also updates the tooltip and the note that explain why no entry fits, but leaves the selection
// to its callers.
int SampleObjectWidget::matchingEntry() {
    const ObjectSample* o = object();
    QComboBox* list = ui->friendlyNameComboBox;
    const QString select = tr("Select a material");
    if (!o) {
        return 0;
    }
    PeriodicTable& table = PeriodicTable::getInstance(true);
    const std::shared_ptr<CompositeMaterial> material = o->getMaterial();
    const PeriodicTable::CatalogueMatch match =
        table.catalogueMatch(material.get(), o->getDensity(), o->getMaterialFriendlyName());
    catalogueNote->hide();
    if (!match.entry.empty()) {
        list->setToolTip(select);
        // Case matters in material names, as in Co and CO. A name that is not in the list gives
        // -1, which becomes 0, the custom item.
        const int found = list->findText(QString::fromStdString(match.entry), Qt::MatchExactly | Qt::MatchCaseSensitive);
        return std::max(found, 0);
    }
    QString why;
    if (!material || !material->isValid()) {
        why = tr("Custom: no valid composition is set.");
    } else if (match.composition.empty()) {
        why = tr("Custom: no material of the catalogue has this composition.");
    } else {
        // Here the composition is in the catalogue but the density differs. Both densities are
        // passed through densityTold() so that the message never shows the same number twice for
        // values that six digits can't tell apart.
        const double catalogueDensity = table.findCompositeMaterial(match.composition)->getDensity();
        why = tr("Custom: the catalogue's %1 has this composition at %2 g/cm³; this material's density is %3 g/cm³.")
                  .arg(QString::fromStdString(match.composition), densityTold(catalogueDensity, o->getDensity()),
                       densityTold(o->getDensity(), catalogueDensity));
        catalogueNote->setText(why);
        // Only the density mismatch is written out below the fields; the other two reasons appear
        // in the tooltip alone.
        catalogueNote->setVisible(true);
    }
    list->setToolTip(select + "\n" + why);
    return 0;
}

// Reselects after an edit without rebuilding the list, which suffices as long as the catalogue
// itself hasn't changed.
void SampleObjectWidget::selectMatchingEntry() {
    const int entry = matchingEntry();
    {
        QSignalBlocker blocker(ui->friendlyNameComboBox);
        ui->friendlyNameComboBox->setCurrentIndex(entry);
    }
    // "<custom>" chosen afterwards still clears a material that the last choice of the list gave.
    if (entry != 0) {
        previousMaterialIndex = entry;
    }
}

// A catalogue entry replaces the record's material. "<custom>" clears it if an entry was selected
// before, and writes nothing if the material was already custom.
void SampleObjectWidget::onMaterialActivated(int index) {
    if (!object()) {
        return;
    }
    if (!guard()) {
        // The combo box already shows the refused choice, so the list is refilled to select the
        // record's entry again.
        fillMaterialList();
        return;
    }
    ObjectSample* o = object();
    if (!o) {
        return;
    }
    if (index != 0) {
        const std::string entry = ui->friendlyNameComboBox->itemText(index).toStdString();
        if (const auto material = PeriodicTable::getInstance(true).findCompositeMaterial(entry)) {
            // A catalogue entry is held to the rules of a typed value: a density the entry would refuse typed (a
            // user material of density 0) is refused as typed, the object taking the composition and keeping its
            // density, as a custom material.
            const double kept = o->getDensity();
            const double catalogueDensity = material->getDensity() / 1000.0;
            // The spin box itself is asked whether it would refuse the density, so that a typed
            // value and a catalogue value obey the same bounds.
            const bool refused = !ui->densitySpinBox->refusalOf(catalogueDensity).isEmpty();
            if (refused) {
                o->setMaterialFromFormula(material->getName());
                o->setDensity(kept);
                selectCustomEntry();
                index = 0;
            } else {
                o->setMaterial(material);
            }
            compositionField->showStored();
            showDensity(o->getDensity());
            if (refused) {
                // Comes after showDensity(), so that the refused catalogue value is what remains
                // on show while the record keeps its old density.
                ui->densitySpinBox->showRefusedValue(catalogueDensity);
            }
            WorldAccessor::emitProjectionParamsModified();
        } else {
            BOOST_LOG_SEV(globalLogger(), boost::log::trivial::error) << "Can't find material with name " << entry;
        }
    } else if (previousMaterialIndex != 0) {
        o->clearMaterial();
        compositionField->showStored();
        // The entry shows what is stored: no material, density 0.
        showDensity(o->getDensity());
        WorldAccessor::emitProjectionParamsModified();
    }
    // Set before selectMatchingEntry(), which overwrites it only when an entry fits the record. A
    // choice that ended as custom thus leaves 0 here.
    previousMaterialIndex = index;
    selectMatchingEntry();
    updateMaterialState();
}

// Only a composition that gives a material reaches the record (FormulaField refuses the others, saying why).
bool SampleObjectWidget::takeComposition(const QString& text) {
    // False tells the composition field that the text was not stored, either because there is no
    // record or because guard() refused.
    if (!object() || !guard()) {
        return false;
    }
    ObjectSample* o = object();
    if (!o) {
        return false;
    }
    o->setMaterialFromFormula(text.toStdString());
    selectMatchingEntry();
    WorldAccessor::emitProjectionParamsModified();
    updateMaterialState();
    return true;
}

// Stores a typed density, then looks for a fitting entry again: a changed density can turn a
// catalogue material into a custom one, or the reverse.
void SampleObjectWidget::onDensityChanged(double value) {
    if (!object()) {
        return;
    }
    if (!guard()) {
        if (ObjectSample* o = object()) {
            // The field already shows the new value, so the stored one is put back.
            showDensity(o->getDensity());
        }
        return;
    }
    ObjectSample* o = object();
    if (!o) {
        return;
    }
    // The field holds g/cm3 and the record kg/m3: 2.7 is stored as 2700.
    o->setDensity(value * 1000.0);
    selectMatchingEntry();
    WorldAccessor::emitProjectionParamsModified();
    updateMaterialState();
}

void SampleObjectWidget::importElementDensity() {
    if (!object()) {
        return;
    }
    PeriodicTable& table = PeriodicTable::getInstance(true);
    const std::string formula = object()->getMaterialFormula();
    // Densities are looked up by atomic number, which a compound doesn't have.
    if (!table.hasElement(formula)) {
        QMessageBox::warning(this, tr("Density not available"), tr("Density not available for compounds."),
                             QMessageBox::Ok);
        return;
    }
    // Guarded like every other density edit: a new density makes the radiographs on disk stale.
    if (!guard()) {
        return;
    }
    ObjectSample* o = object();
    if (!o) {
        return;
    }
    const double density = table.density(table.atomicNumber(formula));
    showDensity(density);
    // Written after the field is set, so the record ends with the table's own value, however the
    // field rounds it.
    o->setDensity(density);
    selectMatchingEntry();
    WorldAccessor::emitProjectionParamsModified();
    updateMaterialState();
}

// Adds the record's composition, with the density shown, to the catalogue under a name from the
// dialog, then gives the new entry to the record.
void SampleObjectWidget::saveMaterial() {
    if (!object() || !guard()) {
        return;
    }
    // The record's material: a refused text on show is not the material.
    CompositeMaterialForm dialog(object()->getMaterialFormula(), ui->densitySpinBox->value() * 1000.0);
    if (dialog.exec() != QDialog::Accepted) {
        return;
    }
    PeriodicTable& table = PeriodicTable::getInstance(true);
    // In save mode the form doesn't check its fixed formula, so a single element is refused here.
    if (table.hasElement(dialog.getFormula())) {
        QMessageBox::warning(this, tr("Operation failed"),
                             tr("Can't add basic chemical element to custom composite material list"), QMessageBox::Ok);
        return;
    }
    const auto material = table.addCompositeMaterial(dialog.getName(), dialog.getFormula(), dialog.getDensity());
    // Fetched again because the dialog ran an event loop. If the record has gone meanwhile, the
    // new entry still stays in the catalogue.
    ObjectSample* o = object();
    if (!material) {
        QMessageBox::warning(this, tr("Operation failed"), tr("Failed to add material, please check logs"),
                             QMessageBox::Ok);
        return;
    }
    if (!o) {
        return;
    }
    o->setMaterial(material);
    // The whole list is rebuilt, as the new name is not in it yet; this also selects the entry.
    fillMaterialList();
    updateMaterialState();
    WorldAccessor::emitProjectionParamsModified();
}

void SampleObjectWidget::editMaterial() {
    if (!object() || !guard()) {
        return;
    }
    // Read before the dialog opens, so that the change goes to the entry that was selected when
    // the button was pressed.
    const std::string entry = ui->friendlyNameComboBox->currentText().toStdString();
    CompositeMaterialForm dialog(entry, object()->getMaterialFormula(), ui->densitySpinBox->value() * 1000.0);
    if (dialog.exec() != QDialog::Accepted) {
        return;
    }
    PeriodicTable& table = PeriodicTable::getInstance(true);
    if (!table.modifyCompositeMaterial(entry, dialog.getFormula(), dialog.getDensity())) {
        QMessageBox::warning(this, tr("Operation failed"), tr("Failed to modify material, please check logs"),
                             QMessageBox::Ok);
        return;
    }
    showDensity(dialog.getDensity());
    // The record takes the changed entry too, so that what is shown is what the radiographs use.
    if (ObjectSample* o = object()) {
        if (const auto material = table.findCompositeMaterial(entry)) {
            o->setMaterial(material);
        }
    }
    // The fields are read back from the record before the state is refreshed, so the buttons and
    // colours are judged on the changed material.
    compositionField->showStored();
    selectMatchingEntry();
    WorldAccessor::emitProjectionParamsModified();
    updateMaterialState();
}

void SampleObjectWidget::removeMaterial() {
    if (!object() || !guard()) {
        return;
    }
    QMessageBox confirmation;
    confirmation.setText(tr("Operation confirmation requested"));
    confirmation.setInformativeText("Delete material definition ?");
    confirmation.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
    // Cancel is the default, so pressing Enter by reflex deletes nothing.
    confirmation.setDefaultButton(QMessageBox::Cancel);
    if (confirmation.exec() != QMessageBox::Ok) {
        return;
    }
    ObjectSample* o = object();
    if (!o) {
        return;
    }
    // The entry shown, which the record's material is (its own name may be its formula's).
    if (!PeriodicTable::getInstance(true).removeCompositeMaterial(
            ui->friendlyNameComboBox->currentText().toStdString())) {
        QMessageBox::warning(this, tr("Operation failed"), tr("Failed to remove material, please check logs"),
                             QMessageBox::Ok);
        return;
    }
    // Reached only once the catalogue has dropped the entry; if that fails, the record keeps its
    // material.
    o->clearMaterial();
    fillMaterialList();
    updateMaterialState();
    WorldAccessor::emitProjectionParamsModified();
}

// Sets the composition field's colour and the material buttons from the record and the selected
// entry. Call it after the selection and the fields are up to date, since it reads both.
void SampleObjectWidget::updateMaterialState() {
    ObjectSample* o = object();
    if (!o) {
        return;
    }
    PeriodicTable& table = PeriodicTable::getInstance(true);
    std::shared_ptr<CompositeMaterial> entry;
    // Index 0 is the custom item, whose text is not a catalogue name, and -1 means that nothing is
    // selected.
    if (ui->friendlyNameComboBox->currentIndex() > 0) {
        entry = table.findCompositeMaterial(ui->friendlyNameComboBox->currentText().toStdString());
    }
    // An entry the catalogue no longer knows, or no longer the record's material, counts as custom.
    const bool catalogue = entry && o->getMaterial() && sameComposition(*entry, *o->getMaterial()) &&
                           sameCatalogueDensity(entry->getDensity(), o->getDensity());
    const std::string formula = o->getMaterialFormula();
    bool compositionValid = true;
    bool densityConsistent = true;
    QString style; // none for a catalogue material
    if (!catalogue) {
        // The derived class judges the material and reports through the two flags. They start as
        // true because a catalogue material skips this check.
        checkMaterial(compositionValid, densityConsistent);
        if (!compositionValid) {
            logInfo("Object " + name + " has an invalid composition");
        }
        style = compositionValid ? MaterialStyles::validField : MaterialStyles::invalidField;
    }
    // A refused text on show keeps its own flag, and is no material to save; the record's material is judged
    // once it shows again.
    const bool refusalShown = compositionField && compositionField->showsRefusal();
    if (!refusalShown) {
        ui->compositionEdit->setStyleSheet(style);
    }
    // The button that fetches a density is offered only for a single element, the case that
    // importElementDensity() accepts.
    const bool element = table.hasElement(formula);
    ui->autoDensityPushButton->hide();
    ui->autoDensityPushButton->setVisible(element);
    if (catalogue) {
        ui->addMaterialButton->hide();
        // Only entries defined by the user can be changed or deleted; for built-in ones all three
        // catalogue buttons are hidden.
        const bool user = entry->isUserDefinition();
        ui->editMaterialButton->setVisible(user);
        ui->removeMaterialButton->setVisible(user);
        return;
    }
    ui->addMaterialButton->show();
    ui->editMaterialButton->hide();
    ui->removeMaterialButton->hide();
    // Saving needs a valid composition, a consistent density and no refused text on show. An
    // element passes these tests but still can't be saved, so it gets a tooltip of its own.
    const bool ready = compositionValid && densityConsistent && !refusalShown;
    ui->addMaterialButton->setEnabled(ready && !element);
    if (ready && !element) {
        ui->addMaterialButton->setToolTip(tr("Save current material"));
    } else if (ready) {
        ui->addMaterialButton->setToolTip(tr("Can't add basic chemical element to custom composite material list"));
    } else {
        ui->addMaterialButton->setToolTip(tr("Setup correct material formula and density"));
    }
}

// ---- events ----

void SampleObjectWidget::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) {
        ui->retranslateUi(this);
        return;
    }
    QWidget::changeEvent(event);
}

// The fitted size is set again on each resize, before the base class handles the event.
void SampleObjectWidget::resizeEvent(QResizeEvent* event) {
    fitTransformationTable();
    QWidget::resizeEvent(event);
}

void SampleObjectWidget::showEvent(QShowEvent* event) {
    // The cells' sizes are known once the editor is polished for display.
    fitTransformationTable();
    QWidget::showEvent(event);
}
