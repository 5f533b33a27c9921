// The CPU noise conversions of one square frame (one host generator, row-major order), per mean count of a
// pixel, so that the cost per pixel at any mean can be set beside the cost at 1000 photons:
//
// - BM_NoisyIntensityX: the photon statistics of one energy component on an image
//   (Noise::convertToNoisyIntensity_X), photons to electrons;
// - BM_DetectedElectrons: the same draws on the renderer's host arrays (Noise::addDetectedElectrons on the
//   real parts of an image, added to a plane of electrons);
// - BM_NoisyIntensityRadio: the sensor conversion (Noise::convertToNoisyIntensity_radio), electrons to
//   counts with 50 dark electrons and 6 electrons of readout noise a pixel.
//
// Arguments: the side (1024, 2048) and the mean: 0.5, 1, 4, 15, 16, 100 or 1000 photons (electrons for the
// sensor) in every pixel, "mixed", a radiograph-like image whose rows run from 0.05 to 2000 in equal
// steps of the logarithm (a little over half its pixels below 16), or "exact", rows from 0.05 to 15.9 so (every
// pixel drawn exactly, at means off the exact draw's grid of eighths, as a low-count radiograph's are: the means
// above sit on it). "time/pixel" is the CPU time per pixel.
//
// Run from build/release/bin: ./bench_noise (--benchmark_filter=BM_NoisyIntensityX/1024/ for one family
// and size; --benchmark_repetitions=5 for a spread).

#include "image/ImageFFT.h"
#include "renderer/Noise.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstddef>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The photons (or electrons) of every pixel of an unattenuated beam: the relative intensities below are means
// over this.
constexpr float openBeam = 2000.0f;
const std::vector<float> means = {0.5f, 1.0f, 4.0f, 15.0f, 16.0f, 100.0f, 1000.0f};
// The images whose rows run over a range of means in equal steps of the logarithm: the mean arguments and ranges.
struct RampImage {
    int argument;
    const char* name;
    float lowest;
    float highest;
};
constexpr RampImage ramps[] = {{7, "mixed", 0.05f, 2000.0f}, {8, "exact", 0.05f, 15.9f}};
constexpr int lastMean = ramps[std::size(ramps) - 1].argument;

const RampImage* rampOf(int meanArgument) {
    for (const RampImage& ramp : ramps) {
        if (ramp.argument == meanArgument) {
            return &ramp;
        }
    }
    return nullptr;
}

Noise& modelFor(int side) {
    static Noise noise;
    NoiseSettings settings;
    settings.width = side;
    settings.height = side;
    settings.mtf.model = 0;
    settings.screen.darkElectronPerSeconds = 50.0;
    settings.screen.readoutDeviation = 6.0;
    SpectrumComponent component{};
    component.detectedXFlux = openBeam;
    component.detectionEfficiency = 5.0f;
    noise.init(settings, false, {component});
    return noise;
}

// The mean count of every pixel of the case, row-major.
std::vector<float> meanCounts(int side, int meanArgument) {
    const auto pixels = static_cast<std::size_t>(side) * side;
    const RampImage* ramp = rampOf(meanArgument);
    if (ramp == nullptr) {
        return std::vector<float>(pixels, means[static_cast<std::size_t>(meanArgument)]);
    }
    std::vector<float> counts(pixels);
    const float decades = std::log10(ramp->highest / ramp->lowest);
    for (std::size_t i = 0; i < pixels; ++i) {
        const float x = static_cast<float>(i % static_cast<std::size_t>(side)) / static_cast<float>(side - 1);
        counts[i] = ramp->lowest * std::pow(10.0f, decades * x);
    }
    return counts;
}

// An image holding `values` (scaled by `scale`) in its real parts, zero imaginary parts.
void fillImage(tvk::Image& image, const std::vector<float>& values, float scale) {
    kiss_fft_cpx* data = image.getDataPtr();
    for (std::size_t i = 0; i < values.size(); ++i) {
        data[i] = kiss_fft_cpx{values[i] * scale, 0.0f};
    }
}

std::string caseLabel(int side, int meanArgument, const char* what) {
    std::ostringstream label;
    label << side << " x " << side << ", ";
    if (const RampImage* ramp = rampOf(meanArgument)) {
        label << ramp->name << " " << ramp->lowest << " to " << ramp->highest;
    } else {
        label << "mean " << means[static_cast<std::size_t>(meanArgument)];
    }
    label << ", " << what << ", host";
    return label.str();
}

void reportPerPixel(benchmark::State& state, int side) {
    state.counters["time/pixel"] = benchmark::Counter(
        static_cast<double>(side) * side, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_NoisyIntensityX(benchmark::State& state) {
    const auto side = static_cast<int>(state.range(0));
    const auto meanArgument = static_cast<int>(state.range(1));
    Noise& noise = modelFor(side);
    const std::vector<float> photons = meanCounts(side, meanArgument);
    tvk::Image wave(side, side, false, false);
    for (auto _ : state) {
        state.PauseTiming();
        fillImage(wave, photons, 1.0f / openBeam);
        state.ResumeTiming();
        noise.convertToNoisyIntensity_X(0, wave);
        benchmark::DoNotOptimize(wave.getDataPtr());
    }
    state.SetLabel(caseLabel(side, meanArgument, "photons to electrons"));
    reportPerPixel(state, side);
}

void BM_DetectedElectrons(benchmark::State& state) {
    const auto side = static_cast<int>(state.range(0));
    const auto meanArgument = static_cast<int>(state.range(1));
    Noise& noise = modelFor(side);
    tvk::Image wave(side, side, false, false);
    fillImage(wave, meanCounts(side, meanArgument), 1.0f / openBeam);
    std::vector<float> electrons(static_cast<std::size_t>(side) * side, 0.0f);
    for (auto _ : state) {
        noise.addDetectedElectrons(0, &wave.getDataPtr()->r, 2, electrons.size(), electrons.data());
        benchmark::DoNotOptimize(electrons.data());
    }
    state.SetLabel(caseLabel(side, meanArgument, "photons added as electrons"));
    reportPerPixel(state, side);
}

void BM_NoisyIntensityRadio(benchmark::State& state) {
    const auto side = static_cast<int>(state.range(0));
    const auto meanArgument = static_cast<int>(state.range(1));
    Noise& noise = modelFor(side);
    const std::vector<float> signal = meanCounts(side, meanArgument);
    tvk::Image electrons(side, side, false, false);
    for (auto _ : state) {
        state.PauseTiming();
        fillImage(electrons, signal, 1.0f);
        state.ResumeTiming();
        noise.convertToNoisyIntensity_radio(electrons);
        benchmark::DoNotOptimize(electrons.getDataPtr());
    }
    state.SetLabel(caseLabel(side, meanArgument, "electrons to counts"));
    reportPerPixel(state, side);
}

void everyCase(benchmark::internal::Benchmark* benchmark) {
    for (const int side : {1024, 2048}) {
        for (int mean = 0; mean <= lastMean; ++mean) {
            benchmark->Args({side, mean});
        }
    }
    benchmark->ArgNames({"side", "mean"})->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_NoisyIntensityX)->Apply(everyCase);
BENCHMARK(BM_DetectedElectrons)->Apply(everyCase);
BENCHMARK(BM_NoisyIntensityRadio)->Apply(everyCase);

} // namespace
