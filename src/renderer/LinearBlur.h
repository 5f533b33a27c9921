#pragma once

// The source-spot blur and the detector blur as linear convolutions. A product of spectra on the detector's
// own grid is a circular convolution: what lies at one border would show at the opposite one. Each blur runs
// instead on a larger grid (the blur grid): the image is copied into its first columns and rows, the margin
// after them is filled, the grid is filtered, and the image's pixels are read back. On the transform's periodic
// grid the first half of the margin continues the image past its last column (row), the second half past its
// first column (row), so a margin of at least the blur's reach on both sides keeps the two borders apart.
//
// - The detector blur spreads only the light that falls on the detector: its margin is zero, so what leaves an
//   edge is lost and nothing comes in from the other side.
// - The source blur acts on the X-ray field, which goes on past the detector's borders: its margin repeats the
//   border pixel outward along each axis (the corners take the corner pixel). This is exact where the field
//   does not change across the border within the spot's reach, as for an edge that crosses the border
//   squarely; an edge that crosses it at a slant is continued as if it turned square there.

#include "core/GpuSupport.h"

#include <kissfft/kiss_fft.h>

#include <cstddef>
#include <vector>

class MTF;
namespace tvk {
class Image;
}

// How the margin of the blur grid is filled.
enum class BlurMargin {
    Zero,   // the detector blur: no light past the borders
    Extend, // the source blur: the border pixel repeated outward
};

// Where the margin of a blur-grid line of `padded` values after a line of n values stops continuing the line's
// last value and starts continuing its first (the larger half goes after the last value).
QUILLON_HD inline long blurGridSplit(long n, long padded) {
    return n + (padded - n + 1) / 2;
}

// The pixel of a line of n values that position i of a blur-grid line of `padded` values shows: i itself
// inside the image, the nearer border pixel in an extended margin, −1 (zero) in a zero margin.
QUILLON_HD inline long blurGridSource(long i, long n, long padded, bool extend) {
    if (i < n) {
        return i;
    }
    if (!extend) {
        return -1;
    }
    return i < blurGridSplit(n, padded) ? n - 1 : 0;
}

// Value (x, y) of the blur grid (padded width × height) filled from an image of width × height values.
QUILLON_HD inline kiss_fft_cpx blurGridValue(const kiss_fft_cpx* image, long width, long height, long paddedWidth,
                                             long paddedHeight, long x, long y, bool extend) {
    const long sx = blurGridSource(x, width, paddedWidth, extend);
    const long sy = blurGridSource(y, height, paddedHeight, extend);
    if (sx < 0 || sy < 0) {
        return kiss_fft_cpx{0.0f, 0.0f};
    }
    return image[sx + sy * width];
}

// The size of the grid both blurs run on, and the reach of each (pixels each side). A detector without any
// blur keeps its own size.
struct BlurGrid {
    int width = 0;
    int height = 0;
    bool operator==(const BlurGrid& other) const { return width == other.width && height == other.height; }
};

// The smallest length of at least `minimum` whose only prime factors are 2, 3 and 5 (fast transforms).
int fastTransformLength(int minimum);

// Pixels each side beyond which a Gaussian of standard deviation sigmaPixels leaves less than 1e-4 of its
// weight: 4σ, rounded up; 0 for no blur.
int gaussianReach(double sigmaPixels);

// Pixels each side beyond which the detector blur carries less than 1e-4 of an even field's light past a border:
// the tails of its line spread function (the PSF summed over each column, the MTF's inverse transform along one
// axis), found on lines of up to 4 × `limit` pixels; `limit` when it reaches that far (a blur as wide as the
// image needs a margin as wide as the image). 0 for no blur.
int detectorBlurReach(const MTF& mtf, int limit);

// The blur grid of a detector of width × height pixels whose source blur reaches sourceReachX/Y pixels and
// whose detector blur reaches detectorReach pixels: the source blur's margin on both sides of the image, the
// detector blur's on one (a zero margin serves both sides), each no larger than the image.
BlurGrid blurGridFor(int width, int height, int sourceReachX, int sourceReachY, int detectorReach);

// Copies an image of width × height values into a blur grid (its first columns and rows) with its margin
// filled, and back. Host buffers; the device versions are in LinearBlurGpu.h.
void fillBlurGrid(const kiss_fft_cpx* image, int width, int height, kiss_fft_cpx* grid, const BlurGrid& size,
                  BlurMargin margin);
void readBlurGrid(const kiss_fft_cpx* grid, const BlurGrid& size, kiss_fft_cpx* image, int width, int height);

// `image` convolved by the transfer function `transfer` (on the blur grid's frequency layout, gridImage's
// size) as a linear convolution: filled into gridImage, filtered there, read back. Both images on the same
// side, host or GPU.
void linearConvolve(tvk::Image& image, tvk::Image& gridImage, const float* transfer, BlurMargin margin);
