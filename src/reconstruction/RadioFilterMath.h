#pragma once

// Per-pixel and per-frequency arithmetic of the radiograph preprocessing: flat and dark correction, the
// bounded transmission and its negative logarithm, the Paganin gain and the apodised ramp weight. The CPU
// filters and the GPU kernels call these same functions, so the CPU tests check the GPU maths.
//
// Units: pixel sizes and distances in metres, frequencies in cycles per metre.

#include "core/GpuSupport.h"

#include <cstdint>
#include <math.h>

// Lower bound of the transmission before its logarithm: the line integral stays below about 13.8.
constexpr float smallestTransmission = 1e-6f;

// (projection − dark) / (flat − dark); a zero denominator gives an infinite or NaN value.
QUILLON_HD inline float flatDarkTransmission(float projection, float flat, float dark) {
    return (projection - dark) / (flat - dark);
}

// The transmission that the logarithm and the Paganin filter may take. NaN (0/0) and +∞ come only from a
// dead pixel whose flat equals its dark: it says nothing, so it counts as no attenuation (1). Values below
// `lowest` (zero, negative, −∞) become `lowest`: the CPU path's floor is 1e-6, the GPU path's the settable
// minimum transmission. A single unbounded value would turn a whole Fourier-filtered image into NaN, and a
// huge one would shift all of it.
QUILLON_HD inline float boundedTransmission(float transmission, float lowest = smallestTransmission) {
    if (transmission != transmission || transmission == HUGE_VALF) {
        return 1.0f;
    }
    return transmission < lowest ? lowest : transmission;
}

// The line integral of a transmission: −ln of its bounded value, so NaN gives 0.
QUILLON_HD inline float minusLogTransmission(float transmission, float lowest = smallestTransmission) {
    return -logf(boundedTransmission(transmission, lowest));
}

// Signed frequency index of bin `bin` of an n-point transform: 0, 1, …, n − n/2 − 1, then −n/2, …, −1.
QUILLON_HD inline int signedFrequencyIndex(int bin, int n) {
    return ((bin + n / 2) % n) - n / 2;
}

// Paganin single-material gain 1 / (1 + π·d·(δ/β)·λ·|f|²) at the frequency (fx, fy) in cycles per metre,
// for the propagation distance d (m) on the grid the frequencies belong to.
QUILLON_HD inline float paganinGain(float fx, float fy, float distance, float deltaOverBeta, float waveLength) {
    const float pi = 3.1415927f;
    return 1.0f / (1.0f + (fx * fx + fy * fy) * pi * distance * deltaOverBeta * waveLength);
}

// Paganin gain of bin (column, row) of a width × height transform of pixels pixelWidth × pixelHeight (m).
// The half spectrum of a real transform holds the columns 0 … width/2; the Nyquist column's signed index is
// −width/2, whose square is that of +width/2, so the full and the half spectrum take the same gains.
QUILLON_HD inline float paganinBinGain(int column, int row, int width, int height, float pixelWidth, float pixelHeight,
                                       float distance, float deltaOverBeta, float waveLength) {
    const float fx = static_cast<float>(signedFrequencyIndex(column, width)) / (static_cast<float>(width) * pixelWidth);
    const float fy = static_cast<float>(signedFrequencyIndex(row, height)) / (static_cast<float>(height) * pixelHeight);
    return paganinGain(fx, fy, distance, deltaOverBeta, waveLength);
}

// The measured pixel that a pixel of a padded row or column takes when the measured run [first, first + count)
// is continued past its ends by its edge values: `index` itself inside the run, else the nearer end. The GPU
// path pads the rows so before a ramp filter without the Paganin filter.
QUILLON_HD inline int heldIndex(int index, int first, int count) {
    return index < first ? first : (index >= first + count ? first + count - 1 : index);
}

// Pixels from `index` past the measured run [first, first + count): 1 for the first margin pixel on either
// side, 0 inside.
QUILLON_HD inline int pixelsPast(int index, int first, int count) {
    return index < first ? first - index : (index >= first + count ? index - (first + count - 1) : 0);
}

