#pragma once

// What one pixel of the open beam records, from the spectrum alone, before any image is rendered: the mean
// counts of the brightest reference pixel above the dark level (the pixel nearest the source's axis, as the
// renderer weighs it by the beam's falloff), the noise of a dark and of an open-beam pixel, the dark
// level (the offset and the dark current's mean) and the saturation. A run whose open beam gives no counts,
// or counts that are not finite numbers, would write images without signal or of NaN; one whose references
// are the same value in every pixel (saturated, or the signal lost in the rounding of the dark level) images
// without signal; one whose counts lie below the dark noise or one count, or that saturate in the brightest
// pixel, writes images in which the sample can hardly be seen. Both programs check them before they render
// (renderer/RunChecks.h); the desktop program's flat-field read-outs colour the same figures.

#include "renderer/Spectrum.h"

#include <string>

class World;
struct SourceSettings;

struct OpenBeamSignal {
    // Counts of the brightest pixel above the dark offset of one image (of one frame when frames are averaged).
    double meanCounts = 0.0;
    double darkNoise = 0.0;      // standard deviation of a dark pixel, same unit; 0 with noise disabled
    double referenceNoise = 0.0; // standard deviation of the brightest pixel (signal and dark), 0 with noise disabled
    double darkOffset = 0.0;     // the counts a pixel holds without light or dark current, same unit
    // The mean counts of the dark current's electrons through the gain, same unit; 0 with noise disabled,
    // when the noise model adds no dark current.
    double darkCurrent = 0.0;
    double maxCount = 0.0;        // the camera's saturation, same unit; none with noise disabled
    bool saturation = true;       // the images are clipped at maxCount (not with noise disabled)
    double smallestFalloff = 1.0; // the open beam at the detector's corners relative to its brightest pixel
    bool finite = true;           // every figure of every spectrum component (fluxes, counts, energies) is finite
    // Some photon, electron or count figure is infinite: it overflowed single precision. Figures that are not
    // finite without one (NaN, or an infinite ratio such as the detection efficiency) come from ratios of
    // figures that underflowed to 0.
    bool overflow = false;
    // The photons of the source spectrum and those the filters let through, per pixel, over all components.
    double sourcePhotons = 0.0;
    double filteredPhotons = 0.0;

    // The largest figure of a pixel the image stages carry (photons, electrons or counts of all components
    // together), and its sum over the detector's pixels, which the blur's transform forms as its zero
    // frequency: beyond single precision that sum is an infinity, then NaN pixels.
    double largestFigure = 0.0;
    double transformSum = 0.0;

    // The source gives photons (over its whole spectrum), but the filters let through fewer than the smallest
    // normal number of single precision: absorbed to nothing, whatever the chain's ratios of the underflowed
    // figures make of them.
    bool absorbedBeforeTheDetector() const;
    // Every figure of a pixel is finite, but the image's transforms would overflow.
    bool imageSumOverflows() const;
    // Nothing to see: no counts, or counts that are not numbers.
    bool usable() const { return finite && meanCounts > 0.0; }
    bool belowDarkNoise() const { return meanCounts < darkNoise; }
    bool belowOneCount() const { return meanCounts < 1.0; }
    // The mean counts of a dark pixel: the offset and the dark current. A dark current that reaches the
    // saturation drowns every image as a bright beam would.
    double darkLevel() const { return darkOffset + darkCurrent; }
    // The mean open beam of the brightest pixel reaches the saturation.
    bool saturates() const { return saturation && darkLevel() + meanCounts >= maxCount; }
    // Without noise the images are not clipped: the mean open beam of the brightest pixel passes the camera's
    // saturation, which lies above the dark level (a saturation below it is a setting conflict of its own).
    bool passesUnclippedSaturation() const {
        return !saturation && maxCount > darkLevel() && darkLevel() + meanCounts > maxCount;
    }
    // Every pixel of a reference image would hold the same value, so that no image could show the sample:
    // every pixel saturated, or the signal and its noise lost in the single-precision rounding of the dark
    // level. Noise is taken up to 10 standard deviations, which no pixel of any image exceeds in practice.
    bool constantReferences() const;
    // The least, over the pixels of the open beam (from the dim corner to the brightest), of the signal above the
    // dark level less 10 of that pixel's own standard deviations: the dimmest a reference pixel gets.
    double leastLowNoiseSignal() const;
};

// The open-beam figures of the World's detector for its spectrum (Spectrum::compute of the same World).
OpenBeamSignal openBeamSignal(const World& world, const Spectrum& spectrum);

// The settings that make the open-beam count, as the project file names them, with their values: the source,
// exposure and frames, distances, filters, scintillator, lens and camera ("exposureTime = 0.5, ...").
std::string openBeamSettingsText(const World& world);

// The settings of the source that make its spectrum, as the project file names them, with their values.
std::string sourceSettingsText(const SourceSettings& source);
