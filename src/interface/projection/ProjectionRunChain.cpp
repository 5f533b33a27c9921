// The tomography run of the projection tab: the questions before a run, the render of every projection,
// reference and dark image, and, with scatter simulation on, the Monte Carlo stage over the subsampled angles
// and the merge of its scatter into the radiographs; also the Monte Carlo previews and photon drawings that
// the scatter panel asks for through the hub.
//
// Into a folder that holds files, a run first lists what it would delete on a thread of its own (a folder of a
// million names takes seconds), asks about what it counted once the listing is done, and deletes exactly those
// files on another thread before its render starts: the window stays usable meanwhile, and Stop ends the run.
//
// Before anything is chosen, asked, saved, deleted or written, the run is judged by the checks QuillonCmd makes
// too (renderer/RunChecks.h), on a thread of their own: the sample's place in every view and the hits of a large
// sample take seconds. A refusal is said in a box, naming each problem, and the run ends there; its warnings go
// into the log and the notice under the tab's controls when the run starts. The room for the images is judged
// once the folder is known, counting what the run deletes there first.
//
// The run holds the World's busy flag from the start of its render to its end, across all three stages, so
// that no deletion of images runs while the render, the Monte Carlo stage or the merge writes them. A run
// that is cancelled or fails clears the flag, then asks the main window to delete its images, and always ends
// with `finished`; only a run that wrote all its radiographs announces `projectionsComputed`.

#include "interface/projection/ProjectionDisplay.h"
#include "interface/projection/ProjectionInfoWidget.h"
#include "interface/projection/ProjectionWidget.h"
#include "interface/workers/MergeWorker.h"
#include "interface/workers/MonteCarloWorker.h"
#include "interface/workers/RendererWorker.h"
#include "interface/workers/WorkerLaunch.h"

#include "core/Logger.h"
#include "core/Utilities.h"
#include "core/WidgetUtilities.h"
#include "core/WorkerThreads.h"
#include "renderer/OutputFolder.h"
#include "renderer/RunChecks.h"
#include "widgets/RefusedTexts.h"
#include "widgets/WorldAccessor.h"
#include "widgets/viewer/ImageViewer.h"
#include "world/ImageFileNames.h"
#include "world/ImageType.h"
#include "world/OutputFolderLock.h"
#include "world/UnfinishedRun.h"
#include "world/World.h"

#include <boost/filesystem/operations.hpp>

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>
#include <QTimer>

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace fs = boost::filesystem;

namespace {

constexpr int runRetryMs = 100;
// While another question is up, the run's own waits for its answer, looking again this often.
constexpr int questionRetryMs = 100;
// How often the progress panel counts the previous images left while they are deleted.
constexpr int deletionCountMs = 500;

// The folders whose images a run deletes before it writes its own.
const std::vector<ImageFolder> runFolders = {ImageFolder::Projections, ImageFolder::Reconstructions,
                                             ImageFolder::Temporary};

// Any entry but hidden ones (the lock file, a killed run's temporaries once removed). A folder that cannot be
// listed holds nothing to ask about.
bool hasVisibleEntries(const std::string& folder) {
    boost::system::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (it->path().filename().string().rfind('.', 0) != 0) {
            return true;
        }
    }
    return false;
}

// The checks' refusal of a run: each problem in their words, under what did not happen.
void showRefusal(QWidget* parent, const QString& title, const QString& what, const QStringList& problems) {
    QMessageBox box(QMessageBox::Warning, title, what + "\n\n" + problems.join("\n\n"), QMessageBox::Ok, parent);
    box.setObjectName("runRefusal");
    box.exec();
}

QStringList texts(const std::vector<std::string>& lines) {
    QStringList list;
    for (const std::string& line : lines) {
        list << QString::fromStdString(line);
    }
    return list;
}

} // namespace

void ProjectionWidget::requestRun() {
    if (sayClosedProjectWorkEnds() || _isActive() || runActive) {
        return;
    }
    // A value refused in an editor is not in the project: the run uses the value kept, and the project it saves
    // holds it, said before it starts.
    if (!RefusedTexts::confirm(
            this, tr("Run the simulation with the values the project holds? The project is saved with them first."),
            tr("Run with these values"))) {
        return;
    }
    if (world) {
        world->imageType = PROJECTION_IMAGE; // a run of one projection still writes a radiograph
    }
    setRunActive(true);
    runSimulation();
}

void ProjectionWidget::requestStop() {
    const bool scatterStage = runActive && rendererWorker == nullptr && (monteCarloWorker || mergeWorker);
    if (scatterStage && !confirmStopOfFinishedRadiographs()) {
        BOOST_LOG_SEV(globalLogger(), boost::log::trivial::info)
            << "Stop cancelled: the simulation goes on with its scatter stage";
        return;
    }
    WorldAccessor::emitStopSimulation();
}

