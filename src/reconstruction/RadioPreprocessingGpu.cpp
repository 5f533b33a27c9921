// The CUDA executor of the GPU radiograph preprocessing: device buffers, cuFFT plans and the steps of
// processRadioBatch on them, every allocation, copy, plan and transform checked.

#include "reconstruction/RadioPreprocessingGpu.h"

#include "core/ErrorReporting.h"
#include "core/Logger.h"
#include "core/RunTimeSummary.h"
#include "image/ImageFFTGpu.h"
#include "reconstruction/PreprocessingRoles.h"
#include "reconstruction/RadioPreprocessingBatch.h"
#include "reconstruction/RunLog.h"
#include "renderer/RendererGpu.h"

#if defined(QUILLON_WITH_CUDA)
#include "reconstruction/GpuDeviceMemory.h"

#include <cuda_runtime_api.h>
#include <cufft.h>
#endif

#include <cstdio>
#include <stdexcept>
#include <string>
#include <utility>

// Runs batches of radiographs through Fourier filters on a CUDA device. The backend built at the
// end selects a device and makes a step object, whose constructor allocates the buffers and plans
// for a full batch. Each process call hands that object to processRadioBatch, which uploads
// images, launches kernels and transforms, and downloads results through its public members. The
// images and the half spectrum stay in shared device buffers between those calls, so the order of
// the calls matters. Failures surface as exceptions, and builds without CUDA keep only the status
// names and a backend that cannot make a step.
std::string cufftResultToString(int status) {
    static const char* const names[] = {"CUFFT_SUCCESS",       "CUFFT_INVALID_PLAN",  "CUFFT_ALLOC_FAILED",
                                        "CUFFT_INVALID_TYPE",  "CUFFT_INVALID_VALUE", "CUFFT_INTERNAL_ERROR",
                                        "CUFFT_EXEC_FAILED",   "CUFFT_SETUP_FAILED",  "CUFFT_INVALID_SIZE",
                                        "CUFFT_UNALIGNED_DATA"};
    // The table is indexed by the status value itself, so its order must stay that of cuFFT's
    // codes: 9 gives CUFFT_UNALIGNED_DATA, while -1 and 10 give "<unknown>".
    return status >= 0 && status < 10 ? names[status] : "<unknown>";
}

#if defined(QUILLON_WITH_CUDA)

namespace {

constexpr const char* runName = "radioPreprocessingGPU";

[[noreturn]] void raisePlanFailure(cufftResult status, const char* function, int line) {
    int device = -1;
    if (cudaGetDevice(&device) != cudaSuccess) {
        // A failed query still lets the plan error through, with -1 as its device number.
        device = -1;
    }
    THROW_WITH_STACKTRACE(std::invalid_argument, "cufftPlanMany error with device:" + std::to_string(device) +
                                                     " Error:" + cufftResultToString(status) + " Function:" + function +
                                                     " File:" + __FILE__ + " Line:" + std::to_string(line));
}

void checkTransform(cufftResult status, const char* transform) {
    if (status != CUFFT_SUCCESS) {
        THROW_WITH_STACKTRACE(std::invalid_argument,
                              std::string(transform) + " failed with error: " + cufftResultToString(status));
    }
}

} // namespace

// Plans a forward and inverse pair over the same two layouts. With n = 1000 and pitch = 1024, real
// rows start 1024 floats apart and spectra 501 complex values apart.
void createPlans1D(cufftHandle* forward, cufftHandle* inverse, int n, int rows, int pitch) {
    int length[] = {n};
    // cuFFT ignores the stride and distance arguments when an embed array is null, so both arrays
    // are passed even for one dimension.
    int realEmbed[] = {pitch};
    int spectrumEmbed[] = {n / 2 + 1};
    cufftResult status =
        cufftPlanMany(forward, 1, length, realEmbed, 1, pitch, spectrumEmbed, 1, n / 2 + 1, CUFFT_R2C, rows);
    if (status != CUFFT_SUCCESS) {
        raisePlanFailure(status, "createPlans1D", __LINE__);
    }
    status = cufftPlanMany(inverse, 1, length, spectrumEmbed, 1, n / 2 + 1, realEmbed, 1, pitch, CUFFT_C2R, rows);
    if (status != CUFFT_SUCCESS) {
        // The caller owns neither plan when this throws, so the forward plan has to go first. The
        // status is already stored and still names the inverse plan's error.
        cufftDestroy(*forward);
        raisePlanFailure(status, "createPlans1D", __LINE__);
    }
}

