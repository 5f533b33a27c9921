// The main window's change tracking and undo history: every edit marks the project modified and refreshes the
// tabs derived from the World; a burst of edits is recorded once, 500 ms after its last edit.

#include "interface/shell/MainWindow.h"
#include "interface/shell/WorldChanges.h"

#include "core/widgets/WorldAccessor.h"
#include "renderer/Spectrum.h"

#include <QMessageBox>
#include <QTimer>

#include <exception>

void MainWindow::change() {
    saved = false;
    try {
        updateWindowTitle();
        refreshSpectrum();
        loadProjectionData();
        loadReconstructionWorld();
    } catch (const std::exception& e) {
        QMessageBox::warning(this, tr("Could refresh the simulation!"), QString::fromUtf8(e.what()), QMessageBox::Ok,
                             QMessageBox::NoButton);
    } catch (...) {
        QMessageBox::warning(this, tr("Could refresh the simulation!"), "Unknown error encountered", QMessageBox::Ok,
                             QMessageBox::NoButton);
    }
}

void MainWindow::refreshSpectrum() {
    Spectrum spectrum;
    spectrum.compute(world);
    showSpectrum(spectrum);
}

void MainWindow::stateChange() {
    stateTimer->start();
}

void MainWindow::onStateTimeout() {
    if (!showingSimulatedProjections() && world.autoPreview) {
        makeProjectionPreview();
    }
    stateTimer->stop();
    saveStateInHistory();
}

void MainWindow::saveStateInHistory() {
    history.record(world);
}

void MainWindow::clearHistory() {
    stateTimer->stop();
    history.clear();
}

void MainWindow::undo() {
    if (const World* state = history.undo()) {
        restoreHistoryState(*state);
    }
}

void MainWindow::redo() {
    if (const World* state = history.redo()) {
        restoreHistoryState(*state);
    }
}

void MainWindow::restoreHistoryState(const World& state) {
    const World before = world;
    const std::size_t objectsBefore = world.getNumberOfObjects();
    world = state;
    // The World restored is another state than the one saved, and the images on disk belong to the old one.
    saved = false;
    updateWindowTitle();
    dropStaleImages(before);

    if (objectsBefore != world.getNumberOfObjects()) {
        ui.sceneWidget->updateTree();
    }
    ui.sceneWidget->updateProperties();
    loadProjectionWorld();
    loadReconstructionWorld();
    refreshSpectrum();
    updateViewer3D_sceneGeometry();
    updateViewer3D_objects();
    if (!showingSimulatedProjections() && world.autoPreview) {
        makeProjectionPreview();
    }
}

// The deletions of the parameter handlers, without their new recording (which would drop the redo states).
void MainWindow::dropStaleImages(const World& before) {
    switch (staleImagesBetween(before, world)) {
    case ImageStaleness::Projections:
        WorldAccessor::emitDeleteProjections();
        WorldAccessor::emitDeleteReconstruction();
        WorldAccessor::emitDeleteReconstructionPreprocessing();
        showProjectionPreviewPage();
        break;
    case ImageStaleness::Reconstructions:
        WorldAccessor::emitDeleteReconstruction();
        WorldAccessor::emitDeleteReconstructionPreprocessing();
        break;
    case ImageStaleness::None:
        break;
    }
}
