#include "interface/projection/ProjectionWidget.h"

#include "interface/projection/ProjectionDisplay.h"
#include "interface/projection/ProjectionInfoWidget.h"
#include "interface/projection/ProjectionStatusBarWidget.h"
#include "interface/shell/WorldChanges.h"
#include "interface/workers/DataWorker.h"
#include "interface/workers/ImReadWorker.h"
#include "interface/workers/MergeWorker.h"
#include "interface/workers/MonteCarloWorker.h"
#include "interface/workers/RendererWorker.h"
#include "interface/workers/WorkerLaunch.h"

#include "core/ErrorReporting.h"
#include "core/Logger.h"
#include "core/WidgetUtilities.h"
#include "core/WorkerThreads.h"
#include "renderer/PhaseSimulation.h"
#include "renderer/RunChecks.h"
#include "widgets/WorldAccessor.h"
#include "widgets/viewer/ImageViewer.h"
#include "world/ImageType.h"
#include "world/OutputFolderLock.h"
#include "world/World.h"

#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QStringList>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>
#include <memory>
#include <stdexcept>

namespace {

constexpr int imageRequestRetryMs = 50;

// An image at fileStem is read from ".tif", else ".edf".
bool imageFileExists(const QString& fileStem) {
    return QFile::exists(fileStem + ".tif") || QFile::exists(fileStem + ".edf");
}

} // namespace

ProjectionWidget::ProjectionWidget(QWidget* parent) : QFrame(parent) {
    registerWorkerMetaTypes();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(4);

    infoPanel = new ProjectionInfoWidget(this);
    layout->addWidget(infoPanel, 0);
    connect(WorldAccessor::instance(), &WorldAccessor::onStopSimulation, this, &ProjectionWidget::stopSimulation);
    connect(this, &ProjectionWidget::doReload, this, &ProjectionWidget::loadWorld);
    connectInfoPanel();

    // What the last run started was warned of, as QuillonCmd warns of it, until the next run or an edit of the
    // set-up. Warnings that name every setting of the detection chain run to many lines: past a few, the notice
    // scrolls, and the radiograph keeps its room.
    runWarnings = new QLabel;
    runWarnings->setObjectName("runWarnings");
    runWarnings->setWordWrap(true);
    runWarnings->setTextFormat(Qt::PlainText);
    runWarnings->setTextInteractionFlags(Qt::TextSelectableByMouse);
    runWarnings->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    runWarnings->setStyleSheet(noticeStyle());
    runWarningsArea = new QScrollArea(this);
    runWarningsArea->setObjectName("runWarningsArea");
    runWarningsArea->setWidget(runWarnings);
    runWarningsArea->setWidgetResizable(true);
    runWarningsArea->setFrameShape(QFrame::NoFrame);
    runWarningsArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    runWarningsArea->installEventFilter(this);
    runWarningsArea->hide();
    layout->addWidget(runWarningsArea, 0);
    for (auto edited : {&WorldAccessor::onSceneGeometryParamsModified, &WorldAccessor::onProjectionParamsModified,
                        &WorldAccessor::onOtherParamsModified}) {
        connect(WorldAccessor::instance(), edited, this, &ProjectionWidget::clearRunWarnings);
    }

    staleNotice = new QLabel(this);
    staleNotice->setObjectName("staleNotice");
    staleNotice->setWordWrap(true);
    staleNotice->setStyleSheet(noticeStyle());
    staleNotice->hide();
    layout->addWidget(staleNotice, 0);
    // Any edit may make the preview on show another set-up's; the World holds it once the handlers have run.
    for (auto edited : {&WorldAccessor::onSceneGeometryParamsModified, &WorldAccessor::onProjectionParamsModified,
                        &WorldAccessor::onOtherParamsModified, &WorldAccessor::onMCSParamsModified}) {
        connect(WorldAccessor::instance(), edited, this, &ProjectionWidget::updateStaleNotice, Qt::QueuedConnection);
    }
    connect(WorldAccessor::instance(), &WorldAccessor::onPreviewAngleChanged, this,
            &ProjectionWidget::updateStaleNotice, Qt::QueuedConnection);

    radioViewer = new ImageViewer(this);
    radioViewer->loadSettings("radioViewer");
    layout->addWidget(radioViewer, 1);
    connect(radioViewer, &ImageViewer::valueRangeChanged, infoPanel, &ProjectionInfoWidget::setContrast);
    connect(radioViewer, &ImageViewer::histogramChanged, infoPanel, &ProjectionInfoWidget::setHistogram);
    connect(infoPanel, &ProjectionInfoWidget::generateHistogram, radioViewer, &ImageViewer::generateHistogram);

    statusBar = new ProjectionStatusBarWidget(this);
    layout->addWidget(statusBar, 0);
    connect(radioViewer, &ImageViewer::pixelData, this,
            [this](int availableData, int xid, int yid, float pixelValue, float posX, float posY) {
                if (availableData == 1) {
                    statusBar->setPixelData(xid, yid, pixelValue);
                } else if (availableData == 2) {
                    statusBar->setPixelAndPositionData(xid, yid, posX, posY, pixelValue);
                } else {
                    statusBar->clearPixelData();
                }
            });
    connect(WorldAccessor::instance(), &WorldAccessor::onRunMonteCarlo, this, &ProjectionWidget::runMonteCarlo);

    runImageTimer = new QTimer(this);
    runImageTimer->setInterval(runImageIntervalMs);
    connect(runImageTimer, &QTimer::timeout, this, &ProjectionWidget::showPendingRunImage);
    imageRequestRetry = new QTimer(this);
    imageRequestRetry->setSingleShot(true);
    imageRequestRetry->setInterval(imageRequestRetryMs);
    connect(imageRequestRetry, &QTimer::timeout, this, [this] {
        // A message put in the image's place meanwhile asks for no image any more.
        if (!currentImageStem.isEmpty()) {
            loadImage(currentImageStem.toUtf8().toStdString());
        }
    });
}

