/*
 * Holds the settings of one run, derives the geometry values from them and writes the text that
 * decides whether a processed stack on disk can be reused. The image sizes read from the first
 * projection feed the stack's path, the view weights and the settings text. Progress steps share
 * their counters under progressMutex, while cancellation has its own mutex. The free functions at
 * the end do size rounding, duration text and the split of work over threads.
 */
#include "reconstruction/Reconstruction.h"

#include "core/ErrorReporting.h"
#include "core/ThreadTeam.h"
#include "image/ImageFileUtils.h"
#include "reconstruction/InputSidecar.h"
#include "renderer/WavePropagation.h"

#include <omp.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <stdexcept>
#include <utility>

// Both callbacks start as functions that do nothing, because calling an empty boost::function
// throws; a run without listeners thus needs no checks.
Reconstruction::Reconstruction()
    : progressCallback([](float, float, const std::string&) {}), warningCallback([](const std::string&) {}) {}

void Reconstruction::setStatus(int value) {
    status = value;
}

void Reconstruction::setProgressCallback(ProgressCallback callback) {
    progressCallback = std::move(callback);
}

void Reconstruction::setWarningCallback(WarningCallback callback) {
    warningCallback = std::move(callback);
}

void Reconstruction::setInputFiles(std::vector<std::string> projections, std::vector<glm::mat4> matrices,
                                   std::vector<std::string> flats, std::vector<std::string> darks) {
    projectionFiles = std::move(projections);
    projectionMatrices = std::move(matrices);
    flatFiles = std::move(flats);
    darkFiles = std::move(darks);
    if (projectionFiles.empty()) {
        THROW_WITH_STACKTRACE(std::invalid_argument, "A reconstruction needs at least one projection image.");
    }

    MemoryImagePtr first;
    // A loader that throws and one that returns no image or an empty one end in the same exception
    // below; only the first adds its reason to the message.
    std::string failure;
    try {
        first = loadImage(projectionFiles, 0);
    } catch (const std::exception& error) {
        failure = std::string(": ") + error.what();
    }
    if (!first || first->xSize * first->ySize == 0) {
        THROW_WITH_STACKTRACE(std::invalid_argument,
                              "Cannot read the first projection image " + projectionFiles.front() + failure);
    }
    imageWidth = static_cast<std::int64_t>(first->xSize);
    imageHeight = static_cast<std::int64_t>(first->ySize);
    projectionCount = static_cast<std::int64_t>(projectionFiles.size());
    pixelSizeX = static_cast<float>(first->pixelSizeX);
    pixelSizeY = static_cast<float>(first->pixelSizeY);

    char name[96];
    // The path is composed here once, so temporaryDirectory must be set before this call; setting
    // it later leaves the path as it was. Three 64-bit numbers of up to 20 characters still fit
    // the buffer.
    std::snprintf(name, sizeof(name), "/processedProjs_%lldx%lldx%lld.raw", static_cast<long long>(imageWidth),
                  static_cast<long long>(imageHeight), static_cast<long long>(projectionCount));
    processedProjectionsPath = temporaryDirectory + name;
}

bool Reconstruction::isCancelled() {
    std::lock_guard<std::mutex> lock(mutex);
    return cancelled;
}

int Reconstruction::threadCount() const {
    return Nthreads == -1 ? defaultTeamSize() : Nthreads;
}

double Reconstruction::magnification() const {
    const double d0 = sourceSampleDist;
    // An infinite d0 would give infinity divided by infinity, which is NaN, so the parallel beam
    // is answered separately. With d0 = 1 and d1 = 0.5 the result is 1.5.
    return std::isinf(d0) ? 1.0 : (d0 + static_cast<double>(sampleCameraDist)) / d0;
}

float Reconstruction::paganinDistance() const {
    return static_cast<float>(detectorGridPropagationDistance(sourceSampleDist, sampleCameraDist));
}

float Reconstruction::pixelSizeAtRotationAxis() const {
    return static_cast<float>(pixelSizeX / magnification());
}

ViewWeightPlan Reconstruction::viewWeights() const {
    const double distance = static_cast<double>(sourceSampleDist) + static_cast<double>(sampleCameraDist);
    // Columns count from 0 at pixel centres: a width of 5 has its middle at 2, and a shift of 0.5
    // puts the axis at 2.5.
    const double axisColumn = (static_cast<double>(imageWidth) - 1.0) / 2.0 + static_cast<double>(rotationAxisShift);
    return viewWeightPlan(angleRange, static_cast<int>(projectionCount), static_cast<int>(imageWidth), pixelSizeX,
                          distance, axisColumn);
}

