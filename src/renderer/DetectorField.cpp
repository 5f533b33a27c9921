#include "renderer/DetectorField.h"

#include "renderer/FresnelPropagator.h"

#include "image/HostFft.h"
#include "world/MTF.h"
#include "world/MTFSampling.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {

constexpr double pi = 3.141592653589793;

// The inverse transform of a line of n frequency samples (the transform's layout; n a power of two), divided
// by n, in double precision: the tails summed here lie far below single precision's rounding of the kernel's
// peak, which would otherwise hover about the share allowed.
std::vector<std::complex<double>> inverseLine(std::vector<std::complex<double>> line) {
    const std::size_t n = line.size();
    for (std::size_t i = 1, j = 0; i < n; ++i) { // bit-reversed order
        std::size_t bit = n >> 1;
        for (; (j & bit) != 0; bit >>= 1) {
            j ^= bit;
        }
        j ^= bit;
        if (i < j) {
            std::swap(line[i], line[j]);
        }
    }
    // The twiddles of the longest stage; a stage of `length` points takes every (n / length)-th.
    std::vector<std::complex<double>> twiddles(n / 2);
    for (std::size_t k = 0; k < n / 2; ++k) {
        twiddles[k] = std::polar(1.0, 2.0 * pi * static_cast<double>(k) / static_cast<double>(n));
    }
    for (std::size_t length = 2; length <= n; length <<= 1) {
        const std::size_t step = n / length;
        for (std::size_t start = 0; start < n; start += length) {
            for (std::size_t k = 0; k < length / 2; ++k) {
                // The product written out: std::complex's own checks for infinities cost more than the transform.
                const std::complex<double> twiddle = twiddles[k * step];
                const std::complex<double> even = line[start + k];
                const std::complex<double> high = line[start + k + length / 2];
                const std::complex<double> odd(high.real() * twiddle.real() - high.imag() * twiddle.imag(),
                                               high.real() * twiddle.imag() + high.imag() * twiddle.real());
                line[start + k] = even + odd;
                line[start + k + length / 2] = even - odd;
            }
        }
    }
    for (std::complex<double>& value : line) {
        value /= static_cast<double>(n);
    }
    return line;
}

// A kernel along one axis given by its transfer function (frequency in cycles per pixel → value), and the share
// of the image it makes.
struct WeightedKernel {
    double weight = 1.0;
    std::function<std::complex<double>(double)> transfer;
    int power = 1; // of the tail sums, in what the kernel carries across
};

// On a line of n points: entry k − 1 (k = 1 … n/2) is the weighted sum of every kernel's largest signed tail sum
// (raised to its power), on either side, at a distance of k pixels or more: what a step that far away or farther
// carries across. A kernel whose transform does not vanish at the line's highest frequency rings with alternating
// signs; its partial tail sums swing, hence the largest from k outwards.
std::vector<double> weightedTails(const std::vector<WeightedKernel>& kernels, long n) {
    std::vector<double> tails(static_cast<std::size_t>(n / 2), 0.0);
    for (const WeightedKernel& kernel : kernels) {
        std::vector<std::complex<double>> spectrum(static_cast<std::size_t>(n));
        for (long i = 0; i < n; ++i) {
            spectrum[static_cast<std::size_t>(i)] =
                kernel.transfer(static_cast<double>(dftFrequencyIndex(i, n)) / static_cast<double>(n));
        }
        const std::vector<std::complex<double>> values = inverseLine(std::move(spectrum));
        std::complex<double> up;
        std::complex<double> down;
        double largest = 0.0;
        for (long k = n / 2; k > 0; --k) {
            up += values[static_cast<std::size_t>(k)];
            down += values[static_cast<std::size_t>(n - k)];
            largest = std::max({largest, std::abs(up), std::abs(down)});
            tails[static_cast<std::size_t>(k - 1)] += kernel.weight * (kernel.power == 2 ? largest * largest : largest);
        }
    }
    return tails;
}

