#pragma once

// What the thread slots of one image series share, and the rules that spread a series over threads and
// GPUs. Renderer::renderSeries builds the context; every slot only reads it, except the summary, the
// counter of finished images and the exception holder, which are safe to use from several threads.

#include "core/RunTimeSummary.h"
#include "core/ThreadExceptionHolder.h"
#include "renderer/LinearBlur.h"
#include "world/AcquisitionMatrices.h"

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

class World;

struct SeriesContext {
    int kind = 0;       // an ImageType
    std::string prefix; // file names: prefix + index + "." + extension
    int count = 0;      // images of the series
    int threads = 1;    // T: slot s renders the images s, s + T, s + 2T, …
    AcquisitionMatrices matrices;
    std::vector<int> gpuIds; // slot s runs on gpuIds[s mod size]; empty: the current device
    bool useGpu = false;
    std::vector<bool> phaseFlags; // per spectrum component: propagate its wave (projections only)
    // References on the host: the noise-free intensity relative to the unattenuated beam, the same for every
    // component and every image (the fall-off blurred by the source), computed once for the series.
    std::vector<float> flatIntensity;
    RunTimeSummary* summary = nullptr;
    std::atomic<int>* done = nullptr;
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

// The noise-free reference intensity of a width × height detector: 1 times the intensity fall-off, then
// the source blur on the blur grid (an empty table is no such stage), through host FFT images. Empty when a
// table has another size than the detector or the grid: the series then fails on the tables.
std::vector<float> referenceIntensity(int width, int height, const std::vector<float>& falloff,
                                      const std::vector<float>& blur, const BlurGrid& grid);

// Whole milliseconds of the steady clock since `start`: the unit of every stage of a run-time summary.
double wholeMillisecondsSince(std::chrono::steady_clock::time_point start);

// Raises std::invalid_argument naming the first sample object that has no material: its optics cannot be
// computed.
void checkSampleMaterials(const World& world);