// A tab that goes while work runs (the window closing) stops it; each worker is then deleted by its thread.
ProjectionWidget::~ProjectionWidget() {
    if (runActive) {
        WorldAccessor::setSimulationRunning(false);
    }
    stopSimulation();
    releaseTrackedWorker(rendererWorker);
    releaseTrackedWorker(monteCarloWorker);
    releaseTrackedWorker(mergeWorker);
}

void ProjectionWidget::connectInfoPanel() {
    connect(infoPanel, &ProjectionInfoWidget::onAutoPreviewChanged, this, [this](bool on) {
        if (world) {
            world->autoPreview = on;
        }
        emit onAutoPreviewChanged();
    });
    connect(infoPanel, &ProjectionInfoWidget::renderModeChanged, this, [this](int mode) {
        if (world) {
            world->imageType = mode;
        }
        makePreview();
    });
    connect(infoPanel, &ProjectionInfoWidget::onRefreshPreview, this, [this] {
        if (_isActive()) {
            stopSimulation();
        } else {
            makePreview();
        }
    });
    connect(infoPanel, &ProjectionInfoWidget::onRunSimulation, this, &ProjectionWidget::requestRun);
    connect(infoPanel, &ProjectionInfoWidget::onStopSimulation, this, &ProjectionWidget::requestStop);
    connect(infoPanel, &ProjectionInfoWidget::onSimulationImageChanged, this,
            [this](std::string fileName) { loadImage(fileName); });
    connect(infoPanel, &ProjectionInfoWidget::onContrastChanged, this, [this](double low, double high) {
        radioViewer->colorScaleItem()->setDataRange(QCPRange(low, high));
        radioViewer->replot();
        emit displayRange(low, high);
    });
}

void ProjectionWidget::setWorld(World* newWorld) {
    if (world) {
        THROW_WITH_STACKTRACE(std::runtime_error, "setWorld should be called only once.");
    }
    world = newWorld;
    infoPanel->setWorld(newWorld);
}