// Values of a border band the band level takes at most, evenly spaced over the band.
constexpr int borderBandSamples = 64;

// The longest decay length, in pixels, of the weights of a border band: a kernel wider than that still
// takes its level from what the image holds near the border, not from the majority of a band wider than
// many images (a slab across a border that covers a third of the image is still the slab past it).
constexpr float borderBandLongestDecay = 128.0f;

// The decay length of a border band's weights for a kernel decaying over `decay` pixels.
QUILLON_HD inline float borderBandDecay(float decay) {
    return decay < borderBandLongestDecay ? decay : borderBandLongestDecay;
}

// The level of a border band as the Paganin kernel sees it from past the border: the weighted median of the
// values within eight decay lengths (`decay` pixels, borderBandDecay of the kernel's; at least 8 pixels, at
// most `count`) of the border pixel `first`, `step` floats apart, the k-th weighted by exp(−k/decay), of at
// most borderBandSamples of them evenly spaced. A median, not a mean: an edge or a fringe within a few pixels
// of the border, where a sample ends just inside it, does not pull the level, while a sample crossing the
// border gives its own.
// The weighted median of n > 0 values (reordered in place with their weights): the smallest value whose own
// weight and that of the values below it reach `half`, half the weights' sum. A selection, not a sort: a few
// passes over the values.
QUILLON_HD inline float weightedMedian(float* values, float* weights, int n, float half) {
    int low = 0;
    int high = n - 1;
    float below = 0.0f; // the weight of the values known to lie below values[low … high]
    while (low < high) {
        const float pivot = values[(low + high) / 2];
        int less = low;
        int i = low;
        int greater = high;
        float lessWeight = 0.0f;
        float equalWeight = 0.0f;
        while (i <= greater) {
            const float value = values[i];
            const float weight = weights[i];
            if (value < pivot) {
                values[i] = values[less];
                weights[i] = weights[less];
                values[less] = value;
                weights[less] = weight;
                lessWeight += weight;
                ++less;
                ++i;
            } else if (value > pivot) {
                values[i] = values[greater];
                weights[i] = weights[greater];
                values[greater] = value;
                weights[greater] = weight;
                --greater;
            } else {
                equalWeight += weight;
                ++i;
            }
        }
        if (below + lessWeight >= half && less > low) {
            high = less - 1;
        } else if (below + lessWeight + equalWeight >= half) {
            return pivot;
        } else {
            below += lessWeight + equalWeight;
            low = greater + 1;
        }
    }
    return values[low < n ? low : n - 1];
}

// The samples a border band's level takes: how many, how far apart and their weights, the same for every band
// of one length and decay (every row's, every column's), so made once for all of them.
struct BorderBandSampling {
    int samples = 0;
    int stride = 1;
    float half = 0.0f; // half the weights' sum
    float weights[borderBandSamples] = {};
};

QUILLON_HD inline BorderBandSampling borderBandSampling(int count, float decay) {
    const float band = 8.0f * decay;
    int length = count;
    if (band < static_cast<float>(count)) {
        length = band < 8.0f ? 8 : static_cast<int>(ceilf(band));
        length = length < count ? length : count;
    }
    BorderBandSampling sampling;
    sampling.stride = (length + borderBandSamples - 1) / borderBandSamples;
    const float factor = expf(-static_cast<float>(sampling.stride) / decay);
    float total = 0.0f;
    float weight = 1.0f;
    for (int k = 0; k < length && sampling.samples < borderBandSamples; k += sampling.stride, weight *= factor) {
        sampling.weights[sampling.samples] = weight;
        total += weight;
        ++sampling.samples;
    }
    sampling.half = 0.5f * total;
    return sampling;
}

QUILLON_HD inline float borderBandLevel(const float* first, std::int64_t step, const BorderBandSampling& sampling) {
    float values[borderBandSamples];
    float weights[borderBandSamples];
    const std::int64_t jump = sampling.stride * step;
    for (int n = 0; n < sampling.samples; ++n) {
        values[n] = first[n * jump];
        weights[n] = sampling.weights[n];
    }
    return weightedMedian(values, weights, sampling.samples, sampling.half);
}

