#pragma once

// What one pixel of the open beam records, from the spectrum alone, before any image is rendered: the mean
// counts of a reference pixel above the dark offset, and the noise of a dark pixel. A run whose open beam
// gives no counts, or counts that are not finite numbers, would write images without signal or of NaN; one
// whose counts lie below the dark noise writes images in which the sample cannot be seen. The command-line
// program checks both before it renders; the acquisition read-outs show the same figures.

#include "renderer/Spectrum.h"

#include <string>

class World;
struct SourceSettings;

struct OpenBeamSignal {
    double meanCounts = 0.0; // counts above the dark offset of one image (of one frame when frames are averaged)
    double darkNoise = 0.0;  // standard deviation of a dark pixel, same unit; 0 with noise disabled
    bool finite = true;      // every figure of every spectrum component (fluxes, counts, energies) is finite

    // Nothing to see: no counts, or counts that are not numbers.
    bool usable() const { return finite && meanCounts > 0.0; }
    bool belowDarkNoise() const { return meanCounts < darkNoise; }
};

// The open-beam figures of the World's detector for its spectrum (Spectrum::compute of the same World).
OpenBeamSignal openBeamSignal(const World& world, const Spectrum& spectrum);

// The settings that make the open-beam count, as the project file names them, with their values: the source,
// exposure and frames, distances, filters, scintillator, lens and camera ("exposureTime = 0.5, ...").
std::string openBeamSettingsText(const World& world);

// The settings of the source that make its spectrum, as the project file names them, with their values.
std::string sourceSettingsText(const SourceSettings& source);