void ProjectionWidget::loadWorld() {
    if (!world) {
        BOOST_LOG_SEV(globalLogger(), boost::log::trivial::warning) << "Couldn't load world, pointer is empty.";
        return;
    }
    assumeMonteCarloPreviewOfOpenedProject();
    infoPanel->refresh();
    refreshUnfinishedRunNotice();
    sayWarningsOfImagesOnDisk();
    loadData();
}

// The run's images on disk were made with the project's settings as they are now (an edit that would make them
// stale deletes them, or is taken back): what that run was warned of applies to them, however often the project
// is opened again. Images of another scan, and a folder without images, say nothing; another project's notice,
// or this one's under another name, goes. The run's checks take the spectrum and the sample's views: they are
// judged again off the window's thread, and said unless an edit, a run or another project came meanwhile.
void ProjectionWidget::sayWarningsOfImagesOnDisk() {
    if (isRunning()) {
        return; // its own notice, said as it started
    }
    clearRunWarnings();
    // The tab browses the images of the project's whole scan (ProjectionInfoWidget::refresh).
    if (!world->initialized || !(infoPanel->isShowingSimulatedProjections() || holdsUnfinishedRunOfScan())) {
        return;
    }
    const std::uint64_t request = ++imageWarningRequests;
    auto warnings = std::make_shared<std::vector<std::string>>();
    QThread* thread = QThread::create([snapshot = *world, warnings] {
        try {
            RunCheckContext context;
            context.scope = RunScope::Series;
            context.program = RunProgram::Desktop;
            *warnings = judgeRun(snapshot, context).warnings;
        } catch (const std::exception& e) {
            BOOST_LOG_SEV(globalLogger(), boost::log::trivial::warning)
                << "The warnings of the images on disk could not be judged: " << e.what();
        }
    });
    registerWorkerThread(thread);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    connect(thread, &QThread::finished, this, [this, request, warnings] {
        if (request == imageWarningRequests && !isRunning()) {
            showRunWarnings(*warnings);
        }
    });
    thread->start(QThread::InheritPriority);
}

bool ProjectionWidget::holdsUnfinishedRunOfScan() const {
    const std::optional<UnfinishedRun> run = unfinishedRunIn(world->projectionsDirectory);
    const SeriesImages scan = seriesWritten(*world);
    return run && run->unreadable.empty() && run->projections == scan.projections &&
           run->references == scan.references && run->darks == scan.darks;
}

void ProjectionWidget::refreshUnfinishedRunNotice() {
    unfinishedRunNotice.clear();
    if (world && world->initialized && !isRunning()) {
        const std::string folder = world->projectionsDirectory;
        const std::optional<UnfinishedRun> run = unfinishedRunIn(folder);
        // QuillonCmd's images lack nothing in a project without scatter.
        const bool lacking = run && (!run->ended() || world->scatterSimulationEnabled);
        if (lacking) {
            unfinishedRunNotice = WorldAccessor::unfinishedRunText(*run, WorldAccessor::shownFolderName(folder)) + " " +
                                  WorldAccessor::unfinishedRunImagesText(*run, seriesImagesIn(folder));
        }
    }
    updateStaleNotice();
}

void ProjectionWidget::hideUnfinishedRunNotice() {
    unfinishedRunNotice.clear();
    updateStaleNotice();
}

void ProjectionWidget::assumeMonteCarloPreviewOfOpenedProject() {
    if (!monteCarloPreviewSource || monteCarloPreviewSource->projectDir != world->projectDir) {
        monteCarloPreviewSource = std::make_unique<World>(*world);
    }
}

void ProjectionWidget::updateStaleNotice() {
    // The radiographs of a run that did not finish are not its result: said while they are browsed.
    if (!unfinishedRunNotice.isEmpty() && infoPanel->isShowingSimulatedProjections()) {
        staleNotice->setText(unfinishedRunNotice);
        staleNotice->show();
        return;
    }
    const World* source =
        runningMonteCarloPreviewSource ? runningMonteCarloPreviewSource.get() : monteCarloPreviewSource.get();
    const bool stale = world && source && isMonteCarloKind(world->imageType) &&
                       !infoPanel->isShowingSimulatedProjections() && !currentImageStem.isEmpty() &&
                       currentImageStem.toUtf8().toStdString() == previewStem(*world) &&
                       source->projectDir == world->projectDir && monteCarloPreviewDiffers(*source, *world);
    if (stale) {
        staleNotice->setText(tr("This Monte Carlo preview was computed before the last changes of the set-up: it "
                                "does not show the project as it is now. \"Manually run a MCS\" (Scatter "
                                "Simulation) computes it again; Refresh preview shows the radiograph."));
    }
    staleNotice->setVisible(stale);
}

