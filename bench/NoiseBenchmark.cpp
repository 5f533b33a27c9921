// The CPU noise conversions of one square frame (one host generator, row-major order): the photon
// statistics of one energy component, and the sensor conversion with dark current and readout noise.

#include "image/ImageFFT.h"
#include "renderer/Noise.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

Noise& modelFor(int side) {
    static Noise noise;
    NoiseSettings settings;
    settings.width = side;
    settings.height = side;
    settings.mtf.model = 0;
    settings.screen.darkElectronPerSeconds = 50.0;
    settings.screen.readoutDeviation = 6.0;
    SpectrumComponent component{};
    component.detectedXFlux = 1000.0f;
    component.detectionEfficiency = 5.0f;
    noise.init(settings, false, {component});
    return noise;
}

void BM_NoisyIntensityX(benchmark::State& state) {
    const auto side = static_cast<int>(state.range(0));
    Noise& noise = modelFor(side);
    tvk::Image wave(side, side, false, false);
    for (auto _ : state) {
        state.PauseTiming();
        wave.fill(kiss_fft_cpx{0.8f, 0.0f});
        state.ResumeTiming();
        noise.convertToNoisyIntensity_X(0, wave);
        benchmark::DoNotOptimize(wave.getDataPtr());
    }
    state.SetLabel(std::to_string(side) + " x " + std::to_string(side) + ", photons to electrons, host");
}

void BM_NoisyIntensityRadio(benchmark::State& state) {
    const auto side = static_cast<int>(state.range(0));
    Noise& noise = modelFor(side);
    tvk::Image electrons(side, side, false, false);
    for (auto _ : state) {
        state.PauseTiming();
        electrons.fill(kiss_fft_cpx{4000.0f, 0.0f});
        state.ResumeTiming();
        noise.convertToNoisyIntensity_radio(electrons);
        benchmark::DoNotOptimize(electrons.getDataPtr());
    }
    state.SetLabel(std::to_string(side) + " x " + std::to_string(side) + ", electrons to counts, host");
}

BENCHMARK(BM_NoisyIntensityX)->Arg(1024)->Arg(2048)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NoisyIntensityRadio)->Arg(1024)->Arg(2048)->Unit(benchmark::kMillisecond);

} // namespace