QUILLON_HD inline float borderBandLevel(const float* first, std::int64_t step, int count, float decay) {
    return borderBandLevel(first, step, borderBandSampling(count, decay));
}

// Pixels over which a margin leaves a border value that lies outside the range from its band's level to an
// open beam (a phase fringe, or the far side of an edge right at the border) for the nearer end of that
// range: such a value runs on outwards only this far, where holding it runs it on over the filter's whole
// reach as attenuation.
constexpr float borderFadeLength = 2.0f;

// The border value's weight `past` pixels past the image: exp(−past / borderFadeLength), 1 inside.
QUILLON_HD inline float borderFade(int past) {
    return expf(-static_cast<float>(past) / borderFadeLength);
}

// `value` faded into `level` with the weight `fade` of the value.
QUILLON_HD inline float fadedMarginValue(float value, float level, float fade) {
    return fade * value + (1.0f - fade) * level;
}

// The band levels of an image whose measured pixel (0, 0) is at `image`, rows `rowStep` floats apart:
// rowLevels holds per row its left and right levels (borderBandLevel along the row, sampled by `alongRows`,
// borderBandSampling(width, decayX)); columnLevels holds per column k its top and bottom levels (sampled by
// `alongColumns`, borderBandSampling(height, decayY)), k < width the measured column k, k = width the left
// margin's (the level along the column of the rows' left levels) and k = width + 1 the right margin's.
QUILLON_HD inline void rowBandLevels(const float* image, std::int64_t rowStep, int width, int row,
                                     const BorderBandSampling& alongRows, float* rowLevels) {
    const float* first = image + row * rowStep;
    rowLevels[2 * row] = borderBandLevel(first, 1, alongRows);
    rowLevels[2 * row + 1] = borderBandLevel(first + width - 1, -1, alongRows);
}

QUILLON_HD inline void columnBandLevels(const float* image, std::int64_t rowStep, int width, int height,
                                        const float* rowLevels, int k, const BorderBandSampling& alongColumns,
                                        float* columnLevels) {
    if (k < width) {
        columnLevels[2 * k] = borderBandLevel(image + k, rowStep, alongColumns);
        columnLevels[2 * k + 1] = borderBandLevel(image + (height - 1) * rowStep + k, -rowStep, alongColumns);
    } else {
        const float* levels = rowLevels + (k - width);
        columnLevels[2 * k] = borderBandLevel(levels, 2, alongColumns);
        columnLevels[2 * k + 1] = borderBandLevel(levels + 2 * (height - 1), -2, alongColumns);
    }
}

// What a margin continuing the border value `held` settles at: `held` itself when it lies between the band's
// `level` and an open beam (a sample running on past the border as it is seen there, or the open beam), else
// the nearer end of that range.
QUILLON_HD inline float marginTarget(float held, float level) {
    const float low = level < 1.0f ? level : 1.0f;
    const float high = level > 1.0f ? level : 1.0f;
    return held < low ? low : (held > high ? high : held);
}

// The value of margin pixel (x, y) of the grid on which the measured width × height pixels start at column
// `left` and row `top`, `fadeX` and `fadeY` being borderFade of its distance past the image along each axis.
// Along a row, the row's border value fades into its marginTarget with the row's band level (marginAlongRow);
// past the top or bottom, that value fades into its marginTarget with the column's band level
// (marginColumnLevel: in a corner, the margin column's level fading into the border column's as the row's
// value does). A sample crossing the border runs on as it is seen there, the open beam stays open, and a
// fringe or an edge right at the border is not carried outwards; nothing wraps in from the far side. Past
// the top or bottom, what a grid column holds is the same in every row but for fadeY: the CPU path works it
// out once per column from these same functions.
QUILLON_HD inline float marginAlongRow(float held, float rowLevel, float fadeX) {
    return fadedMarginValue(held, marginTarget(held, rowLevel), fadeX);
}

