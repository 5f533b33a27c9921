// What the main window asks of the projection, reconstruction and spectrum tabs. The spectrum tab shows the
// whole of every new spectrum.

#include "interface/shell/MainWindow.h"

#include "interface/projection/ProjectionWidget.h"
#include "renderer/Spectrum.h"

// Signals from the projection tab are wired here to the World, the scene editors and the viewer,
// and the remaining methods pass calls on to the tabs and keep no state of their own. The order of
// a run shows in the wiring: processing locks the scene properties, and finished unlocks them.
void MainWindow::connectTabs() {
    ProjectionWidget* projection = ui.projectionTab;
    // Written straight into the World without change() or stateChange(): this handler neither
    // marks the project modified nor starts a history recording.
    connect(projection, &ProjectionWidget::filteredFluxChanged, this,
            [this](double value) { world.filteredFluxPerPixel = value; });
    connect(projection, &ProjectionWidget::projectionsComputed, this, [this] { loadReconstructionWorld(); });
    connect(projection, &ProjectionWidget::processing, this, [this] { ui.sceneWidget->setPropertiesEnabled(false); });
    // The only unlocking here: a run that emitted processing without finished would leave the
    // properties disabled.
    connect(projection, &ProjectionWidget::finished, this, [this] { ui.sceneWidget->setPropertiesEnabled(true); });
    connect(projection, &ProjectionWidget::newProjection, this, &MainWindow::showScreenImage);
    connect(projection, &ProjectionWidget::displayRange, this, &MainWindow::showScreenRange);
}

bool MainWindow::showingSimulatedProjections() const {
    return ui.projectionTab->isShowingSimulatedProjections();
}

void MainWindow::showProjectionPreviewPage() {
    ui.projectionTab->showPreviewPage();
}

void MainWindow::setProjectionPreviewAngle(double angle) {
    ui.projectionTab->setPreviewAngle(angle);
}

void MainWindow::setProjectionSimulationAngle(double angle) {
    ui.projectionTab->setSimulationAngle(angle);
}

void MainWindow::makeProjectionPreview() {
    ui.projectionTab->makePreview();
}

// change() makes this same call after an edit, whereas restoreHistoryState() uses loadWorld() once
// the whole World is replaced.
void MainWindow::loadProjectionData() {
    ui.projectionTab->loadData();
}

void MainWindow::loadProjectionWorld() {
    ui.projectionTab->loadWorld();
}

void MainWindow::loadReconstructionWorld() {
    ui.reconstructionTab->loadWorld();
}

// Emits the tab's own signal from outside, so its receivers react as if the tab had announced the
// change.
void MainWindow::announceReconstructionChange() {
    emit ui.reconstructionTab->doChange();
}

// The caller computes the spectrum beforehand; refreshSpectrum() does both steps from the current
// World.
void MainWindow::showSpectrum(const Spectrum& spectrum) {
    ui.spectrumTab->setSpectrum(spectrum, true);
}
