// What the main window asks of the projection, reconstruction and spectrum tabs. A tab whose panel is not
// installed in its page yet is skipped: the main window's own bookkeeping never depends on it.
// The spectrum tab is installed: every refresh shows the whole of the new spectrum.

#include "interface/shell/MainWindow.h"

#include "renderer/Spectrum.h"

bool MainWindow::showingSimulatedProjections() const {
    return false;
}

void MainWindow::showProjectionPreviewPage() {}

void MainWindow::setProjectionPreviewAngle(double) {}

void MainWindow::setProjectionSimulationAngle(double) {}

void MainWindow::makeProjectionPreview() {}

void MainWindow::loadProjectionData() {}

void MainWindow::loadProjectionWorld() {}

void MainWindow::loadReconstructionWorld() {}

void MainWindow::announceReconstructionChange() {}

void MainWindow::showSpectrum(const Spectrum& spectrum) {
    ui.spectrumTab->setSpectrum(spectrum, true);
}