void ProjectionWidget::startWorkerThread(QThread* thread, QObject*) {
    thread->start(QThread::InheritPriority);
}

bool ProjectionWidget::isReadingImage() const {
    return imReadWorker != nullptr || imageRequestRetry->isActive();
}

bool ProjectionWidget::_isActive() {
    return rendererWorker != nullptr;
}

void ProjectionWidget::loadImage(const std::string& fileStem) {
    currentImageStem = QString::fromUtf8(fileStem.c_str());
    if (imReadWorker) {
        if (!imageRequestRetry->isActive()) {
            imageRequestRetry->start();
        }
        return;
    }
    imageRequestRetry->stop(); // the image asked last is dealt with now
    if (!imageFileExists(currentImageStem)) {
        // A project opened or made afresh has no preview yet: that is no missing file. What the viewer showed
        // before (another project's image, a radiograph of the folder a save under a new name left) goes.
        if (world && fileStem == previewStem(*world)) {
            showMessageInsteadOfImage(isMonteCarloKind(world->imageType)
                                          ? tr("No Monte Carlo preview yet.")
                                          : tr("No preview yet: press Refresh preview to compute it."));
        } else {
            radioViewer->setMessage(tr("File doesn't exists: ") + currentImageStem + ".tif");
        }
        return;
    }
    auto* reader = new ImReadWorker(currentImageStem);
    WorkerLaunch<ImReadWorker> launch(reader);
    connect(reader, &ImReadWorker::imLoaded, this, &ProjectionWidget::showImage);
    connect(reader, &ImReadWorker::error, radioViewer, &ImageViewer::setMessage);
    connect(reader, &ImReadWorker::finished, this, [this] { imReadWorker = nullptr; });
    launch.quitOn(&ImReadWorker::finished).deleteWorkerOn(&ImReadWorker::finished);
    imReadWorker = reader;
    startWorkerThread(launch.thread(), reader);
}

void ProjectionWidget::dropDeletedImage() {
    if (currentImageStem.isEmpty() || imageFileExists(currentImageStem)) {
        return;
    }
    showMessageInsteadOfImage(tr("File doesn't exists: ") + currentImageStem + ".tif");
}

void ProjectionWidget::showMessageInsteadOfImage(const QString& text) {
    currentImageStem.clear();
    imageRequestRetry->stop();
    radioViewer->setImage(nullptr, false, false);
    radioViewer->setMessage(text);
    radioViewer->showMessage();
    updateStaleNotice();
    emit newProjection(nullptr);
}

void ProjectionWidget::showImage(const MemoryImagePtr& image) {
    // A read that was under way when the viewer was given a message instead (no image asked for any more), or
    // when its file was deleted, arrives after that: show it no more.
    if (currentImageStem.isEmpty()) {
        return;
    }
    if (!imageFileExists(currentImageStem)) {
        dropDeletedImage();
        return;
    }
    // The unit first: the viewer reads the pixel under the cursor out of the new image at once.
    const int kind = world ? world->imageType : PROJECTION_IMAGE;
    statusBar->unit = imageTypeUnit(kind);
    radioViewer->setImage(image, false, true);
    radioViewer->colorScaleItem()->axis()->setLabel(imageTypeLabel(kind));
    radioViewer->plotWidget()->replot(QCustomPlot::rpRefreshHint);
    updateStaleNotice();
    emit newProjection(image);
}