void createPlans2D(cufftHandle* forward, cufftHandle* inverse, int n, int m, int batch, int pitch) {
    // cuFFT takes the slowest dimension first and halves the last one. Swapping the two would
    // halve the rows instead of the columns.
    int size[] = {m, n};
    int realEmbed[] = {m, pitch};
    int spectrumEmbed[] = {m, n / 2 + 1};
    // Distances count elements of each side's own type: m = 6, n = 8 and pitch = 16 give 96 floats
    // between images and 6 * 5 = 30 complex values between spectra.
    const int realDistance = m * pitch;
    const int spectrumDistance = m * (n / 2 + 1);
    cufftResult status = cufftPlanMany(forward, 2, size, realEmbed, 1, realDistance, spectrumEmbed, 1, spectrumDistance,
                                       CUFFT_R2C, batch);
    if (status != CUFFT_SUCCESS) {
        raisePlanFailure(status, "createPlans2D", __LINE__);
    }
    status = cufftPlanMany(inverse, 2, size, spectrumEmbed, 1, spectrumDistance, realEmbed, 1, realDistance, CUFFT_C2R,
                           batch);
    if (status != CUFFT_SUCCESS) {
        cufftDestroy(*forward);
        raisePlanFailure(status, "createPlans2D", __LINE__);
    }
}

namespace {

// A pair of plans, destroyed with the object.
struct PlanPair {
    cufftHandle forward = 0;
    cufftHandle inverse = 0;
    // Set only after both plans exist. A failed builder has already destroyed its forward plan, so
    // the flag staying false prevents a second destroy.
    bool made = false;

    PlanPair() = default;
    PlanPair(const PlanPair&) = delete;
    PlanPair& operator=(const PlanPair&) = delete;
    ~PlanPair() { release(); }
    // Clears the flag, so a later call or the destructor does nothing until new plans are made.
    void release() {
        if (made) {
            cufftDestroy(forward);
            cufftDestroy(inverse);
            made = false;
        }
    }
};

class CudaRadioBatchStep final : public RadioBatchStep {
public:
    // The pitch must be known before the departure buffer and the plans are made, since both
    // depend on it. If a later step throws, the members built so far release what they hold.
    explicit CudaRadioBatchStep(const RadioBatchJob& job)
        : job_(job), s_(job.sizes), clock_(job.summary, job.cancelled) {
        const double start = monotonicMilliseconds();
        std::size_t bytePitch = 0;
        QUILLON_CUDA_CHECK(cudaMallocPitch(&batch_.pointer, &bytePitch, sizeof(float) * s_.paddedWidth,
                                           static_cast<std::size_t>(s_.paddedHeight * s_.batchSize)),
                           runName);
        // CUDA chooses the row spacing in bytes, while kernels and plans count floats: a pitch of
        // 4096 bytes becomes 1024.
        pitch_ = static_cast<int>(bytePitch / sizeof(float));
        const std::size_t imageBytes = sizeof(float) * static_cast<std::size_t>(s_.width * s_.height);
        flat_.allocate(imageBytes, runName);
        dark_.allocate(imageBytes, runName);
        QUILLON_CUDA_CHECK(cudaMemcpy(flat_.pointer, job.flat->data(), imageBytes, cudaMemcpyHostToDevice), runName);
        QUILLON_CUDA_CHECK(cudaMemcpy(dark_.pointer, job.dark->data(), imageBytes, cudaMemcpyHostToDevice), runName);
        if (s_.padding) {
            // Eight bytes hold one complex value, a pair of floats. The size covers padded rows,
            // so the ramp filter's transforms, which have only the measured rows, fit in the same
            // buffer.
            spectrum_.allocate(8 * static_cast<std::size_t>(s_.spectrumColumns * s_.paddedHeight * s_.batchSize),
                               runName);
        }
        if (s_.paganin) {
            // The batch's layout (its pitch), so that the Paganin plans transform it too.
            departure_.allocate(sizeof(float) * static_cast<std::size_t>(pitch_) *
                                    static_cast<std::size_t>(s_.paddedHeight * s_.batchSize),
                                runName);
            // Each image's summary holds four floats per measured row, followed by the twelve
            // border floats.
            borderRows_.allocate(sizeof(float) * static_cast<std::size_t>(paganinSummaryFloats(static_cast<int>(s_.height)) *
                                                                   s_.batchSize),
                                 runName);
            // For example, a 6 by 4 image needs 2 * 4 + 2 * (6 + 2) = 24 floats.
            bandLevels_.allocate(sizeof(float) * static_cast<std::size_t>(bandLevelFloats(static_cast<int>(s_.width),
                                                                                          static_cast<int>(s_.height)) *
                                                                          s_.batchSize),
                                 runName);
        }
        if (s_.ramp) {
            weights_.allocate(sizeof(float) * job.rampWeights.size(), runName);
            QUILLON_CUDA_CHECK(cudaMemcpy(weights_.pointer, job.rampWeights.data(),
                                          sizeof(float) * job.rampWeights.size(), cudaMemcpyHostToDevice),
                               runName);
        }
        makePlans(static_cast<int>(s_.batchSize));
        const double ms = monotonicMilliseconds() - start;
        logInfo("\tGPU memory allocation:" + std::to_string(static_cast<long long>(ms)) + " ms");
        if (job.summary != nullptr) {
            job.summary->add("GPU memory allocation", ms);
        }
        logInfo("\tLeft margin:" + std::to_string(s_.left) + " Right margin:" + std::to_string(s_.right));
        logInfo("\tTop margin:" + std::to_string(s_.top) + " Bottom margin:" + std::to_string(s_.bottom));
        logInfo("\tNumber of batches:" + std::to_string(s_.batchCount) + " Batch size:" + std::to_string(s_.batchSize));
        logInfo("\tNx2:" + std::to_string(s_.paddedWidth) + " Pitch:" + std::to_string(pitch_));
        logInfo("\twaveLength:" + printedFloat(job.filter.waveLength));
    }

