#include "interface/reconstruction/ReconstructionWidget.h"

#include "interface/reconstruction/ReconstructionFiles.h"
#include "interface/reconstruction/ReconstructionWorker.h"
#include "interface/workers/WorkerLaunch.h"

#include "core/ErrorReporting.h"
#include "core/Logger.h"
#include "core/Utilities.h"
#include "core/WidgetUtilities.h"
#include "image/ImageFileUtils.h"
#include "reconstruction/Reconstruction.h"
#include "reconstruction/ReconstructionMatrices.h"
#include "reconstruction/ReconstructionMemory.h"
#include "renderer/Spectrum.h"
#include "widgets/RefusedTexts.h"
#include "widgets/WorldAccessor.h"
#include "world/OutputFolderLock.h"
#include "world/UnfinishedRun.h"
#include "world/World.h"

#include <QEvent>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>

#include <boost/filesystem/operations.hpp>

#include <exception>
#include <fstream>
#include <set>
#include <stdexcept>
#include <utility>

namespace fs = boost::filesystem;

namespace {

// A deletion of many files changes the folder many times; its results are looked at once it has settled.
constexpr int resultsChangeDelayMs = 100;

} // namespace

ReconstructionWidget::ReconstructionWidget(QWidget* parent) : QWidget(parent) {
    ui.setupUi(this);
    ui.sliceViewerWidget->loadSettings("sliceViewerWidget");
    ReconstructionInfoWidget* info = ui.reconstructionInfoWidget;
    ReconstructionStatusBarWidget* statusBar = ui.reconstructionStatusBarWidget;
    ImageViewer* viewer = ui.sliceViewerWidget;

    connect(info, &ReconstructionInfoWidget::onStopReconstruction, this, &ReconstructionWidget::stopReconstruction);
    connect(info, &ReconstructionInfoWidget::onRunReconstruction, this, &ReconstructionWidget::requestRun);
    connect(info, &ReconstructionInfoWidget::onContrastChanged, this, [viewer](double low, double high) {
        viewer->colorScaleItem()->setDataRange(QCPRange(low, high));
        viewer->replot();
    });
    connect(viewer, &ImageViewer::pixelData, this,
            [statusBar](int availableData, int x, int y, float value, float posX, float posY) {
                if (availableData == 1) {
                    statusBar->setPixelData(x, y, value);
                } else if (availableData == 2) {
                    statusBar->setPixelData(x, y, posX, posY, value);
                } else {
                    statusBar->clearPixelData();
                }
            });
    connect(statusBar, &ReconstructionStatusBarWidget::imageSelectionChanged, this,
            [this](const QString& label) { loadResult(label, 0); });
    connect(statusBar, &ReconstructionStatusBarWidget::volumeSliceIdChanged, this,
            [this](int slice) { loadResult("Volume", slice); });
    connect(this, &ReconstructionWidget::doChange, this, &ReconstructionWidget::loadWorld);
    connect(viewer, &ImageViewer::valueRangeChanged, info, &ReconstructionInfoWidget::setContrast);
    connect(viewer, &ImageViewer::histogramChanged, info, &ReconstructionInfoWidget::setHistogram);
    connect(this, &ReconstructionWidget::processing, info, &ReconstructionInfoWidget::showRunStarted);
    connect(this, &ReconstructionWidget::finished, info, &ReconstructionInfoWidget::resetRunButtons);
    ui.stackedWidget->setCurrentIndex(0);

    warnings = new QLabel(this);
    warnings->setObjectName("reconstructionWarnings");
    warnings->setWordWrap(true);
    warnings->setTextFormat(Qt::PlainText);
    warnings->setStyleSheet(noticeStyle());
    warnings->hide();
    ui.verticalLayout->insertWidget(1, warnings, 0); // under the info panel, above the viewer

    resultsChange.setSingleShot(true);
    resultsChange.setInterval(resultsChangeDelayMs);
    connect(&resultsWatcher, &QFileSystemWatcher::directoryChanged, &resultsChange, QOverload<>::of(&QTimer::start));
    connect(&resultsChange, &QTimer::timeout, this, &ReconstructionWidget::dropDeletedResults);
}