QUILLON_HD inline float marginColumnLevel(float columnLevel, float marginLevel, bool pastX, float fadeX) {
    return pastX ? fadedMarginValue(columnLevel, marginLevel, fadeX) : columnLevel;
}

QUILLON_HD inline float paganinMarginValue(const float* image, std::int64_t rowStep, int width, int height, int left,
                                           int top, int x, int y, float fadeX, float fadeY, const float* rowLevels,
                                           const float* columnLevels) {
    const int column = heldIndex(x, left, width) - left;
    const int row = heldIndex(y, top, height) - top;
    const bool pastX = x < left || x >= left + width;
    const int sideX = x < left ? 0 : 1;
    const float held = image[row * rowStep + column];
    const float along = pastX ? marginAlongRow(held, rowLevels[2 * row + sideX], fadeX) : held;
    if (y >= top && y < top + height) {
        return along;
    }
    const int sideY = y < top ? 0 : 1;
    const float level =
        marginColumnLevel(columnLevels[2 * column + sideY], columnLevels[2 * (width + sideX) + sideY], pastX, fadeX);
    return fadedMarginValue(along, marginTarget(along, level), fadeY);
}

// Pixels into the image over which a border's own content is compared with its band's level and an open beam,
// and the run of pixels along the border that each comparison averages.
constexpr int borderContentDepth = 4;
constexpr int borderContentRun = 8;

// Border `border` (0 left, 1 right, 2 top, 3 bottom) of an image whose measured pixel (0, 0) is at `image`,
// with its band levels (rowBandLevels, columnBandLevels): pixel (position along the border, depth into the
// image) and the band level at that position.
QUILLON_HD inline float borderPixel(const float* image, std::int64_t rowStep, int width, int height, int border,
                                    int position, int depth) {
    const int x = border == 0 ? depth : (border == 1 ? width - 1 - depth : position);
    const int y = border == 2 ? depth : (border == 3 ? height - 1 - depth : position);
    return image[y * rowStep + x];
}

QUILLON_HD inline float borderLevel(const float* rowLevels, const float* columnLevels, int border, int position) {
    return border < 2 ? rowLevels[2 * position + border] : columnLevels[2 * position + border - 2];
}

