#pragma once

#include "core/widgets/GuiMetaTypes.h"

#include <QObject>
#include <QString>

class World;

// The GUI's signal hub. Editors write their changes straight into the open project's World, then announce
// them through one of the static emit functions below; the main window, the panels and the 3-D view connect
// to the signals. The hub also holds the two confirmation guards that an editor calls before a change that
// would make generated radiographs or reconstructions stale (the guarded edit):
//   1. the user commits a value; 2. the editor calls confirmProjectionsDeletion(world) (or
//   confirmReconstructionsDeletion for reconstruction settings); 3. false: the editor shows the World's
//   current value again without emitting signals and stops; 4. true: the editor writes the World and calls
//   exactly one emit function.
// One instance per process, created on first use in the GUI thread. Emit functions may be called from worker
// threads: receivers live in the GUI thread, so those emissions are queued.
class WorldAccessor : public QObject {
    Q_OBJECT

public:
    static WorldAccessor* instance();

    // Whether the edit may go on: true at once when no radiographs are on disk, else a modal question
    // answered by OK (true) or Cancel, Escape or closing (false). Asks again at every call; deletes nothing.
    static bool confirmProjectionsDeletion(const World& world);
    // The same for reconstruction images.
    static bool confirmReconstructionsDeletion(const World& world);

    // Scene geometry changes change the radiographs too: onSceneGeometryParamsModified, then
    // onProjectionParamsModified.
    static void emitSceneGeometryParamsModified();
    static void emitProjectionParamsModified();
    static void emitReconstructionParamsModified();
    static void emitReconstructionGeometryModified();
    static void emitOtherParamsModified();
    static void emitDeleteProjections();
    static void emitDeleteReconstruction();
    static void emitDeleteReconstructionPreprocessing();
    static void emitSaveProject();
    static void emitMCSParamsModified();
    static void emitRunMonteCarlo(bool drawPhotons, bool fullTomography);
    static void emitClearMonteCarloPreview();
    static void emitDrawPoint(glm::vec3 pos, glm::vec3 color);
    static void emitDrawSegment(glm::vec3 posStart, glm::vec3 posEnd, glm::vec3 color);
    static void emitRefresh3D();
    static void emitPreviewAngleChanged(double angle);
    static void emitSaveSpectrum(QString prefix);
    static void emitSimulationProgress(QString stepName, double progress, double timeRemaining);
    static void emitStopSimulation();
    static void emitOpenDocumentation();
    static void emitOpenQuickStartup();
    static void emitShowTutorialVideo();
    static void emitOpenExamplesDir();

signals:
    void onSceneGeometryParamsModified();
    void onProjectionParamsModified();
    void onReconstructionParamsModified();
    void onReconstructionGeometryModified();
    void onOtherParamsModified();
    void onDeleteProjections();
    void onDeleteReconstruction();
    void onDeleteReconstructionPreprocessing();
    void onSaveProject();
    void onMCSParamsModified();
    void onRunMonteCarlo(bool drawPhotons, bool fullTomography);
    void onClearMonteCarloPreview();
    void onDrawPoint(glm::vec3 pos, glm::vec3 color);
    void onDrawSegment(glm::vec3 posStart, glm::vec3 posEnd, glm::vec3 color);
    void onRefresh3D();
    void onPreviewAngleChanged(double angle);
    void onSaveSpectrum(QString prefix);
    void onSimulationProgress(QString stepName, double progress, double timeRemaining);
    void onStopSimulation();
    void onOpenDocumentation();
    void onOpenQuickStartup();
    void onShowTutorialVideo();
    void onOpenExamplesDir();

private:
    WorldAccessor() = default;
};
