#pragma once

// The GPU radiograph preprocessing of one batch: its sizes (padding, margins, batches) as pure functions,
// and the order of its steps written once for any executor of the kernels and transforms. The CUDA
// executor (RadioPreprocessingGpu.cpp) launches the kernels and cuFFT plans; the host tests run the same
// sequence with runOnHostGrid and host transforms.

#include "reconstruction/BackprojectionMath.h"
#include "reconstruction/RadioFilters.h"
#include "reconstruction/RadioPreprocessingKernels.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class RunTimeSummary;

// The sizes of one preprocessing call, fixed for the call.
struct GpuPreprocessingSizes {
    bool paganin = false; // Paganin filter on
    bool ramp = false;    // ramp filter on
    bool padding = false; // either filter on
    std::int64_t width = 0, height = 0, count = 0;
    std::int64_t paddedWidth = 0;  // Nx2: the Paganin grid's width, else p(W + 64) with the ramp, else W
    std::int64_t paddedHeight = 0; // Ny2: the Paganin grid's height, else H
    std::int64_t left = 0, right = 0, top = 0, bottom = 0;
    std::int64_t spectrumColumns = 0; // Nx2 / 2 + 1
    std::int64_t batchSize = 0;       // B: at most 2^27 padded pixels per batch, batches evened out
    std::int64_t batchCount = 0;      // K

    std::int64_t batchFirst(std::int64_t k) const { return k * batchSize; }
    std::int64_t batchLength(std::int64_t k) const {
        return k + 1 < batchCount ? batchSize : count - (batchCount - 1) * batchSize;
    }
};

// Padded pixels a batch may hold: 2^27 floats, 512 MiB. The device holds, besides the batch, a spectrum
// buffer as large, and with the Paganin filter the margins' departure as large again: the Paganin batches
// hold two thirds of the budget, so that the three buffers take what the two of a batch without it take.
constexpr std::int64_t preprocessingBatchBudget = 134217728;

// `reach`: the Paganin filter's (paganinReach), which sizes its grid (paganinGrid) as on the CPU path.
GpuPreprocessingSizes gpuPreprocessingSizes(std::int64_t width, std::int64_t height, std::int64_t count, bool paganin,
                                            bool ramp, PaganinReach reach = {});

// What the filters of a batch need besides the sizes.
struct RadioFilterSettings {
    float lowest = 0.001f; // transmission floor (minTransmission)
    float distance = 0.0f; // Paganin propagation distance on the detector's pixels, m
    float deltaOverBeta = 0.0f;
    float waveLength = 0.0f;        // m
    float pixelWidth = 0.0f;        // m
    float pixelHeight = 0.0f;       // m
    ViewWeightGeometry viewWeights; // the weights of the views of an arc, applied to the line integrals
};