// What the margins of a border can do and whether its own pixels say that what lies past it is unlike them,
// into `borders` (twelve floats per image: index `border`, 4 + border and 8 + border). The departure: the
// largest |1 − v| over the border's pixels and band levels, which bounds that of every margin value continuing
// it (each is a weighted mean of those values); the brightness: the largest v − 1 of them, 0 when none is above
// an open beam. `beyond`: how far the mean of borderContentRun pixels along the border, at a depth below
// borderContentDepth, lies outside the range from the band level there to an open beam (transmission 1), as
// a phase fringe or an edge within a few pixels of the border makes it; 0 unless it passes both `tolerance`
// and four times the pixels' noise (estimated from the median difference of border pixels three apart, a
// distance over which a blur of about a pixel leaves the noise of neighbours unrelated).
QUILLON_HD inline void borderContent(const float* image, std::int64_t rowStep, int width, int height,
                                     const float* rowLevels, const float* columnLevels, int border, float tolerance,
                                     float* borders) {
    const int length = border < 2 ? height : width;
    const int across = border < 2 ? width : height;
    float largest = 0.0f;
    float brightest = 0.0f;
    for (int p = 0; p < length; ++p) {
        const float pixel = borderPixel(image, rowStep, width, height, border, p, 0) - 1.0f;
        const float level = borderLevel(rowLevels, columnLevels, border, p) - 1.0f;
        largest = fabsf(pixel) > largest ? fabsf(pixel) : largest;
        largest = fabsf(level) > largest ? fabsf(level) : largest;
        brightest = pixel > brightest ? pixel : brightest;
        brightest = level > brightest ? level : brightest;
    }
    borders[border] = largest;
    borders[8 + border] = brightest;

    // The noise: the median of |v(p + 3) − v(p)| over at most borderBandSamples pairs is 0.954 σ for white noise.
    float differences[borderBandSamples];
    int n = 0;
    const int pairs = length - 3;
    const int stride = pairs > 0 ? (pairs + borderBandSamples - 1) / borderBandSamples : 1;
    for (int p = 0; p < pairs && n < borderBandSamples; p += stride) {
        const float difference = fabsf(borderPixel(image, rowStep, width, height, border, p + 3, 0) -
                                       borderPixel(image, rowStep, width, height, border, p, 0));
        int at = n;
        for (; at > 0 && differences[at - 1] > difference; --at) {
            differences[at] = differences[at - 1];
        }
        differences[at] = difference;
        ++n;
    }
    const float noise = n > 0 ? differences[n / 2] / 0.954f : 0.0f;
    const float threshold = tolerance > 4.0f * noise ? tolerance : 4.0f * noise;

    const int run = length < borderContentRun ? length : borderContentRun;
    const int depths = across < borderContentDepth ? across : borderContentDepth;
    float farthest = 0.0f;
    for (int d = 0; d < depths; ++d) {
        float pixels = 0.0f;
        float levels = 0.0f;
        for (int p = 0; p < length; ++p) {
            pixels += borderPixel(image, rowStep, width, height, border, p, d);
            levels += borderLevel(rowLevels, columnLevels, border, p);
            if (p >= run) {
                pixels -= borderPixel(image, rowStep, width, height, border, p - run, d);
                levels -= borderLevel(rowLevels, columnLevels, border, p - run);
            }
            if (p >= run - 1) {
                const float mean = pixels / static_cast<float>(run);
                const float level = levels / static_cast<float>(run);
                const float low = level < 1.0f ? level : 1.0f;
                const float high = level > 1.0f ? level : 1.0f;
                const float outside = mean < low ? low - mean : (mean > high ? mean - high : 0.0f);
                farthest = outside > farthest ? outside : farthest;
            }
        }
    }
    borders[4 + border] = farthest > threshold ? farthest : 0.0f;
}

// Floats that sum up one image's border bounds: borderRowSummary's four a row, then the twelve of
// borderContent (the four borders' departures, `beyond` values and brightnesses, left, right, top, bottom).
QUILLON_HD inline std::int64_t paganinSummaryFloats(int height) {
    return 4 * static_cast<std::int64_t>(height) + 12;
}

// The negative taps of the Paganin filter's kernel on its grid (a kernel narrower than a few pixels rings
// below 0 near its centre): `total`, their sum; x[s] and y[s], the sum of those at least s pixels off the
// centre across and up, for s up to negativeTailLength (x[0] = y[0] = total). Farther out, x and y at
// negativeTailLength bound the sums, which fall with s.
constexpr int negativeTailLength = 32;
struct NegativeTails {
    float total = 0.0f;
    float x[negativeTailLength + 1] = {};
    float y[negativeTailLength + 1] = {};
};

// The negative taps a pixel can take from past the borders, `across` pixels from the nearest left or right
// border and `up` from the nearest top or bottom one (0 on the border pixels): every such tap is at least
// across + 1 pixels off across or up + 1 off up.
// The two parts depend on one distance each (the CPU path looks the across part up once per column):
// negativeTailIndex of a distance indexes x and y, negativeWeightOf adds the parts.
QUILLON_HD inline int negativeTailIndex(int pixels) {
    return pixels + 1 < negativeTailLength ? pixels + 1 : negativeTailLength;
}

QUILLON_HD inline float negativeWeightOf(const NegativeTails& tails, float acrossPart, float upPart) {
    const float sum = acrossPart + upPart;
    return sum < tails.total ? sum : tails.total;
}

QUILLON_HD inline float negativeWeightPast(const NegativeTails& tails, int across, int up) {
    return negativeWeightOf(tails, tails.x[negativeTailIndex(across)], tails.y[negativeTailIndex(up)]);
}