ReconstructionWidget::~ReconstructionWidget() {
    // A run still going when the tab goes (the program quits): stop it and let the worker's thread end
    // without calling back into this tab.
    if (worker) {
        worker->cancel();
        worker->disconnect(this);
        connect(worker, &ReconstructionWorker::finished, worker, &QObject::deleteLater);
        connect(worker, &ReconstructionWorker::error, worker, &QObject::deleteLater);
    }
}

void ReconstructionWidget::setWorld(World* newWorld) {
    if (world) {
        THROW_WITH_STACKTRACE(std::runtime_error, "setWorld should be called only once.");
    }
    world = newWorld;
    ui.reconstructionInfoWidget->setWorld(newWorld);
}

void ReconstructionWidget::requestRun(int sliceId) {
    if (closedProjectRun) {
        QMessageBox::information(this, tr("Reconstruction not started"),
                                 tr("The reconstruction of the project closed before is still stopping. Run this "
                                    "one once it has ended."));
        return;
    }
    if (reconstruction) {
        worker->cancel();
        return;
    }
    // The radiographs are still being written (and would be deleted if the run were stopped).
    if (WorldAccessor::isSimulationRunning()) {
        refuse(tr("A simulation is running: wait for its end before reconstructing its projections."));
        return;
    }
    // A value refused in an editor is not in the project: the project is saved and reconstructed with the value
    // kept, said before anything is written.
    if (!RefusedTexts::confirm(this,
                               tr("Reconstruct with the values the project holds? The project is saved with them "
                                  "first."),
                               tr("Reconstruct with these values"))) {
        BOOST_LOG_SEV(globalLogger(), boost::log::trivial::info)
            << "Reconstruction not started: a value refused in an editor is left to mend";
        emit finished();
        return;
    }
    if (!WorldAccessor::emitSaveProject()) {
        BOOST_LOG_SEV(globalLogger(), boost::log::trivial::info)
            << "Reconstruction not started: the save was cancelled";
        emit finished();
        return;
    }
    runReconstruction(sliceId);
}

namespace {

bool sameRecord(const std::optional<UnfinishedRun>& a, const std::optional<UnfinishedRun>& b) {
    if (!a || !b) {
        return !a && !b;
    }
    return a->program == b->program && a->stage == b->stage && a->projections == b->projections &&
           a->references == b->references && a->darks == b->darks && a->scatter == b->scatter && a->kept == b->kept &&
           a->unreadable == b->unreadable;
}

bool sameImages(const SeriesImages& a, const SeriesImages& b) {
    return a.projections == b.projections && a.references == b.references && a.darks == b.darks;
}

} // namespace

bool ReconstructionWidget::lockProjections(const std::string& projectionsFolder,
                                           std::unique_ptr<OutputFolderLock>& runLock) {
    try {
        runLock = std::make_unique<OutputFolderLock>(projectionsFolder, FileLock::Create::IfMissing,
                                                     OutputFolderUser::Reconstruction);
    } catch (const OutputFolderInUse& e) {
        refuse(WorldAccessor::folderInUseText(e.holder(), QString::fromStdString(projectionsFolder)) + "\n" +
               tr("Wait for it to end before reconstructing its projections."));
        return false;
    } catch (const std::exception& e) {
        // A folder this user may not write (a read-only copy) cannot be deleted from by anyone either.
        BOOST_LOG_SEV(globalLogger(), boost::log::trivial::warning)
            << e.what() << ": the reconstruction runs without the lock";
    }
    return true;
}