// The steps of batch k (n images) on an executor `device` that holds them in its pitched batch buffer:
//
//     device.pitch(), device.batch(), device.spectrum(), device.flat(), device.dark(), device.rampWeights()
//     device.departure()         with the Paganin filter: a second buffer of the batch's layout
//     device.bandLevels()        with the Paganin filter: bandLevelFloats(W, H) floats per image
//     device.borderRows()        with the Paganin filter: paganinSummaryFloats(H) floats per image
//                                  (borderRowSummary's rows, then borderContent's)
//     device.upload(host, n)     the batch's host images (W × H each) into the measured rectangles
//     device.replan(n)           the transforms' plans for n images (the last batch)
//     device.run(kernel)         one kernel over its launch grid
//     device.forward2D(real), inverse2D(real)   whole padded images of `real` (the batch buffer or the
//                                  departure) <-> half spectra (all B images)
//     device.forward1D(), inverse1D()   padded rows <-> half spectra (H rows per image, all B images)
//     device.download(host, n)   the measured columns of every row back into the host images
//     device.readBorderRows(host, n)  the paganinSummaryFloats(H)·n floats of borderRows() into `host`
//     device.done(k, text, stage)  after each step: logs text + k + " in " + ms + " ms", adds the time to
//                                  the stage; false when the run is cancelled (the batch is dropped)
//
// With the Paganin filter and `borders`, the changes of the batch's retrievals when the margins hold an open
// beam (PaganinBorderSpread) are added to `borders`. Returns false when the batch was dropped.
template <typename Device>
bool processRadioBatch(Device& device, const GpuPreprocessingSizes& s, const RadioFilterSettings& f, std::int64_t k,
                       float* host, PaganinBorderSpread* borders = nullptr) {
    const int n = static_cast<int>(s.batchLength(k));
    const int W = static_cast<int>(s.width);
    const int H = static_cast<int>(s.height);
    const int Nx2 = static_cast<int>(s.paddedWidth);
    const int Ny2 = static_cast<int>(s.paddedHeight);
    const int left = static_cast<int>(s.left);
    const int right = static_cast<int>(s.right);
    const int top = static_cast<int>(s.top);
    const int bottom = static_cast<int>(s.bottom);
    const int P = device.pitch();
    const std::int64_t paddedStride = static_cast<std::int64_t>(Ny2) * P;

    device.upload(host, n);
    if (!device.done(k, "\tImages loaded to GPU memory for batch ", "Image loading to GPU")) {
        return false;
    }
    if (s.batchCount > 1 && k == s.batchCount - 1 && s.padding) {
        device.replan(n);
        if (!device.done(k, "\tFFT plan allocation redone for batch ", "FFT plan allocation")) {
            return false;
        }
    }
    device.run(FlatDarkCorrectionKernel{device.batch() + top * static_cast<std::int64_t>(P) + left, n, H, W, P,
                                        paddedStride, device.flat(), device.dark(), f.lowest});
    if (!device.done(k, "\tNormalization done for batch ", "Radio normalization")) {
        return false;
    }
    if (Ny2 == H && Nx2 > W) {
        device.run(HorizontalPaddingHoldKernel{device.batch(), P, n * H, W, left, right});
        if (!device.done(k, "\tPadding horizontal done for batch ", "1D padding")) {
            return false;
        }
    } else if (Ny2 > H) {
        const double decay = paganinDecayLength(f.distance, f.deltaOverBeta, f.waveLength);
        const float decayX = borderBandDecay(static_cast<float>(decay / f.pixelWidth));
        const float decayY = borderBandDecay(static_cast<float>(decay / f.pixelHeight));
        const float* measured = device.batch() + top * static_cast<std::int64_t>(P) + left;
        device.run(RowBandLevelKernel{measured, device.bandLevels(), n, H, W, P, paddedStride, decayX});
        device.run(ColumnBandLevelKernel{measured, device.bandLevels(), n, H, W, P, paddedStride, decayY});
        if (s.paganin) {
            device.run(BorderContentKernel{measured, device.bandLevels(), device.borderRows(), n, H, W, P, paddedStride,
                                           paganinBorderTolerance});
        }
        device.run(
            PaddingFadeKernel{device.batch(), device.bandLevels(), n, H, W, P, paddedStride, left, right, top, bottom});
        if (!device.done(k, "\tPadding 2D done for batch ", "2D padding")) {
            return false;
        }
    }
    if (s.paganin) {
        const PaganinKernel paganin{device.spectrum(),
                                    n,
                                    Ny2,
                                    static_cast<int>(s.spectrumColumns),
                                    Nx2,
                                    f.distance,
                                    f.deltaOverBeta,
                                    f.waveLength,
                                    f.pixelWidth,
                                    f.pixelHeight,
                                    1.0f / (static_cast<float>(Nx2) * static_cast<float>(Ny2))};
        device.run(
            OutsideDepartureKernel{device.batch(), device.departure(), n, Ny2, Nx2, P, paddedStride, left, W, top, H});
        device.forward2D(device.departure());
        device.run(paganin);
        device.inverse2D(device.departure());
        device.forward2D(device.batch());
        device.run(paganin);
        device.inverse2D(device.batch());
        if (!device.done(k, "\tPaganin filter done for batch ", "Paganin filtering")) {
            return false;
        }
        const NegativeTails tails = paganinNegativeTails(PaganinGrid{Nx2, Ny2, left, top, false}, f.pixelWidth,
                                                         f.pixelHeight, f.distance, f.deltaOverBeta, f.waveLength);
        device.run(OpenBeamChangeKernel{device.batch(), device.departure(), device.borderRows(), n, H, W, P,
                                        paddedStride, left, top, f.lowest, paganinBorderTolerance, tails});
        device.run(BorderRowKernel{device.departure() + top * static_cast<std::int64_t>(P) + left, device.borderRows(),
                                   n, H, W, P, paddedStride, paganinBorderTolerance});
        if (borders != nullptr) {
            const auto floats = static_cast<std::size_t>(paganinSummaryFloats(H));
            std::vector<float> summaries(floats * static_cast<std::size_t>(n));
            device.readBorderRows(summaries.data(), n);
            for (int i = 0; i < n; ++i) {
                borders->addImage(summaries.data() + floats * static_cast<std::size_t>(i), H, s.batchFirst(k) + i);
            }
            const double decay = paganinDecayLength(f.distance, f.deltaOverBeta, f.waveLength);
            borders->decayX = std::max(borders->decayX, static_cast<float>(decay / f.pixelWidth));
            borders->decayY = std::max(borders->decayY, static_cast<float>(decay / f.pixelHeight));
        }
        if (!device.done(k, "\tBorder changes done for batch ", "Paganin border changes")) {
            return false;
        }
    }
    if (Ny2 > H) {
        device.run(RemoveMarginsKernel{device.batch(), n, H, Nx2, P, top, bottom});
        if (!device.done(k, "\tRemoving top and bottom margins done for batch ", "Padding removal")) {
            return false;
        }
    }
    device.run(MinusLogKernel{device.batch(), n, H, Nx2, P, f.lowest});
    if (!device.done(k, "\tConvertion to attenuation done for batch ", "Logarithm")) {
        return false;
    }
    if (f.viewWeights.weighted) {
        device.run(
            ViewWeightKernel{device.batch(), n, H, Nx2, P, left, W, static_cast<int>(s.batchFirst(k)), f.viewWeights});
        if (!device.done(k, "\tView weights done for batch ", "View weights")) {
            return false;
        }
    }
    if (s.ramp) {
        device.forward1D();
        device.run(
            RampFilterKernel{device.spectrum(), n * H, static_cast<int>(s.spectrumColumns), device.rampWeights()});
        device.inverse1D();
        if (!device.done(k, "\tRamp filter done for batch ", "Ramp filter")) {
            return false;
        }
    }
    device.download(host, n);
    return device.done(k, "\tImages copied back to host memory done for batch ", "GPU to CPU memcpy");
}

