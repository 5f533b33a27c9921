// Our host FFT against FFTW on this machine: one forward plus one inverse two-dimensional complex transform
// of a square single-precision image, out of place, on one thread, per size: powers of two, 2·3·5-smooth
// sizes and one size with a large prime factor. FFTW plans with FFTW_MEASURE (its planning is not timed).
// Every figure is the median of `samples` timings, each the mean of as many pairs as fill about 0.1 s;
// the spread is the ratio's range over the samples (ours over FFTW's, sample by sample).
//
// Built only when Debian's FFTW (libfftw3-dev) is found; never part of the programs.
// Run from build/release/bin: ./bench_fft_compare [samples]

#include "image/HostFft.h"

#include <fftw3.h>

#include <algorithm>
#include <chrono>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Seconds per call of `pair`, averaged over enough calls to fill about 0.1 s.
double secondsPerPair(const std::function<void()>& pair) {
    pair(); // warm the caches and the thread's scratch block
    int calls = 1;
    for (;;) {
        const Clock::time_point start = Clock::now();
        for (int k = 0; k < calls; ++k) {
            pair();
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (seconds > 0.1 || calls > 1 << 16) {
            return seconds / calls;
        }
        calls *= 2;
    }
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

} // namespace

int main(int argc, char** argv) {
    const int samples = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    std::printf("size\tours ms\tFFTW ms\tours/FFTW\trange over %d samples\n", samples);
    for (const int side : {512, 1000, 1024, 1500, 2048, 1018}) {
        const std::size_t n = static_cast<std::size_t>(side) * side;
        std::mt19937 generator(1);
        std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
        std::vector<kiss_fft_cpx> input(n);
        for (kiss_fft_cpx& v : input) {
            v = {uniform(generator), uniform(generator)};
        }
        std::vector<kiss_fft_cpx> spectrum(n);
        std::vector<kiss_fft_cpx> back(n);

        tvk::HostFft2d forward(side, side, false);
        tvk::HostFft2d inverse(side, side, true);
        const auto ours = [&] {
            forward.transform(input.data(), spectrum.data());
            inverse.transform(spectrum.data(), back.data(), static_cast<float>(n));
        };

        auto* in = reinterpret_cast<fftwf_complex*>(fftwf_malloc(sizeof(fftwf_complex) * n));
        auto* mid = reinterpret_cast<fftwf_complex*>(fftwf_malloc(sizeof(fftwf_complex) * n));
        auto* out = reinterpret_cast<fftwf_complex*>(fftwf_malloc(sizeof(fftwf_complex) * n));
        const fftwf_plan planForward = fftwf_plan_dft_2d(side, side, in, mid, FFTW_FORWARD, FFTW_MEASURE);
        const fftwf_plan planInverse = fftwf_plan_dft_2d(side, side, mid, out, FFTW_BACKWARD, FFTW_MEASURE);
        for (std::size_t k = 0; k < n; ++k) { // after planning: FFTW_MEASURE overwrites the arrays
            in[k][0] = input[k].r;
            in[k][1] = input[k].i;
        }
        const auto theirs = [&] {
            fftwf_execute(planForward);
            fftwf_execute(planInverse);
        };

        std::vector<double> oursSeconds;
        std::vector<double> theirSeconds;
        std::vector<double> ratios;
        for (int s = 0; s < samples; ++s) {
            oursSeconds.push_back(secondsPerPair(ours));
            theirSeconds.push_back(secondsPerPair(theirs));
            ratios.push_back(oursSeconds.back() / theirSeconds.back());
        }
        // The two agree (FFTW's inverse is not divided by n): a check that the comparison is fair.
        double largestError = 0.0;
        for (std::size_t k = 0; k < n; ++k) {
            const std::complex<double> fftw(out[k][0] / static_cast<double>(n), out[k][1] / static_cast<double>(n));
            largestError = std::max(largestError, std::abs(fftw - std::complex<double>(back[k].r, back[k].i)));
        }
        std::printf("%d\t%.2f\t%.2f\t%.2f\t%.2f-%.2f%s\n", side, 1e3 * median(oursSeconds), 1e3 * median(theirSeconds),
                    median(ratios), *std::min_element(ratios.begin(), ratios.end()),
                    *std::max_element(ratios.begin(), ratios.end()), largestError < 1e-4 ? "" : "\t(results differ!)");
        std::fflush(stdout);
        fftwf_destroy_plan(planForward);
        fftwf_destroy_plan(planInverse);
        fftwf_free(in);
        fftwf_free(mid);
        fftwf_free(out);
    }
    return 0;
}