// The question deletes nothing: the folder is free while it is up, and a simulation of either program may write
// there meanwhile. Its answer is about the images on disk: once given, the folder is held again and its record
// and images looked at anew; changed meanwhile, they are asked about in their turn.
bool ReconstructionWidget::confirmUnfinishedRunImages(const std::string& projectionsFolder,
                                                      std::unique_ptr<OutputFolderLock>& runLock) {
    const bool lockable = runLock != nullptr;
    const auto recordNow = [&] {
        return runLock && runLock->held() ? unfinishedRunUnderOwnLock(projectionsFolder)
                                          : unfinishedRunIn(projectionsFolder);
    };
    std::optional<UnfinishedRun> run = recordNow();
    SeriesImages images = seriesImagesIn(projectionsFolder);
    // QuillonCmd's series without scatter is whole: the line above the radiographs says what it lacks.
    while (run && !run->ended()) {
        runLock.reset();
        QMessageBox box(QMessageBox::Warning, tr("Unfinished run"),
                        WorldAccessor::unfinishedRunText(*run, WorldAccessor::shownFolderName(projectionsFolder)),
                        QMessageBox::Yes | QMessageBox::No, this);
        box.setInformativeText(WorldAccessor::unfinishedRunImagesText(*run, images) + "\n\n" +
                               tr("A reconstruction of them does not show the set-up. Reconstruct them anyway?"));
        box.setDefaultButton(QMessageBox::No);
        if (box.exec() != QMessageBox::Yes) {
            return false;
        }
        if (lockable && !lockProjections(projectionsFolder, runLock)) {
            return false;
        }
        const std::optional<UnfinishedRun> now = recordNow();
        const SeriesImages imagesNow = seriesImagesIn(projectionsFolder);
        if (sameRecord(now, run) && sameImages(imagesNow, images)) {
            return true;
        }
        BOOST_LOG_SEV(globalLogger(), boost::log::trivial::info)
            << "The projections changed while their question was up: they are looked at anew";
        run = now;
        images = imagesNow;
    }
    return true;
}

void ReconstructionWidget::refuse(const QString& text) {
    QMessageBox::warning(this, tr("Warning"), text);
    running = false;
    emit finished();
}

void ReconstructionWidget::runReconstruction(int sliceId) {
    running = true;
    // The processed stack goes into the project's "tmp" folder; at the root of the file system that would
    // be the system's /tmp, which other programs share.
    if (world->imageFolder(ImageFolder::Temporary).empty()) {
        refuse(tr("The project has no folder of its own for the processed images: please save it in a folder "
                  "other than the root of the file system."));
        return;
    }
    boost::system::error_code error;
    const fs::path projectionsFolder = resolvedFolder(world->projectionsDirectory, world->projectDir);
    if (!fs::exists(projectionsFolder, error)) {
        refuse(tr("Projections not found, please process projections before use"));
        return;
    }
    if (refusedForMemory(sliceId, projectionsFolder)) {
        return;
    }
    // Held from the listing of the radiographs until the volume is written (but for the question about an
    // unfinished run's images, which deletes nothing): a deletion elsewhere (another window, QuillonCmd) then
    // leaves the radiographs, the processed stack and the result alone, and one of the radiographs being written
    // now refuses this run.
    std::unique_ptr<OutputFolderLock> runLock;
    if (!lockProjections(projectionsFolder.string(), runLock)) {
        return;
    }
    if (!confirmUnfinishedRunImages(projectionsFolder.string(), runLock)) {
        if (running) { // not refused: the user said No
            BOOST_LOG_SEV(globalLogger(), boost::log::trivial::info)
                << "Reconstruction not started: the projections are those of a run that did not finish";
            running = false;
            emit finished();
        }
        return;
    }

    try {
        const ProjectionSeries series = listProjectionSeries(projectionsFolder);
        if (series.flats.empty()) {
            refuse(tr("No reference images found. Please check in general settings that you simulated more than "
                      "zero reference images."));
            return;
        }
        if (series.darks.empty()) {
            refuse(tr("No dark images found. Please check in general settings that you simulated more than zero "
                      "dark images."));
            return;
        }
        // The engine needs a first projection to size its images.
        if (series.projections.empty()) {
            refuse(tr("Projections not found, please process projections before use"));
            return;
        }
        prepareEngine(sliceId, series.projections, series.flats, series.darks);
    } catch (const std::exception& e) {
        // A preparation that fails ends as a failed run does, so that the next request starts afresh.
        runFailed(QString::fromUtf8(e.what()));
        return;
    }
    if (!reconstruction) {
        return; // refused: the engine's matrices and files disagree
    }
    // Made once the run is sure to start: a refused run leaves the project's folders as they were.
    const fs::path reconstructions = resolvedFolder(world->reconstructionDirectory, world->projectDir);
    if (!fs::exists(reconstructions, error)) {
        fs::create_directories(reconstructions, error);
        if (error) {
            BOOST_LOG_SEV(globalLogger(), boost::log::trivial::error)
                << "Failed to create reconstruction directory " << reconstructions;
            reconstruction.reset();
            refuse(tr("Failed to create reconstruction directory") + QString::fromStdString(reconstructions.string()));
            return;
        }
    }
    emit processing();
    startWorker(sliceId, std::move(runLock));
}