void ProjectionWidget::loadData() {
    if (!world) {
        return;
    }
    infoPanel->updateControls();
    updateStaleNotice();
    const std::uint64_t request = ++readoutRequests;
    auto* worker = new DataWorker(*world);
    WorkerLaunch<DataWorker> launch(worker);
    connect(worker, &DataWorker::dataLoaded, this,
            [this, request](const Spectrum& spectrum, const NoisePtr& noise, const OpenBeamSignal& openBeam) {
                if (request == readoutRequests) {
                    showFlatFieldValues(spectrum, noise, openBeam);
                }
            });
    connect(worker, &DataWorker::error, this, [this, request](const QString& message) {
        if (request == readoutRequests) {
            sayReadoutProblem(DataWorker::reasonOf(message));
        }
    });
    launch.quitOn(&DataWorker::finished).deleteWorkerOn(&DataWorker::finished);
    startWorkerThread(launch.thread(), worker);
}

// Read-outs follow every change of the set-up and every load of the project (opened, saved under a new name):
// a problem that stays is said once, and again only when its reason changes, the read-outs were computed in
// between, or another project is opened.
void ProjectionWidget::sayReadoutProblem(const QString& reason) {
    if (reason == readoutProblemSaid) {
        return;
    }
    readoutProblemSaid = reason;
    QMessageBox box(QMessageBox::Warning, tr("Spectrum not computed"),
                    tr("The spectrum of this set-up cannot be computed:\n%1").arg(reason), QMessageBox::Ok, this);
    box.setInformativeText(tr("The read-outs of the Projections tab (mean counts, noise and mean energy) are not "
                              "shown until the setting is mended."));
    box.exec();
}

void ProjectionWidget::sayRunWarnings() {
    ++imageWarningRequests; // a judgement of the images on disk still under way says nothing over the run's
    for (const std::string& message : runCheckWarnings) {
        BOOST_LOG_SEV(globalLogger(), boost::log::trivial::warning) << message;
    }
    showRunWarnings(runCheckWarnings);
}

void ProjectionWidget::showRunWarnings(const std::vector<std::string>& messages) {
    QStringList lines;
    for (const std::string& message : messages) {
        lines << QString::fromStdString(message);
    }
    runWarnings->setText(lines.join('\n'));
    runWarningsArea->setVisible(!lines.isEmpty());
    fitRunWarnings();
}

void ProjectionWidget::clearRunWarnings() {
    ++imageWarningRequests; // what a judgement under way finds is of the set-up before
    runWarnings->clear();
    runWarningsArea->hide();
}

void ProjectionWidget::fitRunWarnings() {
    if (runWarningsArea->isHidden()) {
        return;
    }
    const QMargins margins = runWarningsArea->contentsMargins();
    const int width = runWarningsArea->width() - margins.left() - margins.right();
    const int whole = runWarnings->heightForWidth(width);
    const int most = maxNoticeLines * runWarnings->fontMetrics().lineSpacing() + 8; // the style's padding
    // Scrolled, the lines wrap beside the scroll bar: a little taller again.
    const int scrolled = runWarnings->heightForWidth(width - runWarningsArea->verticalScrollBar()->sizeHint().width());
    runWarningsArea->setFixedHeight(whole <= most ? whole : std::min(scrolled, most));
}

bool ProjectionWidget::eventFilter(QObject* watched, QEvent* event) {
    if (watched == runWarningsArea && event->type() == QEvent::Resize) {
        const auto* resize = static_cast<const QResizeEvent*>(event);
        // The height follows the width, never the other way round.
        if (resize->size().width() != resize->oldSize().width()) {
            QTimer::singleShot(0, this, &ProjectionWidget::fitRunWarnings);
        }
    }
    return QFrame::eventFilter(watched, event);
}

