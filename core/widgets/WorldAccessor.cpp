/*
 * Passes announcements from the GUI's code to the receivers connected to one shared hub object,
 * and asks the user before generated files are given up. Each static emit function fetches the hub
 * through instance and raises its signal, or two for scene geometry, with the arguments unchanged.
 * The two confirmation functions look for files in the World and open a blocking question only
 * when there are some. They only answer: writing the World and emitting are left to the caller.
 */
#include "core/widgets/WorldAccessor.h"

#include "world/World.h"

#include <QMessageBox>
#include <QPushButton>

namespace {

// A modal warning with OK and Cancel and no parent; true only for OK.
bool askToContinue(const QString& title, const QString& text) {
    // Without a parent the box blocks the whole application's windows, but exec runs its own event
    // loop, so timers and queued signals are still handled while the caller waits.
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Ok | QMessageBox::Cancel);
    // Only the captions change; the buttons keep their standard codes, on which the comparison
    // with exec's result relies.
    box.button(QMessageBox::Ok)->setText(WorldAccessor::tr("OK"));
    box.button(QMessageBox::Cancel)->setText(WorldAccessor::tr("Cancel"));
    return box.exec() == QMessageBox::Ok;
}

} // namespace

WorldAccessor* WorldAccessor::instance() {
    // The lambda runs once, so the meta types are registered before the hub exists and thus before
    // it can emit.
    static WorldAccessor* const hub = [] {
        registerGuiMetaTypes();
        static WorldAccessor object;
        return &object;
    }();
    return hub;
}

bool WorldAccessor::confirmProjectionsDeletion(const World& world) {
    if (!world.hasProjectionFiles()) {
        return true;
    }
    return askToContinue(tr("Simulation already generated"),
                         tr("Radiographs already generated. If you continue, they will be deleted."));
}

// Looks at reconstruction files only: radiographs do not make it ask, nor do reconstructions make
// confirmProjectionsDeletion ask.
bool WorldAccessor::confirmReconstructionsDeletion(const World& world) {
    if (!world.hasReconstructionFiles()) {
        return true;
    }
    return askToContinue(tr("Reconstruction(s) already generated"),
                         tr("Reconstruction image(s) already generated, modifying this setting will cause the already "
                            "reconstructioned imaged to be deleted."));
}

// Receivers called directly for the geometry finish before the projection signal goes out; one
// connected to both signals is called twice for one edit.
void WorldAccessor::emitSceneGeometryParamsModified() {
    emit instance()->onSceneGeometryParamsModified();
    emit instance()->onProjectionParamsModified();
}

void WorldAccessor::emitProjectionParamsModified() {
    emit instance()->onProjectionParamsModified();
}
void WorldAccessor::emitReconstructionParamsModified() {
    emit instance()->onReconstructionParamsModified();
}
void WorldAccessor::emitReconstructionGeometryModified() {
    emit instance()->onReconstructionGeometryModified();
}
void WorldAccessor::emitOtherParamsModified() {
    emit instance()->onOtherParamsModified();
}
void WorldAccessor::emitDeleteProjections() {
    emit instance()->onDeleteProjections();
}
void WorldAccessor::emitDeleteReconstruction() {
    emit instance()->onDeleteReconstruction();
}
void WorldAccessor::emitDeleteReconstructionPreprocessing() {
    emit instance()->onDeleteReconstructionPreprocessing();
}
void WorldAccessor::emitSaveProject() {
    emit instance()->onSaveProject();
}
void WorldAccessor::emitMCSParamsModified() {
    emit instance()->onMCSParamsModified();
}
void WorldAccessor::emitRunMonteCarlo(bool drawPhotons, bool fullTomography) {
    emit instance()->onRunMonteCarlo(drawPhotons, fullTomography);
}
void WorldAccessor::emitClearMonteCarloPreview() {
    emit instance()->onClearMonteCarloPreview();
}
void WorldAccessor::emitDrawPoint(glm::vec3 pos, glm::vec3 color) {
    emit instance()->onDrawPoint(pos, color);
}
void WorldAccessor::emitDrawSegment(glm::vec3 posStart, glm::vec3 posEnd, glm::vec3 color) {
    emit instance()->onDrawSegment(posStart, posEnd, color);
}
void WorldAccessor::emitRefresh3D() {
    emit instance()->onRefresh3D();
}
void WorldAccessor::emitPreviewAngleChanged(double angle) {
    emit instance()->onPreviewAngleChanged(angle);
}
void WorldAccessor::emitSaveSpectrum(QString prefix) {
    emit instance()->onSaveSpectrum(prefix);
}
void WorldAccessor::emitSimulationProgress(QString stepName, double progress, double timeRemaining) {
    emit instance()->onSimulationProgress(stepName, progress, timeRemaining);
}
void WorldAccessor::emitStopSimulation() {
    emit instance()->onStopSimulation();
}
void WorldAccessor::emitOpenDocumentation() {
    emit instance()->onOpenDocumentation();
}
void WorldAccessor::emitOpenQuickStartup() {
    emit instance()->onOpenQuickStartup();
}
void WorldAccessor::emitShowTutorialVideo() {
    emit instance()->onShowTutorialVideo();
}
void WorldAccessor::emitOpenExamplesDir() {
    emit instance()->onOpenExamplesDir();
}
