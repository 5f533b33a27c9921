#pragma once

// The reconstruction engine of one run: from projection images with their reference ("flat") and dark
// images to a raw float volume (or one slice of it).
//
// Calling order: std::make_shared<Reconstruction>(); set temporaryDirectory; setInputFiles(...); set the
// settings below; setStatus(0); setProgressCallback(...) and setWarningCallback(...); then, on the worker's thread,
// preprocessing() and backprojection(); finally read `cancelled` under `mutex`. Any exception of either call ends the
// run.
//
// Files (headerless little-endian float32, the sizes in the names):
//  - mean flat and dark images "meanFlat_WxH.raw" and "meanDark_WxH.raw" beside the first reference and
//    dark image, each with the sidecar "<file>.inputs" naming the images it was made from (path, size,
//    modification time); a later run reloads a mean image only when its sidecar names the run's images as
//    they are now;
//  - the processed stack temporaryDirectory + "/processedProjs_WxHxN.raw", one preprocessed image per
//    projection, with the sidecar "<stack>.inputs" holding the settings and the projection, reference and
//    dark images it was made from; a later run reuses the stack only when its sidecar is what the run would
//    write (InputSidecar.h), and tells again the Paganin border warning the sidecar keeps after it;
//  - the volume outputPath + "_XxYxZ.raw".
// Every file appears under its name only once complete (a temporary sibling, then a rename).
//
// Units: lengths in metres; the stack holds line integrals of the attenuation coefficient, ramp-filtered
// so that the plain backprojection sum is the attenuation coefficient in 1/m.

#include "image/MemoryImage.h"
#include "reconstruction/RadioPreprocessingBatch.h"
#include "reconstruction/ViewWeights.h"

#include <boost/function.hpp>
#include <glm/mat4x4.hpp>

#include <atomic>
#include <cstdint>
#include <limits>
#include <mutex>
#include <string>
#include <vector>

class TempSiblingFile;
struct PaganinBorderSpread;
struct RowSamples;

class Reconstruction {
public:
    using ProgressCallback = boost::function<void(float progress, float remainingTime, std::string stepName)>;
    using WarningCallback = boost::function<void(const std::string& message)>;

    Reconstruction();
    Reconstruction(const Reconstruction&) = delete;
    Reconstruction& operator=(const Reconstruction&) = delete;

    std::mutex mutex;       // guards every read and write of `cancelled`
    bool cancelled = false; // set by the caller under `mutex`, polled by every long loop

    std::vector<std::string> projectionFiles; // acquisition order
    std::vector<std::string> flatFiles;
    std::vector<std::string> darkFiles;
    // One per projection: voxel index (x, y, z, 1) -> homogeneous detector pixel (column, row, ·, w).
    std::vector<glm::mat4> projectionMatrices;
    int status = -1; // the caller's run status; the engine does not consult it

    std::string outputPath;         // the volume file is outputPath + "_XxYxZ.raw"
    std::string temporaryDirectory; // folder of the processed stack

    // Set by setInputFiles from the first projection image.
    std::int64_t imageWidth = 0;
    std::int64_t imageHeight = 0;
    std::int64_t projectionCount = 0;
    float pixelSizeX = -1.0f; // m; -1 when the image gives none
    float pixelSizeY = -1.0f;
    std::string processedProjectionsPath;

    std::int64_t volumeSizeX = 0;
    std::int64_t volumeSizeY = 0;
    std::int64_t volumeSizeZ = 0; // 1 for a single slice

    bool doRampFilter = true;
    float apodizationStart = 0.2f;  // fraction of the Nyquist frequency where the ramp's roll-off starts
    float minTransmission = 0.001f; // transmission floor of the GPU path
    float deltaOverBeta = 0.0f;     // Paganin filter when positive
    float sampleCameraDist = 0.0f;  // d1, m
    // d0, m; +∞ is a parallel beam. The magnification M = (d0 + d1) / d0 gives the Paganin distance on the
    // detector's pixels (M·d1) and the pixel width at the rotation axis (pixelSizeX / M) of the ramp scale.
    float sourceSampleDist = std::numeric_limits<float>::infinity();
    float waveLength = 0.0f; // m
    // The arc of the views, degrees: view k lies k·angleRange/N past the first. Unless the arc is whole turns,
    // the preprocessing weights every value so that each line through the volume that the arc measures counts
    // once (ViewWeights.h); an arc short of 180 plus the fan angle also warns that it misses lines.
    double angleRange = 360.0;
    // Columns from the detector's middle, (W − 1)/2, to the column onto which the rotation axis projects.
    float rotationAxisShift = 0.0f;
    int Nthreads = 1; // -1: defaultTeamSize()
    bool useGPU = false;
    int gpuId = 0;
    // The device of the GPU preprocessing: the CUDA device by default; the tests give a host twin.
    RadioBatchBackend radioBatchBackend = cudaRadioBatchBackend();

    void setStatus(int value);
    // Replaces the progress function. It is called from OpenMP threads too, so it must accept
    // concurrent calls.
    void setProgressCallback(ProgressCallback callback);
    // Replaces the function that hears every warning of a run as it is logged (from the run's thread).
    void setWarningCallback(WarningCallback callback);

    // Stores the lists and reads the first projection's size and pixel sizes. An empty projection list or
    // an unreadable first projection raises std::invalid_argument.
    void setInputFiles(std::vector<std::string> projections, std::vector<glm::mat4> matrices,
                       std::vector<std::string> flats, std::vector<std::string> darks);

