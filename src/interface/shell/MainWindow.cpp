#include "interface/shell/MainWindow.h"

#include "interface/shell/AboutWidget.h"
#include "interface/shell/AdvancedSettingsDialog.h"
#include "interface/shell/GpuDevices.h"
#include "interface/shell/LogSendingDialog.h"
#include "interface/shell/NewProjectWindow.h"
#include "interface/shell/ProjectFiles.h"
#include "interface/shell/ProjectSelectionWidget.h"
#include "interface/shell/StartUp.h"
#include "interface/shell/UpdateCheck.h"
#include "interface/workers/LoadWorldWorker.h"
#include "interface/workers/ProjectLoading.h"

#include "core/FileAccess.h"
#include "core/Logger.h"
#include "core/WidgetUtilities.h"
#include "core/WorkerThreads.h"
#include "mesh/MeshManager.h"
#include "renderer/FilteredFlux.h"
#include "widgets/RefusedTexts.h"
#include "widgets/WheelNeedsFocus.h"
#include "widgets/WorldAccessor.h"
#include "world/DataBase.h"
#include "world/Detector.h"
#include "world/ImagesAskedAbout.h"
#include "world/Lens.h"
#include "world/OutputFolderLock.h"
#include "world/PeriodicTable.h"
#include "world/ProjectFileHash.h"
#include "world/Scintillator.h"
#include "world/Screen.h"
#include "world/UnfinishedRun.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QMovie>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QStatusBar>
#include <QStyle>
#include <QThread>
#include <QTimer>
#include <QTranslator>
#include <QUrl>
#include <QVBoxLayout>

#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
#include <optional>
#include <utility>

namespace {
constexpr int autosaveIntervalMs = 60000;
constexpr int stateTimerIntervalMs = 500;
// Wide enough for the widest editor of the properties panel (the acquisition chain's) in the program's look,
// so that a first start at 1600 x 1000 shows every editor whole; the tabs keep the rest.
constexpr int sceneEditorDefaultWidth = 640;
// The window of a first start: this size where the screen has room, else the screen's free area.
constexpr QSize firstStartWindowSize(1600, 1000);
// How long the window's end waits for the background threads it asked to stop.
constexpr std::chrono::milliseconds workerJoinLimit = std::chrono::minutes(2);
// How often the box of a quit that waits for the work left counts what is left.
constexpr int quitWaitRefreshMs = 500;
} // namespace

MainWindow::MainWindow(const QString& resourcesDir, QWidget* parent)
    : QMainWindow(parent), resourcesDir(resourcesDir), splashScreen(this) {
    QSettings settings;
    language = settings.value("language", QString()).toString();
    BOOST_LOG_SEV(globalLogger(), boost::log::trivial::info)
        << "Current language is: " << language.toUtf8().toStdString();
    loadTranslations();
    // Before any widget is polished: the wheel scrolls the panels and edits only the value that has the focus.
    qApp->installEventFilter(new WheelNeedsFocus(this));
    ui.setupUi(this);
    // Every tab stays in sight, with a shortened title where even small icons leave no room for the whole one,
    // rather than some going behind scroll arrows (fitTabTitles).
    ui.tabWidget->setUsesScrollButtons(false);
    ui.tabWidget->setElideMode(Qt::ElideRight);
    // The tabs and the scene editor that work on the project's World get its address, once.
    ui.projectionTab->setWorld(&world);
    ui.reconstructionTab->setWorld(&world);
    ui.sceneWidget->setWorld(&world);
    // The shortcuts work whatever child has the keyboard focus: the filter sees every key before the widget
    // that would take it (a list searching its entries, a spin box's own text undo).
    qApp->installEventFilter(this);

    QThread::currentThread()->setPriority(QThread::HighPriority);

    userResourcesDir = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + "/Quillon/resources";
    QDir().mkpath(userResourcesDir); // a folder that cannot be made shows up when a preset is saved there
    for (const char* kind : {"/cameras", "/lenses", "/scintillators"}) {
        QDir().mkdir(userResourcesDir + kind);
    }

    // Autosave runs every minute once the project operations are connected to this timer.
    auto* autosaveTimer = new QTimer(this);
    autosaveTimer->setObjectName("autosaveTimer");
    autosaveTimer->setInterval(autosaveIntervalMs);
    autosaveTimer->start();
    connect(autosaveTimer, &QTimer::timeout, this, &MainWindow::autosave);

    splashScreen.setPixmapAndVersion(":/icons/splashscreen.png", quillonVersionMajor, quillonVersionMinor,
                                     quillonVersionPatch);
    splashScreen.show();
    loadPhysicalData();
    // The World's automatic Monte Carlo scaling asks the renderer for the filtered flux per pixel.
    installFilteredFluxProvider();

    createStateTimer();
    installStartPage();
    setupMenus();
    // Leaves only the project tab usable until a project is open.
    connectWorldAccessor();

    if (settings.contains("geometry_v2")) {
        restoreGeometry(settings.value("geometry_v2").toByteArray());
        keepWithinScreen();
    } else {
        fitToScreen();
    }
    if (settings.contains("windowState")) {
        restoreState(settings.value("windowState").toByteArray(), 0);
    }
    updateWindowTitle();

    splashScreen.hideProgress();
    splashScreen.hide();

    connect(this, &MainWindow::closeWindow, this, &QWidget::close);
    connect(this, &MainWindow::doChange, this, &MainWindow::change);

    ui.splitter->setStretchFactor(0, 0);
    ui.splitter->setStretchFactor(1, 1);
    if (settings.contains("leftPanelSplitter")) {
        ui.splitter->restoreState(settings.value("leftPanelSplitter").toByteArray());
    } else {
        ui.splitter->setSizes({sceneEditorDefaultWidth, width() - sceneEditorDefaultWidth});
    }

    checkProcessingDevices();
}

// The form's own size (994 x 646) would squeeze the scene editor to half its designed width beside the tabs.
void MainWindow::fitToScreen() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) {
        return;
    }
    const QRect available = screen->availableGeometry();
    setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, firstStartWindowSize.boundedTo(available.size()),
                                    available));
}

// A geometry stored on a larger screen, or with another panel layout, would put the window's bottom rows (the
// status tables) behind the task bar or past the screen's edge.
void MainWindow::keepWithinScreen() {
    if (isMaximized() || isFullScreen()) {
        return;
    }
    const QScreen* screen = QGuiApplication::screenAt(geometry().center());
    if (!screen) {
        screen = QGuiApplication::primaryScreen();
    }
    if (!screen) {
        return;
    }
    const QRect available = screen->availableGeometry();
    // The frame (title bar, borders) counts too: before the window system has put one around the window, a
    // title bar of the style's height is reckoned with.
    QSize frame = frameGeometry().size() - geometry().size();
    QPoint offset = geometry().topLeft() - frameGeometry().topLeft();
    if (frame.height() <= 0) {
        const int titleBar = style()->pixelMetric(QStyle::PM_TitleBarHeight);
        frame = QSize(0, titleBar);
        offset = QPoint(0, titleBar);
    }
    const QSize room = available.size() - frame;
    QRect wanted = geometry();
    wanted.setSize(wanted.size().boundedTo(room));
    QRect outer(wanted.topLeft() - offset, wanted.size() + frame);
    if (outer.right() > available.right()) {
        outer.moveRight(available.right());
    }
    if (outer.bottom() > available.bottom()) {
        outer.moveBottom(available.bottom());
    }
    outer.moveLeft(std::max(outer.left(), available.left()));
    outer.moveTop(std::max(outer.top(), available.top()));
    wanted.moveTopLeft(outer.topLeft() + offset);
    if (wanted != geometry()) {
        BOOST_LOG_SEV(globalLogger(), boost::log::trivial::info)
            << "The stored window geometry did not fit the screen's free area: the window is placed within it";
        setGeometry(wanted);
    }
}

