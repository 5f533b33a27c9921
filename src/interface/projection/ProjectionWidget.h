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

#include "interface/workers/WorkerMetaTypes.h"

#include <QColor>
#include <QFrame>
#include <QString>

#include <string>

class ImReadWorker;
class ImageViewer;
class MergeWorker;
class MonteCarloWorker;
class ProjectionInfoWidget;
class ProjectionStatusBarWidget;
class QThread;
class RendererWorker;
class Spectrum;
class World;

class ProjectionWidget : public QFrame {
    Q_OBJECT

public:
    explicit ProjectionWidget(QWidget* parent = nullptr);
    ~ProjectionWidget() override;

    // Once only: a second call throws "setWorld should be called only once." and keeps the first World.
    void setWorld(World* world);
    // The controls and the read-outs from the World (after a project was opened or replaced).
    void loadWorld();
    // The flat-field read-outs, computed in a worker.
    void loadData();
    // One image of the World's kind at the preview angle, or the Monte Carlo preview image of a Monte Carlo
    // kind. Nothing while the World has problems; a running render is cancelled first and the preview
    // follows once its worker is gone.
    void makePreview();
    // Cancels whichever of the render, the Monte Carlo stage and the merge runs.
    void stopSimulation();
    void setHighlightSaturation(bool on);
    bool isShowingSimulatedProjections() const;
    void showPreviewPage();
    void setPreviewAngle(double angle);
    void setSimulationAngle(double angle);

    // Shows the image at fileStem (".tif", else ".edf"): one reader at a time, and of a burst of requests
    // only the last one is read.
    void loadImage(const std::string& fileStem);

    // For the tab's owner and tests.
    ProjectionInfoWidget* infoWidget() const { return infoPanel; }
    ImageViewer* viewer() const { return radioViewer; }
    ProjectionStatusBarWidget* statusBarWidget() const { return statusBar; }
    RendererWorker* runningRenderer() const { return rendererWorker; }
    bool isReadingImage() const { return imReadWorker != nullptr; }

public slots:
    // A render (preview or run) is under way.
    bool _isActive();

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

protected:
    // Starts the thread of a worker. Tests override it to hold a worker back, or to play its signals by hand.
    virtual void startWorkerThread(QThread* thread, QObject* worker);

private:
    void connectInfoPanel();
    void showImage(const MemoryImagePtr& image);
    void showFlatFieldValues(const Spectrum& spectrum, const NoisePtr& noise);
    QString previewStem() const;
    void onPreviewFinished(bool cancelled);
    void onPreviewError(const QString& message);

    RendererWorker* rendererWorker = nullptr;
    MonteCarloWorker* monteCarloWorker = nullptr;
    MergeWorker* mergeWorker = nullptr;
    int lastShownProjection = -1;
    double accumulatedRunTime = 0.0;
    World* world = nullptr;
    ImReadWorker* imReadWorker = nullptr; // only compared with null: the reader deletes itself
    QString currentImageStem;
    ProjectionInfoWidget* infoPanel = nullptr;
    ImageViewer* radioViewer = nullptr;
    ProjectionStatusBarWidget* statusBar = nullptr;
};