// How far what lies past the borders can move a retrieved transmission, when at every margin pixel it is
// anywhere between the margin's value v and an open beam. The filter is linear in the transmission, so the
// move is the kernel applied to t·(1 − v), t in [0, 1] at each margin pixel. Given the kernel applied to the
// margins' |1 − v| (`filtered`), the kernel's negative taps the pixel can take from past the borders
// (`negativeWeight`, negativeWeightPast) and the margins' largest |1 − v| (`departure`) and largest v − 1
// (`brightness`): upwards by at most filtered plus twice the negative taps times the departure (those taps
// enter with the wrong sign); downwards, where a margin brighter than an open beam is darker past the
// border, by at most that part of `filtered` (no more than all of it, nor than the brightness times the
// taps' weight) plus the negative taps times the departure.
struct MarginMove {
    float up;
    float down;
};
QUILLON_HD inline MarginMove marginMoveBound(float filtered, float negativeWeight, float departure, float brightness) {
    const float spread = filtered > 0.0f ? filtered : 0.0f;
    const float wrongSign = negativeWeight * departure;
    const float bright = (1.0f + negativeWeight) * brightness;
    const float darker = spread + wrongSign < bright ? spread + wrongSign : bright;
    return MarginMove{spread + 2.0f * wrongSign, darker + wrongSign};
}

// How far a retrieved line integral, `lineIntegral` = minusLogTransmission(retrieved, lowest), can move when
// the retrieved transmission `retrieved` moves up by at most move.up and down by at most move.down. Where
// the move is small against the transmission, as it is away from the borders, the bound
// max(up/T, down/(T − down)) of ln(1 + up/T) and −ln(1 − down/T) (quickChangeBound; `valid` false where T or
// T − down is at or below `lowest`) stands for them when it is at most `exactAbove`: two logarithms a pixel
// fewer (exactChangeBound), and never below the exact change.
struct QuickChangeBound {
    bool valid;
    float value;
};

QUILLON_HD inline QuickChangeBound quickChangeBound(float retrieved, MarginMove move, float lowest) {
    if (retrieved > lowest && retrieved - move.down > lowest) {
        const float up = move.up / retrieved;
        const float down = move.down / (retrieved - move.down);
        return QuickChangeBound{true, up > down ? up : down};
    }
    return QuickChangeBound{false, 0.0f};
}

QUILLON_HD inline float exactChangeBound(float lineIntegral, float retrieved, MarginMove move, float lowest) {
    const float down = minusLogTransmission(retrieved - move.down, lowest) - lineIntegral;
    const float up = lineIntegral - minusLogTransmission(retrieved + move.up, lowest);
    return down > up ? down : up;
}

QUILLON_HD inline float retrievalChangeBound(float lineIntegral, float retrieved, MarginMove move, float lowest,
                                             float exactAbove) {
    const QuickChangeBound quick = quickChangeBound(retrieved, move, lowest);
    if (quick.valid && quick.value <= exactAbove) {
        return quick.value;
    }
    return exactChangeBound(lineIntegral, retrieved, move, lowest);
}

// An upper bound of exactChangeBound as the floats compute it, from a valid quick bound and the line
// integral: the quick bound bounds the exact change, and the float logarithms (within 2 units in the last
// place of their results) and roundings add at most 2⁻²⁰·(1 + |lineIntegral| + quick) to it; the margin here
// is 16 times that. A pixel whose ceiling stays below the figures it could raise needs no logarithms.
QUILLON_HD inline float exactChangeCeiling(float quick, float lineIntegral) {
    const float slack = 1.0f / 65536.0f;
    return quick + slack * (1.0f + fabsf(lineIntegral) + quick);
}

// Pixels from (column, row) to the nearest border of a width × height image, 0 on the border pixels.
QUILLON_HD inline int pixelsFromBorder(int column, int row, int width, int height) {
    const int x = column < width - 1 - column ? column : width - 1 - column;
    const int y = row < height - 1 - row ? row : height - 1 - row;
    return x < y ? x : y;
}

