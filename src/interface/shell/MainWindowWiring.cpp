// Where the editors, the tabs, the 3-D view and the signal hub meet: connectWorldAccessor, the last wiring step
// of the constructor, and the handlers it installs. Editors have written the World (after the user agreed to
// lose generated images) before any of these handlers runs.

#include "interface/reconstruction/ReconstructionWidget.h"
#include "interface/shell/MainWindow.h"
#include "interface/shell/SceneViewSync.h"

#include "core/Logger.h"
#include "core/Utilities.h"
#include "core/WorkerThreads.h"
#include "interface/worldWidget/scene/SceneTreeWidget.h"
#include "widgets/WorldAccessor.h"
#include "widgets/viewer3d/Viewer3dHeaderWidget.h"
#include "widgets/viewer3d/Viewer3dSettingsWidget.h"
#include "world/ImagesAskedAbout.h"
#include "world/OutputFolderLock.h"
#include "world/UnfinishedRun.h"

#include <QElapsedTimer>
#include <QMessageBox>
#include <QOpenGLContext>
#include <QSettings>
#include <QSurfaceFormat>
#include <QThread>

#include <algorithm>
#include <climits>
#include <exception>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace {

const QRgb defaultBackgroundTop = qRgb(186, 186, 232);
const QRgb defaultBackgroundBottom = qRgb(69, 69, 86);
constexpr int reconstructionTreeEntry = 2;

} // namespace

void MainWindow::connectWorldAccessor() {
    setTabsEnabled(false);
    connect(this, &MainWindow::doStateChange, this, &MainWindow::stateChange);

    // The hub's signals come from the GUI thread (editors, panels): the handlers run at once.
    WorldAccessor* hub = WorldAccessor::instance();
    connect(hub, &WorldAccessor::onDeleteProjections, this, [this] { deleteImages({ImageFolder::Projections}); });
    connect(hub, &WorldAccessor::onDeleteReconstruction, this,
            [this] { deleteImages({ImageFolder::Reconstructions}); });
    connect(hub, &WorldAccessor::onDeleteReconstructionPreprocessing, this,
            [this] { deleteImages({ImageFolder::Temporary}); });
    connect(hub, &WorldAccessor::onSceneGeometryParamsModified, this, &MainWindow::onSceneGeometryParamsModified);
    connect(hub, &WorldAccessor::onProjectionParamsModified, this, &MainWindow::onProjectionParamsModified);
    connect(hub, &WorldAccessor::onOtherParamsModified, this, &MainWindow::onOtherParamsModified);
    connect(hub, &WorldAccessor::onReconstructionParamsModified, this, &MainWindow::onReconstructionParamsModified);
    connect(hub, &WorldAccessor::onReconstructionGeometryModified, this, &MainWindow::onReconstructionGeometryModified);
    connect(hub, &WorldAccessor::onMCSParamsModified, this, &MainWindow::onMonteCarloParamsModified);
    connect(hub, &WorldAccessor::onClearMonteCarloPreview, this, &MainWindow::clearMonteCarloPreview);
    connect(hub, &WorldAccessor::onPreviewAngleChanged, this, &MainWindow::onPreviewAngleChanged);

    SceneWidget* scene = ui.sceneWidget;
    connect(scene, &SceneWidget::transformationChange, this, &MainWindow::updateViewer3D_objectsTransformations);
    connect(scene, &SceneWidget::colorChange, this, &MainWindow::updateViewer3D_objectsColors);
    connect(scene, &SceneWidget::displayModeChange, this, &MainWindow::updateViewer3D_objectsDisplayMode);
    connect(scene, &SceneWidget::objectSelectionChanged, this, &MainWindow::onTreeSelectionChanged);
    connect(scene, &SceneWidget::objectsChange, this, &MainWindow::updateViewer3D_objects);
    // A rename is an edit like any other: recorded for undo.
    connect(scene, &SceneWidget::objectRenamed, this, [this] {
        change();
        stateChange();
    });

    connectTabs();
    connect(ui.tabWidget, &QTabWidget::currentChanged, this, &MainWindow::onTabChanged);

    // The projection tab's flat-field read-outs show under the spectrum as well.
    connect(ui.projectionTab, &ProjectionWidget::ADUChanged, ui.spectrumTab, &SpectrumWidget::setMeanADU);
    connect(ui.projectionTab, &ProjectionWidget::meanEnergyChanged, ui.spectrumTab, &SpectrumWidget::setMeanEnergy);
    connect(ui.projectionTab, &ProjectionWidget::fluxChanged, ui.spectrumTab, &SpectrumWidget::setFlux);
    connect(ui.projectionTab, &ProjectionWidget::filteredFluxChanged, ui.spectrumTab, &SpectrumWidget::setFilteredFlux);

    openGLAvailable = probeOpenGL();
    if (!openGLAvailable) {
        BOOST_LOG_SEV(globalLogger(), boost::log::trivial::warning) << "No OpenGL context: the 3-D view is not used";
        return;
    }
    connectViewer3D();
}