    // Mean flat and dark images, then every radiograph into the processed stack, unless a stack made from
    // the same images with the same settings exists.
    void preprocessing();
    // The processed stack (the mean images have imageWidth x imageHeight values each).
    void radioPreprocessingCPU(const std::vector<float>& meanFlat, const std::vector<float>& meanDark);
    void radioPreprocessingGPU(const std::vector<float>& meanFlat, const std::vector<float>& meanDark);

    // The volume file from the processed stack; nothing once cancelled.
    void backprojection();
    void backprojectionCPU();
    void backprojectionGPU();

    void startProgressStep(int total, const std::string& name);
    // One more item of the step done, from any thread: each call counts and reports in one step under a lock,
    // so that the reports come one at a time in the order of their counts and the last item's report is the
    // step's last, whichever thread ends last.
    void advanceProgressStep();

    bool isCancelled();
    // Nthreads, or the bounded default team (defaultTeamSize) for -1.
    int threadCount() const;
    // (d0 + d1) / d0; 1 for a parallel beam.
    double magnification() const;
    // Propagation distance of the Paganin filter on the detector's pixels: M·d1, as the renderer propagates.
    float paganinDistance() const;
    // Pixel width at the rotation axis (pixelSizeX / M), the sampling of the ramp's frequencies.
    float pixelSizeAtRotationAxis() const;
    // The view weights of this scan (from angleRange, the sizes, the distances and the axis).
    ViewWeightPlan viewWeights() const;
    // The homogeneous row's value at the rotation axis (d0 / (d0 + d1)) that the backprojection's distance
    // weight needs in a weighted short scan (below a turn) of a cone beam; 0 (no distance weight) otherwise.
    float distanceWeightAxis() const;
    // The settings the processed stack depends on, one "key value" per line.
    std::string stackSettings() const;
    // The stack's sidecar: the settings, then the identities of the projection, reference and dark images.
    std::string stackInputs() const;
    // outputPath + "_XxYxZ.raw" with the volume sizes.
    std::string volumePath() const;

private:
    // Mean of the images of one list, reloaded from `path` when it holds exactly the run's values and its
    // sidecar names these images as they are now. `kind` is "flat" or "dark". Returns false when cancelled.
    bool meanImage(const std::vector<std::string>& files, const std::string& path, const std::string& kind,
                   std::vector<float>& mean);
    void checkPreprocessingSettings() const;
    // A warning of the run: logged, and told to the warning callback.
    void warn(const std::string& message) const;
    // The warning of an arc too short to measure every line, or the note that view weights apply.
    void logViewWeights() const;
    // The Paganin filter's reach past the borders and the grid it transforms on, or the warning that the
    // reach was cut; nothing without the filter.
    void logPaganinGrid() const;
    // Projection `index`, read and checked: readable, imageWidth x imageHeight pixels of 32-bit floats.
    MemoryImagePtr readProjection(std::int64_t index) const;
    // The stack's temporary file at its full size; its images written at their place; then the stack
    // renamed onto its final name beside a fresh settings sidecar.
    void createStack(const TempSiblingFile& stack) const;
    void writeStackImages(const TempSiblingFile& stack, std::int64_t first, const float* values,
                          std::int64_t images) const;
    // `notes`: what the run told of the stack (the Paganin filter's border warning), kept in its sidecar and
    // told again by the runs that reuse it.
    void commitStack(TempSiblingFile& stack, const std::string& notes) const;
    // Commits the stack with the warning of `borders` (paganinBorderWarning), then tells it.
    void commitStackTelling(TempSiblingFile& stack, const PaganinBorderSpread& borders) const;
    // Positive sizes, one matrix per projection, and a processed stack of at least W·H·N floats.
    void checkBackprojectionInputs() const;
    // The settings lines both backprojections log, from the slab count on.
    void logBackprojectionSettings(const Split& slabs) const;
    // Adds the samples of one projection batch to slices z0 … z0 + slices − 1 of the slab (X·Y values per
    // slice), rows of voxels spread over `threads` threads; false when cancelled.
    bool backprojectBatch(const RowSamples& batch, float* slab, std::int64_t z0, std::int64_t slices, int threads);
    // The window of `rows` rows from detector row firstRow of projections first … first + count − 1 of the
    // processed stack, one projection after the other; false when cancelled. A short read raises.
    bool readStackWindow(std::int64_t first, std::int64_t count, int firstRow, int rows, std::vector<float>& block);

    // The stack's sidecar text, taken when preprocessing() starts and written with the finished stack.
    std::string preprocessingInputs;
    // The step's report at `progress` (0 to 1) with its remaining time; under progressMutex.
    void reportStep(float progress);

    ProgressCallback progressCallback;
    WarningCallback warningCallback;
    std::mutex progressMutex; // held by each count of the step's items with its report
    int stepCount = 0;        // under progressMutex
    int stepTotal = 0;
    int subStepTotal = 1;
    int subStepCount = 0;
    double stepStartTime = 0.0;
    std::string stepName;
};

// The smallest power of two not below n, for n from 1 to 262144.
int nextPowerOfTwo(int n);
// n rounded up to a multiple of 512.
int roundUpTo512(int n);
// "1d 1h 1m 1s", leading zero units left out ("59s", "1h 0m 0s").
std::string formatDurationSeconds(int seconds);

// The contiguous block of `count` indices that thread `thread` of `threads` takes: the first count mod
// threads threads take one index more. Returns {first, number}.
struct IndexBlock {
    std::int64_t first;
    std::int64_t size;
};
IndexBlock staticBlock(std::int64_t count, int threads, int thread);
