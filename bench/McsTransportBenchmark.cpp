// Whole Monte Carlo passes on the CPU path: 10^6 photons from a point 0.5 m before a water cylinder
// (radius 4 cm, height 10 cm, a mesh of 10 240 triangles with a 32³ regular octree) to a 256² panel of
// 0.5 mm pixels 0.5 m behind it, Compton, photoelectric and Rayleigh on. One iteration is one pass: primaries,
// navigation, binning. Sources: a 60 keV line, and an 80 kV tungsten tube behind 1 mm of aluminium. On 1
// thread and on every thread; "histories/s/thread" is the figure to compare.

#include "mcs/global/McsRun.h"

#include <benchmark/benchmark.h>
#include <omp.h>

#include <cmath>
#include <string>

namespace {

constexpr unsigned photons = 1000000;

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

    for (auto _ : state) {
        run.pass();
        benchmark::DoNotOptimize(run.detector->image_direct[0]);
    }
    omp_set_num_threads(previousThreads);

    const double total = static_cast<double>(state.iterations()) * photons;
    state.SetItemsProcessed(static_cast<int64_t>(total));
    state.counters["histories/s/thread"] = benchmark::Counter(total / threads, benchmark::Counter::kIsRate);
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