void ReconstructionWidget::prepareEngine(int sliceId, const std::vector<std::string>& projections,
                                         const std::vector<std::string>& flats, const std::vector<std::string>& darks) {
    std::vector<glm::mat4> matrices = reconstructionMatrices(*world, sliceId);
    // One matrix per image, or the backprojection would read past one of the two lists.
    if (matrices.size() != projections.size()) {
        refuse(tr("The projections folder holds %1 projection images, but the scan has %2 projection angles. "
                  "Please simulate the projections again.")
                   .arg(projections.size())
                   .arg(matrices.size()));
        return;
    }
    reconstruction = makeEngine(sliceId, projections, std::move(matrices), flats, darks);
}

std::shared_ptr<Reconstruction> ReconstructionWidget::makeEngine(int sliceId,
                                                                 const std::vector<std::string>& projections,
                                                                 std::vector<glm::mat4> matrices,
                                                                 const std::vector<std::string>& flats,
                                                                 const std::vector<std::string>& darks) const {
    auto engine = std::make_shared<Reconstruction>();
    engine->temporaryDirectory = world->imageFolder(ImageFolder::Temporary);
    engine->setInputFiles(projections, std::move(matrices), flats, darks);

    engine->Nthreads = world->getNcpu();
    const std::vector<int> gpus = world->getGPUids();
    engine->useGPU = !gpus.empty();
    if (!gpus.empty()) {
        engine->gpuId = gpus.front();
    }
    const fs::path reconstructions = resolvedFolder(world->reconstructionDirectory, world->projectDir);
    engine->outputPath =
        (reconstructions / (sliceId < 0 ? std::string("rec") : "slice_" + std::to_string(sliceId))).string();
    engine->volumeSizeX = world->volumeSize_x;
    engine->volumeSizeY = world->volumeSize_y;
    engine->volumeSizeZ = sliceId < 0 ? world->volumeSize_z : 1;
    engine->minTransmission = world->minTransmission;
    engine->doRampFilter = world->doRampFilter;
    engine->apodizationStart = world->apodizationStart;
    engine->deltaOverBeta = world->doPaganin ? world->deltaOverBeta : 0.0f;
    engine->sampleCameraDist = static_cast<float>(world->d1);
    // With d0 the engine works at the rotation axis: Paganin distance M·d1 and the ramp on pixel / M.
    engine->sourceSampleDist = static_cast<float>(world->d0);
    // A scan short of a whole turn is weighted so that every line counts once.
    engine->angleRange = world->angleRange;
    engine->rotationAxisShift = world->rotationAxis;

    Spectrum spectrum;
    spectrum.compute(*world);
    engine->waveLength = static_cast<float>(photonWavelength(spectrum.getMeanDetectedEnergy()));
    engine->setStatus(0);
    return engine;
}