// The reach of weighted kernels: the distance past which their tails (weightedTails) stay below `share`, found
// on lines lengthened from `first` points (a power of two) until it lies within a quarter of the line, up to
// `limit` pixels. With `margin`, also what they carry past that distance (0 when it lies past the line).
long kernelsReach(const std::vector<WeightedKernel>& kernels, long first, long limit, double share, long margin = -1,
                  double* pastMargin = nullptr) {
    for (long n = first;; n *= 2) {
        const std::vector<double> tails = weightedTails(kernels, n);
        long reach = n / 2;
        while (reach > 0 && tails[static_cast<std::size_t>(reach - 1)] <= share) {
            --reach;
        }
        if (reach < n / 4 || n / 4 >= limit) {
            if (pastMargin != nullptr) {
                *pastMargin = margin >= 0 && margin < n / 2 ? tails[static_cast<std::size_t>(margin)] : 0.0;
            }
            return std::min(reach, limit);
        }
    }
}

// The first power of two from 64 on that is at least `minimum`.
long lineLengthFrom(double minimum) {
    long n = 64;
    while (static_cast<double>(n) < minimum) {
        n *= 2;
    }
    return n;
}

// What a stage may carry across the field's edge, of a full-contrast step there. The Fresnel propagator's tail
// past its band limit falls off only as one over the distance (a wave error of 5e-4 is an intensity error of
// 1e-3): each halving of the share doubles the margin. The MTF tables' linear interpolation echoes about 1.3e-4 of
// the light far out (at the inverse of the tables' step): a smaller share would take those echoes, not the blur,
// for the detector blur's reach.
constexpr double fresnelShare = 5e-4;
// A wave error ε from an edge past the field makes an intensity error 2·Re(u*·ε) + |ε|². The blurs that follow take
// the first term's high frequencies, but not the second's: the square of a chirp is smooth. Of the same
// full-contrast step as above, |ε|² stays below 1e-3 where the squares of the unblurred tail sums do.
constexpr double fresnelSquareShare = 1e-3;
constexpr double detectorBlurShare = 3e-4;

// The widest reach any stage is searched for: beyond it the field would dwarf any detector.
constexpr long longestReach = 1 << 16;

// What a line of n points costs the host transform, per point, in nanoseconds of a forward and an inverse pass:
// each stage of radix 4, 2, 3 or 5 adds its own cost per point. The weights are a least-squares fit to the
// host transform's filter passes over square images of every 2·3·5 length from 240 to 4374 on one core of an
// 8-core machine (within 7 % rms, 16 % at most); choosing by them costs at most 6 % more time than the
// fastest length measured. Radix 5 does more of a transform per stage than radix 4 at little more cost, radix 3
// less at much of it: 1125 (3²·5³) beats 1024, and 2187 (3⁷) loses to 2250.
double transformCost(int n) {
    double perPoint = -6.991;
    for (const int radix : tvk::HostFft2d::radicesOf(n)) {
        switch (radix) {
        case 4:
            perPoint += 2.752;
            break;
        case 2:
            perPoint += 1.712;
            break;
        case 3:
            perPoint += 2.333;
            break;
        default:
            perPoint += 3.038;
            break;
        }
    }
    return static_cast<double>(n) * perPoint;
}

// Below this many points the fit does not hold (a line that short costs little anyway): the shortest length
// serves.
constexpr long shortestCostedLength = 64;

} // namespace

DetectorField detectorOnlyField(int width, int height) {
    DetectorField field;
    field.width = std::max(width, 0);
    field.height = std::max(height, 0);
    field.detectorWidth = field.width;
    field.detectorHeight = field.height;
    return field;
}

int largestMargin(int width, int height) {
    return std::max({width, height, 0});
}

DetectorField detectorFieldFor(int width, int height, const FieldMargins& margins) {
    DetectorField field = detectorOnlyField(width, height);
    const int largest = largestMargin(field.width, field.height);
    const auto axis = [largest](int n, int low, int high, int& length, int& offset) {
        low = std::min(std::max(low, 0), largest);
        high = std::min(std::max(high, 0), largest);
        // A detector beyond any machine's memory gets no margin: its run is refused for its size anyway.
        if (n <= 0 || low + high == 0 || static_cast<long>(n) + low + high > (1L << 29)) {
            return;
        }
        length = fastTransformLength(n + low + high);
        offset = low + (length - n - low - high) / 2;
    };
    axis(field.detectorWidth, margins.left, margins.right, field.width, field.offsetX);
    axis(field.detectorHeight, margins.top, margins.bottom, field.height, field.offsetY);
    return field;
}

