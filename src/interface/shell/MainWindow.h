#pragma once

// The one top-level window of Quillon: it owns the open project's World, the form with the scene editor on
// the left and the five tabs on the right, the menus, the start-up splash and the shell's timers. Its
// constructor is the second half of start-up: it loads the physical data behind the splash and checks the
// GPU choice. Tab pages stay plain pages until their panels are installed with their setWorld call.

#include "interface/shell/ProjectFiles.h"
#include "interface/shell/SplashScreenWidget.h"
#include "interface/shell/StateHistory.h"
#include "interface/shell/WorldChanges.h"
#include "ui_MainWindow.h"

#include "image/MemoryImage.h"
#include "widgets/WorldAccessor.h"
#include "world/World.h"

#include <QColor>
#include <QFileInfo>
#include <QJsonObject>
#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <glm/mat4x4.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class ProjectSelectionWidget;
class QLineEdit;
class QCloseEvent;
class QShowEvent;
class QThread;
struct HelpDocument;
class QTimer;
class QTranslator;
class Viewer3dHeaderWidget;

// The heading of the version notes shown at start for the version last noted (the setting "version"): a thank-you
// for a first installation, an upgrade notice for an older version, nothing for this version or a newer one.
std::optional<QString> versionNotesHeading(const QString& storedVersion);

class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    // Loading a missing or unreadable resource file throws; main() reports it.
    MainWindow(const QString& resourcesDir, QWidget* parent = nullptr);
    ~MainWindow() override;

    // The scene editor and tabs 1 to 4 follow `enabled`; the project tab always stays usable.
    void setTabsEnabled(bool enabled);

    // "<file name>[*] - " when a project is open, then "Quillon 1.4.11".
    QString titleText() const;
    void updateWindowTitle();
    // After an edit, an undo or a redo: the project counts as modified ("*" in the title, the question at its
    // close, the autosave) while its World differs from the project file as this window last read or wrote it.
    void markChanged();

    // Reads a project file into the World behind the loading dialog. False after an error (shown in a box) or
    // a cancel; the World then keeps its previous value.
    bool loadProject(const QFileInfo& file);

    // Project files.
    bool createProjectDataDirectory();
    // Opening and creating check the new project (the file readable and parsed, the new-project dialog
    // accepted) before the current one is closed: a refusal changes nothing, on disk or on screen. A failure
    // after the close (the World cannot be read) leaves no project open (the start page, tabs disabled).
    void openProjectFile(const QString& path);
    // True when the project is closed (or none was open), false when the user kept it open. Running work is
    // stopped in every case, also when no project is open. A closed project's autosave by this window goes,
    // whether its changes were saved or discarded, unless it is `opening`, the file opened in its place.
    bool closeProject(const QFileInfo& opening = QFileInfo());

    // For the shell's tests.
    const World& currentWorld() const { return world; }
    World& currentWorld() { return world; }
    const QFileInfo& currentProjectFile() const { return projectFile; }
    QString currentAutosavePath() const { return autosavePath; }
    bool isSaved() const { return saved; }
    bool isOpenGLAvailable() const { return openGLAvailable; }
    const StateHistory<World>& undoHistory() const { return history; }
    // An edit waits for the end of its burst (the state timer) to be recorded in the undo history.
    bool isRecordingPending() const;
    const std::vector<uint64_t>& currentSelection() const { return selectedObjects; }
    // Runs the event loop until every image deletion started so far has ended; false after timeoutMs.
    bool waitForDeletions(int timeoutMs);
    // The state without a project: a default World, no project file, the start page, tabs disabled, the
    // plain title, nothing to save.
    void showNoProject();

    // The projection tab's newest radiograph and its display range, shown on the 3-D view's detector plate for
    // the image kinds that are detector images (projection, attenuation, phase shift, intersection length,
    // faces crossed); nothing for flat, dark and Monte Carlo images.
    void showScreenImage(MemoryImagePtr image);
    void showScreenRange(double low, double high);

