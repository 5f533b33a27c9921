// Forward plus inverse transform of a square host FFT image (kissfft, single precision, one thread):
// the cost of one Fourier-domain filter step of the renderer.

#include "image/ImageFFT.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

void BM_HostImageFftThenIfft(benchmark::State& state) {
    const auto side = static_cast<std::size_t>(state.range(0));
    std::mt19937 generator(1);
    std::uniform_real_distribution<float> uniform(0.0f, 1.0f);
    std::vector<float> values(side * side);
    for (float& v : values) {
        v = uniform(generator);
    }
    tvk::Image image(values, side, side, false, false);
    for (auto _ : state) {
        image.fft();
        image.ifft();
        benchmark::DoNotOptimize(image.getDataPtr());
    }
    state.SetLabel(std::to_string(side) + " x " + std::to_string(side) + ", fft + ifft, host");
}

BENCHMARK(BM_HostImageFftThenIfft)->Arg(512)->Arg(1024)->Unit(benchmark::kMillisecond);

} // namespace