bool ProjectionWidget::confirmStopOfFinishedRadiographs() {
    if (WorldAccessor::countImagesToRemove(*world, ImageFolder::Projections) == 0) {
        return true; // nothing to lose
    }
    return confirmStopOfWork(
        this, [this] { return WorldAccessor::runStopText(*world); },
        tr("Its radiographs are done and their scatter is being computed. Stop it?"));
}

void ProjectionWidget::setRunActive(bool active) {
    runActive = active;
    WorldAccessor::setSimulationRunning(active);
    if (!active) {
        outputLock.reset();
        runChecked = false; // the next run is judged afresh
        runFootprint.reset();
    }
}

bool ProjectionWidget::checkParameters() {
    if (!world) {
        return false;
    }
    const std::map<std::string, std::string> problems = world->check();
    if (problems.empty()) {
        return true;
    }
    QMessageBox box;
    box.setWindowTitle(tr("Parameter error"));
    box.setText(problemsText(problems));
    box.exec();
    return false;
}

// The run clears the projections folder's images, and with them the reconstructions and the temporary
// images made from them: the question names every folder that loses images, and how many, as listed.
bool ProjectionWidget::confirmProjectionsDeletion(const World::ImageListing& oldImages) {
    QMessageBox box(QMessageBox::Warning, tr("Warning!"),
                    tr("Files detected in %1.\nWould you like to run a new simulation and delete all the files in "
                       "this directory?")
                        .arg(QString::fromUtf8(world->projectionsDirectory.c_str())),
                    QMessageBox::Yes | QMessageBox::No, this);
    const QString images = WorldAccessor::imagesToRemoveText(*world, oldImages);
    if (!images.isEmpty()) {
        box.setInformativeText(tr("Images to delete:") + "\n" + images);
    }
    return box.exec() == QMessageBox::Yes;
}

// The projections directory, chosen when none is set; false when the user chose none.
bool ProjectionWidget::chooseProjectionsDirectory() {
    if (!world->projectionsDirectory.empty()) {
        return true;
    }
    const QString chosen =
        QFileDialog::getExistingDirectory(this, tr("Select projections directory"),
                                          QString::fromUtf8(world->projectDir.c_str()), QFileDialog::ShowDirsOnly);
    if (chosen.isEmpty()) {
        BOOST_LOG_SEV(globalLogger(), boost::log::trivial::warning)
            << "User didn't select an output directory for the simulation.";
        return false;
    }
    world->projectionsDirectory = chosen.toUtf8().toStdString();
    return true;
}

bool ProjectionWidget::createProjectionsDirectory() {
    boost::system::error_code error;
    if (fs::exists(world->projectionsDirectory, error)) {
        return true;
    }
    fs::create_directories(world->projectionsDirectory, error);
    if (!error) {
        return true;
    }
    QMessageBox::critical(this, tr("Error"),
                          tr("Error while creating projections directory:\n") +
                              QString::fromLocal8Bit(error.message().c_str()),
                          QMessageBox::Ok);
    return false;
}

void ProjectionWidget::runSimulation() {
    // A World that is no open project (closed, or never opened) has nothing to run and no folder of its own.
    if (!world || !world->initialized) {
        BOOST_LOG_SEV(globalLogger(), boost::log::trivial::warning)
            << "Couldn't process simulation, no simulation setup found.";
        QMessageBox box;
        box.setWindowTitle(tr("Simulation error"));
        box.setText(tr("Couldn't process simulation, no simulation setup found."));
        box.exec();
        endRunUnstarted();
        return;
    }
    if (!checkParameters()) {
        endRunUnstarted();
        return;
    }
    // The run clears the images a reconstruction reads and writes.
    if (WorldAccessor::isReconstructionRunning()) {
        QMessageBox::warning(this, tr("Simulation error"),
                             tr("A reconstruction is running: wait for its end or stop it before running a new "
                                "simulation."),
                             QMessageBox::Ok);
        endRunUnstarted();
        return;
    }
    if (_isActive() || world->isBusy()) {
        waitBeforeRun();
        return;
    }
    if (!runChecked) {
        judgeRunThenGoOn(); // goes on here once judged
        return;
    }
    // The folder is chosen first, so that the question about its files is about the folder the run writes
    // into (an empty name is the current folder, which is not the run's); it is locked before anything in it
    // is counted or deleted, so that no other run writes there meanwhile. A folder without files has its room
    // judged before it is made; the old images of one that holds files count as room once they are listed.
    if (!chooseProjectionsDirectory() || !(hasVisibleEntries(world->projectionsDirectory) || outputRoomAllows(0))) {
        endRunUnstarted();
        return;
    }
    // Looked at before anything is made or locked there: a run that does not complete leaves it so.
    runFolderFound = folderAsFound(world->projectionsDirectory);
    foundFolder = world->projectionsDirectory;
    if (!createProjectionsDirectory() || !lockProjectionsDirectory()) {
        endRunUnstarted();
        return;
    }
    if (hasVisibleEntries(world->projectionsDirectory)) {
        listOldImages();
        return;
    }
    startRunAfterQuestions(nullptr);
}