void ProjectionWidget::projectClosed() {
    readoutProblemSaid.clear();
    clearRunWarnings();
    if (closedProjectWork || !(runActive || monteCarloWorker || mergeWorker)) {
        return;
    }
    // Stopped already (the close asked for it): nothing of it may start again, write or delete in the next
    // project's folders, nor ask the next project's questions.
    BOOST_LOG_SEV(globalLogger(), boost::log::trivial::info)
        << "The closed project's " << (runActive ? "simulation" : "Monte Carlo run")
        << " is still ending: it ends in the folders of " << world->projectDir;
    closedProjectWork = true;
    closedProject = std::make_unique<World>(*world);
    if (runActive) {
        WorldAccessor::setSimulationRunning(false);
    }
    // Its preview files, if it was a Monte Carlo preview, are the closed project's.
    runningMonteCarloPreviewSource.reset();
    pendingRunImage = -1;
    runImageTimer->stop();
    infoPanel->showPreviewPage();
    runAnnounced = false;
    emit finished(); // the editors are the next project's
}

bool ProjectionWidget::worksForOpenProject() const {
    if (previewRender) {
        return true;
    }
    // The checks of a run and the listing of its previous images hold no busy flag, but a thread that ends by
    // itself, and the run with it once stopped.
    return !closedProjectWork &&
           (rendererWorker != nullptr || monteCarloWorker != nullptr || checkingRun || countingOldImages);
}

QString ProjectionWidget::runDescription(bool& stoppable) const {
    stoppable = true;
    if (!isRunning()) {
        return QString();
    }
    if (checkingRun) {
        return tr("A simulation is about to start: its set-up is being checked. Stopping it deletes no image.");
    }
    if (countingOldImages) {
        return tr("A simulation is about to start: the images in %1 are being counted for its question. Stopping it "
                  "deletes no image.")
            .arg(WorldAccessor::shownFolderName(world->projectionsDirectory));
    }
    if (!removingOldImages) {
        return WorldAccessor::runStopText(*world);
    }
    const int count = oldImagesLeft();
    const QString folder = WorldAccessor::shownFolderName(world->projectionsDirectory);
    if (stopAfterRemoval) {
        stoppable = false;
        return tr("A stopped simulation's previous images are still being deleted: %n image(s) left in %1. The "
                  "simulation will not start.",
                  nullptr, count)
            .arg(folder);
    }
    return tr("The previous images are being deleted before the simulation starts: %n image(s) left in %1. "
              "Stopping it starts no simulation; the deletion goes on until they are gone.",
              nullptr, count)
        .arg(folder);
}

int ProjectionWidget::oldImagesLeft() const {
    // Counted by the deletion: a count of the folder would take seconds on a million names, and be past when shown.
    const long left = oldImagesRemoval ? oldImagesRemoval->imagesLeft(ImageFolder::Projections) : -1;
    return left >= 0 ? static_cast<int>(left)
                     : WorldAccessor::countImagesToRemove(runWorld(), ImageFolder::Projections);
}

std::string ProjectionWidget::closedProjectRunFolder() const {
    if (!closedProjectWork || !runActive) {
        return std::string();
    }
    return WorldAccessor::shownFolderName(closedProject->projectionsDirectory).toUtf8().toStdString();
}

QString ProjectionWidget::closedProjectRunText() const {
    const std::string folder = closedProjectRunFolder();
    if (folder.empty()) {
        return QString();
    }
    const QString shown = QString::fromUtf8(folder.c_str());
    if (checkingRun || countingOldImages) {
        return tr("The simulation of the project closed before is still stopping in %1; it deletes no image.")
            .arg(shown);
    }
    if (removingOldImages) {
        return tr("The previous images in %1 are still being deleted for the project closed before, whose simulation "
                  "was stopped: %n image(s) left.",
                  nullptr, oldImagesLeft())
            .arg(shown);
    }
    return tr("The simulation of the project closed before is still stopping in %1; its images are deleted once it "
              "has.")
        .arg(shown);
}

void ProjectionWidget::endClosedProjectWorkWhenDone() {
    // A preview's render is the open project's.
    const bool renders = rendererWorker != nullptr && !previewRender;
    if (!closedProjectWork || runActive || renders || monteCarloWorker != nullptr || mergeWorker != nullptr) {
        return;
    }
    BOOST_LOG_SEV(globalLogger(), boost::log::trivial::info)
        << "The closed project's work has ended in the folders of " << closedProject->projectDir;
    closedProjectWork = false;
    closedProject.reset();
    emit closedProjectWorkEnded();
}

