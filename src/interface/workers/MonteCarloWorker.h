#pragma once

// The Monte Carlo scatter simulation of one World in a worker thread (WorkerLaunch.h). A tomography run
// (fullTomography) simulates projections 0, s, 2s, ... and the last one and writes "MCS_scatter_filtered_<i>.tif"
// into the projections folder; a preview simulates one projection at the preview angle and writes the
// "preview_MCS_" direct, scatter, filtered scatter and total images into the project folder; photon drawing
// (drawPhotons) sends the paths of a few photons to the 3-D view through WorldAccessor and writes nothing.
// Images are rewritten after every engine pass with the estimate of the passes done so far. Ends with
// exactly one of finished(canceled()), error(message) or, for a preview or a drawing whose World the run's checks
// refuse (renderer/RunChecks.h: a tomography's scatter stage was judged with its run), refused(problems).

#include "interface/workers/MonteCarloRun.h"

#include "MCS/global/MonteCarloMemory.h"
#include "MCS/global/SimulationBuilder.h"
#include "image/TempSiblingFile.h"
#include "renderer/Spectrum.h"
#include "world/World.h"

#include <glm/mat4x4.hpp>

#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct MonteCarloRunParameters {
    bool useGpu = false;
    int slot = 0;        // index of the calling thread of the projection region
    int threadCount = 1; // threads of the projection region
    std::int64_t photonsPerIteration = 0;
    std::int64_t blockSize = 512;
    std::int64_t iterations = 0;
    std::vector<int> projectionIndices;
    std::vector<glm::dmat4> sceneMatrices; // scene transformation per projection index
    float scaling = 1.0f;                  // for iterations × photonsPerIteration photons
    std::string filePrefix;
};

class MonteCarloWorker : public QObject {
    Q_OBJECT

public:
    explicit MonteCarloWorker(const World& world, QObject* parent = nullptr);

    void startProgressStep(int total, const std::string& name);
    void advanceProgressStep();
    // Within a step: `done` of `total` photons of the current pass are transported. Emits the step's progress
    // with the pass counted in part, at most every passProgressInterval seconds; called from the engine's
    // threads, one call at a time, while the worker's thread waits for the pass.
    void reportPassProgress(std::uint64_t done, std::uint64_t total);
    // The per-projection driver: builds the engine's scene once, then poses, runs and writes every selected
    // projection of the parameters in turn. Throws on failure.
    void simulateProjection(const MonteCarloRunParameters& parameters);

    // Engine passes that count, over all projections: run to their end before any stop, with their images
    // written. 0 after a stop means nothing new was computed.
    std::int64_t completedPasses() const { return passesCompleted.load(); }

    bool drawPhotons = false;
    bool fullTomography = false;

signals:
    void finished(bool bCancelled);
    void error(QString errorMessage);
    void progress(float currentProgress, float remainingTime, QString stepName);
    // The checks refused the preview or the drawing: each problem, in the checks' words. Nothing was simulated.
    void refused(QStringList problems);

public slots:
    void start();
    // Any thread: the pass under way stops within a few thousand photons per engine thread and writes
    // nothing; the passes not yet started are skipped. Once it returns, no image of this run is written (the
    // images of a pass that were taking their names then have them).
    void cancel();
    bool canceled();

private:
    // The images of one pass, written under temporary names, take their names unless the run was cancelled
    // (then they are removed); false when cancelled. Throws when a name cannot be taken.
    bool commitUnlessCanceled(std::vector<std::unique_ptr<TempSiblingFile>>& files);
    void run();
    // A preview or a drawing judged as it takes its World (one view at the preview angle): its warnings logged,
    // false after refused when a check refuses it.
    bool passesTheRunChecks();
    void runProjections(const MonteCarloRunParameters& parameters);
    std::string simulationTitle(bool useGpu) const;
    // The log line of a stopped run: what the images on disk hold.
    std::string stopReport() const;

    std::mutex commitMutex;              // held while a pass's images take their names, and by cancel()
    std::atomic<bool> cancelFlag{false}; // any thread; also read by the engine's navigator
    std::atomic<std::int64_t> passesCompleted{0};

    World world;
    Spectrum spectrum;
    SimulationBuilder engine;
    int progressTotal = 1;
    std::atomic<int> progressDone{0};
    std::string progressStepName;
    double progressStartTime = 0.0;
    double lastPassReportTime = 0.0; // when reportPassProgress last emitted (omp_get_wtime)
};

// What the worker gives the Monte Carlo engine and makes of each pass, for the estimate of the run's memory: the
// detector with the scatter blur's margins, the photons of a pass, the images of a pass (handed out by the
// detector, blurred on the blur's framed grid, cut to the field, summed and written) and the blur's tables.
MonteCarloRunLayout monteCarloRunLayout(const World& world, bool drawPhotons);

// Shortest time between two progress reports within a pass, seconds: the projection tab reloads the preview
// image at every report.
constexpr double passProgressInterval = 0.25;