namespace {

// fringeMargins on one axis of n pixels, reach `reach`, footprint [low, high].
void axisFringeMargins(int n, int reach, double footprintLow, double footprintHigh, int& before, int& after) {
    const double detectorLow = 0.0;
    const double detectorHigh = static_cast<double>(n) - 1.0;
    const auto room = [reach](double past) {
        return past > 0.0 ? static_cast<int>(std::min<double>(reach, std::ceil(past))) : 0;
    };
    before = room(detectorLow - footprintLow);
    after = room(footprintHigh - detectorHigh);
    for (int round = 0; round < 8 && (before < reach || after < reach); ++round) {
        const double low = detectorLow - before;
        const double high = detectorHigh + after;
        const double heldLow = std::max(footprintLow, low);
        const double heldHigh = std::min(footprintHigh, high);
        if (heldLow > heldHigh) {
            return; // nothing of the sample in the field
        }
        // Fringes of a held point come back round the field at its length less the distance to the detector's
        // far end.
        const double towardsHigh = detectorHigh - heldLow;
        const double towardsLow = heldHigh - detectorLow;
        const double deficit = reach - ((high - low + 1.0) - std::max(towardsHigh, towardsLow));
        if (deficit <= 0.0) {
            return;
        }
        // Room on the side the farthest pair does not face keeps that pair's distance as it is.
        int& grown = towardsHigh >= towardsLow ? after : before;
        grown = std::min(reach, grown + static_cast<int>(std::ceil(deficit)));
    }
}

} // namespace

FieldMargins fringeMargins(int width, int height, const FieldReach& reach, const SampleFootprint& footprint) {
    FieldMargins margins;
    if (footprint.empty) {
        return margins;
    }
    if (!footprint.bounded) {
        return {reach.fresnelX, reach.fresnelX, reach.fresnelY, reach.fresnelY};
    }
    if (reach.fresnelX > 0) {
        axisFringeMargins(width, reach.fresnelX, footprint.xMin, footprint.xMax, margins.left, margins.right);
    }
    if (reach.fresnelY > 0) {
        axisFringeMargins(height, reach.fresnelY, footprint.yMin, footprint.yMax, margins.top, margins.bottom);
    }
    return margins;
}

