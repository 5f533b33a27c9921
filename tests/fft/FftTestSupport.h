#pragma once

// Shared by the FFT image tests: a white-box probe of an image's buffers and flag, independent reference
// transforms in double precision, value generators and a test base that runs on the host and, when a
// device is present, on the GPU.

#include "image/ImageFFT.h"

#include "support/GpuTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <random>
#include <string>
#include <vector>

#if defined(QUILLON_WITH_CUDA)
#include <cuda_runtime_api.h>
#endif

namespace tvk {

// Reads and plants an image's raw state without running the domain rule. The buffers of host images only;
// the flag of any image.
class ImageProbe {
public:
    static bool fftCurrent(const Image& image) { return image.fftCurrent; }

    static std::vector<kiss_fft_cpx> spatial(const Image& image) { return raw(image, image.hostData.get()); }
    static std::vector<kiss_fft_cpx> spectrum(const Image& image) { return raw(image, image.hostFFT.get()); }

    static void plant(Image& image, const std::vector<kiss_fft_cpx>& spatialValues,
                      const std::vector<kiss_fft_cpx>& spectrumValues, bool fftCurrent) {
        EXPECT_FALSE(image.onGPU);
        std::copy(spatialValues.begin(), spatialValues.end(), image.hostData.get());
        std::copy(spectrumValues.begin(), spectrumValues.end(), image.hostFFT.get());
        image.fftCurrent = fftCurrent;
    }

private:
    static std::vector<kiss_fft_cpx> raw(const Image& image, const kiss_fft_cpx* buffer) {
        EXPECT_FALSE(image.onGPU) << "raw buffers are read from host images only";
        return {buffer, buffer + image.width * image.height};
    }
};

} // namespace tvk

namespace ffttest {

using Values = std::vector<kiss_fft_cpx>;

inline Values randomValues(int n, unsigned seed) {
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    Values values(static_cast<std::size_t>(n));
    for (auto& v : values) {
        v = {uniform(generator), uniform(generator)};
    }
    return values;
}

inline Values constantValues(int n, kiss_fft_cpx value) { return Values(static_cast<std::size_t>(n), value); }

// The two-dimensional DFT of a row-major width × height image, straight from its definition, in double:
// sign -1 is the forward transform; sign +1 with normalise gives the inverse divided by width × height.
inline Values referenceDft(const Values& values, int width, int height, int sign, bool normalise = false) {
    const double pi = std::acos(-1.0);
    const double n = static_cast<double>(width) * height;
    Values result(values.size());
    for (int v = 0; v < height; ++v) {
        for (int u = 0; u < width; ++u) {
            std::complex<double> sum = 0.0;
            for (int y = 0; y < height; ++y) {
                for (int x = 0; x < width; ++x) {
                    const double phase = sign * 2.0 * pi * (static_cast<double>(u) * x / width +
                                                             static_cast<double>(v) * y / height);
                    const kiss_fft_cpx& a = values[static_cast<std::size_t>(y * width + x)];
                    sum += std::complex<double>(a.r, a.i) * std::polar(1.0, phase);
                }
            }
            if (normalise) {
                sum /= n;
            }
            result[static_cast<std::size_t>(v * width + u)] = {static_cast<float>(sum.real()),
                                                               static_cast<float>(sum.imag())};
        }
    }
    return result;
}

// Circular convolution of two row-major images, from its definition, in double.
inline Values referenceCircularConvolution(const Values& a, const Values& b, int width, int height) {
    Values result(a.size());
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::complex<double> sum = 0.0;
            for (int j = 0; j < height; ++j) {
                for (int i = 0; i < width; ++i) {
                    const kiss_fft_cpx& p = a[static_cast<std::size_t>(j * width + i)];
                    const kiss_fft_cpx& q =
                        b[static_cast<std::size_t>(((y - j + height) % height) * width + (x - i + width) % width)];
                    sum += std::complex<double>(p.r, p.i) * std::complex<double>(q.r, q.i);
                }
            }
            result[static_cast<std::size_t>(y * width + x)] = {static_cast<float>(sum.real()),
                                                               static_cast<float>(sum.imag())};
        }
    }
    return result;
}

inline double largestModulus(const Values& values) {
    double largest = 0.0;
    for (const auto& v : values) {
        largest = std::max(largest, std::hypot(static_cast<double>(v.r), static_cast<double>(v.i)));
    }
    return largest;
}

// Every element within `tolerance` × (largest modulus of `expected`, at least 1) of its expected value.
inline ::testing::AssertionResult closeTo(const Values& actual, const Values& expected, double tolerance) {
    if (actual.size() != expected.size()) {
        return ::testing::AssertionFailure() << actual.size() << " values instead of " << expected.size();
    }
    const double bound = tolerance * std::max(1.0, largestModulus(expected));
    for (std::size_t k = 0; k < actual.size(); ++k) {
        const double error = std::hypot(static_cast<double>(actual[k].r) - expected[k].r,
                                        static_cast<double>(actual[k].i) - expected[k].i);
        if (!(error <= bound)) {
            return ::testing::AssertionFailure() << "element " << k << " is (" << actual[k].r << ", " << actual[k].i
                                                 << "), expected (" << expected[k].r << ", " << expected[k].i
                                                 << "), error " << error << " > " << bound;
        }
    }
    return ::testing::AssertionSuccess();
}

// Real arrays where an image of the given side keeps its buffers: host memory, or device memory for a GPU
// image (only made when a device is present).
class SideFloats {
public:
    SideFloats(const std::vector<float>& values, bool onGPU) : host_(values) {
#if defined(QUILLON_WITH_CUDA)
        if (onGPU) {
            EXPECT_EQ(cudaMalloc(reinterpret_cast<void**>(&device_), values.size() * sizeof(float)), cudaSuccess);
            EXPECT_EQ(cudaMemcpy(device_, values.data(), values.size() * sizeof(float), cudaMemcpyHostToDevice),
                      cudaSuccess);
        }
#else
        EXPECT_FALSE(onGPU);
#endif
    }
    ~SideFloats() {
#if defined(QUILLON_WITH_CUDA)
        if (device_ != nullptr) {
            cudaFree(device_);
        }
#endif
    }
    SideFloats(const SideFloats&) = delete;
    SideFloats& operator=(const SideFloats&) = delete;

    const float* get() const { return device_ != nullptr ? device_ : host_.data(); }

private:
    std::vector<float> host_;
    float* device_ = nullptr;
};

// Runs a test on host images and on GPU images; the GPU instance skips, saying why, without a device.
class OnEachSide : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        if (onGPU()) {
            QUILLON_REQUIRE_GPU();
        }
    }
    bool onGPU() const { return GetParam(); }
};

inline std::string sideName(const ::testing::TestParamInfo<bool>& info) { return info.param ? "Gpu" : "Host"; }

} // namespace ffttest

#define QUILLON_INSTANTIATE_ON_EACH_SIDE(suite)                                                                 \
    INSTANTIATE_TEST_SUITE_P(Sides, suite, ::testing::Bool(), ::ffttest::sideName)
