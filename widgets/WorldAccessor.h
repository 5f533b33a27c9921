#pragma once

#include "widgets/GuiMetaTypes.h"
#include "world/ImageFileNames.h"
#include "world/OutputFolderLock.h"
#include "world/UnfinishedRun.h"
#include "world/World.h"

#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class ImagesAskedAbout;
class QWidget;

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

    // Whether the edit may go on: true at once when the deletion that follows the edit (the projections, the
    // reconstructions and the temporary images) would remove no file (World::imagesToRemove), else a modal
    // question naming each folder and its count, answered by OK (true) or Cancel, Escape or closing (false).
    // While a tomography run or a reconstruction is on, the question is whether to stop it. While another
    // program's run (QuillonCmd, another Quillon, an older version that does not say who it is) or another
    // window's question holds the projections folder's lock, where no image can be deleted, the question names it
    // and says that the images stay; OK then leaves them in place (imagesKeptForOtherWriter). Otherwise the images
    // are counted under that lock, taken as a question's (ImagesAskedAbout): no other program writes into the
    // folder while the question is up, and the answer OK hands the lock and the count to the deletion that
    // follows the edit (takeAnsweredQuestion), which removes what was counted and nothing written since. Asks
    // again at every call; deletes nothing.
    static bool confirmProjectionsDeletion(const World& world);
    // The same for the reconstructions and the temporary images (only a reconstruction is stopped for them).
    static bool confirmReconstructionsDeletion(const World& world);
    // The same before an edit of the reconstruction's geometry (its volume, voxels, offsets, rotation axis, or
    // whether they follow the detector): the reconstructions go, and the processed stack of the temporary folder
    // only when `stackKept` is false (the edited settings would not make it again): the question names the
    // temporary images then only. The folders the answer OK deletes are kept for the edit's deletion
    // (takeGeometryEditFolders).
    static bool confirmReconstructionGeometryChange(const World& world, bool stackKept);
    // The folders whose images the edit of the reconstruction's geometry being handled makes stale, as its guard
    // asked about them; the reconstructions alone when no such guard asked (an edit of the volume). Taken once.
    static std::vector<ImageFolder> takeGeometryEditFolders();
    // The images that the guard's question last answered by OK (or the undo's by Yes) counted, with the lock of
    // the projections folder held since then; null when none was counted under a lock (this window's run held it,
    // or no question was asked since). The deletion that follows the edit takes it and removes those images
    // (ImagesAskedAbout::remove). Unless taken, it goes, and the lock with it, once the event that asked has been
    // handled.
    static std::shared_ptr<ImagesAskedAbout> takeAnsweredQuestion();
    // Gives back what takeAnsweredQuestion gave, for an edit whose deletion comes with a later event (a drag of
    // the 3-D view asks at its first step and announces the edit at its end): taken by that event's deletion, or
    // gone once it has been handled.
    static void keepAnsweredQuestion(std::shared_ptr<ImagesAskedAbout> asked);
    // The answers to the question before an undo or a redo that makes images stale.
    enum class RestoreAnswer {
        DeleteImages, // Yes: the images go and the state is restored
        KeepImages,   // No: the images stay on disk and the state is restored all the same
        Cancel,       // Cancel, Escape or closing: nothing changes, the state is not restored
    };
    // Before an undo (or, with `redo`, a redo) whose restored World makes the images of `folders` stale (the
    // radiographs and what was made from them when they hold the projections, else the reconstructions, with the
    // temporary images or without them). DeleteImages at once when their deletion (in the restored World's
    // folders) would remove no file; else a modal question with the edit guard's title naming each folder and
    // its count, answered by Yes, No or Cancel.
    static RestoreAnswer confirmRestore(const World& restored, const std::vector<ImageFolder>& folders, bool redo);
    // The user agreed, in a guard's question that named another program's run writing into the projections
    // folder, that the images stay where they are: the deletions that follow the edit leave them, also when that
    // run ends while the editor asks a question of its own. Valid until the event that asked has been handled
    // (the event loops of modal boxes opened meanwhile do not count).
    static bool imagesKeptForOtherWriter();
    // Before a deletion that no guard asked about (a run's end, an undo, a request of the shell): true when
    // none of the folders outside the project folder would lose a file, or when the user has just agreed in a
    // guard's question naming them (during the same event); else one question (Yes, or No by default) naming
    // each such folder and its count: of `listed` when given (what the deletion will remove), else as they are.
    static bool confirmDeletionOutsideProject(const World& world, const std::vector<ImageFolder>& folders,
                                              const World::ImageListing* listed = nullptr);
    // Why a run would refuse the set-up `edited` under one of `keys` (World::check) where it takes `now`: an
    // edit that another setting makes a refused one (a focal spot that the distances magnify past any
    // detector). Empty when the edit is taken, or when the project was refused so already (any edit may mend it).
    static QString runRefusal(const World& now, const World& edited, const std::vector<std::string>& keys);
    // How many images a deletion of the folder would remove now (World::imagesToRemove, without the sidecars);
    // 0, logged, when the folder cannot be listed.
    static int countImagesToRemove(const World& world, ImageFolder folder);
    // What a stop of the World's tomography run loses: the images on disk now, and those it writes until it
    // stops (it goes on while the question is up): "A simulation is running. Stopping it deletes at least 910
    // image(s) in <projections folder>: those written so far and those it writes until it stops."
    static QString runStopText(const World& world);
    // One line per folder whose images a deletion would remove, each kind of image counted (GeneratedFileKind;
    // a sidecar goes with its file and is not counted): "Projections: 90 radiographs, 10 reference images, 5 dark
    // images and 2 mean flat and dark images in /p/projections", with " (outside the project folder)" for a folder
    // the project does not own. Empty when nothing would go. `counts`, when given, receives each folder's count
    // of images.
    static QString imagesToRemoveText(const World& world, const std::vector<ImageFolder>& folders,
                                      std::map<ImageFolder, int>* counts = nullptr);
    // The same for the files a listing holds (World::listImagesToRemove, made on another thread): what a
    // deletion of that listing removes.
    static QString imagesToRemoveText(const World& world, const World::ImageListing& listing,
                                      std::map<ImageFolder, int>* counts = nullptr);
    // After a deletion that left images on disk (World::removeImagesUnderLock's report): a warning "Images not
    // deleted" naming each folder with the count of its images that stay and the system's reasons there, the
    // reason that kept all of them when there is one, and then `consequence`.
    static void reportImagesLeft(QWidget* parent, const World::RemovalReport& report, const QString& consequence);
    // The sentence that says who holds the lock of the projections folder (World::RemovalReport::holder,
    // OutputFolderInUse::holder): "Another simulation is writing into <folder>." when its lock file does not
    // say; a deletion with the images it said it had left, when it said any ("A deletion of old images by Quillon
    // is under way in <folder>: at most 812345 image(s) left."); a question of another window that holds the
    // folder until it is answered.
    static QString folderInUseText(OutputFolderUser holder, const QString& folder, long imagesLeft = -1);
    // What a run that did not finish left in the projections folder `folder`: the sentence that says so and
    // at which stage it stopped ("The last simulation run into <folder> did not finish: it stopped during the
    // Monte Carlo stage."), and the one that says what its images lack, from the images `found` there ("Its
    // 106 projection(s) hold no scatter.", or the count of each series against the run's). A record that cannot
    // be read says so, with the images there; QuillonCmd's whole series of a project with scatter, that it holds
    // none; a deletion that did not finish, what it left of the images it was deleting ("A deletion of the images
    // in <folder> did not finish." "The folder still holds 155217 of the 1080000 projections it was deleting.").
    static QString unfinishedRunText(const UnfinishedRun& run, const QString& folder);
    static QString unfinishedRunImagesText(const UnfinishedRun& run, const SeriesImages& found);
    // A folder as the questions name it: lexically normal ("/p/scan/../measured" is "/p/measured"), no trailing
    // "/.".
    static QString shownFolderName(const std::string& folder);
    // What this window's work that outlives a closed project (the wait box's "Close anyway": its stopped run,
    // the deletion of its images) does in a projections folder, which it holds locked, as a sentence that counts
    // what is left there ("The previous images in /p/projections are still being deleted for the project closed
    // before, whose simulation was stopped: 4 image(s) left."); empty when none works there. While such work
    // holds the World's projections folder, no image of the World can be deleted: the guards say so, and OK
    // makes the edit, whose deletion the main window holds back until that work has ended. Installed by the main
    // window (none: no such work).
    using ClosedProjectWork = std::function<QString(const std::string& projectionsFolder)>;
    static void setClosedProjectWork(ClosedProjectWork description);
    // Set by the projection tab while a tomography run is on (from its start to its end), and by the main window
    // while a reconstruction runs, so that the guards ask whether to stop it.
    static void setSimulationRunning(bool running);
    static bool isSimulationRunning();
    static void setReconstructionRunning(bool running);
    static bool isReconstructionRunning();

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
    // Asks the open project to be saved before a run (onSaveProject). False when the user cancelled that save
    // (the question about a project file changed on disk, or the save under another name it led to): the run
    // then starts nothing. A save that failed on disk was reported by the window, and the run goes on.
    static bool emitSaveProject();
    // Called by the save that onSaveProject reached, when the user cancelled it.
    static void cancelSave();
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
    // The images a guard's question counts: under the projections folder's lock taken as a question's (`hold`),
    // unless this window's run or reconstruction holds it; `inUse` with `writer` when another run, window or
    // question holds it.
    struct AskedImages {
        std::shared_ptr<ImagesAskedAbout> hold;
        World::ImageListing listing;
        bool inUse = false;
        OutputFolderHolder writer;
    };
    static AskedImages listForQuestion(const World& world, const std::vector<ImageFolder>& folders);
    // The guards' road: the images of `folders` counted, the question (about stopping this window's run when the
    // deletion meets it; `projectionsGo`: the radiographs are among the images), OK keeping the hold for the
    // deletion that follows.
    static bool askAboutStaleImages(const World& world, const std::vector<ImageFolder>& folders, bool projectionsGo);
    // Keeps the hold for the deletion of the event being handled (takeAnsweredQuestion), until it has been handled.
    static void holdUntilTheEventIsHandled(std::shared_ptr<ImagesAskedAbout> asked);
    // The user agreed, in a guard's question that named them, to the deletions that follow the edit; valid
    // until the event that asked has been handled (as imagesKeptForOtherWriter).
    static void setDeletionConfirmed(bool confirmed);
    // projectionsGo: the radiographs are among the images the edit deletes.
    static bool askToStopRun(const QString& details, bool projectionsGo);
    // The question while `writer` holds the projections folder: OK keeps the images (and says so to the
    // deletions that follow); `details` lists the images there now.
    static bool askToKeepImagesInUse(const OutputFolderHolder& writer, const World& world, const QString& details);
    // The question while this window's work for a closed project holds the World's projections folder
    // (setClosedProjectWork); nothing when none does.
    static std::optional<bool> askAboutClosedProjectWork(const World& world);
    static ClosedProjectWork closedProjectWork;
    static std::shared_ptr<ImagesAskedAbout> answeredQuestion;
    static unsigned answeredQuestionGeneration;
    static std::vector<ImageFolder> geometryEditFolders;
    static bool deletionConfirmed;
    static bool keptForOtherWriter;
    static bool simulationRunning;
    static bool reconstructionRunning;
    static bool saveCancelled;
};