public slots:
    // Change tracking and undo: change() marks the project modified and refreshes the tabs derived from the
    // World; stateChange() (re)starts the 500 ms timer after which the World is recorded for undo.
    void change();
    void stateChange();
    void saveStateInHistory();
    void undo();
    void redo();

    // The 3-D view follows the World (nothing without OpenGL).
    void updateViewer3D_sceneGeometry();
    void updateViewer3D_objects();
    void updateViewer3D_objectsColors();
    void updateViewer3D_objectsDisplayMode();
    void updateViewer3D_objectsTransformations();
    void resetViewer3D();

    void newProject();
    void open();
    void save();
    void saveAs();
    bool saveToFile(QString filename);
    void saveRecentlyOpened();
    void autosave();
    void showErrorMessage(QString message);

    // Languages, help documents, the examples folder, version history, spectrum export and log viewer
    // (MainWindowMenus.cpp). `name` is the language's entry in the Languages menu, `checked` the entry's new state.
    void changeLanguage(const QString& name, bool checked);
    // The folder `<resources>/examples` in the desktop's file manager; where none opens it, a box names it.
    void openExamplesDirectory();
    void openDocumentation();
    void openQuickStartGuide();
    void showVersionHistory(QString msg = QString());
    // Writes prefix + "_fullSpectrums.dat" and prefix + "_spectrumComponents.dat" for the World; a file that
    // cannot be written is reported in the error box.
    void saveSpectrums(QString prefix);
    // One viewer at a time, titled after the window.
    void openLogViewer();

signals:
    void closeWindow();
    void titleChanged();
    void doChange();
    void doStateChange();

