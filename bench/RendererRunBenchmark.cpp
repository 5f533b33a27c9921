// Speed and memory of a whole renderer run, on a fixed scene: a torus of 100 000 triangles (polystyrene,
// 170 µm across) in a cone beam (d0 = 0.1 m, d1 = 0.4 m), a 100 kV, 100 µA tungsten tube with its default
// 1 µm spot cut into 10 spectrum components, phase propagation of every component (the detector resolves
// the fringes), noise on (60 s exposures: about 250 detected photons per pixel at 1024², 1000 at 512²),
// the default detector blur, TIFF files written to a temporary folder.
//
// BM_RenderProjections: n projections of a 512², 1024² or 2048² detector (a field of view of 1 mm at the
// detector either way), n = 8 × threads so that every thread renders eight images (as in a scan, the start-up of a
// series then weighs little), no reference or dark. Reports the fixed part of a run (the spectrum of every series and
// the detector-side tables, timed by a run of no projection), seconds per projection ((wall time − fixed part) / n),
// seconds per projection and thread (× threads: the cost of one image on one thread), the user time per projection
// (CPU time of all threads, the fixed part's taken off: the figure least disturbed by other work on a shared
// machine), the parallel efficiency (the
// one-thread cost over the cost per thread here, once the size's one-thread case has run), the growth of the peak
// resident memory, and the TIFF writing inside the run: MB of images per second of the "14. Save final image"
// stage summed over the threads ("write MB/s per thread"), and that times the threads ("write MB/s all threads",
// what the slots write together while they overlap; with writes serialised the two would be the same).
//
// BM_RenderReferences: n = 8 × threads references of the same scene (no sample, the same tube, blur and noise),
// seconds per reference.
//
// BM_MachineCeiling (MachineCeiling.h): what the machine allows independent slots, measured on two plain
// kernels (arithmetic in the cache, a stream through memory) run on one thread and then on all threads at
// once: the parallel efficiency the renderer could reach here at best.
//
// The run-time summary of each series (stage totals over all threads) is logged to the console.
//
// Run from build/release/bin: ./bench_renderer_run (--benchmark_filter=BM_RenderProjections/1024/1/ for one case)

#include "MachineCeiling.h"
#include "PeakMemory.h"
#include "support/LogCapture.h"

#include "mesh/Mesh.h"
#include "renderer/Noise.h"
#include "renderer/Renderer.h"
#include "renderer/Spectrum.h"
#include "world/PeriodicTable.h"
#include "world/World.h"

#include <benchmark/benchmark.h>
#include <boost/filesystem/operations.hpp>
#include <omp.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace fs = boost::filesystem;

