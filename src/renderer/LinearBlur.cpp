#include "renderer/LinearBlur.h"

#include "renderer/LinearBlurGpu.h"

#include "image/ImageFFT.h"
#include "image/ImageFFTGpu.h"
#include "world/MTF.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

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
    if (mtf.data.empty() || limit <= 0) {
        return 0;
    }
    // The PSF's sum over each column (its line spread function) is the inverse transform of the MTF along one
    // axis. A PSF whose MTF does not vanish at the grid's highest frequencies rings far out with alternating
    // signs; those ripples cancel in what a border loses, so it is the line spread's tail that sets the reach.
    // The line is lengthened until the spread lies well inside it.
    for (long n = 256;; n *= 2) {
        const std::vector<float> transfer = mtf.getMTFImage(n, 1, 1.0, 1.0);
        if (transfer.empty()) {
            return 0;
        }
        tvk::Image spread(transfer, static_cast<std::size_t>(n), 1, true, false);
        const long reach = lineSpreadReach(spread.getReal(), n);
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