MainWindow::~MainWindow() {
    qApp->removeEventFilter(this);
    closing = true;
    QSettings settings;
    settings.setValue("leftPanelSplitter", ui.splitter->saveState());
    // No thread may outlive the window (its jobs read the panels' World) nor the application: the work is
    // asked to stop, and every worker's end reaches its panel before the panels go.
    ui.projectionTab->stopSimulation();
    if (ui.reconstructionTab->running) {
        ui.reconstructionTab->stopReconstruction();
    }
    joinWorkerThreads(workerJoinLimit);
    WorldAccessor::setReconstructionRunning(false); // none outlives the window, however its run ended
    WorldAccessor::setClosedProjectWork({});
    // The refused texts end with the window: they read the values kept from its World.
    RefusedTexts::endAll();
    // The panels hold pointers to the World: they go first.
    delete centralWidget();
}

void MainWindow::loadPhysicalData() {
    PeriodicTable& table = PeriodicTable::getInstance(false);
    table.setProgressCallback([this](double percent, const std::string&) {
        const int done = static_cast<int>(percent);
        BOOST_LOG_SEV(globalLogger(), boost::log::trivial::trace) << "Loading elements cross sections: " << done << "%";
        splashScreen.setProgress(done);
    });
    table.load(resourcesDir.toUtf8().toStdString());
    splashScreen.setProgress(100);

    const boost::filesystem::path resources(resourcesDir.toUtf8().toStdString());
    const boost::filesystem::path userData = applicationDataPath("Tarvesk", "Quillon");
    PeriodicTable::getInstance(true).loadCompositeMaterials(resources / "elements" / "predefined_composite.csv",
                                                            userData / "elements" / "predefined_composite.csv");
    DataBase<Detector>::getInstance().load(resources / "detectors", userData / "detectors");
    DataBase<Scintillator>::getInstance().load(resources / "scintillators", userData / "scintillators");
    DataBase<Screen>::getInstance().load(resources / "cameras", userData / "cameras");
    DataBase<Lens>::getInstance().load(resources / "lenses", userData / "lenses");
}

void MainWindow::createStateTimer() {
    // Restarted by every edit; the undo history records the World when it fires.
    stateTimer = new QTimer(this);
    stateTimer->setSingleShot(true);
    stateTimer->setInterval(stateTimerIntervalMs);
    connect(stateTimer, &QTimer::timeout, stateTimer, [this] { onStateTimeout(); });
    dragEndTimer = new QTimer(this);
    dragEndTimer->setSingleShot(true);
    dragEndTimer->setInterval(dragEndTimeoutMs);
    connect(dragEndTimer, &QTimer::timeout, this, &MainWindow::onSelectedObjectsDragFinished);
}

void MainWindow::installStartPage() {
    startPage = new ProjectSelectionWidget(ui.projectSelectionTab);
    auto* layout = new QVBoxLayout(ui.projectSelectionTab);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(startPage);
    connect(startPage, &ProjectSelectionWidget::newProject, this, &MainWindow::newProject);
    connect(startPage, &ProjectSelectionWidget::open, this, &MainWindow::open);
    connect(startPage, &ProjectSelectionWidget::openProject, this, &MainWindow::openProjectFile);
    connect(WorldAccessor::instance(), &WorldAccessor::onOpenExamplesDir, this, &MainWindow::openExamplesDirectory);
    // No address is built in: the page opens only the one the user's settings name.
    connect(WorldAccessor::instance(), &WorldAccessor::onShowTutorialVideo, this, [] {
        const QString address = QSettings().value("videoTutorialAddress").toString();
        if (!address.isEmpty()) {
            QDesktopServices::openUrl(QUrl(address));
        }
    });
    startPage->updateRecentProjects(QString());
}

void MainWindow::setupMenus() {
    connect(ui.actionSplashScreen, &QAction::triggered, &splashScreen, &QWidget::show);
    connect(ui.actionAbout, &QAction::triggered, this, &MainWindow::showAbout);
    connect(ui.actionQuit, &QAction::triggered, this, &QWidget::close);
    connect(ui.actionNew, &QAction::triggered, this, &MainWindow::newProject);
    connect(ui.actionOpen, &QAction::triggered, this, &MainWindow::open);
    connect(ui.actionSave, &QAction::triggered, this, &MainWindow::save);
    connect(ui.actionSaveAs, &QAction::triggered, this, &MainWindow::saveAs);
    connect(WorldAccessor::instance(), &WorldAccessor::onSaveProject, this, &MainWindow::save);

    addLanguageActions();

    connect(ui.actionAdvancedSettings, &QAction::triggered, this, &MainWindow::showAdvancedSettings);
    connect(ui.actionCheckForUpdates, &QAction::triggered, this, &MainWindow::checkForUpdatesFromMenu);
    connect(ui.actionSend_logs, &QAction::triggered, this, &MainWindow::showLogSending);
    connect(ui.actionQuick_Start_Guide, &QAction::triggered, this, [] { WorldAccessor::emitOpenQuickStartup(); });
    connect(ui.actionUser_Manual, &QAction::triggered, this, [] { WorldAccessor::emitOpenDocumentation(); });
    connectMenuHandlers();
}

void MainWindow::setTabsEnabled(bool enabled) {
    ui.sceneWidget->setEnabled(enabled);
    for (int i = 1; i < ui.tabWidget->count(); ++i) {
        ui.tabWidget->setTabEnabled(i, enabled);
    }
}

QString MainWindow::titleText() const {
    QString title;
    if (!projectFile.absoluteFilePath().isEmpty()) {
        title += projectFile.fileName();
        if (!saved) {
            title += "*";
        }
        title += " - ";
    }
    return title + "Quillon" + " " + quillonVersionText;
}

void MainWindow::updateWindowTitle() {
    setWindowTitle(titleText());
    emit titleChanged();
}

bool MainWindow::loadProject(const QFileInfo& file) {
    std::optional<World> loaded = loadProjectWorld(this, file, resourcesDir, file.absolutePath());
    if (!loaded) {
        return false;
    }
    world = std::move(*loaded);
    return true;
}

void MainWindow::checkProcessingDevices() {
    const auto count = static_cast<int>(processingDevices().size());
    const std::vector<int> ids = world.getGPUids();
    if (ids.empty()) {
        // A stored empty choice means the user chose the CPU.
        if (QSettings().contains("GPUids") || count == 0) {
            return;
        }
        QMessageBox box(QMessageBox::Information, QObject::tr("Compatible GPU detected"),
                        QObject::tr("Configure the processing devices to use GPU computing to speed up the "
                                    "simulations and reconstructions."),
                        QMessageBox::Ok);
        box.exec();
        ui.actionAdvancedSettings->activate(QAction::Trigger);
        return;
    }
    for (const int id : ids) {
        if (id >= count) {
            QMessageBox box(QMessageBox::Warning, QObject::tr("GPU not found"),
                            QObject::tr("The GPU previously selected isn't available anymore. Please reconfigure "
                                        "the processing devices."),
                            QMessageBox::Ok);
            box.exec();
            ui.actionAdvancedSettings->activate(QAction::Trigger);
            return;
        }
    }
}

void MainWindow::showAbout() {
    AboutWidget about(quillonVersionMajor, quillonVersionMinor, quillonVersionPatch);
    about.exec();
}

void MainWindow::showAdvancedSettings() {
    AdvancedSettingsDialog dialog(&world, nullptr);
    connect(&dialog, &AdvancedSettingsDialog::onHighlightSaturationChanged, ui.projectionTab,
            &ProjectionWidget::setHighlightSaturation);
    dialog.exec();
}