    bool process(std::int64_t k, float* host) override {
        clock_.restart();
        return processRadioBatch(*this, s_, job_.filter, k, host, job_.borders);
    }

    // The executor interface of processRadioBatch.
    int pitch() const { return pitch_; }
    float* batch() const { return batch_.floats(); }
    float* spectrum() const { return spectrum_.floats(); }
    const float* flat() const { return flat_.floats(); }
    const float* dark() const { return dark_.floats(); }
    const float* rampWeights() const { return weights_.floats(); }
    float* departure() const { return departure_.floats(); }
    float* borderRows() const { return borderRows_.floats(); }
    float* bandLevels() const { return bandLevels_.floats(); }

    // Writes only the measured rectangles and leaves the margins as they were, so padding has to
    // follow before a transform reads them.
    void upload(const float* host, int n) {
        const std::size_t rowBytes = sizeof(float) * static_cast<std::size_t>(s_.width);
        const std::size_t pitchBytes = sizeof(float) * static_cast<std::size_t>(pitch_);
        const std::int64_t imageValues = s_.width * s_.height;
        for (int i = 0; i < n; ++i) {
            // With top = 2, left = 4, a padded height of 10 and a pitch of 512, image 1 starts at
            // (2 + 10) * 512 + 4 = 6148.
            float* target = batch() + (s_.top + i * s_.paddedHeight) * pitch_ + s_.left;
            QUILLON_CUDA_CHECK(cudaMemcpy2D(target, pitchBytes, host + i * imageValues, rowBytes, rowBytes,
                                            static_cast<std::size_t>(s_.height), cudaMemcpyHostToDevice),
                               runName);
        }
    }

    // Copies all n images as one block of n * height rows starting at row 0. This needs the top
    // and bottom margins already removed; the side margins are skipped by the offset and the row
    // width. The host receives dense rows.
    void download(float* host, int n) {
        const std::size_t rowBytes = sizeof(float) * static_cast<std::size_t>(s_.width);
        QUILLON_CUDA_CHECK(cudaMemcpy2D(host, rowBytes, batch() + s_.left, sizeof(float) * pitch_, rowBytes,
                                        static_cast<std::size_t>(n * s_.height), cudaMemcpyDeviceToHost),
                           runName);
    }

    void readBorderRows(float* host, int n) {
        QUILLON_CUDA_CHECK(cudaMemcpy(host, borderRows(),
                                      sizeof(float) * static_cast<std::size_t>(
                                                          n * paganinSummaryFloats(static_cast<int>(s_.height))),
                                      cudaMemcpyDeviceToHost),
                           runName);
    }