// What the main window hears from the projection and reconstruction tabs. While either works, the properties
// panel is disabled: its edits would change the set-up of the work under way.
void MainWindow::connectTabs() {
    ProjectionWidget* projection = ui.projectionTab;
    connect(projection, &ProjectionWidget::filteredFluxChanged, this,
            [this](double value) { world.filteredFluxPerPixel = value; });
    connect(projection, &ProjectionWidget::projectionsComputed, this, [this] { ui.reconstructionTab->loadWorld(); });
    connect(projection, &ProjectionWidget::processing, this, [this] { setTabWorking(projectionWorking, true); });
    connect(projection, &ProjectionWidget::finished, this, [this] { setTabWorking(projectionWorking, false); });
    connect(projection, &ProjectionWidget::newProjection, this, &MainWindow::showScreenImage);
    connect(projection, &ProjectionWidget::displayRange, this, &MainWindow::showScreenRange);
    // A closed project's run stopped: its radiographs go in that project's folder, which the stop asked about.
    connect(projection, &ProjectionWidget::closedProjectRunStopped, this,
            [this](const World& project) { deleteInBackground({ImageFolder::Projections}, project); });
    connect(projection, &ProjectionWidget::closedProjectWorkEnded, this, &MainWindow::startDeferredDeletions);
    // The guards say what that work does where it holds the open project's projections folder.
    WorldAccessor::setClosedProjectWork([this](const std::string& folder) { return closedProjectWorkIn(folder); });

    ReconstructionWidget* reconstruction = ui.reconstructionTab;
    connect(reconstruction, &ReconstructionWidget::processing, this, [this] {
        setTabWorking(reconstructionWorking, true);
        WorldAccessor::setReconstructionRunning(true);
    });
    connect(reconstruction, &ReconstructionWidget::finished, this, [this] {
        setTabWorking(reconstructionWorking, false);
        WorldAccessor::setReconstructionRunning(false);
        startDeferredDeletions();
    });
}

void MainWindow::setTabWorking(bool& working, bool on) {
    working = on;
    ui.sceneWidget->setPropertiesEnabled(!projectionWorking && !reconstructionWorking);
}

// Whether an OpenGL context of the default format (set by main before the application existed) can be made.
bool MainWindow::probeOpenGL() const {
    QOpenGLContext context;
    context.setFormat(QSurfaceFormat::defaultFormat());
    return context.create() && context.isValid();
}