// A volume, a stack window or threads too large for the memory available would fail with an allocation error
// after the mean images are written. Judged on the engine as the run would set it up from the images in the
// folder now, before the folder is held or anything asked or written; a folder the run would refuse for its
// images (none, too few matrices, an image that cannot be read) is left to the run's own words.
bool ReconstructionWidget::refusedForMemory(int sliceId, const fs::path& projectionsFolder) {
    std::shared_ptr<Reconstruction> engine;
    try {
        const ProjectionSeries series = listProjectionSeries(projectionsFolder);
        std::vector<glm::mat4> matrices = reconstructionMatrices(*world, sliceId);
        if (series.projections.empty() || series.flats.empty() || series.darks.empty() ||
            matrices.size() != series.projections.size()) {
            return false;
        }
        engine = makeEngine(sliceId, series.projections, std::move(matrices), series.flats, series.darks);
    } catch (const std::exception&) {
        return false;
    }
    const AvailableMemory now = availableMemory();
    const std::uint64_t available = now.bytes;
    const ReconstructionMemoryEstimate memory = estimateReconstructionMemory(*engine, residentBytes());
    BOOST_LOG_SEV(globalLogger(), boost::log::trivial::info)
        << "The reconstruction needs up to " << gigabytes(memory.bytes) << " of memory ("
        << gigabytes(memory.startBytes) << " of the program as it is now); " << gigabytes(available)
        << " are available now" << memoryBoundText(now);
    if (reconstructionMemoryFits(memory, available)) {
        return false;
    }
    const std::string refusal = reconstructionMemoryRefusal(*engine, memory, available, memoryBoundText(now));
    BOOST_LOG_SEV(globalLogger(), boost::log::trivial::error) << refusal;
    running = false;
    QMessageBox box(
        QMessageBox::Warning, tr("Reconstruction refused"),
        tr("The reconstruction was not started: nothing was written into the projections or reconstructions folders.") +
            "\n\n" + QString::fromStdString(refusal),
        QMessageBox::Ok, this);
    box.setObjectName("runRefusal");
    box.exec();
    emit finished();
    return true;
}

void ReconstructionWidget::startWorker(int sliceId, std::unique_ptr<OutputFolderLock> runLock) {
    // The result's stem is the name of the file the engine writes.
    const std::string stem = fs::path(reconstruction->volumePath()).stem().string();

    worker = new ReconstructionWorker(reconstruction, nullptr);
    worker->holdUntilWritten(std::move(runLock));
    WorkerLaunch<ReconstructionWorker> launch(worker);
    connect(worker, &ReconstructionWorker::finished, this,
            [this, stem, sliceId](bool cancelled) { runFinished(cancelled, stem, sliceId < 0); });
    connect(worker, &ReconstructionWorker::error, this, &ReconstructionWidget::runFailed);
    connect(worker, &ReconstructionWorker::progress, this, &ReconstructionWidget::showProgress);
    connect(worker, &ReconstructionWorker::warning, this, &ReconstructionWidget::showWarning);
    clearWarnings();
    launch.quitOn(&ReconstructionWorker::finished).quitOn(&ReconstructionWorker::error);

    ui.reconstructionProgressLabel->setText(sliceId < 0 ? tr("Volume reconstruction")
                                                        : tr("Single slice reconstruction for slice %1").arg(sliceId));
    ui.reconstructionProgressBar->setValue(0);
    ui.stackedWidget->setCurrentIndex(1);
    launch.start();
}

void ReconstructionWidget::showProgress(float value, float remaining, const QString& step) {
    ui.reconstructionProgressBar->setValue(static_cast<int>(static_cast<double>(value) * 100.0));
    if (remaining >= 0.0f) {
        ui.reconstructionProgressLabel->setText(step + "\n" + remainingTimeText(remaining));
    } else {
        ui.reconstructionProgressLabel->setText(step + "\n");
    }
}

void ReconstructionWidget::showWarning(const QString& message) {
    warnings->setText(warnings->text().isEmpty() ? message : warnings->text() + "\n" + message);
    warnings->show();
}

void ReconstructionWidget::clearWarnings() {
    warnings->clear();
    warnings->hide();
}

void ReconstructionWidget::runFinished(bool cancelled, const std::string& stem, bool volume) {
    if (cancelled) {
        BOOST_LOG_SEV(globalLogger(), boost::log::trivial::info) << "Reconstruction has been cancelled by user";
        updateResultList(std::string());
    } else {
        updateResultList(stem);
        if (volume) {
            // Slice 0 of a centred sample is empty air and looks like a failed run: the new volume opens on
            // the slice the single-slice control shows (the middle one unless the user chose another).
            ui.reconstructionStatusBarWidget->selectVolumeSlice(
                ui.reconstructionInfoWidget->form().sliceIdSlider->value());
        }
    }
    endRun();
}

void ReconstructionWidget::runFailed(const QString& message) {
    BOOST_LOG_SEV(globalLogger(), boost::log::trivial::error)
        << "Error while computing reconstruction : " << message.toStdString();
    if (!closedProjectRun) {
        QMessageBox::warning(this, tr("Reconstruction error"),
                             tr("Error while computing reconstruction :\n") + message);
    }
    updateResultList(std::string());
    endRun();
}