protected:
    // Starts a thread that deletes images (tests hold it back to see what waits for it).
    virtual void startDeletionThread(QThread* thread);
    void closeEvent(QCloseEvent* event) override;
    // Shows the version notes once per installed version.
    void showEvent(QShowEvent* event) override;
    // Ctrl+L log viewer, Ctrl+S save, Ctrl+Y redo, Ctrl+Z undo, wherever the keyboard focus is in this window
    // (the filter is installed on the application); these keys are consumed, and logged with every other
    // Control-key press that reaches the window. In a text field that holds typing not yet committed (by
    // Enter or by leaving it), Ctrl+Z and Ctrl+Y undo and redo that typing instead.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The shortcut handling of eventFilter for a Control-key press at receiver; true when it took the key.
    bool controlKey(QWidget* receiver, int key);
    // Whether the text field at widget holds typing not yet committed.
    bool isTyping(QWidget* widget) const;
    // Enter or the focus leaving: what was typed at widget is committed.
    void endTyping(QWidget* widget);
    // The file named by path (asked for in a file dialog when empty) when it may be a project file: an
    // existing readable file unless mustExist is false, the extension ".quil"; else an empty QFileInfo after
    // a box saying why.
    QFileInfo checkedProjectFile(const QString& path, bool mustExist);
    // Makes the file the project's, as it was on disk in `state` (a save asks before replacing what changed
    // since), and marks it open.
    void makeProjectFileCurrent(const QFileInfo& file, const ProjectFileState& state);
    // After an autosave was opened: the project is `project` (as it was on disk in `state`), marked open, and
    // the autosave becomes this window's own, which its closing removes.
    void adoptRecoveredAutosave(const QFileInfo& autosave, const QFileInfo& project, const ProjectFileState& state);
    // The newer autosave the user chose not to open, once the project file is open.
    void removeDeclinedAutosave(const QString& autosave);
    // Marks projectFile open in this window for other Quillon windows and programs.
    void markProjectOpen();
    // The processes whose Quillon windows (maybe of this process) have the project file open, judged by the
    // marker's lock (ProjectOpenMarker::holders); nothing when none but this window has.
    std::optional<std::vector<qint64>> openElsewhere(const QFileInfo& file) const;
    // Before a project that another Quillon has open is opened here too, or replaced by a new project or a
    // save under a new name: says so, and asks whether to go on; true when nobody else has it open.
    enum class ElsewhereUse { Open, Replace };
    bool confirmOpenElsewhere(const QFileInfo& file, ElsewhereUse use = ElsewhereUse::Open);
    // Whether the file holds a project object; else a box says why.
    bool readableProject(const QFileInfo& file);
    // Before a project file is opened that has an autosave modified after it.
    enum class NewerAutosaveAnswer { OpenAutosave, OpenProject, Cancel };
    NewerAutosaveAnswer askAboutNewerAutosave(const QString& project, const QString& autosave);
    // Says that no project is open, for an operation that needs one.
    void reportNoProject(const QString& operation);
    // Before a save: false when the user keeps a value refused in an editor to mend it (RefusedTexts). The
    // refused texts go only once the project is written: a save stopped at a later step drops none of them.
    bool confirmRefusedTexts();
    // Set while a save runs whose question about the refused texts was answered.
    bool refusedTextsAccepted = false;
    // Where the project just made (by New or Save as) is: its full folder, in the window's status bar (`text`
    // holds %1 for it) and the log.
    void showProjectPlace(const QString& text);
    // After a project was opened: names its output folders that lie outside the project folder.
    void reportFoldersOutsideProject();
    // After a project was opened: when its projections folder holds the images of a run that did not finish
    // (killed, or failed, at any stage) and the user has not chosen to keep them, says so and what they lack,
    // and asks whether to delete them (with the reconstructions and temporary images) or keep them.
    void reportUnfinishedRun();
    // The project file the user saves to (through a link, the file it names; meshes it no longer uses go from
    // "data"), or the window's autosave (a link at its name replaced, never written through; no mesh removed:
    // the project file may still use it).
    enum class ProjectWrite { ProjectFile, Autosave };
    bool writeProject(const QString& filename, ProjectWrite kind);
    // True while a render, a Monte Carlo or merge stage, a Monte Carlo preview or drawing, or a reconstruction
    // is under way.
    bool runningWork();
    bool projectionTabWorks() const;
    // One line per run of the open project a close would stop (a tomography, a Monte Carlo preview, a
    // reconstruction), with the images the stop deletes; empty when none is on (a preview render stops without a
    // word). `stoppable`: a stop changes something (not so for a run stopped already, whose previous images are
    // still being deleted).
    QStringList runningWorkDescription(bool& stoppable) const;
    // Before a close or a save under a new name stops runs: asks whether to stop them (`question` says what
    // follows the stop), or, when they only end, whether to wait for them (`waitQuestion`); true when none runs
    // or the user chose Stop or Wait.
    bool confirmStopRunningWork(const QString& question, const QString& waitQuestion);
    // Removes the autosave this window wrote of the open project, unless it is the file `kept`; the log says why.
    void removeOwnAutosave(const char* reason, const QFileInfo& kept = QFileInfo());
    // Asks the running work to stop and waits behind a box until it has, and what its stop set going has ended
    // too (a stopped run's images deleted), or until the user stops waiting ("Close anyway", or for a save
    // under a new name "Stop waiting").
    enum class WaitingFor { Close, SaveAs };
    void stopRunningWork(WaitingFor waiting = WaitingFor::Close);
    void waitForRunningWork(WaitingFor waiting);
    // A deletion of the open project's images under way, waiting to start, or being asked about.
    bool deletingOpenProjectImages() const;
    // The work the program's end would wait for once every project is closed (what "Close anyway" left: a
    // deletion of images, a stopped run still ending), one line each, counted now; empty when none is left.
    QStringList workLeftAtQuit() const;
    // Before the window goes: while such work is left, a box says what, counting what is left, until it has
    // ended or the user chooses "Quit now", which stops the deletions where they are (their images left stay on
    // disk, and the folders' records say so when the projects open again) and starts no other.
    void waitForWorkLeftAtQuit();
    void installStartPage();
    // A first start (no stored geometry): the window as large as the designed layout wants, within the screen's
    // free area, centred there.
    void fitToScreen();
    // A restored window: its size and place within the free area of the screen it is on.
    void keepWithinScreen();
    void setupMenus();
    void createStateTimer();
    // The last steps of opening or creating a project: the undo history starts from the World as it is, and
    // the 3-D view tab is shown.
    void beginEditing();
    void loadPhysicalData();
    void checkProcessingDevices();
    void showAbout();
    void showAdvancedSettings();
    void loadTranslations();
    void addLanguageActions();
    void connectMenuHandlers();
    void openHelpDocument(const HelpDocument& document);
    void checkForUpdatesFromMenu();
    void showLogSending();
    // The 3-D view's tool tip, set when the view is wired and again on a language change.
    static const char* const viewer3dToolTip;

    // Signal wiring and its handlers (MainWindowWiring.cpp).
    void connectWorldAccessor();
    void connectTabs();
    bool probeOpenGL() const;
    void connectViewer3D();
    void onStateTimeout();
    // Deletes the images of the folders in a thread (after one question about the folders that lie outside the
    // project, when no guard asked about them), under the output folder's lock; nothing for a folder whose
    // deletion already waits or is being asked about.
    void deleteImages(std::vector<ImageFolder> folders);
    // Whether a deletion of the images in that folder (by default the World's) waits or is being asked about.
    bool isDeletionPending(ImageFolder folder) const;
    bool isDeletionPending(ImageFolder folder, const std::string& directory) const;
    // The question before images outside the project go, counting `listed` when given.
    bool confirmDeletionsOutside(const std::vector<ImageFolder>& outside, const World::ImageListing* listed);
    // The log's word on images the user chose to keep for another program's run: whether it still runs.
    void logImagesKeptForOtherWriter() const;
    // `project`: the World whose folders lose their images (the open project's, or a closed one's whose run
    // stopped after it closed). `asked`, when given: what a question counted under the projections folder's lock
    // held since, which the deletion removes (and no other file) before the lock goes.
    void deleteInBackground(const std::vector<ImageFolder>& folders, const World& project,
                            std::shared_ptr<ImagesAskedAbout> asked = nullptr);
    // Says that a deletion found another run (`holder`, as the lock file says) holding the projections folder's
    // lock, and so deleted nothing. One notice at a time: a deletion that ends while one is on screen is said
    // once it has closed, unless it says the same.
    void reportOtherWriter(const QString& projectionsFolder, OutputFolderUser holder);
    // Says which images a deletion could not delete, one notice at a time as reportOtherWriter does.
    void reportImagesLeft(const World::RemovalReport& report);
    void stopRunMadeStale(ImageStaleness stale);
    // Starts the deletions that wait, unless they must wait still (deletionsMustWait).
    void startDeferredDeletions();
    // Whether a deletion of the open project's images must wait: while a reconstruction of it runs, and while
    // this window's work for a closed project holds its projections folder (closedProjectWorkIn).
    bool deletionsMustWait() const;
    // What this window's work for a project closed before does in the projections folder `folder` (lexically
    // normal), which it holds locked: the projection tab's run that still ends there, or a deletion of that
    // project's images there, counting what is left; empty when none works there.
    QString closedProjectWorkIn(const std::string& folder) const;
    // Whether the projection or the reconstruction tab works; the properties panel is enabled when neither does.
    void setTabWorking(bool& working, bool on);
    void onProjectionParamsModified();
    void onOtherParamsModified();
    void onReconstructionParamsModified();
    void onReconstructionGeometryModified();
    void onMonteCarloParamsModified();
    // Emits the deletions of the images that `stale` names (none, the reconstructions, or every image).
    void deleteStaleImages(ImageStaleness stale);
    void onPreviewAngleChanged(double angle);
    void onTabChanged(int index);
    void onTreeSelectionChanged(const std::vector<uint64_t>& selection);
    void onViewSelectionChanged(const std::vector<uint64_t>& selection);
    void showViewer3dSettings();
    void clearMonteCarloPreview();
    // 3-D view handlers (MainWindowViewer3D.cpp).
    void onSelectedObjectsTransformation(glm::dmat4 mat);
    void onSelectedObjectsDragFinished();
    void onSceneGeometryParamsModified();
    void onBackgroundColorsModified(QColor top, QColor bottom);
    void addViewObjects();
    // The stage's rotation in the view and the header's angle read-out.
    void showStageAngle(double angle);
    // Undo (MainWindowHistory.cpp).
    bool historyLocked() const;
    // One step back (or forward) in the history, after the question about the images the step makes stale.
    void stepInHistory(bool forward);
    // Makes `state` the World and refreshes every view; `deleteImages`: the images `stale` names go.
    void restoreHistoryState(const World& state, ImageStaleness stale, bool deleteImages);
    // Before an undo or redo restores `restored`, whose images `stale` names: the question (none when nothing
    // would go, or when those images' deletion already waits).
    WorldAccessor::RestoreAnswer confirmStaleImagesDeletion(const World& restored, ImageStaleness stale,
                                                            bool redo) const;
    void clearHistory();
    // Records the edit whose recording still waits for the state timer, so that undo and redo start from it.
    void recordPendingEdit();
    // The tabs' titles whole: where the tab bar has not the room for them with the icons' designed size (beside
    // the scene editor on a 1280-pixel screen), the icons shrink first; only a bar narrower still shortens the
    // titles.
    void fitTabTitles();
    // Computes the World's spectrum (throws when it cannot be built) and shows it in the spectrum tab.
    void refreshSpectrum();
    // With the automatic refresh ticked, a new preview of the World as it is now (not while the simulated
    // radiographs are browsed).
    void refreshPreviewIfAutomatic();

    QFileInfo projectFile;
    // The project file as this window last read or wrote it: a save asks before it replaces other changes.
    ProjectFileState projectFileState;
    // The project file marked open in this window while it is the open project.
    std::unique_ptr<ProjectOpenMarker> openMarker;
    QString autosavePath;
    ProjectSelectionWidget* startPage = nullptr;
    // A restored autosave is saved under a guessed name that may be another project's: its first save asks.
    bool saveNeedsTarget = false;
    // Every mesh the open project used since it was opened: the only meshes a save may remove from "data".
    std::vector<std::string> projectMeshes;
    QString resourcesDir;
    QString userResourcesDir;
    bool saved = true;
    // What the project file holds, as this window last read or wrote it: the project-file form of the World
    // then. None when the World shown never was the file's (an autosave restored): it stays modified until saved.
    std::optional<QJsonObject> savedForm;
    // The project-file form of the World now.
    QJsonObject projectForm() const;
    // After a read or a successful write of the project file: the World is the file's.
    void noteSaved();
    World world;
    static constexpr int historyLimit = 100;
    StateHistory<World> history{historyLimit};
    QTimer* stateTimer = nullptr;
    std::vector<QTranslator*> translators;
    int currentLanguageIndex = 0;
    QString language;
    bool openGLAvailable = false;
    std::vector<uint64_t> selectedObjects;
    // A drag of selected objects in the 3-D view: whether its first step was allowed by the guard.
    enum class DragGuard { None, Allowed, Refused };
    DragGuard dragGuard = DragGuard::None;
    // What the drag's question counted, with the folder's lock held until the drag's end deletes it.
    std::shared_ptr<ImagesAskedAbout> dragQuestion;
    QTimer* dragEndTimer = nullptr;
    static constexpr int dragEndTimeoutMs = 3000;
    // Deletion threads still running (each deletes itself once finished), with the images each one deletes.
    struct PendingDeletion {
        ImageFolder kind;
        std::string folder;
    };
    struct Deletion {
        QThread* thread;
        std::vector<PendingDeletion> images;
        // The projections folder (lexically normal) whose lock it takes, and the busy flag of the project it
        // deletes for: another project's than the open one's once that project is closed.
        std::string projections;
        const bool* projectBusy;
        std::shared_ptr<World::RemovalProgress> progress;
    };
    std::vector<Deletion> deletions;
    // What a deletion under way does, counted now ("Images are being deleted in <folders>: 4 image(s) left.").
    QString deletionText(const Deletion& deletion) const;
    // Folders a question about deleting outside the project names while it is open.
    std::vector<PendingDeletion> askedAbout;
    // Deletions that wait (deletionsMustWait).
    std::vector<PendingDeletion> deferredDeletions;
    bool projectionWorking = false;
    bool reconstructionWorking = false;
    // The window is going: nothing more is asked.
    bool closing = false;
    // The user quit without waiting for the deletions: none starts any more.
    bool quitting = false;
    // The notice that another run kept a deletion from its folder is on screen; those of the deletions that
    // ended meanwhile, to be said once it has closed.
    bool otherWriterNoticeShown = false;
    std::vector<std::pair<QString, OutputFolderUser>> otherWritersToSay;
    // The notice that a deletion left images on disk is on screen; the deletions' that ended meanwhile.
    bool imagesLeftNoticeShown = false;
    std::vector<World::RemovalReport> imagesLeftToSay;
    bool logViewerOpen = false;
    // The field whose typing the user is undoing or redoing with Ctrl+Z and Ctrl+Y, until it is committed.
    QPointer<QLineEdit> typingField;
    SplashScreenWidget splashScreen;
    Ui_MainWindow ui;
    Viewer3dHeaderWidget* viewer3dHeader = nullptr;
};