std::vector<float> valuesWindow(const std::vector<float>& values, int rowLength, int x0, int y0, int width,
                                int height) {
    std::vector<float> window(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (std::size_t y = 0; y < static_cast<std::size_t>(height); ++y) {
        const std::size_t from =
            (y + static_cast<std::size_t>(y0)) * static_cast<std::size_t>(rowLength) + static_cast<std::size_t>(x0);
        std::copy_n(values.begin() + static_cast<std::ptrdiff_t>(from), width,
                    window.begin() + static_cast<std::ptrdiff_t>(y * static_cast<std::size_t>(width)));
    }
    return window;
}

std::vector<float> detectorPixels(const std::vector<float>& fieldValues, const DetectorField& field) {
    if (!field.hasMargin()) {
        return fieldValues;
    }
    return valuesWindow(fieldValues, field.width, field.offsetX, field.offsetY, field.detectorWidth,
                        field.detectorHeight);
}

int fastTransformLength(int minimum) {
    const long start = std::max(minimum, 1);
    const long end = start + start / 4;
    long best = 0;
    double bestCost = 0.0;
    // Every length 2^a·3^b·5^c from the start to a quarter longer (and the first one past it when none lies there).
    for (long two = 1; two <= 2 * end; two *= 2) {
        for (long three = two; three <= 2 * end; three *= 3) {
            for (long n = three; n <= 2 * end; n *= 5) {
                if (n < start || (n > end && best != 0 && n > best)) {
                    continue;
                }
                const double cost = n > end ? 1e300
                                            : (start < shortestCostedLength ? static_cast<double>(n)
                                                                            : transformCost(static_cast<int>(n)));
                if (best == 0 || cost < bestCost || (cost == bestCost && n < best)) {
                    best = n;
                    bestCost = cost;
                }
            }
        }
    }
    return static_cast<int>(best);
}

int gaussianReach(double sigmaPixels) {
    if (!(sigmaPixels > 0.0)) {
        return 0;
    }
    const double reach = std::ceil(4.0 * sigmaPixels);
    return reach < 1e9 ? static_cast<int>(reach) : 1000000000;
}

namespace {

// The MTF's transfer along one axis as the blur applies it: its table at the frequency, in cycles per pixel, over
// its value at frequency 0. Null for no blur, or a table that the transfer function refuses.
std::function<double(double)> mtfTransfer(const MTF& mtf) {
    if (mtf.data.empty() || !MTF::invalidTableReason(mtf.data, mtf.Fs).empty()) {
        return {};
    }
    return [data = mtf.data, step = mtf.Fs](double f) {
        return static_cast<double>(mtfTableValue(data.data(), static_cast<long>(data.size()), step, std::fabs(f)) /
                                   data[0]);
    };
}

// A real transfer as a kernel of weight 1.
std::vector<WeightedKernel> realKernel(const LineBlur& transfer) {
    return {WeightedKernel{1.0, [transfer](double f) { return std::complex<double>(transfer(f), 0.0); }}};
}

// The propagations of the weighted wavelengths seen through `blurs` (each weighted by the share of the signal its
// component brings), and the line length their search starts from: four times the band limit λ·z/(2p²) of the
// longest wavelength and more. No kernel when nothing propagates; `bandLimit` is then 0.
std::vector<WeightedKernel> fresnelKernels(double distance, const std::vector<WeightedWavelength>& wavelengths,
                                           double pixelSize, const LineBlur& blurs, double& bandLimit) {
    bandLimit = 0.0;
    double longest = 0.0;
    double weights = 0.0;
    for (const WeightedWavelength& w : wavelengths) {
        longest = std::max(longest, w.wavelength > 0.0 ? w.wavelength : 0.0);
        weights += w.weight > 0.0 ? w.weight : 0.0;
    }
    if (!(distance > 0.0) || !(longest > 0.0) || !(pixelSize > 0.0) || !std::isfinite(distance) || !(weights > 0.0)) {
        return {};
    }
    bandLimit = longest * distance / (2.0 * pixelSize * pixelSize);
    std::vector<WeightedKernel> kernels;
    for (const WeightedWavelength& w : wavelengths) {
        if (!(w.wavelength > 0.0) || !(w.weight > 0.0)) {
            continue;
        }
        const double phaseFactor = fresnelPhaseFactor(w.wavelength, distance) / (pixelSize * pixelSize); // −π·λ·z/p²
        kernels.push_back({w.weight, [phaseFactor, blurs](double f) {
                               return (blurs ? blurs(f) : 1.0) * std::polar(1.0, phaseFactor * f * f);
                           }});
    }
    return kernels;
}

// The same propagations unblurred, their tail sums squared (fresnelSquareShare).
std::vector<WeightedKernel> squaredKernels(double distance, const std::vector<WeightedWavelength>& wavelengths,
                                           double pixelSize) {
    double bandLimit = 0.0;
    std::vector<WeightedKernel> kernels = fresnelKernels(distance, wavelengths, pixelSize, {}, bandLimit);
    for (WeightedKernel& kernel : kernels) {
        kernel.power = 2;
    }
    return kernels;
}

// The line a Fresnel reach is searched on first: four times the band limit and 256 points more.
long fresnelLineLength(double bandLimit) {
    return lineLengthFrom(4.0 * std::ceil(bandLimit) + 256.0);
}

} // namespace

LineBlur followingBlurs(double spotSigmaPixels, const MTF& mtf) {
    const std::function<double(double)> detector = mtfTransfer(mtf);
    const bool spot = spotSigmaPixels > 0.0;
    if (!spot && !detector) {
        return {};
    }
    // The spot's Gaussian of σ pixels has the transfer exp(−2π²σ²f²) at f cycles per pixel.
    const double spotFactor = spot ? -2.0 * pi * pi * spotSigmaPixels * spotSigmaPixels : 0.0;
    return [spotFactor, detector](double f) { return std::exp(spotFactor * f * f) * (detector ? detector(f) : 1.0); };
}

double blurPastMargin(const LineBlur& blurs, int margin) {
    if (!blurs || margin < 0) {
        return 0.0;
    }
    double past = 0.0;
    kernelsReach(realKernel(blurs), lineLengthFrom(4.0 * margin + 256.0), longestReach, detectorBlurShare, margin,
                 &past);
    return past;
}

int detectorBlurReach(const MTF& mtf) {
    const std::function<double(double)> transfer = mtfTransfer(mtf);
    if (!transfer) {
        return 0; // no blur, or a table that the transfer function refuses
    }
    const long size = static_cast<long>(mtf.data.size());
    const long sampledReach = kernelsReach(realKernel(transfer), 256, longestReach, detectorBlurShare);
    // The blur's width: the frequency f½ at which the MTF falls to one half (1/a for the Lorentzian model). A
    // Lorentzian MTF, the one with the heaviest tails here, is the transform of a two-sided exponential line spread
    // function of decay length 1/(2π f½), which holds the share past ln(1/(2·share)) such lengths.
    double half = 0.0;
    for (long k = 1; k < size && half == 0.0; ++k) {
        const float previous = mtf.data[static_cast<std::size_t>(k - 1)] / mtf.data[0];
        const float value = mtf.data[static_cast<std::size_t>(k)] / mtf.data[0];
        if (value <= 0.5f && previous > 0.5f) {
            half = (static_cast<double>(k - 1) + (previous - 0.5) / (previous - value)) * mtf.Fs;
        }
    }
    const double widthsPastHalf = std::log(0.5 / detectorBlurShare) / (2.0 * pi);
    const long widthReach = half > 0.0 ? static_cast<long>(std::ceil(std::min(widthsPastHalf / half, 1e9))) : 0;
    return static_cast<int>(std::min<long>(std::max(sampledReach, widthReach), longestReach));
}

int fresnelReach(double distance, double wavelength, double pixelSize) {
    return fresnelReach(distance, {WeightedWavelength{wavelength, 1.0}}, pixelSize);
}

int fresnelReach(double distance, const std::vector<WeightedWavelength>& wavelengths, double pixelSize,
                 const LineBlur& blurs) {
    double bandLimit = 0.0;
    const std::vector<WeightedKernel> kernels = fresnelKernels(distance, wavelengths, pixelSize, blurs, bandLimit);
    if (kernels.empty()) {
        return 0;
    }
    if (!(bandLimit < static_cast<double>(longestReach))) {
        return static_cast<int>(longestReach);
    }
    const long first = fresnelLineLength(bandLimit);
    long reach = kernelsReach(kernels, first, longestReach, fresnelShare);
    if (blurs) {
        reach = std::max(reach, kernelsReach(squaredKernels(distance, wavelengths, pixelSize), first, longestReach,
                                             fresnelSquareShare));
    }
    return static_cast<int>(reach);
}

double fresnelPastMargin(double distance, const std::vector<WeightedWavelength>& wavelengths, double pixelSize,
                         const LineBlur& blurs, int margin) {
    double bandLimit = 0.0;
    const std::vector<WeightedKernel> kernels = fresnelKernels(distance, wavelengths, pixelSize, blurs, bandLimit);
    if (kernels.empty() || margin < 0) {
        return 0.0;
    }
    if (!(bandLimit < static_cast<double>(longestReach))) {
        return 1.0; // fringes wider than any field: the whole step
    }
    const long first = std::max(fresnelLineLength(bandLimit), lineLengthFrom(4.0 * margin));
    double linear = 0.0;
    double squared = 0.0;
    kernelsReach(kernels, first, longestReach, fresnelShare, margin, &linear);
    kernelsReach(squaredKernels(distance, wavelengths, pixelSize), first, longestReach, fresnelSquareShare, margin,
                 &squared);
    // The wave changes by up to 2 across an edge (a phase jump of π), so ε = 2·tail: an intensity error of up to
    // 2·|ε| + |ε|².
    return 4.0 * linear + 4.0 * squared;
}