void ReconstructionWidget::endRun() {
    reconstruction.reset();
    if (worker) {
        worker->deleteLater();
        worker = nullptr;
    }
    running = false;
    if (closedProjectRun) {
        closedProjectRun = false; // its end was announced when its project closed
        BOOST_LOG_SEV(globalLogger(), boost::log::trivial::info) << "The closed project's reconstruction has ended";
        return;
    }
    emit finished();
}

void ReconstructionWidget::projectClosed() {
    if (!running || closedProjectRun) {
        return;
    }
    BOOST_LOG_SEV(globalLogger(), boost::log::trivial::info)
        << "The closed project's reconstruction is still stopping: it ends in its own folders";
    closedProjectRun = true;
    ui.stackedWidget->setCurrentIndex(0);
    emit finished(); // the editors and the deletions are the next project's
}

void ReconstructionWidget::stopReconstruction() {
    if (worker) {
        worker->cancel();
    }
    ui.stackedWidget->setCurrentIndex(0);
}

void ReconstructionWidget::loadWorld() {
    // The last run's warnings were about the project as it was then.
    if (!runsForOpenProject()) {
        clearWarnings();
    }
    image.reset();
    const std::optional<ShownResult> before = shown;
    ui.reconstructionStatusBarWidget->setVolumeSliceCount(world->volumeSize_z);
    ui.sliceViewerWidget->hide();
    updateResultList(std::string());
    ui.reconstructionInfoWidget->refresh();
    // A volume on disk shows the slice a finished run opens on (the middle one), not the empty first one.
    ui.reconstructionStatusBarWidget->selectVolumeSlice(ui.reconstructionInfoWidget->form().sliceIdSlider->value());
    // The change may come with the deletion of the result on show (an edit's deletion runs beside this listing):
    // gone before the listing, which left the view blank, it is said as any result on show that is deleted. A
    // result of other sizes, or of another folder, is no result of the project as it is now: the view stays blank.
    const bool blank = ui.stackedWidget->currentIndex() == 0;
    if (before && blank && resultFile(before->label) == before->file && !fs::exists(before->file)) {
        leaveDeletedResult(before->label);
    }
}

void ReconstructionWidget::updateResultList(const std::string& selectedStem) {
    const fs::path folder = resolvedFolder(world->reconstructionDirectory, world->projectDir);
    watchResultsFolder(QString::fromStdString(folder.string()));
    const ResultList results =
        listResults(folder, world->volumeSize_x, world->volumeSize_y, world->volumeSize_z, selectedStem);
    listedFiles.clear();
    for (const std::string& label : results.labels) {
        listedFiles.insert(resultFile(QString::fromStdString(label)));
    }
    ui.reconstructionStatusBarWidget->setImageList(results.labels, results.selected);
}

std::string ReconstructionWidget::resultFile(const QString& label) const {
    const std::string stem =
        stemOfLabel(label.toStdString(), world->volumeSize_x, world->volumeSize_y, world->volumeSize_z);
    return (resolvedFolder(world->reconstructionDirectory, world->projectDir) / (stem + ".raw")).string();
}

void ReconstructionWidget::watchResultsFolder(const QString& folder) {
    // A folder deleted and made again is another one to the system: it is always watched afresh.
    const QStringList watched = resultsWatcher.directories();
    if (!watched.isEmpty()) {
        resultsWatcher.removePaths(watched);
    }
    if (QFileInfo(folder).isDir()) {
        resultsWatcher.addPath(folder);
    }
}

void ReconstructionWidget::dropDeletedResults() {
    if (!world || runsForOpenProject()) {
        return;
    }
    const std::set<std::string> present =
        listResults(resolvedFolder(world->reconstructionDirectory, world->projectDir), world->volumeSize_x,
                    world->volumeSize_y, world->volumeSize_z, std::string())
            .labels;
    ReconstructionStatusBarWidget* statusBar = ui.reconstructionStatusBarWidget;
    const std::string onShow = statusBar->form().imageComboBox->currentText().toStdString();
    if (!onShow.empty() && present.count(onShow) == 0) {
        leaveDeletedResult(QString::fromStdString(onShow));
        return;
    }
    statusBar->removeImagesOtherThan(present);
}