void ProjectionWidget::judgeRunThenGoOn() {
    emit processing();
    runAnnounced = true;
    checkingRun = true;
    stopAfterRemoval = false;
    WorldAccessor::emitSimulationProgress(tr("Checking the set-up before the simulation"), 0, -1);
    auto verdict = std::make_shared<RunVerdict>();
    checksStop = std::make_shared<std::atomic<bool>>(false);
    QThread* thread = QThread::create([snapshot = *world, verdict, stop = checksStop, judge = judgeSetUp] {
        try {
            RunCheckContext context;
            context.scope = RunScope::Series;
            context.program = RunProgram::Desktop;
            // The program holds the project, its meshes included: what the run takes comes on top of it.
            const std::uint64_t resident = residentBytes();
            context.memory = ProcessMemory{resident, true, std::nullopt};
            context.stop = stop.get();
            // The scatter stage runs once the radiographs are written: judged now, with them.
            if (snapshot.scatterSimulationEnabled) {
                context.monteCarloMemory =
                    estimateMonteCarloMemory(snapshot, resident, monteCarloRunLayout(snapshot, false));
            }
            *verdict = judge ? judge(snapshot, context) : judgeRun(snapshot, context);
        } catch (const std::exception& e) {
            verdict->refusals = {std::string("The set-up could not be checked: ") + e.what()};
        }
    });
    registerWorkerThread(thread);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    connect(thread, &QThread::finished, this, [this, verdict] { onRunJudged(*verdict); });
    startWorkerThread(thread, thread);
}

void ProjectionWidget::onRunJudged(const RunVerdict& verdict) {
    checkingRun = false;
    checksStop.reset();
    if (verdict.stopped) {
        BOOST_LOG_SEV(globalLogger(), boost::log::trivial::info) << "The set-up's checks ended on the stop";
    }
    for (const std::string& note : verdict.notes) {
        BOOST_LOG_SEV(globalLogger(), boost::log::trivial::info) << note;
    }
    if (stopAfterRemoval || closedProjectWork) {
        BOOST_LOG_SEV(globalLogger(), boost::log::trivial::info)
            << "Simulation not started: it was stopped while its set-up was checked";
        endRunUnstarted();
        endClosedProjectWorkWhenDone();
        return;
    }
    if (verdict.refused()) {
        for (const std::string& refusal : verdict.refusals) {
            BOOST_LOG_SEV(globalLogger(), boost::log::trivial::error) << refusal;
        }
        BOOST_LOG_SEV(globalLogger(), boost::log::trivial::info) << "Simulation not started: its set-up is refused";
        endRunUnstarted();
        showRefusal(this, tr("Simulation refused"),
                    tr("The simulation was not started: nothing was written or deleted."), texts(verdict.refusals));
        return;
    }
    runCheckWarnings = verdict.warnings;
    runSeries = verdict.series;
    runFootprint = verdict.footprint;
    runChecked = true;
    runSimulation();
}

bool ProjectionWidget::outputRoomAllows(std::uint64_t reclaimedBytes) {
    const std::string refusal = outputSpaceRefusal(
        *world, runSeries, OutputRoom{world->projectionsDirectory, reclaimedBytes, std::nullopt}, RunProgram::Desktop);
    if (refusal.empty()) {
        return true;
    }
    BOOST_LOG_SEV(globalLogger(), boost::log::trivial::error) << refusal;
    showRefusal(this, tr("Simulation refused"), tr("The simulation was not started: nothing was written or deleted."),
                {QString::fromStdString(refusal)});
    return false;
}

void ProjectionWidget::listOldImages() {
    if (!runAnnounced) { // the run's checks took the editors already
        emit processing();
        runAnnounced = true;
    }
    countingOldImages = true;
    stopAfterRemoval = false;
    WorldAccessor::emitSimulationProgress(
        tr("Counting the images in %1").arg(WorldAccessor::shownFolderName(world->projectionsDirectory)), 0, -1);
    // The folder's lock, held since the run began, keeps every other writer out until the deletion.
    oldImagesRemoval = std::make_shared<World::RemovalProgress>();
    auto listing = std::make_shared<World::ImageListing>();
    auto reclaimed = std::make_shared<std::uint64_t>(0);
    QThread* thread = QThread::create(
        [snapshot = *world, listing, progress = oldImagesRemoval, reclaimed, list = listPreviousImages] {
            *listing = list ? list(snapshot, progress.get()) : snapshot.listImagesToRemove(runFolders, progress.get());
            // What the deletion frees where the images go is room for them; a stop ends the sum, as it ends the list.
            std::vector<std::string> files;
            for (const ImageFolder folder : runFolders) {
                const std::vector<std::string>& listed = listing->filesOf(folder);
                files.insert(files.end(), listed.begin(), listed.end());
            }
            *reclaimed = bytesOnFileSystemOf(snapshot.projectionsDirectory, files,
                                             [&progress] { return progress->stopRequested(); });
        });
    registerWorkerThread(thread);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    connect(thread, &QThread::finished, this, [this, listing, reclaimed] {
        listedReclaimBytes = *reclaimed;
        askAboutOldImages(listing);
    });
    startWorkerThread(thread, thread);
}