namespace {

QString projectDialogPath(QWidget* parent) {
    return QFileDialog::getOpenFileName(parent, QObject::tr("Open a simulation ..."),
                                        QSettings().value("previousProject").toString(), "*.quil");
}

// The project's meshes as the mesh manager names them (its data folder joined with each registered name).
std::vector<std::string> registeredMeshFiles() {
    return MeshManager::getInstance().getMeshFiles();
}

void resetMeshManager(const std::string& projectDir, const QString& resourcesDir) {
    MeshManager::getInstance().reset(
        (boost::filesystem::path(projectDir) / "data").string(),
        (boost::filesystem::path(resourcesDir.toUtf8().toStdString()) / "meshes").string());
}

// What the new-project dialog names: the project file (empty when it was cancelled), and the folder it made
// for it (empty when it reused one).
struct NewProjectChoice {
    QString file;
    QString madeFolder;

    // The folder made for a project that is not created after all goes again (rmdir: only while empty).
    void dropMadeFolder() const {
        if (!madeFolder.isEmpty()) {
            QDir().rmdir(madeFolder);
        }
    }
};

// The name and place of a new project (New) or of the project saved under a new name (Save as): `title` says
// which.
NewProjectChoice askNewProjectFile(QWidget* parent, const QString& title) {
    NewProjectChoice choice;
    QString folder;
    NewProjectWindow dialog(parent, title);
    QObject::connect(&dialog, &NewProjectWindow::newProjectName,
                     [&choice, &folder](const QString& directory, const QString& file) {
                         folder = directory;
                         choice.file = file;
                     });
    if (dialog.exec() != QDialog::Accepted) {
        return {};
    }
    if (dialog.madeProjectDirectory()) {
        choice.madeFolder = folder;
    }
    return choice;
}

void setResultDirectories(World& world) {
    world.reconstructionDirectory = world.projectDir + "/reconstructions/";
    world.projectionsDirectory = world.projectDir + "/projections/";
}

QString systemMessage(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// The system's reason why a project file cannot be read, or, for a new project's file not there yet, why its
// folder cannot take it: "No such file or directory", "Permission denied", "Is a directory", ...
QString whyNotOpened(const QFileInfo& file, bool mustExist) {
    if (file.isDir()) {
        return systemMessage(EISDIR);
    }
    if (file.exists() && !file.isFile()) {
        return MainWindow::tr("It is not a regular file.");
    }
    // open(2) tells: a file or folder missing on the way, a folder that may not be searched, no permission.
    const bool ofFolder = !mustExist && !file.exists();
    const QString probed = ofFolder ? file.absolutePath() : file.absoluteFilePath();
    const int descriptor =
        ::open(QFile::encodeName(probed).constData(), O_RDONLY | O_NONBLOCK | (ofFolder ? O_DIRECTORY : 0));
    const int error = errno;
    if (descriptor >= 0) {
        ::close(descriptor);
        return systemMessage(EACCES);
    }
    return systemMessage(error);
}

enum class ChangedFileAnswer { Overwrite, SaveAs, Cancel };

// A warning with two choices and Cancel: 0 or 1 for the choice clicked, -1 for Cancel or Escape.
int askTwoWays(QWidget* parent, const QString& title, const QString& text, const QString& informative,
               const QString& first, QMessageBox::ButtonRole firstRole, const QString& second,
               QMessageBox::ButtonRole secondRole, bool firstIsDefault) {
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::NoButton, parent);
    box.setInformativeText(informative);
    QPushButton* firstButton = box.addButton(first, firstRole);
    QPushButton* secondButton = box.addButton(second, secondRole);
    QPushButton* cancel = box.addButton(QMessageBox::Cancel);
    box.setDefaultButton(firstIsDefault ? firstButton : cancel);
    box.setEscapeButton(cancel);
    box.exec();
    return box.clickedButton() == firstButton ? 0 : box.clickedButton() == secondButton ? 1 : -1;
}

// The project file holds what another program or window wrote since this window read or wrote it.
ChangedFileAnswer askAboutChangedProjectFile(QWidget* parent, const QString& path) {
    switch (askTwoWays(parent, MainWindow::tr("Project file changed on disk"),
                       MainWindow::tr("%1 was changed on disk, by another program or another Quillon window, "
                                      "since this window opened or saved it.")
                           .arg(path),
                       MainWindow::tr("Overwrite it with the project shown here (the other changes are lost), "
                                      "save the project shown here under another name, or cancel?"),
                       MainWindow::tr("Overwrite"), QMessageBox::DestructiveRole, MainWindow::tr("Save as..."),
                       QMessageBox::AcceptRole, false)) {
    case 0:
        return ChangedFileAnswer::Overwrite;
    case 1:
        return ChangedFileAnswer::SaveAs;
    default:
        return ChangedFileAnswer::Cancel;
    }
}

} // namespace

bool MainWindow::readableProject(const QFileInfo& file) {
    QString problem;
    if (readProjectObject(file, problem)) {
        return true;
    }
    BOOST_LOG_SEV(globalLogger(), boost::log::trivial::error)
        << "Project loading error: " << problem.toUtf8().toStdString();
    QMessageBox::warning(this, tr("Loading error"), problem, QMessageBox::Ok);
    return false;
}

MainWindow::NewerAutosaveAnswer MainWindow::askAboutNewerAutosave(const QString& project, const QString& autosave) {
    BOOST_LOG_SEV(globalLogger(), boost::log::trivial::warning)
        << "The autosave " << autosave.toUtf8().toStdString() << " is newer than the project file "
        << project.toUtf8().toStdString();
    switch (askTwoWays(
        this, tr("Newer autosave found"),
        tr("%1 has an autosave newer than the project file:\n%2\nsaved %3.")
            .arg(project, autosave, QLocale().toString(QFileInfo(autosave).lastModified(), QLocale::ShortFormat)),
        tr("Quillon may have ended before its last changes were saved. Open the autosave (its "
           "changes are saved into the project file only when you save; closing the project "
           "without saving deletes it), or the project file as it was last saved (the autosave "
           "is then deleted)?"),
        tr("Open the autosave"), QMessageBox::AcceptRole, tr("Open the project file"), QMessageBox::RejectRole, true)) {
    case 0:
        return NewerAutosaveAnswer::OpenAutosave;
    case 1:
        return NewerAutosaveAnswer::OpenProject;
    default:
        return NewerAutosaveAnswer::Cancel;
    }
}

QFileInfo MainWindow::checkedProjectFile(const QString& path, bool mustExist) {
    const QString chosen = path.isEmpty() ? projectDialogPath(this) : path;
    if (chosen.isEmpty()) {
        return QFileInfo();
    }
    const QFileInfo file(QFileInfo(chosen).absoluteFilePath());
    // Opening needs a project that is there; only a new project names a file that does not exist yet.
    const bool readable = file.isFile() && file.isReadable();
    const bool creatable = !file.exists() && QFileInfo(file.absolutePath()).isDir();
    if (!(readable || (!mustExist && creatable))) {
        const QString reason = whyNotOpened(file, mustExist);
        BOOST_LOG_SEV(globalLogger(), boost::log::trivial::error)
            << "Couldn't open file: " << chosen.toUtf8().toStdString() << ": " << reason.toUtf8().toStdString();
        QMessageBox::critical(this, tr("Open error"), tr("Couldn't open file: ") + chosen + "\n" + reason,
                              QMessageBox::Ok);
        return QFileInfo();
    }
    const QString name = file.fileName();
    if (!name.contains('.')) {
        QMessageBox::critical(this, tr("File error"), name + tr(": no extension found."), QMessageBox::Ok);
        return QFileInfo();
    }
    const QString extension = name.mid(name.lastIndexOf('.') + 1);
    if (extension != "quil") {
        QMessageBox::critical(this, tr("File error"), name + tr(": invalid extension ") + extension, QMessageBox::Ok);
        return QFileInfo();
    }
    return file;
}

