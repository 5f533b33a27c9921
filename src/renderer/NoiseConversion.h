#pragma once

// Per-pixel arithmetic of the detector noise: the X-ray photon statistics of one energy component and the
// sensor's conversion of electrons into counts. The CPU loops of Noise and the CUDA kernels call these
// same functions, one pixel and one generator at a time, so the CPU tests check the GPU maths. A generator
// is anything with randn() and word() (the next 32-bit word of its stream): a RandnKiss per pixel on the
// GPU, the host's NormalStream on the CPU.
//
// Photons, signal electrons and dark electrons are Poisson counts. Below poissonDrawLimit they are drawn
// exactly from the Poisson law (whole counts, one word each, by table); from it on by a normal draw of
// equal mean and variance, truncated below 2^-23 by drawing again, which is then unbiased to a few parts in
// 10^5. A normal draw redrawn until positive at a mean near one count would be biased bright (+70 % at 0.4
// photon), which shows as too little attenuation behind thick samples. Counts drawn from the normal law are
// not rounded.

#include "core/GpuSupport.h"
#include "core/RandnKiss.h"

#include <cstdint>

// Below this mean (photons or electrons) a pixel gets no noise draw: it keeps no signal, which misses at
// most 1e-6 of a count.
constexpr float noiseMeanThreshold = 1e-6f;
// The smallest value a noisy draw may take (2^-23); smaller draws, and NaN, are drawn again.
constexpr float noisyDrawFloor = 1.1920929e-7f;

// The mean from which a count is drawn from the normal law: 4 standard deviations above zero, so the
// truncation moves the mean by less than 4e-5 of it and the variance by less than 6e-4.
constexpr float poissonDrawLimit = 16.0f;
// A term of the remainder's Poisson sum below this share of the word's interval ends its search: what
// the single-precision sum could still add lies below its rounding, and a word at the very top of the
// interval (which the sum may never reach once rounded) takes the count reached there instead of running on.
constexpr float poissonTailProbability = 5.9604645e-8f; // 2^-24

// The exact Poisson draw below poissonDrawLimit. A mean λ splits into a grid mean λ0 = j / 8 ≤ λ and a
// remainder r = λ − λ0 < 1/8; Poisson(λ) is the sum of independent draws of Poisson(λ0) and Poisson(r). One
// 32-bit word w inverts the grid mean's cumulative distribution F: the count is the number of its
// thresholds T(k) = ⌈F(k) 2^32⌉ − 1 below w (so P(count ≤ k) = F(k) to 2^-32), found from the count where
// w's top byte starts (the guide) by one comparison: a top byte holds at most one threshold except in the law's far
// tails, where the guide marks it for a search. Within the words that give a count k, w's place is
// uniform and independent of k: it inverts the remainder's distribution, 0 with probability e^-r > 0.88.
// A draw so costs one word, a table look-up and a short comparison at every mean, on the host and the
// device alike, and each count's probability is exact to 2^-32 (to float rounding within the remainder).
constexpr int poissonGridPerCount = 8;                                                     // grid means per count
constexpr int poissonGridMeans = static_cast<int>(poissonDrawLimit) * poissonGridPerCount; // j < 128
constexpr int poissonGuideBits = 8;                                                        // w's top byte
constexpr int poissonGuideEntries = 1 << poissonGuideBits;
// A guide entry: the count of the smallest word with that top byte (at most 27), and this flag where the top byte
// holds more than one threshold past it, so that one comparison does not settle every word of it. The flag marks
// 197 of the 32768 top bytes, in the law's far tails (0xFF among them): 0.6 % of the words on average over the
// grid means, 1.2 % at most.
constexpr std::uint8_t poissonGuideSearch = 0x80;
constexpr std::uint8_t poissonGuideCountMask = 0x7F;
// Words per grid mean: 0xFFFFFFFF (below the count 0), then T(0), T(1), …, which reach 0xFFFFFFFF (F within
// 2^-32 of 1) by the count 46 at the largest grid mean, where every search stops.
constexpr int poissonTableWords = 48;

// The tables of every grid mean (host or device memory, built by PoissonTables).
struct PoissonTable {
    const std::uint32_t* thresholds; // poissonGridMeans × poissonTableWords
    const std::uint8_t* guide;       // poissonGridMeans × poissonGuideEntries: the count of the smallest word
                                     // with that top byte, and poissonGuideSearch
};

