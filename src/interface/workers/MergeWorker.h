#pragma once

// The last stage of a tomography run with scatter: adds to every radiograph "proj_<i>.tif" of the
// projections folder the filtered Monte Carlo scatter of its angle ("MCS_scatter_filtered_<j>.tif", only
// every s-th angle and the last one were simulated; ScatterBlend.h) and writes it back. Runs in a worker
// thread (WorkerLaunch.h); ends with exactly one finished(canceled), after error when the merge failed.
//
// With noise on, the scatter brings its own photon statistics: each pixel's scatter is drawn through the
// detector chain of the radiograph (photons, electrons, gain) before it is added, so the radiograph has the
// noise of its total signal. With noise off the scatter is added as it is.
//
// Each radiograph is replaced whole (written beside it and renamed over it), so a failure or a cancel leaves
// every radiograph either merged or as rendered, never half-written.

#include "image/MemoryImage.h"
#include "renderer/NoiseConversion.h"
#include "world/World.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

class MergeWorker : public QObject {
    Q_OBJECT

public:
    explicit MergeWorker(const World& world, QObject* parent = nullptr);

    // From the GUI thread, while start() runs: no further radiograph is rewritten.
    void cancel();

signals:
    void error(QString message);
    void finished(bool canceled);
    // Percent of the radiographs done and the estimated seconds left (not finite at the first report).
    void progress(float currentProgress, float remainingTime);

public slots:
    void start();

private:
    bool isCanceled();
    void mergeAll();
    void mergeRadiograph(int i, int threads);
    // The scatter image of simulated angle j, read once while it is needed; images of angles below
    // `keepFrom` are dropped.
    const MemoryImage& scatterImage(int j, int keepFrom);

    World world;
    std::optional<SignalChain> scatterNoise; // set when noise is on
    std::uint32_t noiseSeed = 0;             // drawn from the entropy source at each merge
    std::mutex mutex; // guards canceled
    bool canceled = false;
    std::map<int, MemoryImagePtr> scatterCache;
};
