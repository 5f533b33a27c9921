#pragma once

// What the thread slots of one image series share, and the rules that spread a series over threads and
// GPUs. Renderer::renderSeries builds the context; every slot only reads it, except the summary, the
// counter of finished images and the exception holder, which are safe to use from several threads.

#include "core/RunTimeSummary.h"
#include "core/ThreadExceptionHolder.h"
#include "renderer/DetectorTables.h"
#include "world/AcquisitionMatrices.h"

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class ObjectSample;
class World;

// The fields of a series and the detector-side tables on them. An empty table is no such stage.
struct SeriesTables {
    SeriesFields fields;
    std::vector<float> falloff;          // the wave field's beam intensity weights
    std::vector<float> transfer;         // the detector blur on the blur field's frequencies
    std::vector<float> sourceBlur;       // the source spot on the blur field's frequencies
    SourceBlurFactors sourceBlurFactors; // the same per column and per row, for host images
    int detectorReach = 0;               // pixels each side the detector blur brings light from
};

// A window of the blur field.
struct PixelWindow {
    int x0 = 0;
    int y0 = 0;
    int width = 0;
    int height = 0;
    std::size_t count() const { return static_cast<std::size_t>(width) * static_cast<std::size_t>(height); }
};
// Where the host draws photon statistics: the detector and as far around it as the detector blur brings light
// from, within the field. From farther the blur brings less than its share: the scintillator there keeps its mean
// light, without noise (dark, it would ring at the borders through a blur whose transfer does not vanish at the
// pixels' highest frequency). The images kept complex through the blurs draw on the whole field.
PixelWindow lightWindow(const SeriesTables& tables);
// Where the host holds a series' electrons before the detector blur: the whole blur field when the detector
// blurs (the light window and the mean light around it), else the detector alone.
PixelWindow litWindow(const SeriesFields& fields, bool detectorBlur);
PixelWindow litWindow(const SeriesTables& tables);

// The noise-free reference intensity (referenceIntensity) on the lit window; empty when the tables do not fit.
std::vector<float> flatIntensityOnTheLitWindow(const SeriesTables& tables);

// The images of a series written so far, each counted and reported in one step under a lock: the reports come
// in the order of their counts, so the series' last report is its whole count whichever slot ends last (a
// count taken apart from its report could be told after a greater one).
class SeriesProgress {
public:
    template <class Report> void imageDone(Report&& report) {
        const std::lock_guard<std::mutex> lock(mutex_);
        report(++done_);
    }

private:
    std::mutex mutex_;
    int done_ = 0;
};

struct SeriesContext {
    int kind = 0;                 // an ImageType
    std::string prefix;           // file names: prefix + index + "." + extension
    int count = 0;                // images of the series
    int threads = 1;              // T: slot s renders the images s, s + T, s + 2T, …
    AcquisitionMatrices matrices; // projecting pixels of the wave field
    std::shared_ptr<const SeriesTables> tables;
    std::vector<int> gpuIds; // slot s runs on gpuIds[s mod size]; empty: the current device
    bool useGpu = false;
    std::vector<bool> phaseFlags; // per spectrum component: propagate its wave (projections only)
    // References on the host: the noise-free intensity relative to the unattenuated beam, the same for every
    // component and every image (the fall-off blurred by the source), on the blur field, computed once for the
    // series.
    std::vector<float> flatIntensity;
    RunTimeSummary* summary = nullptr;
    SeriesProgress* progress = nullptr;
    ThreadExceptionHolder* failure = nullptr;
};

// T for a series of `count` images on `threads` CPU threads: min(threads, count), raised to a multiple of
// the number of GPU ids so that every GPU serves as many threads; never below 1, so that a series of no
// images (no references asked for, say) opens no team of zero threads.
int seriesThreadCount(int threads, int count, int gpuCount);

// Threads that project the sample's meshes for one image: all the World's for a single view (n = 1), one for
// an image of a scan, whose images already run on a thread each.
int meshProjectionThreads(const World& world);

// The GPU id of thread slot `slot`: ids[slot mod ids]. ids must not be empty.
int slotGpuId(const std::vector<int>& ids, int slot);

// The info line announcing the threads of a projection, reference or dark series; empty for other kinds.
std::string seriesThreadsLine(int kind, int threads);

// File of image `index` of a series: prefix + index (at least four digits) + "." + extension.
std::string seriesImageFileName(const std::string& prefix, int index, const std::string& extension);
// File of component `component` of that image: the same name with "_component_" + the component (at least
// three digits) before the dot.
std::string componentImageFileName(const std::string& prefix, int index, int component, const std::string& extension);

// The noise-free reference intensity on the blur field of `tables`: 1 times the intensity fall-off (on the wave
// field, which holds the blur field), then the source blur (an empty table is no such stage), through a host FFT
// image. Empty when a table has another size than its field: the series then fails on the tables.
std::vector<float> referenceIntensity(const SeriesTables& tables);

// The matrices of a series on a field: each projection followed by a shift of the pixels by the detector's offset
// in the field, so that the field's pixel (x + offsetX, y + offsetY) sees what the detector's pixel (x, y) sees
// and the margin continues the detector's grid (inverse projections likewise).
AcquisitionMatrices fieldMatrices(const AcquisitionMatrices& matrices, const DetectorField& field);

// What a sample object does to the wave of one spectrum component: a = μ/2 on the amplitude, b = −(2π/λ)·δ
// on the phase (2π/λ rounded to single precision first).
struct ObjectOptics {
    float mu;
    float phase;
};
ObjectOptics opticsOf(const ObjectSample& object, double wavelength);

// Whole milliseconds of the steady clock since `start`: the unit of every stage of a run-time summary.
double wholeMillisecondsSince(std::chrono::steady_clock::time_point start);

// Raises std::invalid_argument naming the first sample object that has no material: its optics cannot be
// computed.
void checkSampleMaterials(const World& world);
