#pragma once

// The advanced settings: processing devices (CPU threads, GPUs in the order they were ticked), mesh copying,
// saturation highlight, and the noise, phase-contrast and spectrum-component switches of the open project.
// Every change takes effect when the control changes; the dialog only has a Close button.

#include "ui_AdvancedSettingsDialog.h"

#include <QDialog>

class World;

class AdvancedSettingsDialog : public QDialog {
    Q_OBJECT

public:
    AdvancedSettingsDialog(World* world, QWidget* parent);

    // The physical CPU cores, at least 1 (the count may be unknown): the thread maximum and "Auto".
    static int physicalCoreCount();

signals:
    void onHighlightSaturationChanged(bool highlight);

protected:
    void changeEvent(QEvent* event) override;

private:
    void connectProjectSwitches();
    void connectApplicationSettings();
    void connectThreadCount();
    void fillGpuList();

    Ui::AdvancedSettingsDialog ui;
    World* world;
};