void MainWindow::connectViewer3D() {
    Viewer3D_V2* view = ui.viewer3dWidget;
    viewer3dHeader = new Viewer3dHeaderWidget(view);
    ui.gridLayout_2->setMenuBar(viewer3dHeader);
    connect(viewer3dHeader, &Viewer3dHeaderWidget::onSetPredefinedView, this,
            [view](PredefinedView viewId) { view->setPredefinedView(viewId); });

    const QSettings settings;
    view->setBackgroundColors(
        QColor::fromRgba(settings.value("backgroundColorTop", defaultBackgroundTop).toUInt()),
        QColor::fromRgba(settings.value("backgroundColorBottom", defaultBackgroundBottom).toUInt()));

    connect(viewer3dHeader, &Viewer3dHeaderWidget::onViewer3dSettings, this, &MainWindow::showViewer3dSettings);
    connect(view, &Viewer3D_V2::objectSelectionChanged, this, &MainWindow::onViewSelectionChanged);
    view->setToolTip(tr(viewer3dToolTip));
    connect(view, &Viewer3D_V2::selectedObjectsTransformation, this, &MainWindow::onSelectedObjectsTransformation);
    connect(view, &Viewer3D_V2::selectedObjectsDragFinished, this, &MainWindow::onSelectedObjectsDragFinished);
}

bool MainWindow::isDeletionPending(ImageFolder folder) const {
    return isDeletionPending(folder, world.imageFolder(folder));
}

bool MainWindow::isDeletionPending(ImageFolder folder, const std::string& directory) const {
    const auto same = [&](const PendingDeletion& pending) {
        return pending.kind == folder && pending.folder == directory;
    };
    const bool waiting = std::any_of(deletions.begin(), deletions.end(), [&](const Deletion& deletion) {
        return std::any_of(deletion.images.begin(), deletion.images.end(), same);
    });
    return waiting || std::any_of(askedAbout.begin(), askedAbout.end(), same) ||
           std::any_of(deferredDeletions.begin(), deferredDeletions.end(), same);
}

// A reconstruction reads the projections and writes the reconstructions and the temporary images without the
// World's busy flag: deletions wait for its end. Work for a closed project holds the projections folder's lock
// under another busy flag than the open project's: a deletion started meanwhile would find the folder held, as
// if by another program's run, and delete nothing.
bool MainWindow::deletionsMustWait() const {
    return ui.reconstructionTab->runsForOpenProject() ||
           !closedProjectWorkIn(WorldAccessor::shownFolderName(world.projectionsDirectory).toUtf8().toStdString())
                .isEmpty();
}

QString MainWindow::closedProjectWorkIn(const std::string& folder) const {
    if (folder.empty()) {
        return QString();
    }
    if (ui.projectionTab->closedProjectRunFolder() == folder) {
        return ui.projectionTab->closedProjectRunText();
    }
    for (const Deletion& deletion : deletions) {
        if (deletion.projections == folder && deletion.projectBusy != world.busy.get()) {
            const long left = deletion.progress->imagesLeft(ImageFolder::Projections);
            const QString shown = QString::fromUtf8(folder.c_str());
            return left < 0 ? tr("The images of the project closed before are being deleted in %1.").arg(shown)
                            : tr("The images of the project closed before are being deleted in %1: %n image(s) left.",
                                 nullptr, static_cast<int>(left))
                                  .arg(shown);
        }
    }
    return QString();
}

QString MainWindow::deletionText(const Deletion& deletion) const {
    QStringList folders;
    long left = 0;
    bool counted = false;
    for (const PendingDeletion& images : deletion.images) {
        folders << WorldAccessor::shownFolderName(images.folder);
        if (const long folderLeft = deletion.progress->imagesLeft(images.kind); folderLeft >= 0) {
            left += folderLeft;
            counted = true;
        }
    }
    folders.removeDuplicates();
    const QString shown = folders.join(", ");
    return counted ? tr("Images are being deleted in %1: %n image(s) left.", nullptr,
                        static_cast<int>(std::min<long>(left, INT_MAX)))
                         .arg(shown)
                   : tr("Images are about to be deleted in %1.").arg(shown);
}

void MainWindow::startDeferredDeletions() {
    if (deletionsMustWait()) {
        return;
    }
    const std::vector<PendingDeletion> deferred = std::move(deferredDeletions);
    deferredDeletions.clear();
    std::vector<ImageFolder> folders;
    for (const PendingDeletion& pending : deferred) {
        if (world.imageFolder(pending.kind) == pending.folder) {
            folders.push_back(pending.kind);
        }
    }
    if (!folders.empty()) {
        deleteInBackground(folders, world);
    }
}

