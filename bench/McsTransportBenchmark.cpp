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
// Run from build/release/bin, with medians of repetitions:
//   ./bench_mcs_transport --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

#include "MachineCeiling.h"
#include "mcs/global/McsRun.h"

#include <benchmark/benchmark.h>
#include <omp.h>

#include <chrono>
#include <cmath>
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

void BM_McsPassCpu(benchmark::State& state) {
    const int threads = state.range(1) == 0 ? omp_get_max_threads() : static_cast<int>(state.range(1));
    const bool tube = state.range(0) == 1;
    const int previousThreads = omp_get_max_threads();
    omp_set_num_threads(threads);

    mcsrun::RunSetup setup;
    setup.sourceObject = 0.5;
    setup.objectDetector = 0.5;
    setup.pixels = 256;
    setup.pixelSize = 0.5e-3f;
    setup.energy = tube ? 0.0 : 60e3;
    setup.tubeVoltage = 80e3;
    setup.aperture = std::atan(0.064 * std::sqrt(2.0) / 1.0);
    setup.photons = photons;
    setup.threads = threads;
    mcsrun::SimulationRun run(setup);
    auto cylinder = mcsrun::cylinder(glm::vec3(0.0f), 0.04f, 0.1f, 256, 19);
    static_cast<Meshed&>(*cylinder).build_regular_octree(32, 32, 32);
    run.builder.addObject(cylinder, 0, run.water(), glm::vec3(1.0f, 1.0f, 0.0f), 0.5f);
    run.finish();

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
    omp_set_num_threads(previousThreads);

    const double total = static_cast<double>(state.iterations()) * photons;
    const double perThread = total / wallSeconds / threads;
    const double cpuPerHistory = userSeconds / total;
    if (threads == 1) {
        oneThread()[tube] = OneThread{perThread, cpuPerHistory};
    } else if (oneThread().count(tube) != 0) {
        state.counters["efficiency"] = perThread / oneThread()[tube].historiesPerSecond;
        state.counters["CPU efficiency"] = oneThread()[tube].cpuSecondsPerHistory / cpuPerHistory;
    }
    state.SetItemsProcessed(static_cast<int64_t>(total));
    state.counters["histories/s/thread"] = perThread;
    state.counters["histories/CPU s"] = 1.0 / cpuPerHistory;
    state.counters["threads"] = threads;
    state.counters["load"] = loadAverage();
    state.counters["triangles"] = static_cast<double>(static_cast<Meshed&>(*cylinder).nb_vertices / 3);
    state.SetLabel(std::to_string(threads) + " thread(s), " + (tube ? "80 kV tube" : "60 keV line"));
}

// Source (0 the 60 keV line, 1 the tube) × threads (0 means every thread).
BENCHMARK(BM_McsPassCpu)
    ->Args({0, 1})
    ->Args({0, 0})
    ->Args({1, 1})
    ->Args({1, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