void MainWindow::makeProjectFileCurrent(const QFileInfo& file, const ProjectFileState& state) {
    projectFile = file;
    world.projectDir = file.absolutePath().toUtf8().toStdString();
    autosavePath = file.absolutePath() + "/" + autosaveFileName(QDateTime::currentDateTime());
    pruneAutosaves(file.absolutePath(), file.absoluteFilePath());
    projectFileState = state;
    markProjectOpen();
}

void MainWindow::adoptRecoveredAutosave(const QFileInfo& autosave, const QFileInfo& project,
                                        const ProjectFileState& state) {
    projectFile = project;
    world.projectDir = autosave.absolutePath().toUtf8().toStdString();
    // Rewritten by the one-minute autosave and removed when the project closes, saved or discarded: until
    // the user has decided, the recovered work stays on disk, as recent as the window's.
    autosavePath = autosave.absoluteFilePath();
    projectFileState = state;
    markProjectOpen();
    // An older version marked the autosave itself open.
    ProjectOpenMarker::forget(autosavePath);
}

void MainWindow::removeDeclinedAutosave(const QString& autosave) {
    const bool removed = QFile::remove(autosave);
    BOOST_LOG_SEV(globalLogger(), boost::log::trivial::info)
        << autosave.toUtf8().toStdString() << (removed ? " removed" : " not removed")
        << ": the user opened the project file instead";
    if (removed) {
        ProjectOpenMarker::forget(autosave);
    }
}

void MainWindow::markProjectOpen() {
    openMarker.reset(); // first: the marker of the same file is taken again
    openMarker = std::make_unique<ProjectOpenMarker>(projectFile.absoluteFilePath());
    // The questions and reconstructions of this window say which it is in the projections folder's lock file.
    setLockHolderProject(projectFile.absoluteFilePath().toUtf8().toStdString());
}

std::optional<std::vector<qint64>> MainWindow::openElsewhere(const QFileInfo& file) const {
    const QString path = file.absoluteFilePath();
    if (openMarker && openMarker->marks(path)) {
        return std::nullopt; // this window's own
    }
    return ProjectOpenMarker::holders(path);
}

bool MainWindow::confirmOpenElsewhere(const QFileInfo& file, ElsewhereUse use) {
    const QString path = file.absoluteFilePath();
    const std::optional<std::vector<qint64>> holders = openElsewhere(file);
    if (!holders) {
        return true;
    }
    QStringList processes;
    for (const qint64 pid : *holders) {
        processes << QString::number(pid);
    }
    BOOST_LOG_SEV(globalLogger(), boost::log::trivial::warning)
        << "The project " << path.toUtf8().toStdString() << " is open in another Quillon, process(es) "
        << processes.join(", ").toStdString();
    QString where = tr("another Quillon window");
    if (processes.size() == 1) {
        where = tr("another Quillon window (process %1)").arg(processes.first());
    } else if (processes.size() > 1) {
        where = tr("other Quillon windows (processes %1)").arg(processes.join(", "));
    }
    QMessageBox box(QMessageBox::Warning, tr("Project already open"), tr("%1 is open in %2.").arg(path, where),
                    QMessageBox::NoButton, this);
    QPushButton* goOn = nullptr;
    if (use == ElsewhereUse::Open) {
        box.setInformativeText(tr("If both windows save it, the later save asks before it replaces the other "
                                  "one's changes. Open it here as well?"));
        goOn = box.addButton(tr("Open anyway"), QMessageBox::AcceptRole);
    } else {
        box.setInformativeText(tr("Writing this project over it replaces the project that window shows, and its "
                                  "next save replaces this one. Replace it anyway?"));
        goOn = box.addButton(tr("Replace anyway"), QMessageBox::DestructiveRole);
    }
    QPushButton* cancel = box.addButton(QMessageBox::Cancel);
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    box.exec();
    return box.clickedButton() == goOn;
}

bool MainWindow::createProjectDataDirectory() {
    const boost::filesystem::path data = boost::filesystem::path(world.projectDir) / "data";
    try {
        if (!boost::filesystem::exists(data)) {
            boost::filesystem::create_directories(data);
            BOOST_LOG_SEV(globalLogger(), boost::log::trivial::info)
                << "Project data sub directory created in " << data.string();
        }
        return true;
    } catch (const std::exception& e) {
        BOOST_LOG_SEV(globalLogger(), boost::log::trivial::error)
            << "Failed to create project data sub directory " << data.string() << " with the exception " << e.what();
        return false;
    }
}

void MainWindow::open() {
    const QString path = projectDialogPath(this);
    if (!path.isEmpty()) {
        openProjectFile(path);
    }
}

