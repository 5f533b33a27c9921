// Forward plus inverse transform of a square host FFT image (single precision, one thread): the cost of one
// Fourier-domain filter step of the renderer. Powers of two, 2·3·5-smooth sizes (1000, 1500) and a size
// with a large prime factor (1018 = 2·509), whose lines are transformed as a chirp convolution over 2048
// points.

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

BENCHMARK(BM_HostImageFftThenIfft)
    ->Arg(512)
    ->Arg(1000)
    ->Arg(1024)
    ->Arg(1500)
    ->Arg(2048)
    ->Arg(1018)
    ->Unit(benchmark::kMillisecond);

} // namespace
