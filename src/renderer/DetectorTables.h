#pragma once

// The renderer's detector-side tables, computed once per run from the geometry of the set-up, and the fields
// (DetectorField.h) its images are computed on. Every table holds width × height floats, index x + y × width, of
// the field it is computed for; the two transfer tables are laid out on the unshifted frequency grid of the FFT
// image (index 0 is frequency 0, the upper half of each dimension holds the negative frequencies).

#include "renderer/DetectorField.h"
#include "renderer/SpectrumComponent.h"

#include <kissfft/kiss_fft.h>

#include <string>
#include <vector>

class MTF;
class World;

// What the tables read of a set-up (lengths in metres).
struct BeamGeometry {
    int width = 0;           // detector pixels per row
    int height = 0;          // detector rows
    double d0 = 0.0;         // source to rotation centre
    double d1 = 0.0;         // rotation centre to detector
    double pixelSizeX = 0.0; // effective pixel sizes on the detector
    double pixelSizeY = 0.0;
    double sourceX = 0.0; // lateral positions of the source and of the detector
    double sourceY = 0.0;
    double detectorX = 0.0;
    double detectorY = 0.0;
    double spotWidth = 0.0; // full widths at half maximum of the source spot
    double spotHeight = 0.0;
};

// The geometry of the World's set-up: its detector, distances, effective pixel sizes, lateral positions
// and focal spot.
BeamGeometry beamGeometryOf(const World& world);

// Per-pixel weight of the beam intensity: 1 on the source's axis, falling off with the pixel's lateral
// offset (u, v) from it as (D²/√((u² + D²)(v² + D²))) · (D²/(u² + v² + D²)), D = d0 + d1. On the detector, or on
// a field around it (the field's pixels continue the detector's grid).
std::vector<float> computeIntensityFalloff(const BeamGeometry& geometry);
std::vector<float> computeIntensityFalloff(const BeamGeometry& geometry, const DetectorField& field);

// Transfer function of the source spot seen on the detector: the spot magnified by d1/d0 as a Gaussian
// (σ = FWHM/2.355), whose transform is exp(−f²/(2s²)) with s = 1/(2πσ) per axis. Empty for a point source
// (both widths exactly 0); an axis whose projected σ is at most 1e-10 m does not blur.
std::vector<float> computeSourceBlur(const BeamGeometry& geometry);

// The same transfer function as a real factor per column (frequency index x) and one per row (index y), in
// the complex form the separable filter of a host image takes: the table above holds columns[x] · rows[y]. A
// host image filters with the factors in two passes instead of three. Both empty for a point source.
struct SourceBlurFactors {
    std::vector<kiss_fft_cpx> columns; // width values
    std::vector<kiss_fft_cpx> rows;    // height values
};
SourceBlurFactors computeSourceBlurFactors(const BeamGeometry& geometry);
// The same on the frequencies of a field of field.width × field.height pixels, the pixel sizes those of the
// detector.
SourceBlurFactors computeSourceBlurFactors(const BeamGeometry& geometry, const DetectorField& field);
// The table of a source blur from its factors (empty for empty factors).
std::vector<float> sourceBlurTable(const SourceBlurFactors& factors);

// Transfer function of the detector's blur: the MTF table sampled with frequencies in cycles per pixel,
// 1 at frequency 0; empty when the MTF has no table.
std::vector<float> computeOpticalTransfer(const MTF& mtf, int width, int height);

// How far each stage of the World's images reaches past a border (DetectorField.h): the spot's blur, 4 σ of the
// spot magnified by d1/d0 (an axis of σ ≤ 1e-10 m has none); the detector blur; and the room the Fresnel
// propagation of the components it propagates needs (none with the phase simulation off, or without a sample),
// weighted by their shares of the signal and seen through the spot's blur and the detector's, from where the sample
// lies (`footprint`: fringeMargins, sampleFootprint in Renderer.h). `components` are the World's spectrum's. Where
// a margin is cut to the detector's larger side, a bound of what the cut leaves at the pixels.
FieldReach fieldReachOf(const World& world, const std::vector<SpectrumComponent>& components,
                        const SampleFootprint& footprint);

// The fields of one image series. Path lengths, the object wave, its propagation and the fall-off run on `wave`;
// the source blur, the photon statistics and the detector blur on `blur`, which lies in `wave` around the
// detector and needs no room for the fringes (the propagation has formed them by then). Images kept as complex
// images through the blurs (on a GPU, or each component saved as an image) use one field for all.
struct SeriesFields {
    DetectorField wave;
    DetectorField blur;
    // Where the blur field starts in the wave field.
    int blurInWaveX() const { return wave.offsetX - blur.offsetX; }
    int blurInWaveY() const { return wave.offsetY - blur.offsetY; }
    bool operator==(const SeriesFields& other) const { return wave == other.wave && blur == other.blur; }
};

// Whether the World's projections and references stay complex images through the blurs, on one field: on a
// GPU, or with every component saved as an image of its own.
bool oneFieldFor(const World& world);

// The fields of a series of `kind` (an ImageType) of the World's detector that stages reach as `reach` says:
// projections and references on the detector and its margins (references with no room for fringes: they
// propagate nothing), the other kinds on the detector alone.
SeriesFields seriesFieldsOf(const World& world, const FieldReach& reach, int kind);

// The fields' sizes and what sets their margins, as the run's log says it once.
std::string fieldsLogLine(const SeriesFields& fields, const FieldReach& reach);

// Where the margins a width × height detector's stages ask for are cut to its larger side (a blur or fringes
// wider than the image), the warning a run gives once: the margins asked for, the cut, and about how far off
// that leaves the border pixels. Empty where nothing is cut.
std::string cutMarginsWarning(const FieldReach& reach, int width, int height);

// A bound said with two significant digits, rounded up so that it stays a bound.
double roundedUp(double bound);
