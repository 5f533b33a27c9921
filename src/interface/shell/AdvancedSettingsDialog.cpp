/*
 * Ties each control straight to the World or to the application settings, so there is no apply
 * step and nothing to roll back. Each connecting method first shows the stored value and only then
 * connects the control, which keeps the filling of the dialog from being written back as a user's
 * change. The GPU boxes are built at run time, one per device, and share the World's list of
 * chosen ids.
 */
#include "interface/shell/AdvancedSettingsDialog.h"

#include "interface/shell/GpuDevices.h"

#include "core/Logger.h"
#include "widgets/SpinBox.h"
#include "widgets/WorldAccessor.h"
#include "world/World.h"

#include <QCheckBox>
#include <QPushButton>
#include <QSettings>

#include <boost/thread/thread.hpp>

#include <algorithm>

AdvancedSettingsDialog::AdvancedSettingsDialog(World* world, QWidget* parent) : QDialog(parent), world(world) {
    ui.setupUi(this);
    connectProjectSwitches();
    connectApplicationSettings();
    connectThreadCount();
    QPushButton* close = ui.buttonBox->button(QDialogButtonBox::Close);
    // Close must not be the default button, or Enter typed in a field would shut the dialog.
    close->setDefault(false);
    close->setAutoDefault(false);
    fillGpuList();
}

int AdvancedSettingsDialog::physicalCoreCount() {
    return std::max(1, static_cast<int>(boost::thread::physical_concurrency()));
}

void AdvancedSettingsDialog::connectProjectSwitches() {
    // Noise and phase contrast change the radiographs: the user confirms their deletion first.
    const auto guardedSwitch = [this](QCheckBox* box, bool World::*field) {
        box->setChecked(world->*field);
        // The clicked signal comes from the user only, so the setChecked call that restores a
        // refused change does not ask for confirmation again. By then the box already shows the
        // new state, hence the reset from the World's field.
        connect(box, &QCheckBox::clicked, this, [this, box, field](bool checked) {
            if (WorldAccessor::confirmProjectionsDeletion(*world)) {
                world->*field = checked;
                WorldAccessor::emitProjectionParamsModified();
            } else {
                box->setChecked(world->*field);
            }
        });
    };
    guardedSwitch(ui.disableNoiseCheckBox, &World::disableNoise);

    // This switch is written without asking, as it does not go through the confirmation that
    // guards the deletion of radiographs.
    ui.checkBoxIndividualComponents->setChecked(world->saveImageComponentsSeparately);
    connect(ui.checkBoxIndividualComponents, &QCheckBox::clicked, this,
            [this](bool checked) { world->saveImageComponentsSeparately = checked; });

    ui.disablePhaseSimLabel->setVisible(true);
    ui.disablePhaseSimCheckBox->setVisible(true);
    guardedSwitch(ui.disablePhaseSimCheckBox, &World::disablePhaseSim);
}

void AdvancedSettingsDialog::connectApplicationSettings() {
    const QSettings settings;
    // The radiograph viewer's saturation highlight is kept as a setting but not offered here.
    ui.label->setVisible(false);
    ui.highlightCheckBox->setVisible(false);
    ui.highlightCheckBox->setChecked(settings.value("highlightSaturation", false).toBool());
    connect(ui.highlightCheckBox, &QCheckBox::clicked, this, [this](bool checked) {
        // The settings object above ends with this method, long before a click, so the slot opens
        // its own.
        QSettings().setValue("highlightSaturation", checked);
        BOOST_LOG_SEV(globalLogger(), boost::log::trivial::info)
            << "highlightSaturation setting changed to " << checked;
        emit onHighlightSaturationChanged(checked);
    });

    ui.copyMeshesWithProjectDataCheckBox->setChecked(settings.value("copyMeshesWithProjectData", true).toBool());
    connect(ui.copyMeshesWithProjectDataCheckBox, &QCheckBox::clicked, this, [](bool checked) {
        QSettings().setValue("copyMeshesWithProjectData", checked);
        BOOST_LOG_SEV(globalLogger(), boost::log::trivial::info)
            << "CopyMeshesWithProjectData setting changed to " << checked;
    });
}

void AdvancedSettingsDialog::connectThreadCount() {
    ui.nbCPUSpinBox->setNotation(SpinBox::Integer);
    // The bounds come before the value, because a spin box forces its value into the range it has
    // at that moment.
    ui.nbCPUSpinBox->setMinimum(false, 1);
    ui.nbCPUSpinBox->setMaximum(false, physicalCoreCount());
    // Without a stored count the World may use more threads than there are cores: show the nearest bound.
    ui.nbCPUSpinBox->setRoundedValue(false, std::clamp(world->getNcpu(), 1, physicalCoreCount()));
    connect(ui.nbCPUSpinBox, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
            [this](double value) { world->setNcpu(static_cast<int>(value), true); });
    connect(ui.autoNbCPUPushButton, &QPushButton::clicked, this,
            [this] { ui.nbCPUSpinBox->setRoundedValue(true, physicalCoreCount()); });
    // Enter in the count commits the typed number: a dialog presses its default button on Enter, and "Auto",
    // the dialog's first push button, would become that button and replace the typed count.
    ui.autoNbCPUPushButton->setDefault(false);
    ui.autoNbCPUPushButton->setAutoDefault(false);
}

void AdvancedSettingsDialog::fillGpuList() {
    const std::vector<GpuDeviceInfo> devices = processingDevices();
    const std::vector<int> chosen = world->getGPUids();
    for (int i = 0; i < static_cast<int>(devices.size()); ++i) {
        // Shifting by 30 bits divides by 1024 three times and drops the remainder: 8,000,000,000
        // bytes show as 7.
        const std::uint64_t wholeGiB = devices[i].totalMemoryBytes >> 30;
        auto* box =
            new QCheckBox(QString::fromStdString(devices[i].name) + " - " + QString::number(wholeGiB) + " GB", this);
        box->setChecked(std::find(chosen.begin(), chosen.end(), i) != chosen.end());
        ui.GPULayout->addWidget(box);
        // The list keeps the order in which devices were ticked: the first one is the main device.
        connect(box, &QCheckBox::stateChanged, this, [this, i](int state) {
            // The list is read afresh at each change, since the other boxes edit it too. Starting
            // from 0, ticking 2 and then 1 gives 0, 2, 1; unticking 0 leaves 2, 1, and device 2
            // becomes the main one.
            std::vector<int> ids = world->getGPUids();
            if (state != Qt::Unchecked) {
                if (std::find(ids.begin(), ids.end(), i) == ids.end()) {
                    ids.push_back(i);
                }
            } else {
                ids.erase(std::remove(ids.begin(), ids.end(), i), ids.end());
            }
            world->setGPUids(ids, true);
        });
    }
}

void AdvancedSettingsDialog::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) {
        // This renews the form's own texts only; the GPU boxes were added in code and keep their
        // device names.
        ui.retranslateUi(this);
    }
    QDialog::changeEvent(event);
}
