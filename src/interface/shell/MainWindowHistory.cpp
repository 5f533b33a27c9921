// The main window's change tracking and undo history: every edit marks the project modified and refreshes the
// tabs derived from the World; a burst of edits is recorded once, 500 ms after its last edit.

#include "interface/shell/MainWindow.h"
#include "interface/shell/WorldChanges.h"

#include "core/Logger.h"
#include "renderer/Spectrum.h"
#include "widgets/RefusedTexts.h"
#include "widgets/WorldAccessor.h"

#include <QMessageBox>
#include <QTimer>

#include <algorithm>
#include <exception>
#include <string>
#include <utility>
#include <vector>

namespace {

// What the scene tree shows of the sample: each component's and subcomponent's name and visibility, in order.
std::vector<std::pair<std::string, bool>> sceneTreeEntries(const World& world) {
    std::vector<std::pair<std::string, bool>> entries;
    for (const SampleComponent& component : world.sampleComponents) {
        entries.emplace_back(component.name, component.objectSample.visible);
        for (const SampleSubComponent& sub : component.sampleSubComponents) {
            entries.emplace_back(sub.name, sub.objectSample.visible);
        }
    }
    return entries;
}

} // namespace

void MainWindow::change() {
    markChanged();
    try {
        refreshSpectrum();
        ui.projectionTab->loadData();
        ui.reconstructionTab->loadWorld();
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
    ui.spectrumTab->setSpectrum(spectrum, true);
}

void MainWindow::refreshPreviewIfAutomatic() {
    if (!ui.projectionTab->isShowingSimulatedProjections() && world.autoPreview) {
        ui.projectionTab->makePreview();
    }
}

void MainWindow::stateChange() {
    stateTimer->start();
}

void MainWindow::onStateTimeout() {
    if (dragGuard == DragGuard::Allowed) {
        return; // the drag records its state when it ends
    }
    refreshPreviewIfAutomatic();
    stateTimer->stop();
    saveStateInHistory();
    // An edit that ended the burst without an announcement of its own still shows in the modified mark.
    if (world.initialized) {
        markChanged();
    }
}

void MainWindow::saveStateInHistory() {
    // A part saved as a preset gives the state it follows a name, and changes nothing else: an undo of it alone
    // would seem to do nothing. The state takes the name instead, and an undo steps back over the edit that made
    // the part; the state the project was opened with stays as it was.
    if (!history.empty() && history.position() > 0 && onlyPresetNamesDiffer(history.at(history.position()), world)) {
        history.amend(world);
        return;
    }
    history.record(world);
}

bool MainWindow::isRecordingPending() const {
    return stateTimer->isActive();
}

void MainWindow::recordPendingEdit() {
    // Ctrl+Z right after an edit comes before the end of its burst: without its recording the undo would skip
    // it (and step back from the state before), and the late recording would then drop the redo states.
    if (stateTimer->isActive()) {
        onStateTimeout();
    }
}

void MainWindow::clearHistory() {
    stateTimer->stop();
    history.clear();
}

// A tomography run or a reconstruction works on the World it started from: while it runs, the World's settings
// stay (the editors are disabled, and a restore would delete the run's images under it).
bool MainWindow::historyLocked() const {
    if (ui.projectionTab->isRunning() || ui.reconstructionTab->runsForOpenProject()) {
        BOOST_LOG_SEV(globalLogger(), boost::log::trivial::info) << "Undo and redo wait for the run's end";
        return true;
    }
    return false;
}

void MainWindow::undo() {
    stepInHistory(false);
}

void MainWindow::redo() {
    stepInHistory(true);
}

// The question about the images comes before anything moves: Cancel leaves the World, the history's position,
// the views and the saved state as they were.
void MainWindow::stepInHistory(bool forward) {
    if (historyLocked()) {
        return;
    }
    recordPendingEdit();
    const World* state = forward ? history.next() : history.previous();
    if (!state) {
        return;
    }
    const ImageStaleness stale = staleImagesBetween(world, *state);
    const WorldAccessor::RestoreAnswer answer = confirmStaleImagesDeletion(*state, stale, forward);
    if (answer == WorldAccessor::RestoreAnswer::Cancel) {
        BOOST_LOG_SEV(globalLogger(), boost::log::trivial::info)
            << (forward ? "Redo" : "Undo") << " cancelled: the images on disk and the project stay as they are";
        return;
    }
    const World* reached = forward ? history.redo() : history.undo();
    restoreHistoryState(*reached, stale, answer == WorldAccessor::RestoreAnswer::DeleteImages);
}

// The question of the guarded edit that the undo or redo reverses, about the folders of the restored World (the
// ones the deletion empties). Images that a deletion agreed to a moment ago (Ctrl+Z pressed twice) takes anyway
// are not asked about again.
WorldAccessor::RestoreAnswer MainWindow::confirmStaleImagesDeletion(const World& restored, ImageStaleness stale,
                                                                   bool redo) const {
    if (stale == ImageStaleness::None) {
        return WorldAccessor::RestoreAnswer::DeleteImages;
    }
    const std::vector<ImageFolder> folders = staleImageFolders(stale);
    if (std::all_of(folders.begin(), folders.end(),
                    [&](ImageFolder folder) { return isDeletionPending(folder, restored.imageFolder(folder)); })) {
        return WorldAccessor::RestoreAnswer::DeleteImages;
    }
    return WorldAccessor::confirmRestore(restored, folders, redo);
}

void MainWindow::restoreHistoryState(const World& state, ImageStaleness stale, bool deleteImages) {
    // The texts refused in the editors were typed over values of the state left: they end, the fields showing
    // the restored state's values.
    RefusedTexts::endAll();
    const bool treeChanges = sceneTreeEntries(world) != sceneTreeEntries(state);
    // A state never moves the project: its folder is the one its file is in now.
    const std::string projectDir = world.projectDir;
    world = state;
    world.projectDir = projectDir;
    // Modified unless the state restored is the one the project file holds.
    markChanged();
    // The deletions of the parameter handlers, without their new recording (which would drop the redo states).
    if (deleteImages) {
        deleteStaleImages(stale);
    } else {
        BOOST_LOG_SEV(globalLogger(), boost::log::trivial::info)
            << "Undo or redo: the images on disk were kept, although they belong to another state";
    }
    if (stale == ImageStaleness::Projections) {
        ui.projectionTab->showPreviewPage();
    }

    // A rename or a visibility change moves no object: the tree's entries are compared, not their count.
    if (treeChanges) {
        ui.sceneWidget->updateTree();
    }
    ui.sceneWidget->updateProperties();
    ui.projectionTab->loadWorld();
    ui.reconstructionTab->loadWorld();
    refreshSpectrum();
    updateViewer3D_sceneGeometry();
    updateViewer3D_objects();
    refreshPreviewIfAutomatic();
}