void ProjectionWidget::askAboutOldImages(const std::shared_ptr<const World::ImageListing>& oldImages) {
    const bool stopped = stopAfterRemoval || closedProjectWork || oldImages->stopped;
    // Not put over another question (a close or an open asked while the images were counted): its answer comes
    // first, and a Stop there ends this run.
    if (!stopped && QApplication::activeModalWidget() != nullptr) {
        QTimer::singleShot(questionRetryMs, this, [this, oldImages] { askAboutOldImages(oldImages); });
        return;
    }
    countingOldImages = false;
    if (stopped) {
        BOOST_LOG_SEV(globalLogger(), boost::log::trivial::info)
            << "Simulation not started: it was stopped while the images were counted";
        endRunUnstarted();
        return;
    }
    // The folder's lock, held since the count, says while the question is up that its answer is awaited: another
    // program meeting the folder is told so, not that a simulation writes there.
    if (outputLock) {
        outputLock->setUser(OutputFolderUser::Question);
    }
    if (!outputRoomAllows(listedReclaimBytes) || !confirmProjectionsDeletion(*oldImages)) {
        endRunUnstarted();
        return;
    }
    if (outputLock) {
        outputLock->setUser(OutputFolderUser::DesktopSimulation);
    }
    startRunAfterQuestions(oldImages);
}

void ProjectionWidget::startRunAfterQuestions(std::shared_ptr<const World::ImageListing> oldImages) {
    // Nothing is written before the user agreed to lose the images, the project file neither.
    const std::string askedAbout = world->projectionsDirectory;
    if (!WorldAccessor::emitSaveProject()) {
        // A save the user cancelled (the file changed on disk) leaves the file unlike the World.
        BOOST_LOG_SEV(globalLogger(), boost::log::trivial::info) << "Simulation not started: the save was cancelled";
        endRunUnstarted();
        return;
    }
    if (world->projectionsDirectory != askedAbout) {
        // Saved under a new name: the run writes into the new project's folder, which is asked about anew.
        outputLock.reset();
        runSimulation();
        return;
    }
    sayRunWarnings();
    // From the first image deleted or written until the run's images are whole, the folder says what is under
    // way there, for when this window is killed meanwhile: the deletion of the previous images (their record is
    // the deletion's), then the run's stages.
    runRecord = UnfinishedRun::of(OutputFolderUser::DesktopSimulation, *world);
    runFolder = world->projectionsDirectory;
    hideUnfinishedRunNotice();
    if (oldImages) {
        // The deletion removes a killed run's temporaries too, once the images are gone.
        removeOldImagesThenRender(std::move(oldImages));
        return;
    }
    // With the folder's lock held, hidden temporaries of an image write are a killed run's leftovers.
    const int removed = removeStaleImageTemporaries(runFolder);
    if (removed > 0) {
        BOOST_LOG_SEV(globalLogger(), boost::log::trivial::info)
            << "Removed " << removed << " temporary files of an interrupted run from " << runFolder;
    }
    startRender();
}

void ProjectionWidget::endRunUnstarted() {
    // Nothing was written: the folder is as the run found it, but for what its start made there.
    if (outputLock && outputLock->held()) {
        leaveFolderAsFound(foundFolder, runFolderFound, *outputLock);
    }
    setRunActive(false);
    countingOldImages = false;
    oldImagesRemoval.reset();
    if (!runAnnounced) {
        return;
    }
    runAnnounced = false;
    // A closed project's work said its end to the editors when it closed.
    if (closedProjectWork) {
        endClosedProjectWorkWhenDone();
        return;
    }
    // The page shown before the count: nothing was deleted.
    if (infoPanel->isShowingSimulatedProjections()) {
        infoPanel->showSimulatedProjectionsPage();
    } else {
        infoPanel->showPreviewPage();
    }
    emit finished();
}