void MainWindow::openProjectFile(const QString& path) {
    const bool isAutosave = path.contains(".autosave_");
    if (isAutosave && QMessageBox::warning(this, tr("Opening backup file"),
                                           path + tr(" is a back up file. Do you want to load this auto save ?"),
                                           QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes) {
        return;
    }
    // Everything that can refuse the file without reading it into a World comes before the close: a refused
    // file leaves the open project exactly as it was, and changes nothing on disk.
    const QFileInfo chosen = checkedProjectFile(path, true);
    if (chosen.filePath().isEmpty() || !readableProject(chosen) || !confirmOpenElsewhere(chosen)) {
        return;
    }
    // Unsaved work that a crash left in an autosave is offered before the older project file is read.
    QFileInfo file = chosen;
    QFileInfo restoredProject;
    // The autosave the user chose not to open: it goes once the project file is open, and is never offered
    // again.
    QString declinedAutosave;
    // The autosave of a project another window has open is that window's live work, not a crash's.
    if (!isAutosave && !openElsewhere(chosen)) {
        const QString autosave = newerAutosave(chosen.absoluteFilePath());
        // This window's own autosave holds the edits the close question asks about.
        if (!autosave.isEmpty() && autosave != autosavePath) {
            switch (askAboutNewerAutosave(chosen.absoluteFilePath(), autosave)) {
            case NewerAutosaveAnswer::OpenAutosave:
                file = QFileInfo(autosave);
                restoredProject = chosen;
                if (!readableProject(file)) {
                    return;
                }
                break;
            case NewerAutosaveAnswer::OpenProject:
                declinedAutosave = autosave;
                break;
            case NewerAutosaveAnswer::Cancel:
                return;
            }
        }
    }
    if (!closeProject(file)) {
        return;
    }
    // Taken before the file is read: a change made meanwhile is then asked about at the first save.
    const ProjectFileState loadedState = ProjectFileState::of(file.absoluteFilePath());
    const ProjectFileState restoredState = ProjectFileState::of(restoredProject.absoluteFilePath());
    // Reading the World registers its meshes in the mesh manager, which must name the new project's folders.
    const QString directory = file.absolutePath();
    resetMeshManager(directory.toUtf8().toStdString(), resourcesDir);
    if (!loadProject(file)) {
        showNoProject();
        return;
    }
    if (!createProjectDataDirectory()) {
        QMessageBox::critical(this, tr("Open error"),
                              tr("Couldn't create the project data folder: ") + directory + "/data", QMessageBox::Ok);
        showNoProject();
        return;
    }
    // An autosave opened (offered for its project, or chosen itself) becomes the window's own: its saves go
    // to the project file it was made for (a guessed one asks first), never to the autosave.
    const bool restoring = !restoredProject.filePath().isEmpty();
    if (restoring) {
        adoptRecoveredAutosave(file, restoredProject, restoredState);
    } else if (isAutosave) {
        const QDir projectDirectory = file.absoluteDir();
        const QFileInfo guessed(projectDirectory.absolutePath() + "/" + projectDirectory.dirName() + ".quil");
        adoptRecoveredAutosave(file, guessed, ProjectFileState::of(guessed.absoluteFilePath()));
    } else {
        makeProjectFileCurrent(file, loadedState);
    }
    projectMeshes = registeredMeshFiles();
    saveRecentlyOpened();
    ui.sceneWidget->updateTree();
    ui.projectionTab->loadWorld();
    ui.reconstructionTab->loadWorld();
    try {
        refreshSpectrum();
    } catch (const std::exception& e) {
        // The project opens all the same: the source editor shows what is wrong with its spectrum.
        BOOST_LOG_SEV(globalLogger(), boost::log::trivial::warning)
            << "No spectrum for the opened project: " << e.what();
    }
    setTabsEnabled(true);
    QSettings().setValue("previousProject", QString::fromUtf8(world.projectDir.c_str()));
    resetViewer3D();
    if (restoring || isAutosave) {
        // The autosave of a known project file saves there, asking first if it changed since the question;
        // one opened by itself asks where to save.
        savedForm.reset();
        saved = false;
        saveNeedsTarget = !restoring;
    } else {
        noteSaved();
        saveNeedsTarget = false;
    }
    if (!declinedAutosave.isEmpty()) {
        removeDeclinedAutosave(declinedAutosave);
    }
    updateWindowTitle();
    beginEditing();
    reportFoldersOutsideProject();
    reportUnfinishedRun();
    refreshPreviewIfAutomatic();
}

void MainWindow::reportUnfinishedRun() {
    const std::string folder = world.projectionsDirectory;
    // Another window or program deleting there leaves the folder to itself until it has ended: said now, before
    // the project's runs and edits meet it. This window's own work for the project closed before is said by
    // the run and the edits' questions.
    if (!folder.empty()) {
        const OutputFolderHolder holder = outputFolderHolder(folder);
        const QString shown = WorldAccessor::shownFolderName(folder);
        if (holder.user == OutputFolderUser::Deletion && closedProjectWorkIn(shown.toUtf8().toStdString()).isEmpty()) {
            const QString text = WorldAccessor::folderInUseText(holder.user, shown, holder.imagesLeft);
            BOOST_LOG_SEV(globalLogger(), boost::log::trivial::warning) << text.toUtf8().toStdString();
            QMessageBox::information(this, tr("Images being deleted"),
                                     text + "\n" +
                                         tr("Until it has ended, a simulation of this project is refused, and this "
                                            "window deletes none of its images."),
                                     QMessageBox::Ok);
            return;
        }
    }
    // Looked at without the lock first: most folders hold no such record, and the question's count lists them.
    if (const std::optional<UnfinishedRun> seen = unfinishedRunIn(folder); !seen || seen->kept || seen->ended()) {
        return;
    }
    const std::vector<ImageFolder> folders = {ImageFolder::Projections, ImageFolder::Reconstructions,
                                              ImageFolder::Temporary};
    // The folder is held from the reading of its record until the answer has been acted on: no run of either
    // program, no other window, writes there while the box is up, so that the answer acts on the images it
    // counts (a run that meanwhile ended there would otherwise lose its whole series to "Delete them"). Another
    // run, window or question holding it now has the record as its own.
    std::shared_ptr<ImagesAskedAbout> asked;
    try {
        asked = std::make_shared<ImagesAskedAbout>(world, folders);
    } catch (const OutputFolderInUse& e) {
        BOOST_LOG_SEV(globalLogger(), boost::log::trivial::info) << e.what() << ": its record is not asked about";
        return;
    }
    const std::optional<UnfinishedRun> run =
        asked->locked() ? unfinishedRunUnderOwnLock(folder) : unfinishedRunIn(folder);
    // QuillonCmd's images without scatter are whole: said above them, not asked about.
    if (!run || run->kept || run->ended()) {
        return;
    }
    const QString text = WorldAccessor::unfinishedRunText(*run, WorldAccessor::shownFolderName(folder));
    const QString lacking = WorldAccessor::unfinishedRunImagesText(
        *run, seriesImagesAmong(asked->listing().filesOf(ImageFolder::Projections)));
    BOOST_LOG_SEV(globalLogger(), boost::log::trivial::warning)
        << text.toUtf8().toStdString() << " " << lacking.toUtf8().toStdString();
    QMessageBox box(QMessageBox::Warning, tr("Unfinished run"), text, QMessageBox::NoButton, this);
    QString question =
        run->unreadable.empty()
            ? tr("Delete its images, with the reconstructions and temporary images of the project, or keep them? "
                 "Kept, they are said to be unfinished while they are browsed and before they are reconstructed.")
            : tr("Delete its images, with the reconstructions and temporary images of the project, or keep them? "
                 "Kept, they are taken as they are, and the record that cannot be read goes.");
    if (run->unreadable.empty() && run->stage == RunStage::Deletion) {
        question = tr("Delete them, which finishes that deletion (with the reconstructions and temporary images of "
                      "the project), or keep them? Kept, they are said to be what a deletion left while they are "
                      "browsed and before they are reconstructed.");
    }
    box.setInformativeText(lacking + "\n\n" + question + "\n\n" + tr("Images to delete:") + "\n" +
                           WorldAccessor::imagesToRemoveText(world, asked->listing()));
    QPushButton* remove = box.addButton(tr("Delete them"), QMessageBox::DestructiveRole);
    QPushButton* keep = box.addButton(tr("Keep them"), QMessageBox::RejectRole);
    box.setDefaultButton(keep);
    box.setEscapeButton(keep);
    box.exec();
    if (box.clickedButton() == remove) {
        BOOST_LOG_SEV(globalLogger(), boost::log::trivial::info) << "The unfinished run's images are deleted";
        ui.projectionTab->showPreviewPage();
        deleteInBackground(folders, world, std::move(asked));
        return;
    }
    // Not asked again; a run of either program into the folder replaces the record.
    if (asked->locked()) {
        keepUnfinishedRunUnderOwnLock(folder, *run);
    } else {
        keepUnfinishedRun(folder, *run);
    }
    asked->release();
    ui.projectionTab->refreshUnfinishedRunNotice();
}

void MainWindow::reportFoldersOutsideProject() {
    QStringList outside;
    const std::pair<ImageFolder, QString> folders[] = {{ImageFolder::Projections, tr("Projections")},
                                                       {ImageFolder::Reconstructions, tr("Reconstructions")}};
    for (const auto& [folder, kind] : folders) {
        if (!world.imageFolder(folder).empty() && !world.ownsImageFolder(folder)) {
            outside << kind + ": " + WorldAccessor::shownFolderName(world.imageFolder(folder));
        }
    }
    if (outside.isEmpty()) {
        return;
    }
    BOOST_LOG_SEV(globalLogger(), boost::log::trivial::warning)
        << "Output folders outside the project folder: " << outside.join(", ").toUtf8().toStdString();
    QMessageBox::information(this, tr("Output folders outside the project"),
                             tr("This project writes images outside its folder %1:\n%2\nQuillon asks before it "
                                "deletes images there.")
                                 .arg(WorldAccessor::shownFolderName(world.projectDir), outside.join("\n")),
                             QMessageBox::Ok);
}

void MainWindow::newProject() {
    // The new project is named and its file checked before the open one is closed: a cancel changes nothing,
    // on screen or on disk.
    const NewProjectChoice choice = askNewProjectFile(this, tr("New project"));
    if (choice.file.isEmpty()) {
        return;
    }
    const QFileInfo file = checkedProjectFile(choice.file, false);
    if (file.filePath().isEmpty() || !confirmOpenElsewhere(file, ElsewhereUse::Replace) || !closeProject()) {
        choice.dropMadeFolder();
        return;
    }
    // A new project's file is whatever the user chose to replace.
    makeProjectFileCurrent(file, ProjectFileState::of(file.absoluteFilePath()));
    World fresh;
    fresh.setDirectories(resourcesDir.toUtf8().toStdString(), world.projectDir);
    setResultDirectories(fresh);
    fresh.detector = DataBase<Detector>::getInstance().getElement("Default");
    // Its reconstruction volume follows that detector from the start, as the reconstruction editor shows it:
    // the file written now, and a reconstruction before that editor was ever shown, hold it.
    fresh.updateAutoGeometry();
    fresh.initialized = true;
    world = fresh;
    resetMeshManager(world.projectDir, resourcesDir);
    projectMeshes.clear();
    saveNeedsTarget = false;
    save();
    ui.sceneWidget->updateTree();
    setTabsEnabled(true);
    QSettings().setValue("previousProject", QString::fromUtf8(world.projectDir.c_str()));
    ui.projectionTab->loadWorld();
    change(); // the new project is its file as just written: not modified
    resetViewer3D();
    beginEditing();
    showProjectPlace(tr("New project created in %1"));
}

void MainWindow::showProjectPlace(const QString& text) {
    const QString folder = QDir::toNativeSeparators(projectFile.absolutePath());
    BOOST_LOG_SEV(globalLogger(), boost::log::trivial::info) << text.arg(folder).toUtf8().toStdString();
    statusBar()->showMessage(text.arg(folder));
}

void MainWindow::showNoProject() {
    const std::string resources = resourcesDir.toUtf8().toStdString();
    world = World();
    world.resourcesDir = resources;
    projectFile = QFileInfo();
    projectFileState = ProjectFileState();
    openMarker.reset();
    setLockHolderProject(std::string());
    autosavePath.clear();
    savedForm.reset();
    saved = true;
    saveNeedsTarget = false;
    projectMeshes.clear();
    clearHistory();
    resetMeshManager(std::string(), resourcesDir);
    ui.sceneWidget->updateTree();
    setTabsEnabled(false);
    startPage->updateRecentProjects(QString());
    ui.tabWidget->setCurrentWidget(ui.projectSelectionTab);
    resetViewer3D();
    updateWindowTitle();
}

void MainWindow::beginEditing() {
    clearHistory();
    saveStateInHistory();
    ui.tabWidget->setCurrentWidget(ui.viewer3dTab);
}

void MainWindow::markChanged() {
    saved = savedForm && projectForm() == *savedForm;
    // The autosave of a state the user left (an edit undone) would be offered after a crash as work that the
    // project file lacks: it goes, and the next change writes a new one.
    if (saved) {
        removeOwnAutosave("the project is as its file holds it again");
    }
    updateWindowTitle();
}

QJsonObject MainWindow::projectForm() const {
    QJsonObject form;
    world.write(form);
    return form;
}

void MainWindow::noteSaved() {
    savedForm = projectForm();
    saved = true;
}

void MainWindow::reportNoProject(const QString& operation) {
    BOOST_LOG_SEV(globalLogger(), boost::log::trivial::warning)
        << operation.toUtf8().toStdString() << ": no project is open";
    QMessageBox::information(this, operation, tr("No project is open: there is nothing to save."), QMessageBox::Ok);
}

namespace {

// Set while one save runs: the user answered the question about the refused texts for the whole of it (a save
// that asks for a file name saves under a new name, which saves in turn).
class AcceptedForThisSave {
public:
    explicit AcceptedForThisSave(bool& accepted) : accepted(accepted), before(std::exchange(accepted, true)) {}
    ~AcceptedForThisSave() { accepted = before; }
    AcceptedForThisSave(const AcceptedForThisSave&) = delete;
    AcceptedForThisSave& operator=(const AcceptedForThisSave&) = delete;

private:
    bool& accepted;
    bool before;
};

} // namespace

void MainWindow::save() {
    if (!world.initialized) {
        // Writing a default World would replace the last project's file.
        reportNoProject(tr("Save"));
        return;
    }
    if (!refusedTextsAccepted && !confirmRefusedTexts()) {
        WorldAccessor::cancelSave();
        return;
    }
    const AcceptedForThisSave accepted(refusedTextsAccepted);
    if (saveNeedsTarget) {
        saveAs();
        if (saveNeedsTarget) {
            WorldAccessor::cancelSave(); // no file chosen: nothing was saved
        }
        return;
    }
    const QString path = projectFile.absoluteFilePath();
    // Another window or program wrote the file since it was read or saved here: its changes are not replaced
    // without a word.
    if (ProjectFileState::of(path).changedSince(projectFileState)) {
        BOOST_LOG_SEV(globalLogger(), boost::log::trivial::warning)
            << "The project file " << path.toUtf8().toStdString() << " changed on disk since it was read or saved";
        switch (askAboutChangedProjectFile(this, path)) {
        case ChangedFileAnswer::Overwrite:
            break;
        case ChangedFileAnswer::SaveAs:
            saveAs();
            // A save under another name left before its end keeps the project where it was: what asked for
            // the save (a run) does nothing either.
            if (projectFile.absoluteFilePath() == path) {
                WorldAccessor::cancelSave();
            }
            return;
        case ChangedFileAnswer::Cancel:
            WorldAccessor::cancelSave();
            return;
        }
    }
    saveRecentlyOpened();
    if (saveToFile(path)) {
        noteSaved();
        projectFileState = ProjectFileState::of(path);
        // The file holds the values kept in their place: the fields show them from now on.
        RefusedTexts::endAll();
    } else {
        saved = false; // the file keeps what it held: the World shown is not in it
    }
    updateWindowTitle();
}

bool MainWindow::saveToFile(QString filename) {
    return writeProject(filename, ProjectWrite::ProjectFile);
}

bool MainWindow::writeProject(const QString& filename, ProjectWrite kind) {
    const boost::filesystem::path file(filename.toUtf8().toStdString());
    try {
        std::string problem;
        // Written beside the file and renamed over it: a failed save leaves the previous file whole.
        const LinkAtName link = kind == ProjectWrite::Autosave ? LinkAtName::Replace : LinkAtName::WriteTarget;
        // An autosave holds the project: it is open to the users the project file is open to, and to no others.
        const std::optional<FileAccess> access =
            kind == ProjectWrite::Autosave ? FileAccess::of(projectFile.absoluteFilePath().toUtf8().toStdString())
                                           : std::nullopt;
        if (!saveProjectFile(world, file, problem, link, access)) {
            BOOST_LOG_SEV(globalLogger(), boost::log::trivial::error)
                << "Couldn't save project data in: " << file.string() << " : " << problem;
            showErrorMessage(tr("Couldn't save project data in: ") + filename + "\n" + QString::fromStdString(problem));
            return false;
        }
        if (kind == ProjectWrite::ProjectFile) {
            const std::vector<std::string> current = registeredMeshFiles();
            removeUnusedMeshes(world.projectDir + "/data", projectMeshes, current);
            projectMeshes = current;
        } else {
            const std::vector<std::string> current = registeredMeshFiles();
            projectMeshes.insert(projectMeshes.end(), current.begin(), current.end());
        }
        return true;
    } catch (const std::exception& e) {
        showErrorMessage(tr("An error occured while saving to:") + filename + tr("\nException:\n") +
                         QString::fromUtf8(e.what()));
    } catch (...) {
        showErrorMessage(tr("An error occured while saving to:") + filename + tr("\nException: Unknown"));
    }
    return false;
}

void MainWindow::saveAs() {
    if (!world.initialized) {
        reportNoProject(tr("Save as"));
        return;
    }
    if (!refusedTextsAccepted && !confirmRefusedTexts()) {
        return;
    }
    const AcceptedForThisSave accepted(refusedTextsAccepted);
    const NewProjectChoice choice = askNewProjectFile(this, tr("New project"));
    if (choice.file.isEmpty()) {
        return;
    }
    const QFileInfo target = checkedProjectFile(choice.file, false);
    if (target.filePath().isEmpty() || !confirmOpenElsewhere(target, ElsewhereUse::Replace) ||
        !confirmStopRunningWork(tr("Stop it and save the project under the new name?"),
                                tr("Save the project under the new name once it has ended?"))) {
        choice.dropMadeFolder();
        return;
    }
    // A run writes into the folders of the project it started in: it stops there, and its images are deleted
    // there, before the project takes the new one's folders.
    stopRunningWork(WaitingFor::SaveAs);
    if (runningWork()) {
        // The wait left before its end: the run, or the deletion of its images, still works in the old
        // folders, which stay the project's.
        BOOST_LOG_SEV(globalLogger(), boost::log::trivial::warning)
            << "Save as: not done, the running work has not stopped yet";
        choice.dropMadeFolder();
        QMessageBox box(QMessageBox::Warning, tr("Save as"),
                        tr("The project was not saved under %1: the running work had not ended when the wait "
                           "was stopped.")
                            .arg(QDir::toNativeSeparators(target.absoluteFilePath())),
                        QMessageBox::Ok, this);
        box.setObjectName("saveAsNotDone");
        box.setInformativeText(tr("The project stays %1, in whose folders that work goes on. Save it under the "
                                  "new name once the work has ended.")
                                   .arg(QDir::toNativeSeparators(projectFile.absoluteFilePath())));
        box.exec();
        return;
    }
    // Its edits go into the new project's file: left behind, it would be offered as work a crash left unsaved.
    removeOwnAutosave("this window's autosave of the project it leaves");
    // A saved-as project's file is whatever the user chose to replace.
    makeProjectFileCurrent(target, ProjectFileState::of(target.absoluteFilePath()));
    createProjectDataDirectory();
    // The new project must reopen with every mesh it shows, from its own data folder: each component is
    // pointed at the copy its mesh got there, in the undo history as well.
    const MeshRenames renames = moveMeshesToDataFolder(world.projectDir + "/data");
    renameMeshes(world, renames);
    setResultDirectories(world);
    // Every state of the undo history is the new project's from now on: an undo or a redo that brought back
    // the old project's folders would run, ask about and delete images there.
    history.forEach([this, &renames](World& state) {
        renameMeshes(state, renames);
        state.projectDir = world.projectDir;
        state.projectionsDirectory = world.projectionsDirectory;
        state.reconstructionDirectory = world.reconstructionDirectory;
    });
    projectMeshes.clear();
    saveNeedsTarget = false;
    save();
    // File > Open starts in the folder of the project now open, as after opening it.
    QSettings().setValue("previousProject", QString::fromUtf8(world.projectDir.c_str()));
    // The new project's folders hold none of the old one's images (unless they are the same folders).
    ui.projectionTab->loadWorld();
    ui.reconstructionTab->loadWorld();
    if (saved) {
        showProjectPlace(tr("Project saved in %1"));
    }
}

void MainWindow::autosave() {
    if (saved) {
        return;
    }
    // Unsaved work with no project to write it to is a fault: said in the log, where nothing interrupts.
    if (!world.initialized || autosavePath.isEmpty()) {
        BOOST_LOG_SEV(globalLogger(), boost::log::trivial::warning) << "Autosave: no project is open";
        return;
    }
    writeProject(autosavePath, ProjectWrite::Autosave);
}

// A value refused in an editor is not in the project: the file holds the value kept, said before it is written.
bool MainWindow::confirmRefusedTexts() {
    return RefusedTexts::ask(this, tr("Save the project with the values it holds?"), tr("Save these values"));
}

void MainWindow::saveRecentlyOpened() {
    QSettings settings;
    QStringList stored;
    const int count = settings.beginReadArray("RecentlyOpened");
    for (int i = 0; i < count; ++i) {
        settings.setArrayIndex(i);
        stored.append(settings.value("FileName").toString());
    }
    settings.endArray();
    const QStringList list = updatedRecentProjects(projectFile.absoluteFilePath(), stored);
    settings.beginWriteArray("RecentlyOpened", list.size());
    for (int i = 0; i < list.size(); ++i) {
        settings.setArrayIndex(i);
        settings.setValue("FileName", list[i]);
    }
    settings.endArray();
    startPage->updateRecentProjects(list.first());
}

void MainWindow::showErrorMessage(QString message) {
    QMessageBox box(this);
    box.setText(tr("Error: ") + message);
    box.exec();
}

bool MainWindow::closeProject(const QFileInfo& opening) {
    if (!world.initialized) {
        // Nothing to ask or store; work started earlier must not outlive the window all the same.
        stopRunningWork();
        return true;
    }
    if (!confirmStopRunningWork(tr("Stop it and close the project?"), tr("Close the project once it has ended?"))) {
        return false;
    }
    if (!saved) {
        QMessageBox question;
        question.setText(tr("The simulation was modified."));
        question.setInformativeText(tr("Do you want to save your changes?"));
        question.setIcon(QMessageBox::Warning);
        question.setStandardButtons(QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
        question.setDefaultButton(QMessageBox::Save);
        const int answer = question.exec();
        if (answer == QMessageBox::Save) {
            save();
            if (!saved) {
                return false; // the project would be lost: the failure was shown, the project stays open
            }
        } else if (answer != QMessageBox::Discard) {
            return false;
        }
    }
    BOOST_LOG_SEV(globalLogger(), boost::log::trivial::info) << "Closing current project";
    QSettings settings;
    settings.setValue("geometry_v2", saveGeometry());
    settings.setValue("windowState", saveState(0));
    BOOST_LOG_SEV(globalLogger(), boost::log::trivial::info)
        << "Saving current language, which is: " << language.toUtf8().toStdString();
    settings.setValue("language", language.isEmpty() ? QString("english") : language);
    stopRunningWork();
    WorldAccessor::emitClearMonteCarloPreview();
    // Work left with "Close anyway" ends in this project's folders, no longer counted as the next one's.
    ui.projectionTab->projectClosed();
    ui.reconstructionTab->projectClosed();
    world.initialized = false;
    if (QStatusBar* bar = findChild<QStatusBar*>()) {
        bar->clearMessage(); // the place of the project that closes
    }
    openMarker.reset();
    clearHistory();
    RefusedTexts::endAll(); // texts typed into this project's editors
    // Last: the autosave timer may have written it again while a question or the wait box was open. Saved or
    // discarded, the project's last state was decided: only a window that ends without closing its project
    // leaves an autosave to offer.
    removeOwnAutosave("this window's autosave of the project it leaves", opening);
    return true;
}

void MainWindow::removeOwnAutosave(const char* reason, const QFileInfo& kept) {
    if (autosavePath.isEmpty() || !QFileInfo::exists(autosavePath) ||
        QFileInfo(autosavePath).absoluteFilePath() == kept.absoluteFilePath()) {
        return;
    }
    const bool removed = QFile::remove(autosavePath);
    BOOST_LOG_SEV(globalLogger(), boost::log::trivial::info)
        << autosavePath.toUtf8().toStdString() << (removed ? " removed" : " not removed") << ": " << reason;
    if (removed) {
        ProjectOpenMarker::forget(autosavePath); // an older version marked a recovered autosave open
    }
}

QStringList MainWindow::runningWorkDescription(bool& stoppable) const {
    QStringList lines;
    stoppable = false;
    ProjectionWidget* projection = ui.projectionTab;
    bool runStoppable = true;
    // A stopped run's radiographs (and what it wrote so far of its flat and dark images) go; a run stopped while
    // it deleted the previous images waits for their end.
    const QString run = projection->runDescription(runStoppable);
    if (!run.isEmpty()) {
        lines << run;
        stoppable = runStoppable;
    } else if (projection->worksForOpenProject() && projection->runningMonteCarlo() != nullptr) {
        lines << tr("A Monte Carlo preview is running. Stopping it deletes no image.");
        stoppable = true;
    }
    if (ui.reconstructionTab->runsForOpenProject()) {
        lines << tr("A reconstruction is running. Stopping it deletes no image; its result is not written.");
        stoppable = true;
    }
    return lines;
}

bool MainWindow::confirmStopRunningWork(const QString& question, const QString& waitQuestion) {
    bool stoppable = false;
    const QStringList running = runningWorkDescription(stoppable);
    if (running.isEmpty()) {
        return true;
    }
    BOOST_LOG_SEV(globalLogger(), boost::log::trivial::info)
        << "Closing the project during running work: " << running.join(" ").toUtf8().toStdString();
    const auto text = [this] {
        bool ignored = false;
        return runningWorkDescription(ignored).join("\n");
    };
    // Work that was stopped and only ends (its images being deleted) has no stop to offer: the question is
    // whether to wait for it.
    return stoppable
               ? confirmStopOfWork(this, text, question)
               : confirmStopOfWork(this, text, waitQuestion, QCoreApplication::translate("WorkInProgress", "Wait"));
}

bool MainWindow::runningWork() {
    return world.isBusy() || projectionTabWorks() || ui.reconstructionTab->runsForOpenProject() ||
           deletingOpenProjectImages();
}

// A stopped run asks for its images' deletion as it ends, with the busy flag cleared first so that the deletion
// can take it: until the deletion's thread has it, the flag says nothing runs.
bool MainWindow::deletingOpenProjectImages() const {
    const bool* openProject = world.busy.get();
    return !askedAbout.empty() || !deferredDeletions.empty() ||
           std::any_of(deletions.begin(), deletions.end(),
                       [openProject](const Deletion& deletion) { return deletion.projectBusy == openProject; });
}

// A Monte Carlo preview or photon drawing holds no busy flag, but writes into the project folder until it ends.
bool MainWindow::projectionTabWorks() const {
    return ui.projectionTab->worksForOpenProject();
}

void MainWindow::stopRunningWork(WaitingFor waiting) {
    const bool busy = world.isBusy();
    const bool projectionActive = projectionTabWorks();
    const bool reconstructionRunning = ui.reconstructionTab->runsForOpenProject();
    if (!busy && !projectionActive && !reconstructionRunning && !deletingOpenProjectImages()) {
        return;
    }
    if (busy) {
        BOOST_LOG_SEV(globalLogger(), boost::log::trivial::info) << "A simulation is still running";
    }
    if (projectionActive) {
        BOOST_LOG_SEV(globalLogger(), boost::log::trivial::info) << "Projection tab is still running a worker thread";
    }
    if (reconstructionRunning) {
        BOOST_LOG_SEV(globalLogger(), boost::log::trivial::info)
            << "Reconstruction tab is still running a worker thread";
    }
    // The busy flag is held by the projection tab's run over all its stages, the Monte Carlo and merge
    // included, so it asks for a stop too.
    if (busy || projectionActive) {
        WorldAccessor::emitStopSimulation();
    }
    if (reconstructionRunning) {
        ui.reconstructionTab->stopReconstruction();
    }
    waitForRunningWork(waiting);
}

// Until nothing runs for the project any more: the work asked to stop, and what its stop sets going (the
// deletion of a stopped run's images).
void MainWindow::waitForRunningWork(WaitingFor waiting) {
    auto* box = new QMessageBox;
    box->setObjectName("closingWaitBox");
    box->setWindowTitle(QCoreApplication::applicationName());
    if (waiting == WaitingFor::SaveAs) {
        box->setText(tr("Saving the project under the new name once the running work has stopped, please wait."));
        box->addButton(tr("Stop waiting"), QMessageBox::YesRole);
    } else {
        box->setText(tr("Closing project, please wait."));
        box->addButton(tr("Close anyway"), QMessageBox::YesRole);
    }
    box->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    auto* spinner = new QLabel(box);
    spinner->setObjectName("spinner");
    spinner->setFixedSize(30, 30);
    auto* movie = new QMovie(":/commonDark/loader.gif", QByteArray(), spinner);
    movie->setScaledSize(QSize(25, 25));
    spinner->setMovie(movie);
    movie->start();

    // The tabs' activity belongs to the GUI thread, so it is polled here, in the box's own event loop, rather
    // than from a helper thread; the workers' finished and error signals still reach their tabs meanwhile.
    QTimer poll;
    poll.setInterval(100);
    connect(&poll, &QTimer::timeout, box, [this, box] {
        if (!runningWork()) {
            box->close();
        }
    });
    poll.start();
    if (runningWork()) {
        box->exec();
    }
    poll.stop();
    box->deleteLater();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (closeProject()) {
        waitForWorkLeftAtQuit();
        emit closeWindow();
        event->accept();
    } else {
        event->ignore();
    }
}

QStringList MainWindow::workLeftAtQuit() const {
    QStringList lines;
    if (ui.projectionTab->endsClosedProjectWork()) {
        const QString run = ui.projectionTab->closedProjectRunText();
        lines << (run.isEmpty() ? tr("The Monte Carlo run of the project closed before is still stopping.") : run);
    }
    for (const Deletion& deletion : deletions) {
        lines << deletionText(deletion);
    }
    if (ui.reconstructionTab->running && !ui.reconstructionTab->runsForOpenProject()) {
        lines << tr("The reconstruction of the project closed before is still stopping.");
    }
    return lines;
}

// The window stays, with a word, while the work it leaves goes on: a process without a window that ends some
// seconds later, or one killed by a user who took it for hung, would say nothing of the images it left.
void MainWindow::waitForWorkLeftAtQuit() {
    if (workLeftAtQuit().isEmpty()) {
        return;
    }
    const auto text = [this] { return tr("Quillon ends once this has ended:") + "\n" + workLeftAtQuit().join("\n"); };
    BOOST_LOG_SEV(globalLogger(), boost::log::trivial::info)
        << "Quitting once the work left has ended: " << workLeftAtQuit().join(" ").toUtf8().toStdString();
    QMessageBox box(QMessageBox::Information, QCoreApplication::applicationName(), text(), QMessageBox::NoButton, this);
    box.setObjectName("quitWaitBox");
    box.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    box.setInformativeText(tr("Quit now stops the deletions: the images they have not deleted yet stay on disk, and "
                              "Quillon offers to delete them when their project is opened again."));
    QPushButton* quitNow = box.addButton(tr("Quit now"), QMessageBox::DestructiveRole);
    // The count goes down as the images go; the box closes by itself at the end.
    QTimer refresh;
    refresh.setInterval(quitWaitRefreshMs);
    connect(&refresh, &QTimer::timeout, &box, [this, &box, &text] {
        if (workLeftAtQuit().isEmpty()) {
            box.done(0);
        } else if (const QString now = text(); now != box.text()) {
            box.setText(now);
        }
    });
    refresh.start();
    box.exec();
    refresh.stop();
    if (box.clickedButton() != quitNow) {
        return;
    }
    BOOST_LOG_SEV(globalLogger(), boost::log::trivial::info)
        << "Quit without waiting: the deletions under way stop, their images left stay on disk";
    quitting = true;
    ui.projectionTab->stopDeletingOldImages();
    for (const Deletion& deletion : deletions) {
        deletion.progress->requestStop();
    }
}

void MainWindow::checkForUpdatesFromMenu() {
    // The upgrade replaces the program: once the tool runs, the window closes the usual way.
    if (runMenuUpdateCheck(this)) {
        close();
    }
}

void MainWindow::showLogSending() {
    BOOST_LOG_SEV(globalLogger(), boost::log::trivial::info) << "Opening log sending dialog";
    LogSendingDialog dialog(this);
    dialog.exec();
}
