// Whole Monte Carlo passes on the CPU path: 10^6 photons from a point 0.5 m before a water cylinder
// (radius 4 cm, height 10 cm, a mesh of 10 240 triangles with a 32³ regular octree) to a 256² panel of
// 0.5 mm pixels 0.5 m behind it, Compton, photoelectric and Rayleigh on. One iteration is one pass: primaries,
// navigation, binning. Sources: a 60 keV line, and an 80 kV tungsten tube behind 1 mm of aluminium. On 1
// thread and on every thread.
//
// Figures per case: "histories/s/thread" (wall clock), "histories/CPU s" (histories per second of the
// process's user time: on a shared machine the figure least disturbed by other work; on 1 thread it is the
// one-thread speed), "efficiency" on every thread (its wall-clock rate per thread over the one-thread case's,
// once that has run) and "CPU efficiency" (the one-thread user time per history over this case's: what the
// threads lose to each other, whatever the waits for a core), and the machine's one-minute load average.
// BM_MachineCeiling (MachineCeiling.h) measures beside them what the machine allows independent threads.
//
// BM_McsPassMeshCpu: passes of 2 × 10⁵ photons of a 100 kV tube (behind 1 mm of aluminium) through an
// aluminium torus (radii 3 cm and 1.2 cm, seen edge-on, meshed in millimetres) of about 2k, 100k or 1M
// triangles, its regular octree sized by Meshed::regularOctreeCells as the simulation driver sizes it, with
// the octree's build time ("octree_build_s") and entries per triangle ("listed/triangle"). The cost of a
// history should grow slowly with the triangle count: compare "histories/CPU s" across the three.
//
// Run from build/release/bin, with medians of repetitions:
//   ./bench_mcs_transport --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

#include "MachineCeiling.h"
#include "mcs/global/McsRun.h"

#include "MCS/geometry/Meshed.h"

#include <benchmark/benchmark.h>
#include <omp.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <map>
#include <string>

namespace {

constexpr unsigned photons = 1000000;

struct OneThread {
    double historiesPerSecond = 0.0; // wall clock
    double cpuSecondsPerHistory = 0.0;
};

// The one-thread figures of each source, for the efficiency of the runs on every thread.
std::map<bool, OneThread>& oneThread() {
    static std::map<bool, OneThread> figures;
    return figures;
}

// The state's thread count (0 means every thread), made the OpenMP default for as long as the case runs.
class BenchThreads {
public:
    explicit BenchThreads(std::int64_t requested)
        : count(requested == 0 ? omp_get_max_threads() : static_cast<int>(requested)), previous(omp_get_max_threads()) {
        omp_set_num_threads(count);
    }
    ~BenchThreads() { omp_set_num_threads(previous); }
    BenchThreads(const BenchThreads&) = delete;
    BenchThreads& operator=(const BenchThreads&) = delete;

    const int count;

private:
    const int previous;
};

// A 256² panel of 0.5 mm pixels, source and panel each 0.5 m from the sample, the cone over the panel;
// energy 0 means the tube.
mcsrun::RunSetup benchSetup(unsigned passPhotons, int threads, double energy, double tubeVoltage) {
    mcsrun::RunSetup setup;
    setup.sourceObject = 0.5;
    setup.objectDetector = 0.5;
    setup.pixels = 256;
    setup.pixelSize = 0.5e-3f;
    setup.energy = energy;
    setup.tubeVoltage = tubeVoltage;
    setup.aperture = std::atan(0.064 * std::sqrt(2.0) / 1.0);
    setup.photons = passPhotons;
    setup.threads = threads;
    return setup;
}

// One pass per iteration, timed by the wall clock and the process's user time; the counters every case
// shows. Returns the wall-clock rate per thread and the user seconds per history.
OneThread runPasses(benchmark::State& state, mcsrun::SimulationRun& run, const Meshed& mesh, int threads) {
    double wallSeconds = 0.0;
    double userSeconds = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const double userStart = processUserSeconds();
        run.pass();
        userSeconds += processUserSeconds() - userStart;
        wallSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(run.detector->image_direct[0]);
    }
    const double total = static_cast<double>(state.iterations()) * run.setup.photons;
    const OneThread figures{total / wallSeconds / threads, userSeconds / total};
    state.SetItemsProcessed(static_cast<int64_t>(total));
    state.counters["histories/s/thread"] = figures.historiesPerSecond;
    state.counters["histories/CPU s"] = 1.0 / figures.cpuSecondsPerHistory;
    state.counters["threads"] = threads;
    state.counters["load"] = loadAverage();
    state.counters["triangles"] = static_cast<double>(mesh.nb_vertices / 3);
    return figures;
}

