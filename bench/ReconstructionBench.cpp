// A whole reconstruction: 360 projections of 256 × 256 pixels (the analytic shadow of a sphere of
// μ = 50 1/m in a cone beam of magnification 1.1, flats of 1, darks of 0, written as TIFF once) into a
// 256³ grid. Preprocessing (flat and dark correction, −ln, ramp) and backprojection are timed apart, on one
// thread and on all threads, and the preprocessing with the Paganin filter instead of the ramp; the
// backprojection also reports voxel updates per second (voxels × projections / time). The stack is removed
// before every preprocessing so that each one runs in full.
// BM_WholeReconstruction times the two together from the images, for bench/peer_fdk_rtk.py.
// The GPU cases (device 0) run the same two stages and skip, saying why, without a usable device.

#include "core/GpuSupport.h"
#include "image/ImageFileUtils.h"
#include "image/MemoryImageUtils.h"
#include "reconstruction/Reconstruction.h"
#include "reconstruction/ReconstructionMatrices.h"
#include "world/World.h"

#include <benchmark/benchmark.h>
#include <boost/filesystem/operations.hpp>
#include <omp.h>
#include <sys/resource.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace fs = boost::filesystem;

namespace {

constexpr int side = 256;
constexpr int projections = 360;

World benchWorld() {
    World world;
    world.width = side;
    world.height = side;
    world.n = projections;
    world.d0 = 1.0;
    world.d1 = 0.1;
    world.detector.screen.pixelSize_X = 5e-5;
    world.detector.screen.pixelSize_Y = 5e-5;
    world.updateAutoGeometry();
    return world;
}

std::string indexed(const fs::path& folder, const char* prefix, int i) {
    char name[32];
    std::snprintf(name, sizeof(name), "%s%04d.tif", prefix, i);
    return (folder / name).string();
}

void writeImage(const std::string& path, const std::vector<float>& pixels) {
    const MemoryImagePtr image = createMemoryImage(FLOAT32, side, side, 1);
    std::memcpy(image->data, pixels.data(), pixels.size() * sizeof(float));
    image->pixelSizeX = 5e-5;
    image->pixelSizeY = 5e-5;
    writeToTiffFile(path, *image);
}

// The series, written once per process into a folder under the system's temporary folder.
struct Series {
    fs::path folder = fs::temp_directory_path() / fs::unique_path("quillon-recon-bench-%%%%%%");
    std::vector<std::string> projectionFiles, flatFiles, darkFiles;