namespace {

// A closed torus about the y axis, radii in millimetres, 2 × rings × sides triangles.
MeshPtr torus(double majorRadius, double minorRadius, int rings, int sides) {
    auto mesh = std::make_shared<Mesh>();
    const double pi = std::acos(-1.0);
    for (int i = 0; i < rings; ++i) {
        const double u = 2 * pi * i / rings;
        for (int j = 0; j < sides; ++j) {
            const double v = 2 * pi * j / sides;
            const double r = majorRadius + minorRadius * std::cos(v);
            mesh->vertices.emplace_back(static_cast<float>(r * std::cos(u)),
                                        static_cast<float>(minorRadius * std::sin(v)),
                                        static_cast<float>(r * std::sin(u)), 1.0f);
        }
    }
    const auto at = [rings, sides](int i, int j) {
        return static_cast<std::uint32_t>((i % rings) * sides + (j % sides));
    };
    for (int i = 0; i < rings; ++i) {
        for (int j = 0; j < sides; ++j) {
            mesh->triangles.push_back({at(i, j), at(i + 1, j), at(i + 1, j + 1)});
            mesh->triangles.push_back({at(i, j), at(i + 1, j + 1), at(i, j + 1)});
        }
    }
    mesh->loaded = true;
    return mesh;
}

const MeshPtr& sampleMesh() {
    static const MeshPtr mesh = torus(0.06, 0.025, 250, 200); // 100 000 triangles
    return mesh;
}

World benchmarkWorld(int size, int threads, int projections, int references = 0) {
    static const bool loaded = [] {
        PeriodicTable::getInstance(false).load(QUILLON_RESOURCES_DIR);
        return true;
    }();
    (void)loaded;
    World world;
    world.setDirectories(QUILLON_RESOURCES_DIR, "");
    world.width = size;
    world.height = size;
    world.d0 = 0.1;
    world.d1 = 0.4;
    world.detector.screen.pixelSize_X = 1.024e-3 / size;
    world.detector.screen.pixelSize_Y = 1.024e-3 / size;
    world.source.voltage = 100000.0;
    world.source.multiplier = 100.0; // µA: a 10 W microfocus tube
    world.exposureTime = 60.0;       // a well-exposed image at these small pixels
    world.components = 10;
    world.disableNoise = false;
    world.disablePhaseSim = false;
    world.n = projections;
    world.Nrefs = references;
    world.Ndarks = 0;
    world.setNcpu(threads, false);
    world.setGPUids({}, false);

    SampleComponent component;
    component.name = "Torus";
    component.objectSample.addMesh("torus.stl", sampleMesh());
    component.objectSample.setMaterialFromFormula("C8H8");
    component.objectSample.setDensity(1050.0);
    component.objectSample.rotation = {0.4, 0.0, 0.0}; // tilted: the scan sees it from changing sides
    world.sampleComponents.push_back(component);
    return world;
}

// Milliseconds of a duration as the run-time summary prints it ("1 m 2 s 345 ms").
double summaryMilliseconds(const std::string& text) {
    static const std::map<std::string, double> unitMs = {
        {"d", 86400000.0}, {"h", 3600000.0}, {"m", 60000.0}, {"s", 1000.0}, {"ms", 1.0}};
    std::istringstream words(text);
    double ms = 0.0;
    double value = 0.0;
    std::string unit;
    while (words >> value >> unit) {
        const auto found = unitMs.find(unit);
        ms += found == unitMs.end() ? 0.0 : value * found->second;
    }
    return ms;
}

// Total milliseconds of one stage over the run-time summaries logged while `log` captured.
double loggedStageMilliseconds(const LogCapture& log, const std::string& stage) {
    const std::string prefix = "\t" + stage + "\t";
    double ms = 0.0;
    for (const std::string& line : log.messages(boost::log::trivial::info)) {
        if (line.compare(0, prefix.size(), prefix) == 0) {
            ms += summaryMilliseconds(line.substr(prefix.size()));
        }
    }
    return ms;
}

struct RunFigures {
    double seconds = 0.0;     // wall clock of the whole run
    double userSeconds = 0.0; // user time of all threads over the run
    double saveMs = 0.0;      // the "14. Save final image" stage, summed over the threads
};

// A whole run of `projections` projections and `references` references.
RunFigures run(int size, int threads, int projections, int references, const fs::path& folder) {
    World world = benchmarkWorld(size, threads, projections, references);
    const LogCapture log;
    const auto start = std::chrono::steady_clock::now();
    const double userStart = processUserSeconds();
    Renderer renderer(world);
    renderer.computeAll(folder.string() + "/");
    RunFigures figures;
    figures.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    figures.userSeconds = processUserSeconds() - userStart;
    figures.saveMs = loggedStageMilliseconds(log, "14. Save final image");
    return figures;
}

// The one-thread cost of an image of each size, for the efficiency of the runs on more threads.
std::map<int, double>& oneThreadSeconds() {
    static std::map<int, double> seconds;
    return seconds;
}

void BM_RenderProjections(benchmark::State& state) {
    const int size = static_cast<int>(state.range(0));
    const int threads = state.range(1) == 0 ? omp_get_max_threads() : static_cast<int>(state.range(1));
    const int projections = 8 * threads;
    const fs::path folder = fs::temp_directory_path() / fs::unique_path("bench_renderer_%%%%%%%%");
    fs::create_directories(folder);
    double peak = 0;
    RunFigures figures;
    RunFigures setupFigures;
    double setup = 0;
    for (auto _ : state) {
        // The run's fixed part (spectrum of every series, detector-side tables), without any image.
        setupFigures = run(size, threads, 0, 0, folder);
        setup = setupFigures.seconds;
        const PeakMemory memory;
        figures = run(size, threads, projections, 0, folder);
        state.PauseTiming();
        peak = std::max(peak, memory.grownMiB());
        state.ResumeTiming();
    }
    fs::remove_all(folder);
    const World world = benchmarkWorld(size, threads, projections);
    Spectrum spectrum;
    spectrum.compute(world);
    Noise noise;
    noise.init(world, false, spectrum.components);
    const double perProjection = (figures.seconds - setup) / projections;
    const double perThread = perProjection * threads;
    if (threads == 1) {
        oneThreadSeconds()[size] = perThread;
    } else if (oneThreadSeconds().count(size) != 0) {
        state.counters["efficiency"] = oneThreadSeconds()[size] / perThread;
    }
    const double imageMB = static_cast<double>(size) * size * sizeof(float) * projections / 1e6;
    state.counters["photons/pixel"] = noise.meanDetectedXFlux;
    state.counters["threads"] = threads;
    state.counters["setup s"] = setup;
    state.counters["s/projection"] = perProjection;
    state.counters["s/projection/thread"] = perThread;
    state.counters["user s/projection"] = (figures.userSeconds - setupFigures.userSeconds) / projections;
    state.counters["peakMiB"] = peak;
    state.counters["write MB/s per thread"] = imageMB / (figures.saveMs / 1000.0);
    state.counters["write MB/s all threads"] = imageMB / (figures.saveMs / 1000.0) * threads;
}

void BM_RenderReferences(benchmark::State& state) {
    const int size = static_cast<int>(state.range(0));
    const int threads = state.range(1) == 0 ? omp_get_max_threads() : static_cast<int>(state.range(1));
    const int references = 8 * threads;
    const fs::path folder = fs::temp_directory_path() / fs::unique_path("bench_renderer_%%%%%%%%");
    fs::create_directories(folder);
    double seconds = 0;
    double setup = 0;
    for (auto _ : state) {
        setup = run(size, threads, 0, 0, folder).seconds;
        seconds = run(size, threads, 0, references, folder).seconds;
    }
    fs::remove_all(folder);
    state.counters["threads"] = threads;
    state.counters["s/reference"] = (seconds - setup) / references;
    state.counters["s/reference/thread"] = (seconds - setup) / references * threads;
}

} // namespace


// Arguments: detector size, threads (0: all).
BENCHMARK(BM_RenderProjections)
    ->Args({512, 1})
    ->Args({512, 0})
    ->Args({1024, 1})
    ->Args({1024, 2})
    ->Args({1024, 4})
    ->Args({1024, 0})
    ->Args({2048, 0})
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(1);

BENCHMARK(BM_RenderReferences)->Args({1024, 1})->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
