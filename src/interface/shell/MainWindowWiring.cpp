// Where the editors, the tabs, the 3-D view and the signal hub meet: connectWorldAccessor, the last wiring step
// of the constructor, and the handlers it installs. Editors have written the World (after the user agreed to
// lose generated images) before any of these handlers runs.

#include "interface/shell/MainWindow.h"
#include "interface/shell/SceneViewSync.h"

#include "core/Logger.h"
#include "core/widgets/WorldAccessor.h"
#include "core/widgets/viewer3d/Viewer3dHeaderWidget.h"
#include "core/widgets/viewer3d/Viewer3dSettingsWidget.h"
#include "interface/worldWidget/scene/SceneTreeWidget.h"

#include <QElapsedTimer>
#include <QOpenGLContext>
#include <QSettings>
#include <QSurfaceFormat>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <exception>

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
    connect(hub, &WorldAccessor::onDeleteProjections, this,
            [this] { deleteInBackground(&World::removeProjectionImages); });
    connect(hub, &WorldAccessor::onDeleteReconstruction, this,
            [this] { deleteInBackground(&World::removeReconstructionImages); });
    connect(hub, &WorldAccessor::onDeleteReconstructionPreprocessing, this,
            [this] { deleteInBackground(&World::removeTemporaryImages); });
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
    connect(scene, &SceneWidget::objectRenamed, this, &MainWindow::change);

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
    view->setToolTip(tr("<html><head/><body><p>Mouse allows to handle movements of the view or to move the selected "
                        "objects when holding the Shift key:<ul><li>Left button for rotations</li><li>Middle "
                        "button for translations</li><li>Scroll or left button to zoom or rescale the selected "
                        "objects</li></ul></p></body></html>"));
    connect(view, &Viewer3D_V2::selectedObjectsTransformation, this, &MainWindow::onSelectedObjectsTransformation);
}

void MainWindow::deleteInBackground(bool (World::*removal)(std::chrono::milliseconds)) {
    // The job works on a copy taken now: it deletes in the folders of the project this request was made for
    // (not those of a project opened while it waits for the busy flag), never reads the World the GUI edits,
    // and shares the busy flag with it.
    auto* thread = new QThread;
    connect(
        thread, &QThread::started, thread,
        [thread, removal, snapshot = world]() mutable {
            try {
                (snapshot.*removal)(World::busyWaitLimit);
            } catch (const std::exception& e) {
                BOOST_LOG_SEV(globalLogger(), boost::log::trivial::error)
                    << "Error while removing image files: " << e.what();
            }
            thread->quit();
        },
        Qt::DirectConnection);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    connect(thread, &QThread::finished, this, [this, thread] {
        deletions.erase(std::remove(deletions.begin(), deletions.end(), thread), deletions.end());
    });
    deletions.push_back(thread);
    thread->start(QThread::InheritPriority);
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

void MainWindow::onProjectionParamsModified() {
    WorldAccessor::emitDeleteProjections();
    WorldAccessor::emitDeleteReconstruction();
    WorldAccessor::emitDeleteReconstructionPreprocessing();
    world.updateAutoGeometry();
    stateChange();
    emit doChange();
    emit doStateChange();
    showProjectionPreviewPage();
}

void MainWindow::onOtherParamsModified() {
    WorldAccessor::emitDeleteProjections();
    WorldAccessor::emitDeleteReconstruction();
    WorldAccessor::emitDeleteReconstructionPreprocessing();
    stateChange();
    emit doChange();
    showProjectionPreviewPage();
}

void MainWindow::onReconstructionParamsModified() {
    saved = false;
    updateWindowTitle();
    stateChange();
    WorldAccessor::emitDeleteReconstruction();
    WorldAccessor::emitDeleteReconstructionPreprocessing();
    announceReconstructionChange();
}

void MainWindow::onReconstructionGeometryModified() {
    saved = false;
    updateWindowTitle();
    stateChange();
    WorldAccessor::emitDeleteReconstruction();
    announceReconstructionChange();
}

void MainWindow::onMonteCarloParamsModified() {
    saved = false;
    updateWindowTitle();
    stateChange();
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
    const bool simulated = showingSimulatedProjections();
    if (openGLAvailable) {
        ui.viewer3dWidget->setSceneTransformation(stageRotation(angle));
        viewer3dHeader->setStageAngle(static_cast<float>(angle), 0.0f, 360.0f);
        if (!simulated) {
            ui.viewer3dWidget->detectorImage.reset();
        }
        WorldAccessor::emitClearMonteCarloPreview();
    }
    if (simulated) {
        setProjectionSimulationAngle(angle);
        return;
    }
    setProjectionPreviewAngle(angle);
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