namespace {

// Whether a question counted every folder of a deletion, in the World's projections folder: its count is then
// what the deletion removes.
bool countedAll(const ImagesAskedAbout& asked, const World& world, const std::vector<ImageFolder>& folders) {
    const World::ImageListing& listing = asked.listing();
    return asked.projectionsFolder() == world.projectionsDirectory &&
           std::all_of(folders.begin(), folders.end(), [&listing](ImageFolder folder) {
               return std::any_of(
                   listing.folders.begin(), listing.folders.end(),
                   [folder](const World::ImageListing::Folder& listed) { return listed.folder == folder; });
           });
}

} // namespace

void MainWindow::deleteImages(std::vector<ImageFolder> folders) {
    // What the edit's question counted, under the projections folder's lock held since: the deletion removes it
    // and nothing a run wrote meanwhile (there was none). Without it (a run's end, a request of the shell), the
    // images are listed when the deletion starts.
    std::shared_ptr<ImagesAskedAbout> asked = WorldAccessor::takeAnsweredQuestion();
    if (asked && !countedAll(*asked, world, folders)) {
        asked.reset();
    }
    // The edit's question said that another program writes into the projections folder and that the images
    // stay: none is deleted now, when that run may have ended meanwhile.
    if (WorldAccessor::imagesKeptForOtherWriter()) {
        logImagesKeptForOtherWriter();
        return;
    }
    // A deletion of those images that still waits (for a run to end) lists the folder only when it starts, so
    // it takes these images too; one that is being asked about is decided by the user's answer.
    folders.erase(std::remove_if(folders.begin(), folders.end(),
                                 [this](ImageFolder folder) {
                                     return world.imageFolder(folder).empty() || isDeletionPending(folder);
                                 }),
                  folders.end());
    // The project's own folders are emptied as the editors' guards announced; folders outside the project are
    // emptied only after one question naming them (unless the guard just named them), never while the window
    // goes.
    std::vector<ImageFolder> outside;
    std::copy_if(folders.begin(), folders.end(), std::back_inserter(outside),
                 [this](ImageFolder folder) { return !world.ownsImageFolder(folder); });
    // That question too holds the folder while it is up, unless the edit's question held it already; held by
    // another run, nothing can be deleted, which the deletion says.
    if (!outside.empty() && !asked && !closing && !deletionsMustWait()) {
        try {
            asked = std::make_shared<ImagesAskedAbout>(world, folders);
        } catch (const OutputFolderInUse&) {
        }
    }
    if (!outside.empty() && !confirmDeletionsOutside(outside, asked ? &asked->listing() : nullptr)) {
        for (const ImageFolder folder : outside) {
            BOOST_LOG_SEV(globalLogger(), boost::log::trivial::info)
                << "Image files in " << escapedControlCharacters(world.imageFolder(folder))
                << " left in place: the folder lies outside the project";
            folders.erase(std::remove(folders.begin(), folders.end(), folder), folders.end());
        }
    }
    if (folders.empty()) {
        return;
    }
    if (deletionsMustWait()) {
        BOOST_LOG_SEV(globalLogger(), boost::log::trivial::info)
            << "The deletion of the images waits for the end of the work that uses their folders";
        for (const ImageFolder folder : folders) {
            deferredDeletions.push_back({folder, world.imageFolder(folder)});
        }
        return;
    }
    deleteInBackground(folders, world, std::move(asked));
}

