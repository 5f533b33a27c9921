// The GPU radiograph preprocessing: the loader, GPU and saver roles over batches of projections.

#include "reconstruction/Reconstruction.h"

#include "core/ErrorReporting.h"
#include "core/Logger.h"
#include "core/RunTimeSummary.h"
#include "core/ThreadExceptionHolder.h"
#include "image/TempSiblingFile.h"
#include "reconstruction/PreprocessingRoles.h"
#include "reconstruction/RadioFilterMath.h"
#include "reconstruction/RadioFilters.h"
#include "reconstruction/RunLog.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace fs = boost::filesystem;

// Describes the run in a RadioBatchJob, gives runPreprocessingRoles the load, set-up, process and
// save functions, and commits the stack only after a run without failure or cancel. The job and
// the role functions refer to locals of this frame and to both mean images, so these must stay
// alive until every role has ended; runPreprocessingRoles joins its threads before it returns.
void Reconstruction::radioPreprocessingGPU(const std::vector<float>& meanFlat, const std::vector<float>& meanDark) {
    logInfo("========== GPU reconstruction - Preprocessing ============");
    const int threads = threadCount();
    const double t0 = monotonicMilliseconds();
    const bool paganin = deltaOverBeta > 0.0f;
    // This size goes only to the log line in setUp; the filter takes its own inputs from
    // job.filter.
    const float paganinSize = std::sqrt(3.1415927f * sampleCameraDist * deltaOverBeta * waveLength) * 2.995732f /
                              std::max(pixelSizeX, pixelSizeY);

    const std::string device = radioBatchBackend.selectDevice(gpuId);
    const PaganinReach reach =
        paganin ? paganinReach(paganinDistance(), deltaOverBeta, waveLength, pixelSizeX, pixelSizeY) : PaganinReach{};
    const GpuPreprocessingSizes sizes =
        gpuPreprocessingSizes(imageWidth, imageHeight, projectionCount, paganin, doRampFilter, reach);

    RadioBatchJob job;
    job.sizes = sizes;
    job.filter.lowest = minTransmission;
    job.filter.distance = paganin ? paganinDistance() : 0.0f;
    job.filter.deltaOverBeta = deltaOverBeta;
    job.filter.waveLength = waveLength;
    job.filter.pixelWidth = pixelSizeX;
    job.filter.pixelHeight = pixelSizeY;
    job.filter.viewWeights = viewWeights().geometry;
    job.flat = &meanFlat;
    job.dark = &meanDark;
    if (doRampFilter) {
        // The CPU path's weights on the padded grid: its ramp in 1/m, apodised, normalised for the inverse.
        job.rampWeights = rampFilterWeights(static_cast<int>(sizes.paddedWidth), apodizationStart,
                                            rampScale(static_cast<int>(projectionCount), pixelSizeAtRotationAxis()));
        // The weights are made for the full padded width and then cut to the leading spectrum
        // columns: a ramp weight depends on |t| alone, so the negative frequencies would only
        // repeat them.
        job.rampWeights.resize(static_cast<std::size_t>(sizes.spectrumColumns));
    }
    RunTimeSummary summary;
    job.summary = &summary;
    PaganinBorderSpread borders;
    job.borders = &borders;
    job.cancelled = [this] { return isCancelled(); };

    // The stack is made under a temporary name and renamed once complete: a cancelled or failed run
    // leaves nothing a later run would take as finished.
    TempSiblingFile stack{fs::path(processedProjectionsPath)};
    createStack(stack);
    startProgressStep(static_cast<int>(sizes.batchCount), "Preprocessing radiographs GPU - " + device);
    summary.add("Initialization", monotonicMilliseconds() - t0);

    // Both factors are widened before the product, so a large image cannot overflow int.
    const std::size_t imageValues = static_cast<std::size_t>(imageWidth) * static_cast<std::size_t>(imageHeight);
    // Empty until setUp runs. It is declared out here because setUp fills it, process uses it and
    // the code after the run releases it, all on the calling thread.
    std::unique_ptr<RadioBatchStep> step;
    PreprocessingRoles roles;
    roles.batchCount = sizes.batchCount;
    roles.batchFloats = [&](std::int64_t k) { return imageValues * static_cast<std::size_t>(sizes.batchLength(k)); };
    roles.load = [&](std::int64_t k, std::vector<float>& images) {
        const std::int64_t first = sizes.batchFirst(k);
        const std::int64_t n = sizes.batchLength(k);
        ThreadExceptionHolder failure;
#pragma omp parallel for schedule(static, 1) num_threads(threads)
        for (std::int64_t i = 0; i < n; ++i) {
            // An OpenMP loop cannot be left early, so after a failure or a cancel the remaining
            // iterations run empty.
            if (failure.hasException() || isCancelled()) {
                continue;
            }
            try {
                // Each iteration writes its own slice of the buffer, so the threads need no lock.
                // With a batch that starts at 20, i = 3 reads projection 23 into the floats from 3
                // * imageValues on.
                const MemoryImagePtr image = readProjection(first + i);
                std::memcpy(&images[static_cast<std::size_t>(i) * imageValues], image->data,
                            imageValues * sizeof(float));
            } catch (...) {
                failure.captureException();
            }
        }
        // An exception must not leave the parallel region, so it is raised again here, on the
        // loader's thread. A cancel raises nothing and can leave the buffer partly filled; the
        // pipeline then drops it.
        failure.rethrow();
    };
    roles.setUp = [&] {
        step = radioBatchBackend.makeStep(job);
        logInfo("\tpaganinSize:" + printedFloat(paganinSize));
    };
    roles.process = [&](std::int64_t k, std::vector<float>& images) { return step->process(k, images.data()); };
    roles.save = [&](std::int64_t k, const std::vector<float>& images) {
        writeStackImages(stack, sizes.batchFirst(k), images.data(), sizes.batchLength(k));
        advanceProgressStep();
    };
    roles.cancelled = [this] { return isCancelled(); };
    roles.summary = &summary;

    // Holds a failure back so that the step is released and the summary printed before it reaches
    // the caller.
    ThreadExceptionHolder failure;
    try {
        runPreprocessingRoles(roles);
    } catch (...) {
        failure.captureException();
    }
    step.reset(); // the device buffers and plans
    // A cancelled run returns without an exception, so the cancel has to be tested as well before
    // the temporary stack takes its final name.
    if (!failure.hasException() && !isCancelled()) {
        commitStackTelling(stack, borders);
    }
    summary.print("============ RUN TIME SUMMARY ============");
    logInfo("Preprocessing radiographs GPU done in " +
            std::to_string(static_cast<long long>(monotonicMilliseconds() - t0)) + " ms");
    failure.rethrow();
}