// Hundreds of radiographs take a second or more to delete, which the GUI thread spent frozen before the render
// could start: they go on a thread of their own, and the render starts once they are gone (it writes the same
// names). The deletion works on a copy of the World, which shares the busy flag with the project's, and removes
// what the listing asked about held, under the run's lock.
void ProjectionWidget::removeOldImagesThenRender(std::shared_ptr<const World::ImageListing> oldImages) {
    if (!runAnnounced) {
        emit processing();
        runAnnounced = true;
    }
    WorldAccessor::emitSimulationProgress(tr("Deleting the previous images"), 0, -1);
    removingOldImages = true;
    stopAfterRemoval = false;
    auto report = std::make_shared<World::RemovalReport>();
    // The listing counted the images there: until the deletion removes one, that count holds.
    if (!oldImagesRemoval) {
        oldImagesRemoval = std::make_shared<World::RemovalProgress>();
    }
    // Named in the lock file as a deletion while it deletes: another program meeting the folder is told what is
    // under way. The tab's lock outlives the thread: it is released once the thread has ended.
    OutputFolderLock* lock = outputLock.get();
    QThread* thread =
        QThread::create([snapshot = *world, report, progress = oldImagesRemoval, oldImages, lock]() mutable {
            *report = snapshot.removeImagesUnderLock(runFolders, World::OutputLock::HeldByCaller, World::busyWaitLimit,
                                                     progress.get(), oldImages.get(), lock);
        });
    registerWorkerThread(thread);
    // What is left, said while it goes: a million names take a while.
    auto* count = new QTimer(this);
    count->setInterval(deletionCountMs);
    connect(count, &QTimer::timeout, this,
            [this, progress = oldImagesRemoval, listed = oldImages->imagesOf(ImageFolder::Projections)] {
                const long left = progress->imagesLeft(ImageFolder::Projections);
                if (closedProjectWork || stopAfterRemoval || left < 0 || listed <= 0) {
                    return;
                }
                WorldAccessor::emitSimulationProgress(
                    tr("Deleting the previous images: %n image(s) left", nullptr, static_cast<int>(left)),
                    100.0 * static_cast<double>(listed - left) / static_cast<double>(listed), -1);
            });
    count->start();
    connect(thread, &QThread::finished, count, &QObject::deleteLater);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    connect(thread, &QThread::finished, this, [this, report] {
        removingOldImages = false;
        oldImagesRemoval.reset();
        // Old images that stayed would be taken for the new run's (or the new run would fail over them). A
        // closed project's run was stopped when it closed.
        const World::Removal outcome = report->outcome;
        const bool leftOver = outcome != World::Removal::Done;
        if (!stopAfterRemoval && !leftOver && !closedProjectWork) {
            startRender();
            return;
        }
        // Not started: nothing of this run was written, and the busy flag is not the run's.
        if (outcome == World::Removal::Stopped) {
            BOOST_LOG_SEV(globalLogger(), boost::log::trivial::info)
                << "Simulation not started: the deletion of the previous images was stopped, the images it had not "
                   "deleted yet stay";
        } else if (leftOver) {
            BOOST_LOG_SEV(globalLogger(), boost::log::trivial::error)
                << "Simulation not started: the previous images could not all be deleted";
        } else {
            BOOST_LOG_SEV(globalLogger(), boost::log::trivial::info) << "Simulation has been cancelled by the user";
        }
        // The run wrote nothing: the deletion's record went with the old images, or stays to say what is left of
        // them (looked for by the deletion, not by this thread in a folder of a million names).
        setRunActive(false);
        if (!closedProjectWork) {
            runAnnounced = false;
            showPreviewAfterStop();
            emit finished();
        }
        endClosedProjectWorkWhenDone();
        if (leftOver && outcome != World::Removal::Stopped) {
            WorldAccessor::reportImagesLeft(this, *report, tr("The simulation was not started."));
        }
    });
    thread->start(QThread::InheritPriority);
}

void ProjectionWidget::stopDeletingOldImages() {
    if (removingOldImages && oldImagesRemoval) {
        BOOST_LOG_SEV(globalLogger(), boost::log::trivial::info) << "The deletion of the previous images is stopped";
        oldImagesRemoval->requestStop();
    }
}

// The lock QuillonCmd takes too, held until the run ends.
bool ProjectionWidget::lockProjectionsDirectory() {
    try {
        outputLock = std::make_unique<OutputFolderLock>(world->projectionsDirectory, FileLock::Create::IfMissing,
                                                        OutputFolderUser::DesktopSimulation);
    } catch (const OutputFolderInUse& e) {
        QMessageBox::warning(this, tr("Simulation error"),
                             WorldAccessor::folderInUseText(
                                 e.holder(), QString::fromUtf8(world->projectionsDirectory.c_str()), e.imagesLeft()) +
                                 "\n" + tr("Wait for it to end or choose another projections directory."),
                             QMessageBox::Ok);
        return false;
    } catch (const std::exception& e) {
        QMessageBox::critical(this, tr("Error"), QString::fromUtf8(e.what()), QMessageBox::Ok);
        return false;
    }
    return true;
}

void ProjectionWidget::leaveEndedRunFolderAsFound() {
    if (!folderToLeave || runActive) {
        folderToLeave.reset(); // a run started since: the folder is that run's
        return;
    }
    // The run's images not all gone yet: left for the deletion that removes them.
    if (holdsSeriesImage(folderToLeave->folder)) {
        return;
    }
    const FolderToLeave leave = std::move(*folderToLeave);
    folderToLeave.reset();
    try {
        OutputFolderLock lock(leave.folder, FileLock::Create::Never, OutputFolderUser::Deletion);
        leaveFolderAsFound(leave.folder, leave.found, lock);
    } catch (const std::exception& e) {
        // Another run or window holds the folder now: what is there is its.
        BOOST_LOG_SEV(globalLogger(), boost::log::trivial::info)
            << e.what() << ": the folder of the run that ended is left as it is";
    }
}