// Said as things are now: the run that the question named may have ended, or been killed, while it was up.
void MainWindow::logImagesKeptForOtherWriter() const {
    const std::string& folder = world.projectionsDirectory;
    const QString shown = WorldAccessor::shownFolderName(folder);
    const OutputFolderHolder holder = outputFolderHolder(folder);
    const QString now =
        outputFolderHeld(folder)
            ? "Image files left in place, as the user chose: " +
                  WorldAccessor::folderInUseText(holder.user, shown, holder.imagesLeft)
            : "Image files in " + shown +
                  " left in place, as the user chose while another run wrote there: that run has ended since";
    BOOST_LOG_SEV(globalLogger(), boost::log::trivial::info) << now.toUtf8().toStdString();
}

bool MainWindow::confirmDeletionsOutside(const std::vector<ImageFolder>& outside, const World::ImageListing* listed) {
    if (closing) {
        return false;
    }
    // The question runs its own event loop: a run that ends meanwhile asks for the same deletion, which the
    // answer decides.
    const std::size_t before = askedAbout.size();
    for (const ImageFolder folder : outside) {
        askedAbout.push_back({folder, world.imageFolder(folder)});
    }
    const bool agreed = WorldAccessor::confirmDeletionOutsideProject(world, outside, listed);
    askedAbout.resize(before);
    return agreed;
}

void MainWindow::deleteInBackground(const std::vector<ImageFolder>& folders, const World& project,
                                    std::shared_ptr<ImagesAskedAbout> asked) {
    // Quit without waiting: the images stay (a stopped run's are said by its record when the project opens).
    if (quitting) {
        BOOST_LOG_SEV(globalLogger(), boost::log::trivial::info)
            << "Image files in the folders of " << project.projectDir << " left in place: Quillon is quitting";
        return;
    }
    // The job works on a copy taken now: it deletes in the folders of the project this request was made for
    // (not those of a project opened while it waits for the busy flag), never reads the World the GUI edits,
    // and shares the busy flag with it. The folders of one request go under one hold of the output folder's
    // lock: all of them, or none while another run writes there.
    auto* thread = new QThread;
    registerWorkerThread(thread);
    auto outcome = std::make_shared<World::RemovalReport>();
    auto progress = std::make_shared<World::RemovalProgress>();
    connect(
        thread, &QThread::started, thread,
        [thread, folders, outcome, progress, snapshot = project, asked = std::move(asked)]() mutable {
            // A stopped run's images gone, the deletion takes its record with them. What a question counted goes
            // under the lock it held, which goes then.
            *outcome = asked ? asked->remove(snapshot, folders, progress.get())
                             : snapshot.removeImagesUnderLock(folders, World::OutputLock::Take, World::busyWaitLimit,
                                                              progress.get());
            asked.reset();
            thread->quit();
        },
        Qt::DirectConnection);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    const QString projections = WorldAccessor::shownFolderName(project.projectionsDirectory);
    connect(thread, &QThread::finished, this, [this, thread, outcome, projections] {
        deletions.erase(std::remove_if(deletions.begin(), deletions.end(),
                                       [thread](const Deletion& deletion) { return deletion.thread == thread; }),
                        deletions.end());
        // A deletion of a closed project's images may have held back the open project's.
        startDeferredDeletions();
        if (outcome->outcome == World::Removal::Stopped) {
            return; // Quillon quits: nothing more is said
        }
        if (outcome->outcome == World::Removal::OtherWriter) {
            reportOtherWriter(projections, outcome->holder);
            return;
        }
        // The radiograph on show may have been one of them, and with them an unfinished run's images.
        ui.projectionTab->dropDeletedImage();
        ui.projectionTab->refreshUnfinishedRunNotice();
        ui.projectionTab->leaveEndedRunFolderAsFound();
        if (outcome->outcome == World::Removal::Incomplete) {
            reportImagesLeft(*outcome);
        }
    });
    std::vector<PendingDeletion> images;
    for (const ImageFolder folder : folders) {
        images.push_back({folder, project.imageFolder(folder)});
    }
    deletions.push_back({thread, std::move(images),
                         WorldAccessor::shownFolderName(project.projectionsDirectory).toUtf8().toStdString(),
                         project.busy.get(), progress});
    startDeletionThread(thread);
}

