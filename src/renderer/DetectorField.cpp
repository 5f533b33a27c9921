#include "renderer/DetectorField.h"

#include "renderer/FresnelPropagator.h"

#include "core/ThreadExceptionHolder.h"

#include "image/HostFft.h"
#include "world/MTF.h"
#include "world/MTFSampling.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdlib>
#include <functional>
#include <limits>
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
};

// On a line of n points: entry k − 1 (k = 1 … n/2) is the weighted sum of every kernel's largest signed tail sum,
// on either side, at a distance of k pixels or more: what a step that far away or farther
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
            tails[static_cast<std::size_t>(k - 1)] += kernel.weight * largest;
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

// What the detector blur may carry across the blurs' field's edge, of a full-contrast step there. The MTF tables'
// linear interpolation echoes about 1.3e-4 of the light far out (at the inverse of the tables' step): a smaller
// share would take those echoes, not the blur, for the detector blur's reach.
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

DetectorField detectorFieldFor(int width, int height, const FieldMargins& margins, double otherWorkPerPoint) {
    DetectorField field = detectorOnlyField(width, height);
    const int largest = largestMargin(field.width, field.height);
    const auto axis = [largest, otherWorkPerPoint](int n, int low, int high, int& length, int& offset) {
        low = std::min(std::max(low, 0), largest);
        high = std::min(std::max(high, 0), largest);
        // A detector beyond any machine's memory gets no margin: its run is refused for its size anyway.
        if (n <= 0 || low + high == 0 || static_cast<long>(n) + low + high > (1L << 29)) {
            return;
        }
        length = fastTransformLength(n + low + high, otherWorkPerPoint);
        offset = low + (length - n - low - high) / 2;
    };
    axis(field.detectorWidth, margins.left, margins.right, field.width, field.offsetX);
    axis(field.detectorHeight, margins.top, margins.bottom, field.height, field.offsetY);
    return field;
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

int fastTransformLength(int minimum, double otherWorkPerPoint) {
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
                const double cost =
                    n > end ? 1e300
                            : (start < shortestCostedLength
                                   ? static_cast<double>(n)
                                   : transformCost(static_cast<int>(n)) + static_cast<double>(n) * otherWorkPerPoint);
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

namespace {

// The widest margin whose blurs' tails are summed on a line of their own (of 4 × margin points, 16 MiB at this
// margin): past it a line would grow with the detector, and a bound serves.
constexpr int widestSummedMargin = 1 << 18;

// The detector blur's kernel D along one axis, by its signed tail sums S(l) = Σ_{i≥l} D(i): the largest |S(l)|
// over every l (on either side of the kernel: it is symmetric and sums to 1, so S(l) = 1 − S(1 − l) for l ≤ 0),
// and the largest past `reach` pixels. Summed on a line of four times the widest reach any stage is searched for,
// whose tails hold to a quarter of it.
struct DetectorTailSums {
    double largest = 1.0;
    double pastReach = 0.0;
    long reach = 1;
};

DetectorTailSums detectorTailSums(const MTF& mtf) {
    const std::function<double(double)> transfer = mtfTransfer(mtf);
    if (!transfer) {
        return {}; // no blur: S(l) is 1 up to 0 and 0 from 1 on
    }
    const long n = 4 * longestReach;
    std::vector<std::complex<double>> spectrum(static_cast<std::size_t>(n));
    for (long i = 0; i < n; ++i) {
        spectrum[static_cast<std::size_t>(i)] = transfer(static_cast<double>(dftFrequencyIndex(i, n)) / n);
    }
    const std::vector<std::complex<double>> values = inverseLine(std::move(spectrum));
    DetectorTailSums sums;
    sums.reach = n / 4;
    std::complex<double> tail;
    for (long k = n / 2; k > 0; --k) {
        tail += values[static_cast<std::size_t>(k)];
        sums.largest = std::max({sums.largest, std::abs(tail), std::abs(std::complex<double>(1.0, 0.0) - tail)});
        if (k >= sums.reach) {
            sums.pastReach = std::max(sums.pastReach, std::abs(tail));
        }
    }
    return sums;
}

// A bound of what the spot's Gaussian of σ pixels (none for 0) and the detector blur D carry `margin` pixels or
// farther, whatever the margin, at the cost of D's line alone. The kernel K = G * D has the tail sums
// Σ_{i≥j} K(i) = Σ_l S_D(l) G(j − l) (summed by parts), so that |Σ_{i≥j} K(i)| ≤ A · Σ_{t>j−R} G(t) + s_R, with
// A the largest |S_D| and s_R the largest past R pixels; the Gaussian's tail from t ≥ 1 on is at most its
// integral from t − 1, erfc((t − 1) / (σ√2)) / 2; all of it falls as j grows.
double boundedBlurPastMargin(double spotSigmaPixels, const MTF& mtf, int margin) {
    const DetectorTailSums detector = detectorTailSums(mtf);
    const double first = static_cast<double>(margin) - static_cast<double>(detector.reach) + 1.0;
    double gaussianTail = 0.0;
    if (spotSigmaPixels > 0.0) {
        gaussianTail = first <= 1.0 ? 1.0 : 0.5 * std::erfc((first - 1.0) / (spotSigmaPixels * std::sqrt(2.0)));
    }
    return detector.largest * gaussianTail + detector.pastReach;
}

} // namespace

double blurPastMargin(double spotSigmaPixels, const MTF& mtf, int margin) {
    const LineBlur blurs = followingBlurs(spotSigmaPixels, mtf);
    if (!blurs || margin < 0) {
        return 0.0;
    }
    if (margin > widestSummedMargin) {
        return boundedBlurPastMargin(spotSigmaPixels, mtf, margin);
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

std::vector<SampleSpan> sampleSpans(const SampleFootprint& footprint, bool columns, double otherLow, double otherHigh) {
    if (footprint.empty) {
        return {};
    }
    if (!footprint.bounded) {
        return {SampleSpan{false, false, 0.0, 0.0, true}};
    }
    std::vector<SampleBox> boxes = footprint.views;
    if (boxes.empty()) {
        boxes.push_back({footprint.xMin, footprint.xMax, footprint.yMin, footprint.yMax});
    }
    std::vector<SampleSpan> spans;
    for (const SampleBox& box : boxes) {
        const double low = columns ? box.xMin : box.yMin;
        const double high = columns ? box.xMax : box.yMax;
        const bool across = (columns ? box.yMax : box.xMax) > otherLow && (columns ? box.yMin : box.xMin) < otherHigh;
        const bool known = std::any_of(spans.begin(), spans.end(), [&](const SampleSpan& span) {
            return span.low == low && span.high == high && span.across == across;
        });
        if (!known) {
            spans.push_back({false, true, low, high, across});
        }
    }
    return spans;
}

namespace {

// The contrast of a full-contrast edge in the wave: a phase jump of π changes it by 2.
constexpr double edgeContrast = 2.0;
// The linear part of the intensity error, 2·|u|·ε: the wave's modulus reaches 1.5 in the fringes of a sharp phase
// edge (a knife edge's first fringe, 1.17), whose chirps beat with ε's.
constexpr double linearFactor = 2.0 * edgeContrast * 1.5;
// Frequency steps of the blurs' transfer envelope, per cycle per pixel.
constexpr int envelopeSteps = 2048;
// The band limit from which no field is wide enough: the fringes cannot be bounded.
constexpr double widestBand = static_cast<double>(longestReach);
// The buffers of the components' tails summed at once on the run's threads.
constexpr double parallelTailsBytes = 256.0 * (1 << 20);

// The largest signed tail sums of what the propagation at one wavelength changes (a component of weight 1), on a
// line of n points, through `blurs` or none. Past the field's edge the wave differs; inside it, only what the
// propagator brings differs, and the blurs run on a field inside the wave's: what they carry of the difference
// itself across the wave field's edge is theirs to hold (their own margins), hence the propagator less the
// identity.
std::vector<double> propagatorTails(double phaseFactor, const LineBlur& blurs, long n) {
    const WeightedKernel kernel{1.0, [phaseFactor, blurs](double f) {
                                    return (blurs ? blurs(f) : 1.0) *
                                           (std::polar(1.0, phaseFactor * f * f) - std::complex<double>(1.0, 0.0));
                                }};
    return weightedTails({kernel}, n);
}

} // namespace

FringeTails::FringeTails(double distance, const std::vector<WeightedWavelength>& wavelengths, double pixelSize,
                         const LineBlur& blurs, long farthest) {
    double longest = 0.0;
    for (const WeightedWavelength& w : wavelengths) {
        if (w.wavelength > 0.0 && w.weight > 0.0) {
            longest = std::max(longest, w.wavelength);
        }
    }
    if (!(distance > 0.0) || !std::isfinite(distance) || !(longest > 0.0) || !(pixelSize > 0.0)) {
        return;
    }
    band = longest * distance / (2.0 * pixelSize * pixelSize);
    if (!(band < widestBand)) {
        tooWide = true;
        return;
    }
    // The tails of a line of n points hold to a quarter of it (past that the line's own period bends them): a line
    // of eight band limits, and four times the farthest distance asked as far as the tails can matter there (past
    // eight band limits they have fallen as one over the distance squared for six).
    const double asked = std::min(4.0 * static_cast<double>(farthest), 32.0 * std::ceil(band) + 2048.0);
    const long n = lineLengthFrom(std::max(8.0 * std::ceil(band) + 512.0, asked));
    std::vector<WeightedWavelength> propagated;
    for (const WeightedWavelength& w : wavelengths) {
        if (w.wavelength > 0.0 && w.weight > 0.0) {
            propagated.push_back(w);
        }
    }
    // A spectrum of up to two thousand components: each one's lines on a thread of its own, as many at a time as
    // keep their buffers (the line, its transform and twiddles, the tails: some 48 bytes a point) within
    // parallelTailsBytes. The components keep their order, and each its figures.
    components.resize(propagated.size());
    const auto count = static_cast<std::ptrdiff_t>(propagated.size());
    const double taskBytes = 48.0 * static_cast<double>(n);
    const int threads = static_cast<int>(
        std::max(1.0, std::min(static_cast<double>(omp_get_max_threads()), parallelTailsBytes / taskBytes)));
    ThreadExceptionHolder failure;
#pragma omp parallel for schedule(dynamic, 1) num_threads(threads)
    for (std::ptrdiff_t c = 0; c < count; ++c) {
        try {
            const WeightedWavelength& w = propagated[static_cast<std::size_t>(c)];
            Component& component = components[static_cast<std::size_t>(c)];
            component.weight = w.weight;
            component.zone = w.wavelength * distance / (pixelSize * pixelSize);
            // −π·λ·z/p²
            const double phaseFactor = fresnelPhaseFactor(w.wavelength, distance) / (pixelSize * pixelSize);
            component.plain = propagatorTails(phaseFactor, {}, n);
            component.plain.resize(static_cast<std::size_t>(n / 4));
            if (blurs) {
                component.blurred = propagatorTails(phaseFactor, blurs, n);
                component.blurred.resize(static_cast<std::size_t>(n / 4));
            } else {
                component.blurred = component.plain;
            }
        } catch (...) {
            failure.captureException();
        }
    }
    failure.rethrow();
    if (blurs) {
        blurEnvelope.resize(envelopeSteps / 2 + 1);
        double largest = 0.0;
        for (int k = envelopeSteps / 2; k >= 0; --k) {
            largest = std::max(largest, std::fabs(blurs(static_cast<double>(k) / envelopeSteps)));
            blurEnvelope[static_cast<std::size_t>(k)] = largest;
        }
    }
}

long FringeTails::farthest() const {
    if (tooWide) {
        return longestReach;
    }
    return components.empty() ? 0 : static_cast<long>(components.front().plain.size());
}

double FringeTails::tailAt(const std::vector<double>& tails, double distance) {
    // The pixels past an edge d away start at the distance ceil(d). Past the tails' end (two band limits out at
    // least, where they fall as one over the distance squared), they are taken to fall as one over it.
    const double first = std::max(std::ceil(std::fabs(distance)) - 1.0, 0.0);
    const auto last = static_cast<double>(tails.size() - 1);
    if (first <= last) {
        return tails[static_cast<std::size_t>(first)];
    }
    return tails.back() * (last + 1.0) / (first + 1.0);
}

double FringeTails::beat(double separation, double zone) const {
    if (blurEnvelope.empty()) {
        return 1.0;
    }
    // Two chirps from edges s apart beat at s/(λz/p²) cycles a pixel, folded into the pixels' band; the blurs'
    // transfer is taken from a little below it, as the chirps' envelopes spread the beat.
    double f = std::fabs(separation) / zone;
    f -= std::floor(f);
    f = std::min(f, 1.0 - f);
    const auto k = static_cast<std::size_t>(0.9 * f * envelopeSteps);
    return blurEnvelope[std::min(k, blurEnvelope.size() - 1)];
}

double FringeTails::errorAt(double x, const std::vector<double>& edges) const {
    if (tooWide) {
        return edges.empty() ? 0.0 : std::numeric_limits<double>::infinity();
    }
    double error = 0.0;
    std::vector<double> plain(edges.size());
    for (const Component& c : components) {
        double linear = 0.0;
        for (std::size_t e = 0; e < edges.size(); ++e) {
            linear += tailAt(c.blurred, edges[e] - x);
            plain[e] = tailAt(c.plain, edges[e] - x);
        }
        double squared = linear * linear;
        for (std::size_t e = 0; e < edges.size(); ++e) {
            squared += plain[e] * plain[e];
            for (std::size_t f = e + 1; f < edges.size(); ++f) {
                squared += 2.0 * plain[e] * plain[f] * beat(edges[e] - edges[f], c.zone);
            }
        }
        error += c.weight * (linearFactor * linear + edgeContrast * edgeContrast * squared);
    }
    return error;
}

double FringeTails::axisError(int n, int offset, int length, const SampleSpan& span) const {
    if (empty() || span.empty || !span.across || n <= 0) {
        return 0.0;
    }
    // The field's edge, at either end of it: one edge of the periodic field, seen from both sides.
    const double fieldLow = -static_cast<double>(offset) - 0.5;
    const double fieldHigh = fieldLow + length;
    std::vector<double> edges;
    const bool meets = span.low < fieldHigh && span.high > fieldLow && (span.low < fieldLow || span.high > fieldHigh);
    if (!span.bounded || meets) {
        edges = {fieldLow, fieldHigh}; // the sample's image meets the field's edge
    }
    if (span.bounded) {
        for (const double edge : {span.low, span.high}) {
            if (edge < fieldLow || edge > fieldHigh) {
                edges.push_back(edge); // where it really ends past the field: missing from the field's wave
            } else {
                edges.push_back(edge - length); // where its edges inside come back round
                edges.push_back(edge + length);
            }
        }
    }
    // Every edge lies outside the detector, and the error falls with the distance: the worst pixel is at an end.
    return std::max(errorAt(0.0, edges), errorAt(static_cast<double>(n - 1), edges));
}

namespace {

// The error of every span on an axis of n pixels with these margins (the field's length before rounding).
double worstAxisError(const FringeTails& tails, int n, const std::vector<SampleSpan>& spans, int before, int after) {
    double worst = 0.0;
    for (const SampleSpan& span : spans) {
        worst = std::max(worst, tails.axisError(n, before, n + before + after, span));
    }
    return worst;
}

// The least margin from `low` to `high` whose error is within the share allowed (`high` where none is), the
// error falling as the margin grows.
template <typename Error> int leastMargin(int low, int high, const Error& error) {
    if (error(high) > fringeErrorPerAxis) {
        return high;
    }
    while (low < high) {
        const int middle = low + (high - low) / 2;
        if (error(middle) <= fringeErrorPerAxis) {
            high = middle;
        } else {
            low = middle + 1;
        }
    }
    return low;
}

// fringeMargins on one axis of n pixels: the least equal margins that hold the error, then each side shrunk as
// far as it can be.
void axisFringeMargins(const FringeTails& tails, int n, const std::vector<SampleSpan>& spans, int limit, int& before,
                       int& after) {
    before = 0;
    after = 0;
    if (tails.empty() || spans.empty() || n <= 0 || limit <= 0 ||
        worstAxisError(tails, n, spans, 0, 0) <= fringeErrorPerAxis) {
        return;
    }
    const int both = leastMargin(1, limit, [&](int m) { return worstAxisError(tails, n, spans, m, m); });
    before = leastMargin(0, both, [&](int m) { return worstAxisError(tails, n, spans, m, both); });
    after = leastMargin(0, both, [&](int m) { return worstAxisError(tails, n, spans, before, m); });
}

} // namespace

FieldMargins fringeMargins(int width, int height, const FringeTails& x, const FringeTails& y,
                           const SampleFootprint& footprint, int limit) {
    // Each axis's edges count where the image lies within the field's range on the other axis, which grows with
    // that axis's margins: the margins are found in turns until they stay.
    FieldMargins margins;
    for (int round = 0; round < 8; ++round) {
        const FieldMargins previous = margins;
        axisFringeMargins(x, width, sampleSpans(footprint, true, -margins.top - 0.5, height - 0.5 + margins.bottom),
                          limit, margins.left, margins.right);
        axisFringeMargins(y, height, sampleSpans(footprint, false, -margins.left - 0.5, width - 0.5 + margins.right),
                          limit, margins.top, margins.bottom);
        if (margins.left == previous.left && margins.right == previous.right && margins.top == previous.top &&
            margins.bottom == previous.bottom) {
            break;
        }
    }
    return margins;
}

double fringeError(const DetectorField& field, const FringeTails& x, const FringeTails& y,
                   const SampleFootprint& footprint) {
    const double top = -field.offsetY - 0.5;
    const double left = -field.offsetX - 0.5;
    double alongX = 0.0;
    for (const SampleSpan& span : sampleSpans(footprint, true, top, top + field.height)) {
        alongX = std::max(alongX, x.axisError(field.detectorWidth, field.offsetX, field.width, span));
    }
    double alongY = 0.0;
    for (const SampleSpan& span : sampleSpans(footprint, false, left, left + field.width)) {
        alongY = std::max(alongY, y.axisError(field.detectorHeight, field.offsetY, field.height, span));
    }
    return alongX + alongY;
}
