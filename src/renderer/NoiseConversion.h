#pragma once

// Per-pixel arithmetic of the detector noise: the X-ray photon statistics of one energy component and the
// sensor's conversion of electrons into counts. The CPU loops of Noise and the CUDA kernels call these
// same functions, one pixel and one generator at a time, so the CPU tests check the GPU maths. A generator
// is anything with randn() and uniform(): a RandnKiss per pixel on the GPU, the host's NormalStream on the
// CPU.
//
// Photons, signal electrons and dark electrons are Poisson counts. Below poissonDrawLimit they are drawn
// exactly from the Poisson law (whole counts); from it on by a normal draw of equal mean and variance,
// truncated below 2^-23 by drawing again, which is then unbiased to a few parts in 10^5. A normal draw
// redrawn until positive at a mean near one count would be biased bright (+70 % at 0.4 photon), which
// shows as too little attenuation behind thick samples. Counts drawn from the normal law are not rounded.

#include "core/GpuSupport.h"
#include "core/RandnKiss.h"

// Below this mean (photons or electrons) a pixel gets no noise draw: it keeps no signal, which misses at
// most 1e-6 of a count.
constexpr float noiseMeanThreshold = 1e-6f;
// The smallest value a noisy draw may take (2^-23); smaller draws, and NaN, are drawn again.
constexpr float noisyDrawFloor = 1.1920929e-7f;

// The mean from which a count is drawn from the normal law: 4 standard deviations above zero, so the
// truncation moves the mean by less than 4e-5 of it and the variance by less than 6e-4.
constexpr float poissonDrawLimit = 16.0f;
// Past the mode, a term of the Poisson sum below this probability ends the search: what the single-precision
// sum could still add lies below its rounding, and a uniform at the very top of [0, 1] (which the sum may
// never reach once rounded) takes the count reached there, deep in the tail, instead of running on.
constexpr float poissonTailProbability = 5.9604645e-8f; // 2^-24

// The sensor settings that turn electrons into counts, in the order of the kernel's arguments.
struct SensorConversion {
    float countsPerElectron;
    float darkElectrons;    // mean dark electrons of one image (accumulation included)
    float readoutDeviation; // electrons rms, drawn once per image
    float darkOffset;       // counts of one image (accumulation included)
    float maxCount;         // saturation level of the result, after the division
    float divisor;          // the accumulation when frames are averaged, else 1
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

// An exact Poisson draw of the given mean (0 < mean < poissonDrawLimit), by inversion of one uniform: the
// smallest count whose cumulative probability reaches it. About mean + 1 steps.
template <class Generator> QUILLON_HD inline float drawPoisson(float mean, Generator& generator) {
    const float u = generator.uniform();
    float probability = expf(-mean);
    float cumulative = probability;
    float count = 0.0f;
    while (u > cumulative && (count <= mean || probability >= poissonTailProbability)) {
        count += 1.0f;
        probability *= mean / count;
        cumulative += probability;
    }
    return count;
}

// A Poisson count of the given mean (at least 1e-6): mean and variance equal to `mean`, never negative.
template <class Generator> QUILLON_HD inline float drawCount(float mean, Generator& generator) {
    if (mean < poissonDrawLimit) {
        return drawPoisson(mean, generator);
    }
    return drawPositiveNormal(mean, sqrtf(mean), generator);
}

// Detected electrons of one pixel of an energy component: `intensity` is relative to the unattenuated
// beam, `detectedXFlux` the photons absorbed per unattenuated pixel, `efficiency` electrons per photon.
template <class Normals>
QUILLON_HD inline float noisyDetectedElectrons(float intensity, float detectedXFlux, float efficiency,
                                               Normals& generator) {
    const float photons = intensity * detectedXFlux;
    // A NaN intensity stays NaN, as in the sensor conversion: drawing around a NaN mean would never end.
    if (photons != photons) {
        return photons;
    }
    if (photons < noiseMeanThreshold) {
        return 0.0f;
    }
    return drawCount(photons, generator) * efficiency;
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
template <class Normals>
QUILLON_HD inline float noisyCounts(float electrons, const SensorConversion& sensor, Normals& generator) {
    float signal = blurredLight(electrons);
    if (signal > noiseMeanThreshold) {
        signal = drawCount(signal, generator);
    }
    float dark = 0.0f;
    if (sensor.darkElectrons > noiseMeanThreshold) {
        dark = drawCount(sensor.darkElectrons, generator);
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
    float divisor; // the accumulation when frames are averaged, else 1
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
    float electrons = drawCount(photons, generator) * chain.electronsPerPhoton;
    if (electrons > noiseMeanThreshold) {
        electrons = drawCount(electrons, generator);
    }
    return electrons * chain.countsPerElectron / chain.divisor;
}