void MainWindow::startDeletionThread(QThread* thread) {
    thread->start(QThread::InheritPriority);
}

namespace {

// Says the notices of `toSay` in turn, one on screen at a time: a notice that comes while one is up waits in
// `toSay` until it has closed, and one that says what the notice before it said is not said again (the
// deletions of a burst of edits all meet the same run, or leave the same images). Nothing more once the window
// is closing.
template <class Notice, class Same, class Say>
void sayInTurn(std::vector<Notice>& toSay, bool& onScreen, const bool& closing, Same same, Say say) {
    if (onScreen) {
        return; // said by the call showing the notice on screen, once it has closed
    }
    onScreen = true;
    std::optional<Notice> said;
    while (!toSay.empty() && !closing) {
        const Notice next = toSay.front();
        toSay.erase(toSay.begin());
        if (!said || !same(*said, next)) {
            say(next);
            said = next;
        }
    }
    toSay.clear();
    onScreen = false;
}

bool sameImagesLeft(const World::RemovalReport& a, const World::RemovalReport& b) {
    return a.left == b.left && a.reasons == b.reasons && a.problem == b.problem;
}

} // namespace

void MainWindow::reportOtherWriter(const QString& projectionsFolder, OutputFolderUser holder) {
    if (closing) {
        return;
    }
    otherWritersToSay.emplace_back(projectionsFolder, holder);
    sayInTurn(otherWritersToSay, otherWriterNoticeShown, closing, std::equal_to<>(),
              [this](const std::pair<QString, OutputFolderUser>& notice) {
                  const auto& [folder, user] = notice;
                  QMessageBox::warning(
                      this, tr("Images not deleted"),
                      WorldAccessor::folderInUseText(user, folder) + "\n" +
                          (user == OutputFolderUser::Unknown
                               ? tr("No image was deleted: the images on disk may not match the project's "
                                    "settings. Run the simulation again once the other one has ended.")
                               : tr("No image was deleted: the images on disk may not match the project's "
                                    "settings. Run the simulation again once it has ended.")),
                      QMessageBox::Ok);
              });
}

void MainWindow::reportImagesLeft(const World::RemovalReport& report) {
    // The reconstruction tab lists what is on disk again: a volume that stayed is not presented as gone.
    if (!ui.reconstructionTab->runsForOpenProject()) {
        ui.reconstructionTab->loadWorld();
    }
    if (closing) {
        return;
    }
    imagesLeftToSay.push_back(report);
    sayInTurn(imagesLeftToSay, imagesLeftNoticeShown, closing, sameImagesLeft,
              [this](const World::RemovalReport& notice) { WorldAccessor::reportImagesLeft(this, notice, QString()); });
}