    // Adapts the plans to a batch of n images while the buffers keep their size, so n must not
    // exceed the batch size used for allocation. Both old pairs go first, which frees their work
    // areas before new ones are requested.
    void replan(int n) {
        ramp_.release();
        paganin_.release();
        makePlans(n);
    }

    // Overload resolution picks the launcher for the kernel's type. Launchers return no status, so
    // done has to be called to check them.
    template <typename Kernel> void run(const Kernel& kernel) { launchKernel(kernel); }

    // Overwrites the shared spectrum, so the inverse of an earlier transform must have run before
    // this one. The argument may be the batch or the departure buffer, as both have the same
    // layout.
    void forward2D(float* real) {
        checkTransform(cufftExecR2C(paganin_.forward, real, reinterpret_cast<cufftComplex*>(spectrum())),
                       "cufftExecR2C");
    }
    // cuFFT does not normalise: a forward and inverse pair multiplies values by width * rows.
    // PaganinKernel's scale cancels that factor, and for the one-dimensional pair the ramp weights
    // do.
    void inverse2D(float* real) {
        checkTransform(cufftExecC2R(paganin_.inverse, reinterpret_cast<cufftComplex*>(spectrum()), real),
                       "cufftExecC2R");
    }
    void forward1D() {
        checkTransform(cufftExecR2C(ramp_.forward, batch(), reinterpret_cast<cufftComplex*>(spectrum())),
                       "cufftExecR2C");
    }
    void inverse1D() {
        checkTransform(cufftExecC2R(ramp_.inverse, reinterpret_cast<cufftComplex*>(spectrum()), batch()),
                       "cufftExecC2R");
    }

    // Checks the launches before the stage is reported to the clock, then passes on the clock's
    // answer.
    bool done(std::int64_t k, const char* text, const char* stage) {
        QUILLON_CUDA_LAUNCH_CHECK(runName);
        return clock_.done(k, text, stage);
    }

private:
    void makePlans(int images) {
        if (s_.ramp) {
            // One transform per measured row: 100 rows in 4 images make 400. Rows of successive
            // images must follow each other at the pitch, so vertical margins have to be removed
            // before these plans run.
            createPlans1D(&ramp_.forward, &ramp_.inverse, static_cast<int>(s_.paddedWidth),
                          static_cast<int>(s_.height) * images, pitch_);
            ramp_.made = true;
        }
        if (s_.paganin) {
            // These plans cover the full padded height, so they must run while the vertical
            // margins are still in place.
            createPlans2D(&paganin_.forward, &paganin_.inverse, static_cast<int>(s_.paddedWidth),
                          static_cast<int>(s_.paddedHeight), images, pitch_);
            paganin_.made = true;
        }
    }

    RadioBatchJob job_;
    GpuPreprocessingSizes s_;
    BatchStepClock clock_;
    GpuDeviceMemory batch_;
    GpuDeviceMemory spectrum_;
    GpuDeviceMemory flat_;
    GpuDeviceMemory dark_;
    GpuDeviceMemory weights_;
    GpuDeviceMemory departure_;
    GpuDeviceMemory borderRows_;
    GpuDeviceMemory bandLevels_;
    // Declared after the buffers, the plans are destroyed before them.
    PlanPair ramp_;
    PlanPair paganin_;
    int pitch_ = 0;
};

} // namespace

#endif

RadioBatchBackend cudaRadioBatchBackend() {
    RadioBatchBackend backend;
    backend.selectDevice = [](int id) {
        // Selection comes before the query, so the text describes the device actually in use.
        renderergpu::selectDevice(id);
        std::string name = "?";
        int device = id;
#if defined(QUILLON_WITH_CUDA)
        cudaDeviceProp properties{};
        if (cudaGetDevice(&device) == cudaSuccess && cudaGetDeviceProperties(&properties, device) == cudaSuccess) {
            name = properties.name;
        }
#endif
        // If the properties cannot be read the name stays "?", giving for example "? (id:0)".
        return name + " (id:" + std::to_string(device) + ")";
    };
    // Buffers and plans are created on the current device, so selectDevice has to be called first.
    backend.makeStep = [](const RadioBatchJob& job) -> std::unique_ptr<RadioBatchStep> {
#if defined(QUILLON_WITH_CUDA)
        return std::make_unique<CudaRadioBatchStep>(job);
#else
        (void)job;
        THROW_WITH_STACKTRACE(std::runtime_error, "This build has no GPU support: " + gpuUnavailableReason());
#endif
    };
    return backend;
}
