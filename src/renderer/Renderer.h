#pragma once

// The projection engine of one run, built on a World that the caller owns and keeps unchanged while the
// renderer works. So far it holds the run's spectrum and prepares the detector-side tables that a run
// computes once before its image series; the series themselves come with the image pipeline.
//
// Every table holds width × height floats of the World's detector, index x + y × width.

#include "renderer/Spectrum.h"

#include <vector>

class World;
struct BeamGeometry;

class Renderer {
public:
    explicit Renderer(World& world);
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // Each fills its table from the World, replacing the previous one.
    void prepareIntensityFalloff(); // beam intensity weight of every pixel
    void prepareOpticalTransfer();  // detector blur on the frequency grid; empty when the MTF has no table
    void prepareSourceBlur();       // source spot on the frequency grid; empty for a point source

    const std::vector<float>& getIntensityFalloff() const { return intensityFalloff; }
    const std::vector<float>& getOpticalTransfer() const { return opticalTransfer; }
    const std::vector<float>& getSourceBlur() const { return sourceBlur; }

private:
    BeamGeometry beamGeometry() const;

    World& world;
    Spectrum spectrum;
    std::vector<float> opticalTransfer;
    std::vector<float> sourceBlur;
    std::vector<float> intensityFalloff;
};