void BM_McsPassCpu(benchmark::State& state) {
    const BenchThreads threads(state.range(1));
    const bool tube = state.range(0) == 1;
    mcsrun::SimulationRun run(benchSetup(photons, threads.count, tube ? 0.0 : 60e3, 80e3));
    auto cylinder = mcsrun::cylinder(glm::vec3(0.0f), 0.04f, 0.1f, 256, 19);
    static_cast<Meshed&>(*cylinder).build_regular_octree(32, 32, 32);
    run.builder.addObject(cylinder, 0, run.water(), glm::vec3(1.0f, 1.0f, 0.0f), 0.5f);
    run.finish();

    const OneThread figures = runPasses(state, run, static_cast<Meshed&>(*cylinder), threads.count);
    if (threads.count == 1) {
        oneThread()[tube] = figures;
    } else if (oneThread().count(tube) != 0) {
        state.counters["efficiency"] = figures.historiesPerSecond / oneThread()[tube].historiesPerSecond;
        state.counters["CPU efficiency"] = oneThread()[tube].cpuSecondsPerHistory / figures.cpuSecondsPerHistory;
    }
    state.SetLabel(std::to_string(threads.count) + " thread(s), " + (tube ? "80 kV tube" : "60 keV line"));
}

// Source (0 the 60 keV line, 1 the tube) × threads (0 means every thread).
BENCHMARK(BM_McsPassCpu)
    ->Args({0, 1})
    ->Args({0, 0})
    ->Args({1, 1})
    ->Args({1, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_McsPassMeshCpu(benchmark::State& state) {
    const BenchThreads threads(state.range(1));
    const int quads = static_cast<int>(state.range(0)); // around and across the torus
    mcsrun::SimulationRun run(benchSetup(200000, threads.count, 0.0, 100e3));
    auto torus = mcsrun::torus(glm::vec3(0.0f), 0.03f, 0.012f, quads, quads);
    const glm::uvec3 cells = torus->regularOctreeCells();
    const double start = omp_get_wtime();
    torus->build_regular_octree(cells.x, cells.y, cells.z);
    const double buildSeconds = omp_get_wtime() - start;
    run.builder.addObject(torus, 0, run.aluminium(), glm::vec3(1.0f, 1.0f, 0.0f), 0.5f);
    run.finish();

    runPasses(state, run, *torus, threads.count);
    state.counters["octree_build_s"] = buildSeconds;
    state.counters["listed/triangle"] = static_cast<double>(torus->octree_list_size) / (torus->nb_vertices / 3);
    state.SetLabel(std::to_string(threads.count) + " thread(s), " + std::to_string(cells.x) + "x" +
                   std::to_string(cells.y) + "x" + std::to_string(cells.z) + " cells");
}

// Quads around and across the torus (32: 2048 triangles, 224: 100352, 708: 1002528) × threads (0: all).
BENCHMARK(BM_McsPassMeshCpu)
    ->Args({32, 1})
    ->Args({224, 1})
    ->Args({708, 1})
    ->Args({32, 0})
    ->Args({224, 0})
    ->Args({708, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
