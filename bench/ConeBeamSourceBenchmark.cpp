// Primaries of the cone-beam source on the CPU path: one pass over a stack of 10^6 photons with a 161-line
// spectrum (an 80 kV tube on a 0.5 keV grid) and the aperture of a 0.3 m wide panel at 1 m, on 1 thread and
// on every thread. "primaries/s/thread" is the figure to compare.

#include "MCS/sources/ConeBeamSource.h"

#include <benchmark/benchmark.h>
#include <omp.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr unsigned photons = 1000000;

void BM_ConeBeamPrimariesCpu(benchmark::State& state) {
    const int threads = state.range(0) == 0 ? omp_get_max_threads() : static_cast<int>(state.range(0));
    const int previousThreads = omp_get_max_threads();
    omp_set_num_threads(threads);

    ConeBeamSource source;
    source.set_position(0.0f, 0.0f, -0.5f);
    source.set_direction(0.0f, -1.5707964f, 0.0f);
    source.set_aperture(std::atan(0.15 * std::sqrt(2.0) / 1.0));
    std::vector<float> energies, fluxes;
    for (int i = 0; i <= 160; ++i) {
        energies.push_back(500.0f + 500.0f * i);
        fluxes.push_back(static_cast<float>(i * (160 - i)));
    }
    source.set_energySpectrum(energies, fluxes);
    auto builder = std::make_shared<ParticleBuilder>();
    builder->init(photons, 1u, false);

    for (auto _ : state) {
        source.cpu_generate_primaries(builder);
        benchmark::DoNotOptimize(builder->particles[photons - 1].energy);
    }
    omp_set_num_threads(previousThreads);

    const double total = static_cast<double>(state.iterations()) * photons;
    state.SetItemsProcessed(static_cast<int64_t>(total));
    state.counters["primaries/s/thread"] = benchmark::Counter(total / threads, benchmark::Counter::kIsRate);
    state.SetLabel(std::to_string(threads) + " thread(s), 10^6 photons, 161-line spectrum");
}

// 0 means every thread.
BENCHMARK(BM_ConeBeamPrimariesCpu)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
