/*
 * Times the same multiply-add kernel first on one thread, then on every OpenMP thread at once, and
 * reports how much of the one-thread speed each thread keeps. The kernel returns its own seconds,
 * which the benchmark sums over the threads and turns into ratios. Two small process and machine
 * readings serve the other benchmarks too.
 */
#include "MachineCeiling.h"

#include <benchmark/benchmark.h>
#include <omp.h>
#include <sys/resource.h>

#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <vector>

double processUserSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec) + static_cast<double>(usage.ru_utime.tv_usec) * 1e-6;
}

double loadAverage() {
    double load[1] = {-1.0};
    // getloadavg returns how many samples it wrote, so anything but 1 means no reading.
    return getloadavg(load, 1) == 1 ? load[0] : -1.0;
}

namespace {

// One thread's share of the machine test: `rounds` sweeps of a multiply-add over 64 floats held in registers
// and the first-level cache (arithmetic), or over two arrays of 32 MiB each (memory traffic). Returns its
// own wall seconds.
double kernelSeconds(bool streaming, int rounds) {
    const std::size_t count = streaming ? std::size_t{8} << 20 : 64;
    std::vector<float> a(count, 1.0f);
    std::vector<float> b(count, 0.5f);
    // The clock starts after the vectors are filled, so allocation and first-touch page faults
    // stay out of the figure.
    const auto start = std::chrono::steady_clock::now();
    for (int r = 0; r < rounds; ++r) {
        for (std::size_t i = 0; i < count; ++i) {
            // Values climb towards about 1 / (1 - 0.999999) = 10^6, so they stay finite however
            // many rounds run.
            b[i] = b[i] * 0.999999f + a[i];
        }
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(b.data());
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_MachineCeiling(benchmark::State& state) {
    const int threads = omp_get_max_threads();
    constexpr int arithmeticRounds = 50000000;
    constexpr int streamingRounds = 100;
    double arithmetic = 0.0;
    double memory = 0.0;
    for (auto _ : state) {
        const double arithmeticAlone = kernelSeconds(false, arithmeticRounds);
        const double memoryAlone = kernelSeconds(true, streamingRounds);
        double arithmeticTogether = 0.0;
        double memoryTogether = 0.0;
#pragma omp parallel num_threads(threads) reduction(+ : arithmeticTogether)
        arithmeticTogether += kernelSeconds(false, arithmeticRounds);
#pragma omp parallel num_threads(threads) reduction(+ : memoryTogether)
        // Each thread allocates its own 64 MiB here, so 16 threads need 1 GiB.
        memoryTogether += kernelSeconds(true, streamingRounds);
        // With 2 s alone and 8 threads summing to 20 s, the mean is 2.5 s and the efficiency 0.8.
        arithmetic = arithmeticAlone / (arithmeticTogether / threads);
        memory = memoryAlone / (memoryTogether / threads);
    }
    state.counters["threads"] = threads;
    state.counters["arithmetic efficiency"] = arithmetic;
    state.counters["memory efficiency"] = memory;
    state.counters["load"] = loadAverage();
}

} // namespace

BENCHMARK(BM_MachineCeiling)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