void ProjectionWidget::waitBeforeRun() {
    if (_isActive()) {
        BOOST_LOG_SEV(globalLogger(), boost::log::trivial::warning) << "Simulation already running.";
        if (QMessageBox::question(this, tr("Simulation already running"),
                                  tr("A simulation is already running. Do you want to stop it?"),
                                  QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes) {
            endRunUnstarted();
            return;
        }
        if (rendererWorker) {
            rendererWorker->cancel();
        }
    }
    if (world->isBusy()) {
        BOOST_LOG_SEV(globalLogger(), boost::log::trivial::warning)
            << "Waiting for the projections to be deleted before starting.";
    }
    QTimer::singleShot(runRetryMs, this, &ProjectionWidget::runSimulation);
}

void ProjectionWidget::startRender() {
    // Only a deletion thread that started while the questions were open can hold the flag now.
    if (!world->acquireBusy()) {
        BOOST_LOG_SEV(globalLogger(), boost::log::trivial::error)
            << "The projection images stayed in use: the simulation was not started.";
        endRunUnstarted();
        return;
    }
    recordRunStage(RunStage::Render);
    const World copy = *world;
    if (!runAnnounced) { // the run's checks took the editors already
        emit processing();
        runAnnounced = true;
    }
    WorldAccessor::emitSimulationProgress(tr("Initializing"), 0, -1);
    radioViewer->saturationLevel = saturationLevel(copy);

    auto* worker = new RendererWorker(copy);
    // The sample's footprint the run's checks made: the render does not make it again (it would, were the World
    // not the one judged).
    worker->setSampleFootprint(runFootprint);
    worker->setOutputDirectory(world->projectionsDirectory + "/");
    worker->setImageExtension("tif");
    WorkerLaunch<RendererWorker> launch(worker);
    const RunImageCounts counts{copy.n, copy.Nrefs, copy.Ndarks};
    connect(worker, &RendererWorker::progress, this,
            [this, counts](int current, int sum, int, double runTime, int step) {
                onRunProgress(counts, current, sum, runTime, step);
            });
    connect(worker, &RendererWorker::finished, this, &ProjectionWidget::onRunFinished);
    connect(worker, &RendererWorker::error, this, &ProjectionWidget::onRunError);
    rendererWorker = worker;

    BOOST_LOG_SEV(globalLogger(), boost::log::trivial::info) << "Starting simulation process";
    lastShownProjection = -1;
    accumulatedRunTime = 0.0;
    runImagesDone = 0;
    startWorkerThread(launch.thread(), worker);
}

void ProjectionWidget::onRunProgress(const RunImageCounts& counts, int current, int sum, double runTime, int step) {
    if (closedProjectWork) {
        return; // the tab shows the open project
    }
    accumulatedRunTime += runTime;
    const RenderProgress progress = renderProgress(counts, step, sum, accumulatedRunTime, runImagesDone);
    runImagesDone = progress.done;
    QString label;
    if (step == 0) {
        label = tr("Computing projections");
    } else if (step == 1) {
        label = tr("Computing reference images");
    } else if (step == 2) {
        label = tr("Computing dark images");
    }
    WorldAccessor::emitSimulationProgress(label, progress.percent, progress.remainingSeconds);
    if (step == 0 && current > lastShownProjection) {
        lastShownProjection = current;
        requestRunImage(current);
    }
}

void ProjectionWidget::requestRunImage(int index) {
    pendingRunImage = index;
    if (!runImageTimer->isActive()) {
        showPendingRunImage();
        runImageTimer->start();
    }
}

void ProjectionWidget::showPendingRunImage() {
    if (pendingRunImage < 0) {
        runImageTimer->stop();
        return;
    }
    const int index = pendingRunImage;
    pendingRunImage = -1;
    loadImage(world->projectionsDirectory + "/" + imageSeriesFileName("proj_", index, std::string()));
}

void ProjectionWidget::recordRunStage(RunStage stage) {
    runRecord.stage = stage;
    markUnfinishedRun(runFolder, runRecord);
}

void ProjectionWidget::endRun(RunEnd end) {
    // Its images whole, the run leaves no record, while it still holds the folder's lock. A stopped or failed
    // run's images are being deleted: what the deletion leaves stays said to be unfinished.
    if (runActive && end == RunEnd::Done) {
        clearUnfinishedRun(runFolder);
    }
    // The lock goes before the busy flag: a deletion of this program waiting for the flag then finds the folder
    // free, not held as if by another run.
    if (runActive) {
        setRunActive(false);
        runWorld().setBusy(false);
    }
    // The render's newest radiograph, not shown yet, would replace the one the page names, or its file is about
    // to go.
    pendingRunImage = -1;
    runImageTimer->stop();
    runAnnounced = false;
    if (closedProjectWork) {
        BOOST_LOG_SEV(globalLogger(), boost::log::trivial::info)
            << "The closed project's simulation " << (end == RunEnd::Done ? "is done" : "has ended");
        if (end != RunEnd::Done) {
            emit closedProjectRunStopped(*closedProject);
        }
        endClosedProjectWorkWhenDone();
        return;
    }
    if (end == RunEnd::Done) {
        BOOST_LOG_SEV(globalLogger(), boost::log::trivial::info) << "Simulation done";
        infoPanel->showSimulatedProjectionsPage();
        emit projectionsComputed();
    } else {
        if (runFolder == foundFolder) {
            folderToLeave = FolderToLeave{runFolder, runFolderFound};
        }
        WorldAccessor::emitDeleteProjections();
        if (end == RunEnd::Stopped) {
            showPreviewAfterStop();
        } else {
            infoPanel->showPreviewPage();
        }
    }
    emit finished();
}

// The radiograph on show goes with the run's images (or went with the old ones the run deleted): the preview,
// which stays, takes its place.
void ProjectionWidget::showPreviewAfterStop() {
    infoPanel->showPreviewPage();
    loadImage(previewStem(*world));
}

void ProjectionWidget::onRunFinished(bool cancelled) {
    releaseTrackedWorker(rendererWorker);
    if (cancelled) {
        BOOST_LOG_SEV(globalLogger(), boost::log::trivial::info) << "Simulation has been cancelled by the user";
        endRun(RunEnd::Stopped);
    } else if (closedProjectWork && runWorld().scatterSimulationEnabled) {
        // Stopped when its project closed: its radiographs without their scatter are not the run's result.
        endRun(RunEnd::Stopped);
    } else if (runWorld().scatterSimulationEnabled) {
        // The busy flag stays set: the Monte Carlo stage and the merge write into the same folder.
        recordRunStage(RunStage::MonteCarlo);
        if (!startMonteCarlo(false, true)) {
            endRun(RunEnd::Failed);
        }
    } else {
        endRun(RunEnd::Done);
    }
}

void ProjectionWidget::onRunError(const QString& message) {
    releaseTrackedWorker(rendererWorker);
    BOOST_LOG_SEV(globalLogger(), boost::log::trivial::error)
        << "Error while running the simulation: " << message.toUtf8().toStdString();
    if (!closedProjectWork) {
        radioViewer->setMessage(tr("Error while running the simulation, please check the log file."));
        QMessageBox::warning(this, tr("Simulation error"), tr("Error while computing the simulation:\n") + message,
                             QMessageBox::Ok);
    }
    endRun(RunEnd::Failed);
}

void ProjectionWidget::runMonteCarlo(bool drawPhotons, bool fullTomography) {
    startMonteCarlo(drawPhotons, fullTomography);
}

bool ProjectionWidget::startMonteCarlo(bool drawPhotons, bool fullTomography) {
    if ((!fullTomography && sayClosedProjectWorkEnds()) || !checkParameters()) {
        return false;
    }
    if (drawPhotons && fullTomography) {
        QMessageBox box;
        box.setWindowTitle(tr("MCS error"));
        box.setText(tr("Drawing photons trajectories in 3D view can't be done while running a full tomography "
                       "simulation."));
        box.exec();
        return false;
    }
    // A preview or a drawing during a tomography would hold the Monte Carlo engine when the run's own scatter
    // stage starts.
    if (monteCarloWorker || mergeWorker || (runActive && !fullTomography)) {
        BOOST_LOG_SEV(globalLogger(), boost::log::trivial::warning) << "MCS already running";
        return false;
    }
    if (!drawPhotons) {
        if (!fullTomography) {
            runningMonteCarloPreviewSource = std::make_unique<World>(*world);
            if (!isMonteCarloKind(infoPanel->currentImageType())) {
                infoPanel->selectMonteCarloImage();
            }
        }
        emit processing();
    }
    auto* worker = new MonteCarloWorker(*world);
    worker->drawPhotons = drawPhotons;
    worker->fullTomography = fullTomography;
    WorkerLaunch<MonteCarloWorker> launch(worker);
    connect(worker, &MonteCarloWorker::refused, this,
            [this, drawPhotons](const QStringList& problems) { onMonteCarloRefused(problems, drawPhotons); });
    connect(worker, &MonteCarloWorker::finished, this, [this, drawPhotons, fullTomography](bool cancelled) {
        onMonteCarloFinished(cancelled, drawPhotons, fullTomography);
    });
    connect(worker, &MonteCarloWorker::error, this, [this, drawPhotons, fullTomography](const QString& message) {
        onMonteCarloError(message, drawPhotons, fullTomography);
    });
    connect(worker, &MonteCarloWorker::progress, this,
            [this](float currentProgress, float remainingTime, const QString& stepName) {
                if (!closedProjectWork) {
                    WorldAccessor::emitSimulationProgress(stepName, currentProgress, remainingTime);
                }
            });
    monteCarloWorker = worker;
    startWorkerThread(launch.thread(), worker);
    return true;
}

void ProjectionWidget::onMonteCarloFinished(bool cancelled, bool drawPhotons, bool fullTomography) {
    const bool nothingComputed = cancelled && monteCarloWorker && monteCarloWorker->completedPasses() == 0;
    notePreviewFilesSource();
    releaseTrackedWorker(monteCarloWorker);
    if (closedProjectWork && !fullTomography) {
        // The closed project's preview or drawing: what it drew goes with its project.
        if (drawPhotons) {
            WorldAccessor::emitClearMonteCarloPreview();
        }
        endClosedProjectWorkWhenDone();
        return;
    }
    if (drawPhotons) {
        WorldAccessor::emitRefresh3D();
    }
    if (!fullTomography) {
        // The preview images on disk, if any, are those of an earlier run, maybe of other settings.
        if (!drawPhotons && nothingComputed) {
            showMessageInsteadOfImage(tr("The Monte Carlo preview was stopped before its first pass ended:\n"
                                         "nothing new was computed."));
        }
        infoPanel->showPreviewPage();
        updateStaleNotice();
        emit finished();
    } else if (cancelled || closedProjectWork) {
        BOOST_LOG_SEV(globalLogger(), boost::log::trivial::info)
            << "Simulation has been cancelled by the user during MCS";
        endRun(RunEnd::Stopped);
    } else {
        startMerge();
    }
}

// The worker sends no `finished` after an error: its end is handled here, else every later Monte Carlo
// request would be refused and a tomography would never end.
void ProjectionWidget::onMonteCarloError(const QString& message, bool drawPhotons, bool fullTomography) {
    notePreviewFilesSource();
    releaseTrackedWorker(monteCarloWorker);
    BOOST_LOG_SEV(globalLogger(), boost::log::trivial::error)
        << "Error while running MCS: " << message.toUtf8().toStdString();
    if (closedProjectWork) {
        if (fullTomography) {
            endRun(RunEnd::Failed);
        }
        endClosedProjectWorkWhenDone();
        return;
    }
    QMessageBox::warning(this, tr("MCS error"), tr("Error while running MCS:\n") + message, QMessageBox::Ok);
    if (fullTomography) {
        endRun(RunEnd::Failed);
    } else {
        infoPanel->showPreviewPage();
        updateStaleNotice();
        if (!drawPhotons) {
            emit finished();
        }
    }
}

// A preview or a drawing its checks refused computed nothing: the images of the run before stay on show.
void ProjectionWidget::onMonteCarloRefused(const QStringList& problems, bool drawPhotons) {
    notePreviewFilesSource();
    releaseTrackedWorker(monteCarloWorker);
    if (closedProjectWork) {
        endClosedProjectWorkWhenDone();
        return;
    }
    showRefusal(this, tr("Monte Carlo run refused"),
                drawPhotons ? tr("No photon path was drawn.")
                            : tr("The Monte Carlo preview was not computed: nothing was written."),
                problems);
    infoPanel->showPreviewPage();
    updateStaleNotice();
    if (!drawPhotons) {
        emit finished();
    }
}

// A preview run writes its files after every pass: once one pass is done they are of its set-up, else they
// are still those of the run before.
void ProjectionWidget::notePreviewFilesSource() {
    if (!runningMonteCarloPreviewSource) {
        return;
    }
    if (monteCarloWorker && monteCarloWorker->completedPasses() > 0) {
        monteCarloPreviewSource = std::move(runningMonteCarloPreviewSource);
    }
    runningMonteCarloPreviewSource.reset();
}

void ProjectionWidget::startMerge() {
    recordRunStage(RunStage::Merge);
    mergeFailed = false;
    auto* worker = new MergeWorker(*world);
    WorkerLaunch<MergeWorker> launch(worker);
    connect(worker, &MergeWorker::finished, this, &ProjectionWidget::onMergeFinished);
    connect(worker, &MergeWorker::error, this, &ProjectionWidget::onMergeError);
    connect(worker, &MergeWorker::progress, this, [this](float currentProgress, float remainingTime) {
        if (!closedProjectWork) {
            WorldAccessor::emitSimulationProgress(tr("Adding scatter component to projections"), currentProgress,
                                                  remainingTime);
        }
    });
    mergeWorker = worker;
    startWorkerThread(launch.thread(), worker);
}

void ProjectionWidget::onMergeFinished(bool cancelled) {
    releaseTrackedWorker(mergeWorker);
    if (cancelled) {
        BOOST_LOG_SEV(globalLogger(), boost::log::trivial::info) << "Simulation has been cancelled by the user";
        endRun(RunEnd::Stopped);
    } else {
        // A merge that failed left radiographs without their scatter: the run failed.
        endRun(mergeFailed ? RunEnd::Failed : RunEnd::Done);
    }
}

void ProjectionWidget::onMergeError(const QString& message) {
    mergeFailed = true;
    BOOST_LOG_SEV(globalLogger(), boost::log::trivial::error)
        << "Error while running MCS merge with analytical simulation: " << message.toUtf8().toStdString();
    if (!closedProjectWork) {
        QMessageBox::warning(this, tr("MCS error"), tr("Error while running MCS:\n") + message, QMessageBox::Ok);
    }
}