// e^-r for 0 ≤ r < 1/8 (the remainder of a grid mean): its Taylor series to r^6, the next term below 1e-10.
QUILLON_HD inline float expOfMinusRemainder(float r) {
    return 1.0f + r * (-1.0f + r * (0.5f + r * (-1.0f / 6.0f +
                                                r * (1.0f / 24.0f + r * (-1.0f / 120.0f + r * (1.0f / 720.0f))))));
}

// The count of the grid mean's table that `word` selects: the number of the table's thresholds below it.
// `thresholds` points at T(0) (the word before it is 0xFFFFFFFF); `guide` is the entry of the word's top byte.
// One comparison, without a branch, settles a top byte that holds at most one threshold past its first count; the
// few marked ones search on. Fewer instructions per draw than a window of comparisons: the draws of an image are
// independent, and the core overlaps as many of them as its instruction window holds.
QUILLON_HD inline int gridCount(std::uint32_t word, const std::uint32_t* thresholds, std::uint8_t guide) {
    int count = guide & poissonGuideCountMask;
    count += word > thresholds[count] ? 1 : 0;
    if ((guide & poissonGuideSearch) != 0) {
        while (word > thresholds[count]) {
            ++count;
        }
    }
    return count;
}

// The remainder's count, by inversion of the word's place `offset` within an interval of `width` words (a
// uniform offset / width in [0, 1)): the smallest count whose cumulative probability exceeds it. Since
// e^-r ≥ 1 − r, the first 1 − r of the interval takes the count 0 without the exponential's evaluation.
QUILLON_HD inline int remainderCount(float remainder, float offset, float width) {
    if (offset <= (1.0f - remainder) * width) {
        return 0;
    }
    float probability = expOfMinusRemainder(remainder) * width;
    float cumulative = probability;
    int count = 0;
    while (offset > cumulative && (count == 0 || probability >= poissonTailProbability * width)) {
        ++count;
        probability *= remainder / static_cast<float>(count);
        cumulative += probability;
    }
    return count;
}

// An exact Poisson count of the given mean (0 ≤ mean < poissonDrawLimit) from one word (see above).
QUILLON_HD inline float poissonCount(float mean, std::uint32_t word, const PoissonTable& table) {
    const int grid = static_cast<int>(mean * static_cast<float>(poissonGridPerCount));
    const float remainder = mean - static_cast<float>(grid) * (1.0f / static_cast<float>(poissonGridPerCount));
    const std::uint32_t* thresholds = table.thresholds + grid * poissonTableWords + 1;
    const std::uint8_t guide =
        table.guide[grid * poissonGuideEntries + static_cast<int>(word >> (32 - poissonGuideBits))];
    const int count = gridCount(word, thresholds, guide);
    // The words of `count` are those above the threshold below it, up to its own (wrapping for the count 0,
    // whose interval may hold all 2^32 words).
    const std::uint32_t below = thresholds[count - 1];
    const float offset = static_cast<float>(word - below - 1u);
    const float width = static_cast<float>(thresholds[count] - below - 1u) + 1.0f;
    return static_cast<float>(count + remainderCount(remainder, offset, width));
}

// The sensor settings that turn electrons into counts, in the order of the kernel's arguments.
struct SensorConversion {
    float countsPerElectron;
    float darkElectrons;    // mean dark electrons of one image (accumulation included)
    float readoutDeviation; // electrons rms, drawn once per image
    float darkOffset;       // counts of one image (accumulation included)
    float maxCount;         // saturation level of the result, after the division
    float divisor;          // the accumulation when frames are averaged, else 1
    PoissonTable poisson;   // the exact draws' tables, in the memory of the side that draws
};

// One normal draw of the given mean and deviation from a standard normal value, and whether it is kept.
QUILLON_HD inline float normalDraw(float mean, float deviation, float normal) {
    return deviation * normal + mean;
}
QUILLON_HD inline bool keptDraw(float value) {
    return value >= noisyDrawFloor;
}

// A normal draw of the given mean and deviation, drawn again until it is at least 2^-23. The generator's
// values are bounded (its uniform never reaches 0), and every mean handed here is at least
// poissonDrawLimit, so a draw is taken again about once in 30000.
template <class Normals> QUILLON_HD inline float drawPositiveNormal(float mean, float deviation, Normals& generator) {
    float value;
    do {
        value = normalDraw(mean, deviation, generator.randn());
    } while (!keptDraw(value));
    return value;
}

