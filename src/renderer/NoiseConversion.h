#pragma once

// Per-pixel arithmetic of the detector noise: the X-ray photon statistics of one energy component and the
// sensor's conversion of electrons into counts. The CPU loops of Noise and the CUDA kernels call these
// same functions, one pixel and one generator at a time, so the CPU tests check the GPU maths. A generator
// is anything with randn(): a RandnKiss per pixel on the GPU, the host's NormalStream on the CPU.
//
// Poisson statistics are approximated by a normal draw of equal mean and variance for every mean above
// 1e-6, truncated below 2^-23 by drawing again. Counts are not rounded.

#include "core/GpuSupport.h"
#include "core/RandnKiss.h"

// Below this mean (photons or electrons) a pixel gets no noise draw.
constexpr float noiseMeanThreshold = 1e-6f;
// The smallest value a noisy draw may take (2^-23); smaller draws, and NaN, are drawn again.
constexpr float noisyDrawFloor = 1.1920929e-7f;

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
// values are bounded (its uniform never reaches 0), and every mean handed here is at least 1e-6, so each
// draw succeeds with probability at least about one half.
template <class Normals> QUILLON_HD inline float drawPositiveNormal(float mean, float deviation, Normals& generator) {
    float value;
    do {
        value = normalDraw(mean, deviation, generator.randn());
    } while (!keptDraw(value));
    return value;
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
    return drawPositiveNormal(photons, sqrtf(photons), generator) * efficiency;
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
        signal = drawPositiveNormal(signal, sqrtf(signal), generator);
    }
    float dark = 0.0f;
    if (sensor.darkElectrons > noiseMeanThreshold) {
        dark = drawPositiveNormal(sensor.darkElectrons, sqrtf(sensor.darkElectrons), generator);
    }
    float readout = 0.0f;
    if (sensor.readoutDeviation > noisyDrawFloor) {
        readout = sensor.readoutDeviation * generator.randn();
    }
    const float value = (((signal + dark) + readout) * sensor.countsPerElectron + sensor.darkOffset) / sensor.divisor;
    return value > sensor.maxCount ? sensor.maxCount : value;
}