bool ProjectionWidget::sayClosedProjectWorkEnds() {
    if (!closedProjectWork) {
        return false;
    }
    BOOST_LOG_SEV(globalLogger(), boost::log::trivial::info)
        << "Not started: the closed project's work is still ending";
    QMessageBox::information(
        this, tr("Simulation not started"),
        tr("The simulation of the project closed before is still ending in %1 (its images are being deleted). "
           "Run this one once it has ended.")
            .arg(WorldAccessor::shownFolderName(closedProject->projectDir)),
        QMessageBox::Ok);
    return true;
}

void ProjectionWidget::showFlatFieldValues(const Spectrum& spectrum, const NoisePtr& noise,
                                           const OpenBeamSignal& openBeam) {
    if (!world || !noise) {
        return;
    }
    readoutProblemSaid.clear();
    const double mean = noise->meanCounts;
    const double sigma = noise->countNoise;
    const double noisePercent = sigma * 100.0 / mean;
    QColor meanColour;
    meanColour.setHsvF(meanCountsHue(openBeam), 0.4, 1.0, 1.0);
    QColor noiseColour;
    noiseColour.setHsvF(noiseHue(noisePercent), 0.4, 1.0, 1.0);
    const double energy = spectrum.getMeanDetectedEnergy();
    statusBar->setFlatFieldValues(meanColour, noiseColour, mean, noisePercent, energy);
    statusBar->setFringeWarning(QString::fromStdString(unresolvedFringesWarning(*world, spectrum.components)));
    emit ADUChanged(mean, meanColour, noisePercent, noiseColour);
    emit meanEnergyChanged(energy);
    emit fluxChanged(noise->meanFlux);
    emit filteredFluxChanged(noise->meanFilteredFlux);
}

void ProjectionWidget::makePreview() {
    // A preview would cancel the render of a run (edits during a run stop it only after a question). A closed
    // project's run, stopped, gives way: its render ends first.
    if (!world || isRunning()) {
        return;
    }
    if (isMonteCarloKind(world->imageType)) {
        loadImage(previewStem(*world));
        return;
    }
    if (const std::map<std::string, std::string> problems = world->check(); !problems.empty()) {
        showRefusedPreview(problems);
        return;
    }
    if (_isActive()) {
        BOOST_LOG_SEV(globalLogger(), boost::log::trivial::info)
            << "Simulation already running. Cancel it and will re-run the makePreview when finished.";
        connect(rendererWorker, &QObject::destroyed, this, &ProjectionWidget::makePreview, Qt::UniqueConnection);
        rendererWorker->cancel();
        return;
    }
    infoPanel->setPreviewRunning(true);
    previewRender = true;
    World copy = *world;
    copy.startingAngle = static_cast<double>(world->previewAngle);
    copy.n = 1;
    copy.Nrefs = 0;
    copy.Ndarks = 0;
    radioViewer->setMessage(tr("Loading..."));
    radioViewer->saturationLevel = saturationLevel(copy);
    auto* worker = new RendererWorker(copy);
    worker->setOutputDirectory(world->projectDir + "/preview_");
    worker->setImageExtension("tif");
    // The checks of one image (its open beam, its memory) are judged in the worker's thread, as it starts.
    worker->checkBeforeRendering(RunScope::PreviewImage);
    WorkerLaunch<RendererWorker> launch(worker);
    connect(worker, &RendererWorker::finished, this, &ProjectionWidget::onPreviewFinished);
    connect(worker, &RendererWorker::error, this, &ProjectionWidget::onPreviewError);
    connect(worker, &RendererWorker::refused, this, &ProjectionWidget::onPreviewRefused);
    rendererWorker = worker;
    startWorkerThread(launch.thread(), worker);
}

void ProjectionWidget::showRefusedPreview(const std::map<std::string, std::string>& problems) {
    // The radiograph on show, or one of the set-up before this edit still being computed, would pass for an
    // image of a set-up that a run refuses.
    if (_isActive()) {
        rendererWorker->cancel();
    }
    showMessageInsteadOfImage(tr("No preview: a simulation of this set-up would be refused.") + "\n" +
                              problemsText(problems).trimmed());
}