// A Poisson count of the given mean (at least 1e-6): mean and variance equal to `mean`, never negative.
template <class Generator>
QUILLON_HD inline float drawCount(float mean, Generator& generator, const PoissonTable& table) {
    if (mean < poissonDrawLimit) {
        return poissonCount(mean, generator.word(), table);
    }
    return drawPositiveNormal(mean, sqrtf(mean), generator);
}

// Detected electrons of one pixel of an energy component: `intensity` is relative to the unattenuated
// beam, `detectedXFlux` the photons absorbed per unattenuated pixel, `efficiency` electrons per photon.
template <class Generator>
QUILLON_HD inline float noisyDetectedElectrons(float intensity, float detectedXFlux, float efficiency,
                                               Generator& generator, const PoissonTable& poisson) {
    const float photons = intensity * detectedXFlux;
    // A NaN intensity stays NaN, as in the sensor conversion: drawing around a NaN mean would never end.
    if (photons != photons) {
        return photons;
    }
    if (photons < noiseMeanThreshold) {
        return 0.0f;
    }
    return drawCount(photons, generator, poisson) * efficiency;
}

// The light a pixel holds after the detector's blur. The blur's kernel is positive, but its transform,
// limited to the image's frequencies, rings: around a beam far brighter than the camera's saturation (a
// pitch seen a thousandfold larger) the rings fall below zero by thousands of counts' worth of electrons.
// Below zero there is no light. NaN stays NaN.
QUILLON_HD inline float blurredLight(float electrons) {
    return electrons < 0.0f ? 0.0f : electrons;
}

// Counts of one pixel holding `electrons`: electron statistics, dark current and readout noise drawn in
// this order, then gain, offset, averaging and saturation. Negative electrons count as none; zero and NaN
// get no signal noise and pass through. The counts have no lower limit (the readout noise).
template <class Generator>
QUILLON_HD inline float noisyCounts(float electrons, const SensorConversion& sensor, Generator& generator) {
    float signal = blurredLight(electrons);
    if (signal > noiseMeanThreshold) {
        signal = drawCount(signal, generator, sensor.poisson);
    }
    float dark = 0.0f;
    if (sensor.darkElectrons > noiseMeanThreshold) {
        dark = drawCount(sensor.darkElectrons, generator, sensor.poisson);
    }
    float readout = 0.0f;
    if (sensor.readoutDeviation > noisyDrawFloor) {
        readout = sensor.readoutDeviation * generator.randn();
    }
    const float value = (((signal + dark) + readout) * sensor.countsPerElectron + sensor.darkOffset) / sensor.divisor;
    return value > sensor.maxCount ? sensor.maxCount : value;
}

// How the detector chain turns a signal known only in counts (the Monte Carlo scatter added to a radiograph)
// back into the photons and electrons whose noise it carries.
struct SignalChain {
    float countsPerElectron;
    // Electrons per photon of a photon count whose noise, with the electrons' own, is the detector's per
    // count of signal: the open beam's E² F over E F (summed over the components), times the blur's
    // reduction of the photon noise.
    float electronsPerPhoton;
    float divisor;        // the accumulation when frames are averaged, else 1
    PoissonTable poisson; // the exact draws' tables (host memory: the merge draws on the host)
};

// The counts of a signal of `counts` (no offset) with the noise the detector gives a signal of that size:
// photons and electrons drawn in turn as for the radiograph, then the gain and the averaging. A signal of
// fewer than 1e-6 photons becomes 0; NaN passes through.
template <class Generator>
QUILLON_HD inline float noisySignalCounts(float counts, const SignalChain& chain, Generator& generator) {
    if (counts != counts) {
        return counts;
    }
    const float photons = counts * chain.divisor / (chain.countsPerElectron * chain.electronsPerPhoton);
    if (!(photons >= noiseMeanThreshold)) {
        return 0.0f;
    }
    float electrons = drawCount(photons, generator, chain.poisson) * chain.electronsPerPhoton;
    if (electrons > noiseMeanThreshold) {
        electrons = drawCount(electrons, generator, chain.poisson);
    }
    return electrons * chain.countsPerElectron / chain.divisor;
}