// One row (row `row` of `height`) of such changes, `width` values, summed up in four floats: the change at
// its first and at its last pixel, its largest change, and 1 + the largest distance from the nearest border
// (pixelsFromBorder) of a pixel whose change exceeds `tolerance` (0 when none does).
QUILLON_HD inline void borderRowSummary(const float* changes, int width, int row, int height, float tolerance,
                                        float* summary) {
    float largest = 0.0f;
    int reach = 0;
    for (int c = 0; c < width; ++c) {
        const float change = changes[c];
        largest = change > largest ? change : largest;
        if (change > tolerance) {
            const int distance = pixelsFromBorder(c, row, width, height) + 1;
            reach = distance > reach ? distance : reach;
        }
    }
    summary[0] = changes[0];
    summary[1] = changes[width - 1];
    summary[2] = largest;
    summary[3] = static_cast<float>(reach);
}

// The apodisation start bounded to [0.01, 0.999].
QUILLON_HD inline float boundedApodizationStart(float apodizationStart) {
    if (static_cast<double>(apodizationStart) < 0.01) {
        return 0.01f;
    }
    return static_cast<double>(apodizationStart) > 0.999 ? 0.999f : apodizationStart;
}

// Index where the cosine roll-off of the ramp begins: (int)(a·width·0.5), a the bounded apodisation start.
QUILLON_HD inline int rampCutoffIndex(float apodizationStart, int width) {
    return static_cast<int>(apodizationStart * static_cast<float>(width) * 0.5f);
}

// Factor that turns the ramp filter, in cycles per sample, into one whose plain backprojection sum is the
// attenuation coefficient in 1/m: a sample is Δu at the rotation axis (pixelSizeX / M), and the angular
// integral over a half turn (or a whole turn, counted twice) is π over the projection count.
QUILLON_HD inline float rampScale(int projectionCount, float pixelSizeAtAxis) {
    const float pi = 3.1415927f;
    return pi / (static_cast<float>(projectionCount) * pixelSizeAtAxis);
}

// Weight of bin `bin` of a row of `width` points, in index units: the ramp |t| up to the cut-off index, then
// a half cosine falling from the cut-off towards 0 at the Nyquist bin, times `scale`. `apodizationStart` is
// the value the cut-off index was computed from.
QUILLON_HD inline float rampWeight(int bin, int width, int cutoff, float apodizationStart, float scale) {
    const int signedIndex = signedFrequencyIndex(bin, width);
    const int t = signedIndex < 0 ? -signedIndex : signedIndex;
    float weight;
    if (t < cutoff) {
        weight = static_cast<float>(t);
    } else {
        weight = (cosf(static_cast<float>(t - cutoff) * 3.1415f / ((1.0f - apodizationStart) * width * 0.5f)) + 1.0f) *
                 (0.5f * static_cast<float>(cutoff));
    }
    return weight * scale;
}

// The apodisation window of the ramp: rampWeight relative to the plain ramp |t|, 1 at the zero frequency.
QUILLON_HD inline float rampWindow(int bin, int width, int cutoff, float apodizationStart) {
    const int signedIndex = signedFrequencyIndex(bin, width);
    const int t = signedIndex < 0 ? -signedIndex : signedIndex;
    return t == 0 ? 1.0f : rampWeight(bin, width, cutoff, apodizationStart, 1.0f) / static_cast<float>(t);
}

// Tap n (|n| below half the padded length) of the band-limited ramp kernel in cycles per sample: 1/4 at 0,
// −1/(π²n²) at odd n, 0 at even n. Its transform over a row padded with zeros to at least twice its width
// is the ramp whose convolution is linear; the ramp sampled directly in frequency convolves circularly and
// misses its zero-frequency share, which shifts every voxel by a fraction of μ that grows with the object.
QUILLON_HD inline float rampKernelTap(int n) {
    if (n == 0) {
        return 0.25f;
    }
    if (n % 2 == 0) {
        return 0.0f;
    }
    const float pi = 3.1415927f;
    return -1.0f / (pi * pi * static_cast<float>(n) * static_cast<float>(n));
}
