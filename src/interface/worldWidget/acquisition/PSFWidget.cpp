#include "interface/worldWidget/acquisition/PSFWidget.h"

#include "ui_PSFForm.h"

#include "core/ErrorReporting.h"
#include "interface/worldWidget/detector/DetectorEntries.h"
#include "widgets/SpinBox.h"
#include "widgets/WorldAccessor.h"
#include "world/MTF.h"
#include "world/SettingLimits.h"
#include "world/World.h"

#include <QComboBox>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include <exception>
#include <functional>
#include <stdexcept>

namespace {

enum Model { None = 0, Gaussian = 1, Lorentzian = 2, Empirical = 3 };

} // namespace

PSFWidget::PSFWidget(World* world, QWidget* parent) : QWidget(parent), ui(new Ui::PSFForm) {
    ui->setupUi(this);
    ui->modelComboBox->addItem(tr("None"));
    ui->modelComboBox->addItem(tr("Gaussian PSF"));
    ui->modelComboBox->addItem(tr("Lorentzian/Cauchy MTF"));
    ui->modelComboBox->addItem(tr("Empirical MTF"));

    // Set up before its edits are heard: a range's change may move the value it holds.
    setUpEntry(ui->fwhmSpinBox, chainEntry("mtf.param[0]"), world);
    connect(ui->modelComboBox, QOverload<int>::of(&QComboBox::activated), this,
            [this, world](int model) { modelChosen(*world, model); });
    connect(ui->fwhmSpinBox, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
            [this, world](double fwhm) { fwhmChanged(*world, fwhm); });
    connect(ui->browseButton, &QPushButton::clicked, this, [this, world] { browse(*world); });
    conflictLabel = addConflictLine(this, ui->verticalLayout);
    updateUI(*world);
}

PSFWidget::~PSFWidget() = default;

void PSFWidget::selectWorldModel(const World& world) {
    const QSignalBlocker blocker(ui->modelComboBox);
    ui->modelComboBox->setCurrentIndex(world.detector.mtf.model);
}

void PSFWidget::updateUI(World& world) {
    const MTF& mtf = world.detector.mtf;
    const bool width = mtf.model == Gaussian || mtf.model == Lorentzian;
    const bool file = mtf.model == Empirical;
    if (mtf.model != None && !width && !file) {
        THROW_WITH_STACKTRACE(std::runtime_error, "Unsupported PSF model type");
    }
    // The combo follows too: after an undo or an open the World's model may be another.
    selectWorldModel(world);
    ui->fwhmLabel->setVisible(width);
    ui->fwhmSpinBox->setVisible(width);
    ui->empiricalPSFFilePathLineEdit->setVisible(file);
    ui->browseButton->setVisible(file);
    if (width && !mtf.param.empty()) {
        ui->fwhmSpinBox->showWorldValue(mtf.param[0]);
    }
    if (file) {
        ui->empiricalPSFFilePathLineEdit->setText(mtf.filename);
        // A project may hold the empirical model without a file or a table of its own.
        ui->empiricalPSFFilePathLineEdit->setPlaceholderText(mtf.data.empty() ? tr("No file: no blur")
                                                                              : QString());
    }
    // The table's own settings: its file, or the step of a table the project stores.
    showConflict(conflictLabel, world, "mtf.filename");
    if (conflictLabel->isHidden()) {
        showConflict(conflictLabel, world, "mtf.Fs");
    }
}

namespace {

// Builds the changed record; false, with the error shown, when its table cannot be computed.
bool tryChange(MTF& changed, const std::function<void(MTF&)>& change) {
    try {
        change(changed);
        return true;
    } catch (const std::exception& error) {
        QMessageBox::critical(nullptr, PSFWidget::tr("Error"),
                              PSFWidget::tr("Exception caught: ") + QString::fromUtf8(error.what()));
    } catch (...) {
        QMessageBox::critical(nullptr, PSFWidget::tr("Error"), PSFWidget::tr("Undefined exception !"));
    }
    return false;
}

} // namespace

void PSFWidget::commit(World& world, MTF changed) {
    world.detector.mtf = std::move(changed);
    world.detector.name.clear();
    updateUI(world);
    WorldAccessor::emitProjectionParamsModified();
}

void PSFWidget::modelChosen(World& world, int model) {
    if (!WorldAccessor::confirmProjectionsDeletion(world)) {
        selectWorldModel(world);
        return;
    }
    MTF changed = world.detector.mtf;
    // The empirical model without a file would blur nothing: it asks for its file first, and a cancelled
    // choice keeps the model in force.
    QString file = changed.filename;
    if (model == Empirical && file.isEmpty()) {
        file = chooseFile();
        if (file.isEmpty()) {
            selectWorldModel(world);
            return;
        }
    }
    const bool built = tryChange(changed, [this, model, &file](MTF& mtf) {
        mtf.filename = file;
        mtf.setModel(model, {ui->fwhmSpinBox->value()});
    });
    if (!built) {
        selectWorldModel(world);
        return;
    }
    commit(world, std::move(changed));
}

void PSFWidget::fwhmChanged(World& world, double fwhm) {
    if (!WorldAccessor::confirmProjectionsDeletion(world)) {
        updateUI(world);
        return;
    }
    MTF changed = world.detector.mtf;
    if (!tryChange(changed, [fwhm](MTF& mtf) { mtf.setParams({fwhm}); })) {
        updateUI(world);
        return;
    }
    commit(world, std::move(changed));
}

QString PSFWidget::chooseFile() {
    const QString path = QFileDialog::getOpenFileName(this, tr("Open MTF File"), QString(), "CSV (*.csv)");
    if (path.isEmpty()) {
        return path;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        QMessageBox box;
        box.setText(tr("Couldn't open file."));
        box.exec();
    }
    return path;
}

void PSFWidget::browse(World& world) {
    if (!WorldAccessor::confirmProjectionsDeletion(world)) {
        return;
    }
    const QString path = chooseFile();
    if (path.isEmpty()) {
        return;
    }
    MTF changed = world.detector.mtf;
    if (!tryChange(changed, [&path](MTF& mtf) {
            mtf.filename = path;
            mtf.readMTFFile();
        })) {
        return;
    }
    commit(world, std::move(changed));
}

void PSFWidget::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) {
        ui->retranslateUi(this);
    }
    QWidget::changeEvent(event);
}