// The bookkeeping after each step of a batch: the line text + k + " in " + ms + " ms" at info, the step's
// time added to its stage of the summary, then the cancel test.
class BatchStepClock {
public:
    BatchStepClock(RunTimeSummary* summary, std::function<bool()> cancelled);
    // Starts timing the next step.
    void restart();
    // Logs and adds the step begun at the last restart (or done), starts the next; false when cancelled.
    bool done(std::int64_t k, const char* text, const char* stage);

private:
    RunTimeSummary* summary_;
    std::function<bool()> cancelled_;
    double start_;
};

// Everything the GPU role's executor is made from.
struct RadioBatchJob {
    GpuPreprocessingSizes sizes;
    RadioFilterSettings filter;
    const std::vector<float>* flat = nullptr; // W × H mean flat
    const std::vector<float>* dark = nullptr; // W × H mean dark
    std::vector<float> rampWeights;           // the first Nx2/2 + 1 weights of rampFilterWeights(Nx2, …)
    PaganinBorderSpread* borders = nullptr;   // the Paganin filter's border changes, added by the GPU role
    RunTimeSummary* summary = nullptr;
    std::function<bool()> cancelled;
};

// The GPU role's work on the batches of one call: made before the first batch, on the GPU role's thread;
// process() runs processRadioBatch on batch k of `host` (n_k images of W × H), false when cancelled.
class RadioBatchStep {
public:
    virtual ~RadioBatchStep() = default;
    virtual bool process(std::int64_t k, float* host) = 0;
};

// How the preprocessing reaches its device: selectDevice makes device `id` current on the calling thread
// and returns its name for the progress line ("name (id:n)"), raising when it cannot; makeStep makes the
// executor. The default is the CUDA device; the tests give a host twin.
struct RadioBatchBackend {
    std::function<std::string(int id)> selectDevice;
    std::function<std::unique_ptr<RadioBatchStep>(const RadioBatchJob& job)> makeStep;
};

// The CUDA backend: cudaSetDevice and the CUDA executor (RadioPreprocessingGpu.cpp). Without GPU support
// selectDevice raises "Setting GPU id to …" saying that none was built.
RadioBatchBackend cudaRadioBatchBackend();