void ProjectionWidget::onPreviewFinished(bool cancelled) {
    if (cancelled) {
        BOOST_LOG_SEV(globalLogger(), boost::log::trivial::info) << "Simulation cancelled.";
    } else {
        loadImage(previewStem(*world));
        BOOST_LOG_SEV(globalLogger(), boost::log::trivial::info) << "Preview computation finished";
    }
    infoPanel->setPreviewRunning(false);
    previewRender = false;
    releaseTrackedWorker(rendererWorker);
}

// As the World's problems, the checks' refusals of one image are said in its place: previews follow the user's
// edits, and a box would take the keys in flight.
void ProjectionWidget::onPreviewRefused(const QStringList& problems) {
    for (const QString& problem : problems) {
        BOOST_LOG_SEV(globalLogger(), boost::log::trivial::info)
            << "Preview not computed: " << problem.toUtf8().toStdString();
    }
    infoPanel->setPreviewRunning(false);
    previewRender = false;
    releaseTrackedWorker(rendererWorker);
    showMessageInsteadOfImage(tr("No preview: a simulation of this set-up would be refused.") + "\n" +
                              problems.join("\n"));
}

// Previews follow the user's edits, so an error arrives while the user may be typing the next value: a box
// would take the keys in flight. The error stays in the tab instead, in place of the image that no longer
// matches the settings, until the next image.
void ProjectionWidget::onPreviewError(const QString& message) {
    BOOST_LOG_SEV(globalLogger(), boost::log::trivial::error)
        << "Error while computing the preview : " << message.toUtf8().toStdString();
    infoPanel->setPreviewRunning(false);
    previewRender = false;
    releaseTrackedWorker(rendererWorker);
    radioViewer->setMessage(tr("Error while computing the preview :\n") + message);
    radioViewer->showMessage();
    infoPanel->showPreviewError(message);
}

void ProjectionWidget::stopSimulation() {
    // Until the work has ended, the panel says what the stop does rather than the step it stops. A closed
    // project's work was stopped already, and the panel is the next project's.
    QString what;
    if (checkingRun) {
        stopAfterRemoval = true; // the checks end at once: the run ends with them
        if (checksStop) {
            checksStop->store(true);
        }
        what = tr("Stopping: the set-up is no longer checked; the simulation will not start.");
    } else if (countingOldImages) {
        stopAfterRemoval = true;
        if (oldImagesRemoval) {
            oldImagesRemoval->requestStop(); // nothing is listed for nothing: the listing ends there
        }
        what = tr("Stopping: the images are no longer counted; the simulation will not start.");
    } else if (removingOldImages) {
        stopAfterRemoval = true;
        what = tr("Stopping: the previous images are still being deleted; the simulation will not start.");
    } else if (runActive) {
        what = tr("Stopping the simulation: the images it wrote are deleted.");
    } else if (monteCarloWorker) {
        what = tr("Stopping the Monte Carlo run: its pass under way writes no image.");
    }
    if (!what.isEmpty() && !closedProjectWork) {
        infoPanel->showStopping(what);
    }
    if (rendererWorker) {
        rendererWorker->cancel();
    }
    if (monteCarloWorker) {
        monteCarloWorker->cancel();
    }
    if (mergeWorker) {
        mergeWorker->cancel();
    }
}

void ProjectionWidget::setHighlightSaturation(bool on) {
    if (!world) {
        return;
    }
    radioViewer->highlightSaturation = on;
    radioViewer->saturationLevel = saturationLevel(*world);
    radioViewer->replot();
}

bool ProjectionWidget::isShowingSimulatedProjections() const {
    return infoPanel->isShowingSimulatedProjections();
}

void ProjectionWidget::showPreviewPage() {
    infoPanel->showPreviewPage();
}

void ProjectionWidget::setPreviewAngle(double angle) {
    infoPanel->setPreviewAngle(angle);
}

void ProjectionWidget::setSimulationAngle(double angle) {
    infoPanel->setSimulationAngle(angle);
}