void ReconstructionWidget::leaveDeletedResult(const QString& label) {
    BOOST_LOG_SEV(globalLogger(), boost::log::trivial::info)
        << "The reconstruction result on show was deleted: " << label.toStdString();
    updateResultList(std::string());
    if (ui.reconstructionStatusBarWidget->form().imageComboBox->currentText().isEmpty()) {
        // Nothing else to show: the view says what became of the result, rather than going blank.
        showDeletedResult(label);
    }
}

void ReconstructionWidget::showDeletedResult(const QString& label) {
    const fs::path folder = resolvedFolder(world->reconstructionDirectory, world->projectDir);
    ImageViewer* viewer = ui.sliceViewerWidget;
    releaseShownImage();
    ui.stackedWidget->setCurrentIndex(2);
    viewer->setMessage(tr("The reconstruction on show (%1) was deleted from %2.")
                           .arg(label, WorldAccessor::shownFolderName(folder.string())));
    viewer->showMessage();
    viewer->show();
}

void ReconstructionWidget::loadResult(const QString& label, int sliceIndex) {
    if (label.isEmpty()) {
        ui.sliceViewerWidget->hide();
        ui.stackedWidget->setCurrentIndex(0);
        // Nothing is shown any more: neither are the values of what was.
        releaseShownImage();
        return;
    }
    const int x = world->volumeSize_x;
    const int y = world->volumeSize_y;
    const int z = world->volumeSize_z;
    const bool volume = label == "Volume";
    const std::string name = stemOfLabel(label.toStdString(), x, y, z);
    const fs::path file = resultFile(label);
    // Held open from here: a result deleted while it is read still reads whole (the folder's watch then tells
    // of its deletion), so that no failure to read it is said.
    std::ifstream opened(file.string(), std::ios::in | std::ios::binary);
    boost::system::error_code error;
    const bool missing = !opened.is_open() && !fs::exists(file, error);
    if (missing && listedFiles.count(file.string()) != 0) {
        // Listed a moment ago and gone since: deleted meanwhile, which the folder's watch has not told yet. Looked
        // at as that change of the folder once the listing under way has returned (this load may be its choice
        // of the result, which a listing made inside it would undo).
        QTimer::singleShot(0, this, &ReconstructionWidget::dropDeletedResults);
        return;
    }
    ui.stackedWidget->setCurrentIndex(2);
    ImageViewer* viewer = ui.sliceViewerWidget;
    if (missing) {
        releaseShownImage();
        viewer->setMessage(tr("Failed to load: ") + QString::fromStdString(name));
        viewer->showMessage();
        viewer->show();
        BOOST_LOG_SEV(globalLogger(), boost::log::trivial::error) << "Failed to load " << name;
        updateResultList(std::string());
        return;
    }
    MemoryImagePtr loaded;
    try {
        const std::size_t slices = volume ? static_cast<std::size_t>(z) : 1;
        const std::size_t slice = volume ? static_cast<std::size_t>(sliceIndex) : 0;
        // A file there that cannot be opened is read by its path, which says why.
        loaded = opened.is_open() ? readFromRawFile(opened, file, FLOAT32, x, y, slices, slice, 1)
                                  : readFromRawFile(file, FLOAT32, x, y, slices, slice, 1);
    } catch (const std::exception&) {
        releaseShownImage();
        viewer->setMessage(tr("Failed to load: ") + QString::fromStdString(name));
        viewer->showMessage();
        viewer->show();
        return;
    }
    image = loaded;
    shown = ShownResult{label, file.string()};
    image->pixelSizeX = static_cast<double>(world->voxelSize_x);
    image->pixelSizeY = static_cast<double>(world->voxelSize_y);
    viewer->show();
    viewer->setImage(image, true, true);
    viewer->colorScaleItem()->axis()->setLabel(QString());
    viewer->replot();
}

void ReconstructionWidget::releaseShownImage() {
    image.reset();
    shown.reset();
    ui.sliceViewerWidget->setImage(nullptr, false, false);
}

void ReconstructionWidget::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) {
        ui.retranslateUi(this);
    }
    QWidget::changeEvent(event);
}