bool MainWindow::waitForDeletions(int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    while (!deletions.empty()) {
        if (clock.elapsed() > timeoutMs) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

// An edit during a tomography run or a reconstruction (after its guard asked) makes the run's images stale:
// the run stops, and its images go with the others once it has. A tomography run writes no reconstruction.
void MainWindow::stopRunMadeStale(ImageStaleness stale) {
    if (stale == ImageStaleness::Projections && ui.projectionTab->isRunning()) {
        BOOST_LOG_SEV(globalLogger(), boost::log::trivial::info) << "A setting of the running simulation changed";
        ui.projectionTab->stopSimulation();
    }
    if (stale != ImageStaleness::None && ui.reconstructionTab->runsForOpenProject()) {
        BOOST_LOG_SEV(globalLogger(), boost::log::trivial::info) << "A setting of the running reconstruction changed";
        ui.reconstructionTab->stopReconstruction();
    }
}

void MainWindow::onProjectionParamsModified() {
    stopRunMadeStale(ImageStaleness::Projections);
    deleteStaleImages(ImageStaleness::Projections);
    world.updateAutoGeometry();
    emit doChange();
    // The state timer starts (doStateChange reaches stateChange) once the tabs have been refreshed.
    emit doStateChange();
    ui.projectionTab->showPreviewPage();
}

void MainWindow::onOtherParamsModified() {
    stopRunMadeStale(ImageStaleness::Projections);
    deleteStaleImages(ImageStaleness::Projections);
    stateChange();
    emit doChange();
    ui.projectionTab->showPreviewPage();
}

void MainWindow::onReconstructionParamsModified() {
    stopRunMadeStale(ImageStaleness::Reconstructions);
    markChanged();
    stateChange();
    deleteStaleImages(ImageStaleness::Reconstructions);
    emit ui.reconstructionTab->doChange();
}

// The reconstructions go; the processed stack only when its guard found that the edited geometry would not make
// it again (the volume's size, voxels and offsets make no other stack).
void MainWindow::onReconstructionGeometryModified() {
    stopRunMadeStale(ImageStaleness::Reconstructions);
    markChanged();
    stateChange();
    deleteImages(WorldAccessor::takeGeometryEditFolders());
    emit ui.reconstructionTab->doChange();
}

void MainWindow::onMonteCarloParamsModified() {
    markChanged();
    stateChange();
}

// One request for every folder the edit makes stale, so that folders outside the project are asked about in
// one question.
void MainWindow::deleteStaleImages(ImageStaleness stale) {
    deleteImages(staleImageFolders(stale));
}

void MainWindow::clearMonteCarloPreview() {
    if (!openGLAvailable) {
        return;
    }
    ui.viewer3dWidget->clearPoints();
    ui.viewer3dWidget->clearSegments();
    ui.viewer3dWidget->refresh();
}

void MainWindow::onPreviewAngleChanged(double angle) {
    world.previewAngle = static_cast<float>(angle);
    const bool simulated = ui.projectionTab->isShowingSimulatedProjections();
    if (openGLAvailable) {
        showStageAngle(angle);
        if (!simulated) {
            ui.viewer3dWidget->detectorImage.reset();
        }
        WorldAccessor::emitClearMonteCarloPreview();
    }
    if (simulated) {
        ui.projectionTab->setSimulationAngle(angle);
        return;
    }
    ui.projectionTab->setPreviewAngle(angle);
    emit doStateChange();
}

void MainWindow::onTabChanged(int index) {
    if (index != ui.tabWidget->indexOf(ui.reconstructionTab)) {
        return;
    }
    SceneTreeWidget* tree = ui.sceneWidget->getTree();
    tree->clearSelection();
    QTreeWidgetItem* entry = tree->topLevelItem(reconstructionTreeEntry);
    if (entry != nullptr) {
        entry->setSelected(true);
        tree->scrollToItem(entry);
    }
}

void MainWindow::onTreeSelectionChanged(const std::vector<uint64_t>& selection) {
    selectedObjects = selection;
    if (openGLAvailable) {
        ui.viewer3dWidget->setSelectedObjects(selectedObjects);
        ui.viewer3dWidget->refresh();
    }
}

void MainWindow::onViewSelectionChanged(const std::vector<uint64_t>& selection) {
    selectedObjects = selection;
    ui.sceneWidget->setSelectedObjects(selectedObjects);
}

void MainWindow::showViewer3dSettings() {
    Viewer3D_V2* view = ui.viewer3dWidget;
    // The dialog's fields are doubles; the view keeps floats.
    double lineWidth = view->currentLineWidth();
    double pointSize = view->currentPointSize();
    QColor top = view->backgroundColorTop();
    QColor bottom = view->backgroundColorBottom();
    auto* dialog = new Viewer3dSettingsWidget(this, &lineWidth, &pointSize, top, bottom);
    connect(dialog, &Viewer3dSettingsWidget::backgroundColorModified, this, &MainWindow::onBackgroundColorsModified);
    if (dialog->exec() == QDialog::Accepted) {
        view->setLineWidth(static_cast<float>(lineWidth));
        view->setPointSize(static_cast<float>(pointSize));
        view->refresh();
    }
    delete dialog;
}
