// Fresnel propagation of one spectrum component's wave on the host (one thread): forward transform,
// propagator, inverse transform and squared modulus, the per-component cost of phase simulation.

#include "renderer/WavePropagation.h"

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

namespace {

void BM_HostPropagateWave(benchmark::State& state) {
    const auto side = static_cast<std::size_t>(state.range(0));
    std::mt19937 generator(1);
    std::uniform_real_distribution<float> uniform(0.5f, 1.0f);
    std::vector<float> values(side * side);
    for (float& v : values) {
        v = uniform(generator);
    }
    tvk::Image wave(values, side, side, false, false);
    for (auto _ : state) {
        // The intensity left by one pass is a valid wave for the next: every pass costs the same.
        propagateWave(wave, 0.1, 0.9, 2e-11, 10e-6, 10e-6);
        benchmark::DoNotOptimize(wave.getDataPtr());
    }
    state.SetLabel(std::to_string(side) + " x " + std::to_string(side) + ", host, one thread");
}

BENCHMARK(BM_HostPropagateWave)->Arg(512)->Arg(1024)->Unit(benchmark::kMillisecond);

} // namespace
