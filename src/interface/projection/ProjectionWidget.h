#pragma once

// The projection tab: the control strip (ProjectionInfoWidget) above the radiograph viewer "radioViewer" and
// the status bar (ProjectionStatusBarWidget). It owns the workers that compute what it shows, each in a
// thread of its own (workers/WorkerLaunch.h): the renderer of a preview or of a run, the flat-field
// read-outs, the image reader, the Monte Carlo and merge stages of a run. It writes into the project's World
// only the image kind, the automatic-preview flag and, for a run, the projections folder and the busy flag.
//
// A worker the tab keeps a pointer to (renderer, Monte Carlo, merge) is released by the tab's own handler of
// its end: the pointer is cleared first, then the worker is deleted by its thread, which then ends. So a
// pointer that is set always points to a live worker, and cancel() may be called on it at any time.

#include "interface/projection/ProjectionDisplay.h"
#include "interface/workers/WorkerMetaTypes.h"

#include "renderer/OutputFolder.h"
#include "world/UnfinishedRun.h"
#include "world/World.h"

#include <QColor>
#include <QFrame>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class ImReadWorker;
class ImageViewer;
class QLabel;
class QScrollArea;
class MergeWorker;
class MonteCarloWorker;
class OutputFolderLock;
class ProjectionInfoWidget;
class ProjectionStatusBarWidget;
class RunFootprint;
class QThread;
class QTimer;
class RendererWorker;
class Spectrum;
struct RunCheckContext;
struct RunVerdict;

class ProjectionWidget : public QFrame {
    Q_OBJECT

public:
    explicit ProjectionWidget(QWidget* parent = nullptr);
    ~ProjectionWidget() override;

    // Once only: a second call throws "setWorld should be called only once." and keeps the first World.
    void setWorld(World* world);
    // The controls and the read-outs from the World (after a project was opened or replaced).
    void loadWorld();
    // Whether the projections folder holds the images of a run that did not finish (world/UnfinishedRun.h),
    // which a line above the viewer then says while they are browsed; looked at again when the project is
    // loaded, and by the main window once it has deleted or kept them.
    void refreshUnfinishedRunNotice();
    // Once the images of a run that failed or was stopped are deleted (by the main window), its projections folder
    // is left as the run found it (renderer/OutputFolder.h: leaveFolderAsFound), unless another run holds it or
    // has written there since. Nothing while images of a series are still there, or when no such run ended.
    void leaveEndedRunFolderAsFound();
    // The flat-field read-outs, computed in a worker of their own at each call. Only the last call's are shown
    // (or its problem said): computations end in any order, and one that ends after a later one's is of a
    // set-up that is no more. A set-up whose spectrum cannot be computed is said in a box, once until its
    // reason changes.
    void loadData();
    // The project goes: a problem of the next one's read-outs is said even when its reason is the same. Work
    // for it that has not ended yet (the wait box's "Close anyway": a stopped run whose previous images are
    // still being deleted, a worker still stopping) goes on ending in that project's folders and no longer
    // counts as the tab's: the next project's editors, questions and previews see none of it, and its runs
    // wait for its end.
    void projectClosed();
    // Work of a closed project that is still ending (projectClosed).
    bool endsClosedProjectWork() const { return closedProjectWork; }
    // The closed project's run that still ends holds the lock of its projections folder: the folder, in lexically
    // normal form; empty when no such run ends (a closed project's Monte Carlo preview holds none).
    std::string closedProjectRunFolder() const;
    // What that run does there, counted now: "The previous images in <folder> are still being deleted for the
    // project closed before, whose simulation was stopped: 4 image(s) left."; empty when it ends in no folder.
    QString closedProjectRunText() const;
    // The program ends without waiting for the deletion of a run's previous images (a closed project's, stopped):
    // the deletion stops after the file at hand, and the images it had not deleted yet stay, said by the folder's
    // record to be what is left of a deletion that did not finish (world/UnfinishedRun.h).
    void stopDeletingOldImages();
    // One image of the World's kind at the preview angle, or the Monte Carlo preview image of a Monte Carlo
    // kind. Nothing while a tomography run is on. While the World has problems (a run would refuse it), the
    // problems in place of the image, here and on the 3-D detector, and a running preview render cancelled;
    // otherwise a running preview render is cancelled first and the new preview follows once its worker is gone.
    void makePreview();
    // Cancels whichever of the render, the Monte Carlo stage and the merge runs.
    void stopSimulation();
    void setHighlightSaturation(bool on);
    bool isShowingSimulatedProjections() const;
    void showPreviewPage();
    void setPreviewAngle(double angle);
    void setSimulationAngle(double angle);

