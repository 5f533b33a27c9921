#include "renderer/LinearBlur.h"

#include "renderer/LinearBlurGpu.h"

#include "image/ImageFFT.h"
#include "image/ImageFFTGpu.h"
#include "world/MTF.h"
#include "world/MTFSampling.h"

#include <algorithm>
#include <cmath>

namespace {

// The share of the blur's weight that may lie beyond its reach.
constexpr double outsideWeight = 1e-4;

// The distance from the centre of a line spread function (index 0 of a line of n values, the negative side in
// the upper half) beyond which its tail on either side holds less than outsideWeight of its weight: the share of
// an even field's light that the blur carries past a border more than that far away.
long lineSpreadReach(const std::vector<float>& spread, long n) {
    long reach = 0;
    double tailUp = 0.0;
    double tailDown = 0.0;
    for (long k = n / 2; k > 0; --k) {
        tailUp += spread[static_cast<std::size_t>(k)];
        tailDown += spread[static_cast<std::size_t>(n - k)];
        if (std::fabs(tailUp) > outsideWeight || std::fabs(tailDown) > outsideWeight) {
            reach = k;
            break;
        }
    }
    return reach;
}

// The MTF along one axis of a line of n pixels (frequencies in the transform's layout), as MTF::getMTFImage
// samples it for an image of n × 1 pixels.
std::vector<float> axisTransfer(const MTF& mtf, long n) {
    std::vector<float> transfer(static_cast<std::size_t>(n));
    const long size = static_cast<long>(mtf.data.size());
    for (long i = 0; i < n; ++i) {
        transfer[static_cast<std::size_t>(i)] =
            mtfImageSample(mtf.data.data(), size, mtf.Fs, i, 0, n, 1, 1.0, 1.0, mtf.data[0]);
    }
    return transfer;
}

// The inverse transform of a real, even transfer function of n frequencies (the transform's layout): a cosine
// sum, index k and n − k alike.
std::vector<float> lineSpread(const std::vector<float>& transfer, long n) {
    constexpr double twoPi = 6.283185307179586;
    std::vector<double> cosines(static_cast<std::size_t>(n));
    for (long j = 0; j < n; ++j) {
        cosines[static_cast<std::size_t>(j)] = std::cos(twoPi * static_cast<double>(j) / static_cast<double>(n));
    }
    std::vector<float> spread(static_cast<std::size_t>(n));
    for (long k = 0; k <= n / 2; ++k) {
        double sum = transfer[0];
        for (long f = 1; f < n; ++f) {
            sum += transfer[static_cast<std::size_t>(f)] * cosines[static_cast<std::size_t>((f * k) % n)];
        }
        spread[static_cast<std::size_t>(k)] = static_cast<float>(sum / n);
        spread[static_cast<std::size_t>((n - k) % n)] = spread[static_cast<std::size_t>(k)];
    }
    return spread;
}

} // namespace

int fastTransformLength(int minimum) {
    for (int n = std::max(minimum, 1);; ++n) {
        int rest = n;
        for (const int factor : {2, 3, 5}) {
            while (rest % factor == 0) {
                rest /= factor;
            }
        }
        if (rest == 1) {
            return n;
        }
    }
}

int gaussianReach(double sigmaPixels) {
    if (!(sigmaPixels > 0.0)) {
        return 0;
    }
    const double reach = std::ceil(4.0 * sigmaPixels);
    return reach < 1e9 ? static_cast<int>(reach) : 1000000000;
}

int detectorBlurReach(const MTF& mtf, int limit) {
    if (mtf.data.empty() || limit <= 0 || !MTF::invalidTableReason(mtf.data, mtf.Fs).empty()) {
        return 0; // no blur, or a table that the transfer function refuses
    }
    // The PSF's sum over each column (its line spread function) is the inverse transform of the MTF along one
    // axis. A PSF whose MTF does not vanish at the grid's highest frequencies rings far out with alternating
    // signs; those ripples cancel in what a border loses, so it is the line spread's tail that sets the reach.
    // The line is lengthened until the spread lies well inside it.
    for (long n = 256;; n *= 2) {
        const std::vector<float> spread = lineSpread(axisTransfer(mtf, n), n);
        const long reach = lineSpreadReach(spread, n);
        if (reach < n / 4) {
            return static_cast<int>(std::min<long>(reach, limit));
        }
        if (n / 4 >= limit) {
            return limit;
        }
    }
}

BlurGrid blurGridFor(int width, int height, int sourceReachX, int sourceReachY, int detectorReach) {
    const auto padded = [detectorReach](int n, int sourceReach) {
        const int margin = std::max(2 * std::min(sourceReach, n), std::min(detectorReach, n));
        return margin > 0 ? fastTransformLength(n + margin) : n;
    };
    return BlurGrid{padded(width, sourceReachX), padded(height, sourceReachY)};
}

void fillBlurGrid(const kiss_fft_cpx* image, int width, int height, kiss_fft_cpx* grid, const BlurGrid& size,
                  BlurMargin margin) {
    const bool extend = margin == BlurMargin::Extend;
    for (long y = 0; y < size.height; ++y) {
        kiss_fft_cpx* row = grid + y * size.width;
        for (long x = 0; x < size.width; ++x) {
            row[x] = blurGridValue(image, width, height, size.width, size.height, x, y, extend);
        }
    }
}

void readBlurGrid(const kiss_fft_cpx* grid, const BlurGrid& size, kiss_fft_cpx* image, int width, int height) {
    for (long y = 0; y < height; ++y) {
        std::copy_n(grid + y * size.width, width, image + y * width);
    }
}

void linearConvolve(tvk::Image& image, tvk::Image& gridImage, const float* transfer, BlurMargin margin) {
    const BlurGrid size{gridImage.width, gridImage.height};
    const int width = image.width;
    const int height = image.height;
    if (image.onGPU) {
        blurgpu::launchFillBlurGrid(image.getDataPtr(), width, height, gridImage.getDataPtr(), size.width, size.height,
                                    margin == BlurMargin::Extend);
        QUILLON_CUDA_LAUNCH_CHECK("linearConvolve");
        gridImage ^= transfer;
        blurgpu::launchReadBlurGrid(gridImage.getDataPtr(), size.width, image.getDataPtr(), width, height);
        QUILLON_CUDA_LAUNCH_CHECK("linearConvolve");
        return;
    }
    kiss_fft_cpx* values = image.getDataPtr();
    fillBlurGrid(values, width, height, gridImage.getDataPtr(), size, margin);
    gridImage.convolve(transfer, [&](kiss_fft_cpx* rows, int first, int count) {
        for (int y = first; y < std::min(first + count, height); ++y) {
            std::copy_n(rows + static_cast<std::size_t>(y - first) * size.width, width,
                        values + static_cast<std::size_t>(y) * width);
        }
    });
}

#if !defined(QUILLON_WITH_CUDA)
namespace blurgpu {
void launchFillBlurGrid(const kiss_fft_cpx*, int, int, kiss_fft_cpx*, int, int, bool) noexcept {}
void launchReadBlurGrid(const kiss_fft_cpx*, int, kiss_fft_cpx*, int, int) noexcept {}
} // namespace blurgpu
#endif