    Series() {
        fs::create_directories(folder);
        // A sphere of radius 2 mm on the axis: every view sees the same shadow, magnified 1.1 times.
        const double radius = 0.002 * 1.1 / 5e-5; // pixels
        std::vector<float> shadow(static_cast<std::size_t>(side) * side);
        for (int y = 0; y < side; ++y) {
            for (int x = 0; x < side; ++x) {
                const double r2 = std::pow(x - 127.5, 2) + std::pow(y - 127.5, 2);
                const double chord = r2 < radius * radius ? 2.0 * std::sqrt(radius * radius - r2) * 5e-5 / 1.1 : 0.0;
                shadow[static_cast<std::size_t>(y) * side + x] = static_cast<float>(std::exp(-50.0 * chord));
            }
        }
        for (int i = 0; i < projections; ++i) {
            projectionFiles.push_back(indexed(folder, "proj_", i));
            writeImage(projectionFiles.back(), shadow);
        }
        flatFiles.push_back(indexed(folder, "ref_", 0));
        writeImage(flatFiles.back(), std::vector<float>(shadow.size(), 1.0f));
        darkFiles.push_back(indexed(folder, "dark_", 0));
        writeImage(darkFiles.back(), std::vector<float>(shadow.size(), 0.0f));
    }
    ~Series() { fs::remove_all(folder); }
};

Series& series() {
    static Series instance;
    return instance;
}

std::shared_ptr<Reconstruction> engine(int threads) {
    const World world = benchWorld();
    auto reconstruction = std::make_shared<Reconstruction>();
    reconstruction->temporaryDirectory = (series().folder / "tmp").string();
    reconstruction->setInputFiles(series().projectionFiles, reconstructionMatrices(world), series().flatFiles,
                                  series().darkFiles);
    reconstruction->outputPath = (series().folder / "rec").string();
    reconstruction->volumeSizeX = world.volumeSize_x;
    reconstruction->volumeSizeY = world.volumeSize_y;
    reconstruction->volumeSizeZ = world.volumeSize_z;
    reconstruction->apodizationStart = 0.5f;
    reconstruction->sampleCameraDist = static_cast<float>(world.d1);
    reconstruction->sourceSampleDist = static_cast<float>(world.d0);
    reconstruction->Nthreads = threads;
    return reconstruction;
}

// User and system CPU time of the whole process, all threads, in seconds.
double processCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + 1e-6 * t.tv_usec; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Every run sets the OpenMP thread count, so "all threads" is read once, before the first run.
const int allThreads = omp_get_max_threads();

int threadsOf(const benchmark::State& state) {
    return state.range(0) == 0 ? allThreads : static_cast<int>(state.range(0));
}

void BM_Preprocessing(benchmark::State& state) {
    const int threads = threadsOf(state);
    const auto reconstruction = engine(threads);
    reconstruction->preprocessing(); // the mean images are made once, outside the timing
    for (auto _ : state) {
        fs::remove(reconstruction->processedProjectionsPath);
        reconstruction->preprocessing();
    }
    state.SetLabel("360 x 256², ramp, " + std::to_string(threads) + " threads");
}

// The preprocessing with the Paganin filter (δ/β 1000 at 0.5 Å) and without the ramp: each image corrected,
// continued past its borders on a grid of 512², filtered and turned into line integrals.
void BM_PaganinPreprocessing(benchmark::State& state) {
    const int threads = threadsOf(state);
    const auto reconstruction = engine(threads);
    reconstruction->doRampFilter = false;
    reconstruction->deltaOverBeta = 1000.0f;
    reconstruction->waveLength = 5e-11f;
    reconstruction->preprocessing(); // the mean images are made once, outside the timing
    for (auto _ : state) {
        fs::remove(reconstruction->processedProjectionsPath);
        reconstruction->preprocessing();
    }
    state.SetLabel("360 x 256², Paganin, " + std::to_string(threads) + " threads");
}

void BM_Backprojection(benchmark::State& state) {
    const int threads = threadsOf(state);
    const auto reconstruction = engine(threads);
    reconstruction->preprocessing();
    for (auto _ : state) {
        reconstruction->backprojection();
    }
    state.counters["voxelUpdates/s"] =
        benchmark::Counter(256.0 * 256.0 * 256.0 * projections, benchmark::Counter::kIsIterationInvariantRate);
    state.SetLabel("256³ from 360 x 256², " + std::to_string(threads) + " threads");
}

// The whole CPU reconstruction from the images: mean images, preprocessing and backprojection, nothing
// reused from an earlier run (the figure set beside the peer FDK of bench/peer_fdk_rtk.py).
void BM_WholeReconstruction(benchmark::State& state) {
    const int threads = threadsOf(state);
    const double cpuBefore = processCpuSeconds();
    for (auto _ : state) {
        const auto reconstruction = engine(threads);
        for (const std::string& file :
             {reconstruction->processedProjectionsPath, (series().folder / "meanFlat_256x256.raw").string(),
              (series().folder / "meanDark_256x256.raw").string()}) {
            fs::remove(file);
        }
        reconstruction->preprocessing();
        reconstruction->backprojection();
    }
    // All threads' CPU time: on a shared machine the steadier figure.
    state.counters["processCpu_s"] =
        benchmark::Counter((processCpuSeconds() - cpuBefore) / static_cast<double>(state.iterations()));
    state.SetLabel("mean images, preprocessing and backprojection, 256³ from 360 x 256², " + std::to_string(threads) +
                   " threads");
}

// The GPU cases skip without a device; the loader reads the images on all threads.
bool skipWithoutGpu(benchmark::State& state) {
    if (gpuAvailable()) {
        return false;
    }
    state.SkipWithError(("no GPU: " + gpuUnavailableReason()).c_str());
    return true;
}

void BM_PreprocessingGPU(benchmark::State& state) {
    if (skipWithoutGpu(state)) {
        return;
    }
    const auto reconstruction = engine(allThreads);
    reconstruction->useGPU = true;
    reconstruction->preprocessing();
    for (auto _ : state) {
        fs::remove(reconstruction->processedProjectionsPath);
        reconstruction->preprocessing();
    }
    state.SetLabel("360 x 256², ramp, GPU 0");
}

void BM_BackprojectionGPU(benchmark::State& state) {
    if (skipWithoutGpu(state)) {
        return;
    }
    const auto reconstruction = engine(allThreads);
    reconstruction->useGPU = true;
    reconstruction->preprocessing();
    for (auto _ : state) {
        reconstruction->backprojection();
    }
    state.counters["voxelUpdates/s"] =
        benchmark::Counter(256.0 * 256.0 * 256.0 * projections, benchmark::Counter::kIsIterationInvariantRate);
    state.SetLabel("256³ from 360 x 256², GPU 0");
}

// 0 stands for all threads.
BENCHMARK(BM_Preprocessing)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PaganinPreprocessing)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Backprojection)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_WholeReconstruction)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_PreprocessingGPU)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BackprojectionGPU)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