    // Shows the image at fileStem (".tif", else ".edf"): one reader at a time, and of a burst of requests
    // only the last one is read. A preview not computed yet is said in place of the image shown before.
    void loadImage(const std::string& fileStem);
    // After images were deleted: an image whose file is gone is no longer shown, here or on the 3-D detector
    // (newProjection with no image).
    void dropDeletedImage();
    // The message in place of the image, here and on the 3-D detector (newProjection with no image); an image
    // still being read is not shown after it.
    void showMessageInsteadOfImage(const QString& text);

    // The tomography run: the World's check, then the run's checks (renderer/RunChecks.h, the same QuillonCmd
    // makes, judged on a thread of their own: a refusal in a box, nothing asked, saved, deleted or written), the
    // questions about the projections folder (its room for the images, its images counted on a thread of their
    // own, the question asked once they are), then the render, and with scatter simulation the Monte Carlo stage
    // and the merge. Retries every 100 ms while a render runs or the images are being deleted.
    void runSimulation();
    // True when the World has no problem; otherwise the problems are shown in a box.
    bool checkParameters();

    // For the tab's owner and tests.
    ProjectionInfoWidget* infoWidget() const { return infoPanel; }
    ImageViewer* viewer() const { return radioViewer; }
    ProjectionStatusBarWidget* statusBarWidget() const { return statusBar; }
    // The line above the viewer that says the Monte Carlo preview on show was computed for another set-up, or
    // that the radiographs browsed are those of a run that did not finish.
    QLabel* staleNoticeLabel() const { return staleNotice; }
    // The notice under the control strip that says what the last run started was warned of (its checks'
    // warnings, renderer/RunChecks.h, in QuillonCmd's words, which the log says too), until the next run, an edit
    // of the set-up or another project; said again when the project is loaded with that run's images on disk (the
    // checks judged again off the window's thread); hidden when it was warned of nothing.
    QLabel* runWarningsLabel() const { return runWarnings; }
    RendererWorker* runningRenderer() const { return rendererWorker; }
    MonteCarloWorker* runningMonteCarlo() const { return monteCarloWorker; }
    MergeWorker* runningMerge() const { return mergeWorker; }
    // A tomography run of the open project is on, at any of its stages (or between its questions).
    bool isRunning() const { return runActive && !closedProjectWork; }
    // Work of the open project: a render (a preview, or a run's), a Monte Carlo run.
    bool worksForOpenProject() const;
    // What the run of the open project is doing, as a stop would leave it, counted now: a render, or the
    // deletion of the previous images before it; empty when no run is on. `stoppable` tells whether a stop
    // changes anything (a run already stopped during that deletion only waits for its end).
    QString runDescription(bool& stoppable) const;
    // An image read is under way, or asked while another was and due to start once that one ends.
    bool isReadingImage() const;
    // The shortest time between two radiographs shown during a run.
    static constexpr int runImageIntervalMs = 250;

public slots:
    // A render (preview or run) is under way.
    bool _isActive();
    // A Monte Carlo run: a preview at the preview angle, photon paths for the 3-D view, or the scatter stage
    // of a tomography. One at a time.
    void runMonteCarlo(bool drawPhotons, bool fullTomography);

signals:
    void onAutoPreviewChanged();
    void projectionsComputed();
    void ADUChanged(double mean, QColor meanColor, double noise, QColor noiseColor);
    void meanEnergyChanged(double value);
    void fluxChanged(double value);
    void filteredFluxChanged(double value);
    void processing();
    void finished();
    void doReload();
    void newProjection(MemoryImagePtr image);
    void displayRange(double low, double high);
    // A closed project's run stopped (projectClosed): its radiographs are to be deleted in its own folders,
    // those of `project`, as the stop it was asked for said.
    void closedProjectRunStopped(const World& project);
    // The closed project's work has ended (endsClosedProjectWork is false now).
    void closedProjectWorkEnded();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Starts the thread of a worker, or of a job without one (the run's checks, the listing of its old images:
    // `worker` is the thread itself). Tests override it to hold a worker back, or to play its signals by hand.
    virtual void startWorkerThread(QThread* thread, QObject* worker);
    // The run's checks and the listing of its previous images, as their threads make them (judgeRun, and
    // World::listImagesToRemove of the run's folders) unless a test gives its own: copied when the thread starts.
    std::function<RunVerdict(const World&, const RunCheckContext&)> judgeSetUp;
    std::function<World::ImageListing(const World&, World::RemovalProgress*)> listPreviousImages;

private:
    void connectInfoPanel();
    // Says why no preview is drawn (the World's problems), in place of the image of another set-up.
    void showRefusedPreview(const std::map<std::string, std::string>& problems);
    void showImage(const MemoryImagePtr& image);
    // The Monte Carlo preview is computed only on request, never by a refresh after an edit: while the one on
    // show was computed for another set-up than the project's now, a line above the viewer says so.
    void updateStaleNotice();
    void hideUnfinishedRunNotice();
    // Where the Monte Carlo preview files came from, as far as this window knows: those of another project
    // folder are taken as computed from the project as it is opened.
    void assumeMonteCarloPreviewOfOpenedProject();
    void showFlatFieldValues(const Spectrum& spectrum, const NoisePtr& noise, const OpenBeamSignal& openBeam);
    void sayReadoutProblem(const QString& reason);
    void onPreviewFinished(bool cancelled);
    void onPreviewError(const QString& message);

    // Stopped by the user; Failed on an error (its box told why).
    enum class RunEnd { Done, Stopped, Failed };
    // The World the run under way works in: the open project's, or the closed project's it started in.
    World& runWorld() { return closedProjectWork ? *closedProject : *world; }
    const World& runWorld() const { return closedProjectWork ? *closedProject : *world; }
    void requestRun();
    // The Stop button: once the render has written every radiograph (the scatter stage of a run), a stop
    // deletes them, so the user is asked first and Cancel keeps the run going.
    void requestStop();
    bool confirmStopOfFinishedRadiographs();
    // Keeps the hub's view of the run (its guards ask to stop a run) with runActive; the end of a run also
    // releases the projections folder's lock.
    void setRunActive(bool active);
    bool chooseProjectionsDirectory();
    bool lockProjectionsDirectory();
    // Lists the images a run into a folder that holds files would delete, on a thread of its own; the question
    // about them follows once they are counted.
    void listOldImages();
    // The question about the images listed (not over another question, whose answer comes first), then the run.
    void askAboutOldImages(const std::shared_ptr<const World::ImageListing>& oldImages);
    bool confirmProjectionsDeletion(const World::ImageListing& oldImages);
    // The user agreed (or there was nothing to ask): the project saved, the previous images that were listed
    // (`oldImages`, none without a question) deleted, then the render.
    void startRunAfterQuestions(std::shared_ptr<const World::ImageListing> oldImages);
    // The run ends before it deleted or wrote anything (a refusal, No, a stop while the images were counted):
    // the tab back as it was, and the editors freed when the run had taken them.
    void endRunUnstarted();
    void removeOldImagesThenRender(std::shared_ptr<const World::ImageListing> oldImages);
    bool createProjectionsDirectory();
    void waitBeforeRun();
    void startRender();
    // The run starts: its warnings into the log and the notice.
    void sayRunWarnings();
    void showRunWarnings(const std::vector<std::string>& messages);
    void clearRunWarnings();
    // The notice as tall as its lines, up to maxNoticeLines; past them it scrolls.
    void fitRunWarnings();
    // The project is loaded: the notice says what the run whose images the projections folder holds was warned of.
    void sayWarningsOfImagesOnDisk();
    // The folder holds the images of a run of the project's scan that did not finish (world/UnfinishedRun.h).
    bool holdsUnfinishedRunOfScan() const;
    // The images of the projections folder that the deletion before the run has left, as far as it knows.
    int oldImagesLeft() const;
    void onRunProgress(const RunImageCounts& counts, int current, int sum, double runTime, int step);
    void onRunFinished(bool cancelled);
    void onRunError(const QString& message);
    bool startMonteCarlo(bool drawPhotons, bool fullTomography);
    void onMonteCarloFinished(bool cancelled, bool drawPhotons, bool fullTomography);
    void onMonteCarloError(const QString& message, bool drawPhotons, bool fullTomography);
    void notePreviewFilesSource();
    void startMerge();
    void onMergeFinished(bool cancelled);
    void onMergeError(const QString& message);
    // The stage a run has reached, said in its projections folder (world/UnfinishedRun.h).
    void recordRunStage(RunStage stage);
    // Clears the busy flag and ends the run: its radiographs announced and the one the page names shown, or a
    // request to delete its images (the viewer back on the preview once stopped). A closed project's run ends
    // in that project's folders, without a word on the tab.
    void endRun(RunEnd end);
    // The run's checks on a copy of the World, on a thread of their own; their end goes on with the run, or
    // refuses it.
    void judgeRunThenGoOn();
    void onRunJudged(const RunVerdict& verdict);
    // The room for the run's images in the projections folder, with the bytes of what the run deletes there
    // first: false, after a box saying why, when they do not fit.
    bool outputRoomAllows(std::uint64_t reclaimedBytes);
    void onPreviewRefused(const QStringList& problems);
    void onMonteCarloRefused(const QStringList& problems, bool drawPhotons);
    // A run or a Monte Carlo run of a closed project has nothing left to end: the tab is the open project's.
    void endClosedProjectWorkWhenDone();
    // Says that a run or a Monte Carlo run of the open project waits for the end of a closed project's work;
    // false when there is none.
    bool sayClosedProjectWorkEnds();
    void showPreviewAfterStop();
    // During a run the viewer shows the newest radiograph at most every runImageIntervalMs: reading and
    // plotting every image would hold the GUI thread, which the render threads then wait for.
    void requestRunImage(int index);
    void showPendingRunImage();

    RendererWorker* rendererWorker = nullptr;
    MonteCarloWorker* monteCarloWorker = nullptr;
    MergeWorker* mergeWorker = nullptr;
    int lastShownProjection = -1;
    double accumulatedRunTime = 0.0;
    int runImagesDone = 0;          // images of the run's render reported so far (the progress never goes back)
    bool runActive = false;         // a tomography run holds the World's busy flag from its render to its end
    bool previewRender = false;     // rendererWorker is a preview's
    bool checkingRun = false;       // the run's checks are being made, on a thread of their own
    bool runChecked = false;        // the run under way was judged by its checks, and not refused
    std::vector<std::string> runCheckWarnings; // what they warned of, said when the run starts
    SeriesOutput runSeries;                    // what the run writes, whose room its folder is judged for
    std::shared_ptr<RunFootprint> runFootprint; // the sample's footprint its checks made, which its render takes
    std::uint64_t listedReclaimBytes = 0;      // bytes of the old images listed that share the folder's file system
    std::uint64_t imageWarningRequests = 0;    // judgements of the images on disk asked: the last one's is shown
    bool countingOldImages = false; // the images the run would delete are being listed for its question
    bool removingOldImages = false; // the run's old images are being deleted, before its render
    // How far that listing and deletion have come: what the questions asked meanwhile count; a stop.
    std::shared_ptr<World::RemovalProgress> oldImagesRemoval;
    // Stop came while the run was judged, or its old images counted or deleted: it ends there.
    bool stopAfterRemoval = false;
    bool runAnnounced = false;     // the run said `processing` (the editors are taken) and not `finished` yet
    std::unique_ptr<OutputFolderLock> outputLock; // held by a tomography run from its questions to its end
    UnfinishedRun runRecord;                      // what the run under way says in runFolder until it is done
    std::string runFolder;
    // The projections folder as the run found it before making or locking anything there, and that folder.
    FolderAsFound runFolderFound;
    std::string foundFolder;
    // A run that failed or was stopped: its folder, left as found once its images are deleted.
    struct FolderToLeave {
        std::string folder;
        FolderAsFound found;
    };
    std::optional<FolderToLeave> folderToLeave;
    // Set by Stop while the run's checks are made: they end at once.
    std::shared_ptr<std::atomic<bool>> checksStop;
    bool mergeFailed = false;
    QTimer* runImageTimer = nullptr;
    int pendingRunImage = -1; // the newest radiograph of the run not shown yet; -1 when none
    World* world = nullptr;
    ImReadWorker* imReadWorker = nullptr; // only compared with null: the reader deletes itself
    // Asks again for the image on show while a read was under way when it was asked: one timer, so that
    // a burst of requests makes one read of the last, and a request still due is seen (isReadingImage).
    QTimer* imageRequestRetry = nullptr;
    QString currentImageStem;
    ProjectionInfoWidget* infoPanel = nullptr;
    ImageViewer* radioViewer = nullptr;
    ProjectionStatusBarWidget* statusBar = nullptr;
    QLabel* staleNotice = nullptr;
    QLabel* runWarnings = nullptr;
    QScrollArea* runWarningsArea = nullptr; // holds runWarnings
    static constexpr int maxNoticeLines = 6;
    QString unfinishedRunNotice;       // what the projections folder's unfinished run lacks; empty when none
    QString readoutProblemSaid;        // why the read-outs were last not computed, as said; empty once computed
    std::uint64_t readoutRequests = 0; // calls of loadData so far: the last one's read-outs are shown
    // The set-up the Monte Carlo preview files of the project folder were computed from: that of this window's
    // last preview run that completed a pass, else the project as it was opened. And that of the run under way.
    std::unique_ptr<World> monteCarloPreviewSource;
    std::unique_ptr<World> runningMonteCarloPreviewSource;
    // The run or Monte Carlo run under way is a closed project's (projectClosed), ending on closedProject, a
    // copy of that project's World: it shares the busy flag its run holds and names its folders.
    bool closedProjectWork = false;
    std::unique_ptr<World> closedProject;
};
