// Fresnel propagation of one spectrum component's wave on the host (one thread): forward transform,
// propagator, inverse transform and squared modulus, the per-component cost of phase simulation.

#include "renderer/WavePropagation.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

namespace {

void BM_HostPropagateWave(benchmark::State& state) {
    const auto side = static_cast<std::size_t>(state.range(0));
    // The cost does not depend on the values: a transmission of 1 with an opaque square in the middle.
    std::vector<float> values(side * side, 1.0f);
    for (std::size_t y = side / 4; y < 3 * side / 4; ++y) {
        std::fill_n(values.begin() + static_cast<std::ptrdiff_t>(y * side + side / 4), side / 2, 0.0f);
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