std::string Reconstruction::stackSettings() const {
    std::ostringstream text;
    // Nine significant digits tell any two different float values apart, so a changed float
    // setting always changes the text.
    text.precision(9);
    // This text ends up in the stack's sidecar, which must match for reuse, so renaming,
    // reordering or adding a line here makes existing stacks be computed again.
    text << "width " << imageWidth << "\nheight " << imageHeight << "\nprojections " << projectionCount
         << "\ndoRampFilter " << doRampFilter << "\napodizationStart " << apodizationStart << "\ndeltaOverBeta "
         << deltaOverBeta << "\nsampleCameraDist " << sampleCameraDist << "\nsourceSampleDist " << sourceSampleDist
         << "\nwaveLength " << waveLength << "\npixelSizeX " << pixelSizeX << "\npixelSizeY " << pixelSizeY
         << "\nuseGPU " << useGPU << "\nminTransmission " << minTransmission << "\n";
    // Only weighted stacks name the arc, so that a whole turn's stack stays valid as it was written; the key
    // names the weights' rule, so that a stack weighted by an earlier rule is made again.
    // Only Paganin stacks name the filter's padding, so that a stack filtered with other margins (wrapped
    // round the image, holding its border values, or mirroring it) is made again while the others stay valid.
    if (deltaOverBeta > 0.0f) {
        text << "paganinMargins borderWithinLevelAndOpenBeam\n";
    }
    if (viewWeights().geometry.weighted) {
        text << "viewWeightsArcDegrees " << angleRange << "\nrotationAxisShift " << rotationAxisShift << "\n";
    }
    return text.str();
}

std::string Reconstruction::stackInputs() const {
    return stackSettings() + fileIdentities("projections", projectionFiles) + fileIdentities("references", flatFiles) +
           fileIdentities("darks", darkFiles);
}

void Reconstruction::backprojection() {
    if (isCancelled()) {
        return;
    }
    if (useGPU) {
        backprojectionGPU();
    } else {
        backprojectionCPU();
    }
}

void Reconstruction::startProgressStep(int total, const std::string& name) {
    const std::lock_guard<std::mutex> lock(progressMutex);
    stepTotal = total;
    stepName = name;
    stepCount = 0;
    stepStartTime = omp_get_wtime();
    // No item is done yet, so there is no rate to estimate from and the remaining time is given as
    // -1. The callback runs with progressMutex held and must not start or advance a step itself,
    // as the mutex is not recursive.
    progressCallback(0.0f, -1.0f, name);
}

void Reconstruction::advanceProgressStep() {
    // A count taken apart from its report could be told after a greater one, the step's total among them.
    const std::lock_guard<std::mutex> lock(progressMutex);
    ++stepCount;
    // The count is at least 1 here, which keeps the progress above zero for the division in
    // reportStep.
    reportStep(static_cast<float>(stepCount) / static_cast<float>(stepTotal));
}

void Reconstruction::reportStep(float progress) {
    const auto elapsed = static_cast<float>(omp_get_wtime() - stepStartTime);
    // Elapsed time over progress estimates the whole step: 30 s at 0.25 gives 120 s, so 90 s
    // remain.
    progressCallback(progress, elapsed / progress - elapsed, stepName);
}

int nextPowerOfTwo(int n) {
    // Adding almost 1 before truncation rounds the exponent up but leaves exact powers alone: 5
    // gives 2.32 + 0.99999, hence 3 and 8, while 8 gives 3.99999, hence 3 and 8 again. Just above
    // 262144 the logarithm's fraction is too small to reach the next exponent, which sets the
    // upper limit of n.
    return 1 << static_cast<int>(std::log2(static_cast<double>(n)) + static_cast<double>(0.99999f));
}

int roundUpTo512(int n) {
    // Integer division drops the rest: 513 becomes 1024 / 512 = 2, hence 1024, while 512 stays 512
    // and 0 stays 0.
    return (n + 511) / 512 * 512;
}

std::string formatDurationSeconds(int seconds) {
    const int days = seconds / 86400;
    const int hours = (seconds % 86400) / 3600;
    const int minutes = (seconds % 3600) / 60;
    std::string text;
    if (days != 0) {
        text += std::to_string(days) + "d ";
    }
    // Once a larger unit is printed the smaller ones follow even when zero, so 86400 reads "1d 0h
    // 0m 0s".
    if (days != 0 || hours != 0) {
        text += std::to_string(hours) + "h ";
    }
    if (days != 0 || hours != 0 || minutes != 0) {
        text += std::to_string(minutes) + "m ";
    }
    return text + std::to_string(seconds % 60) + "s";
}

IndexBlock staticBlock(std::int64_t count, int threads, int thread) {
    const std::int64_t quotient = count / threads;
    const std::int64_t remainder = count % threads;
    // Ten indices over 4 threads give quotient 2 and remainder 2, so the blocks are {0, 3}, {3,
    // 3}, {6, 2} and {8, 2}. They adjoin without gaps, and with fewer indices than threads the
    // later blocks have size 0.
    if (thread < remainder) {
        return {thread * (quotient + 1), quotient + 1};
    }
    return {thread * quotient + remainder, quotient};
}
