#pragma once

// The renderer's detector-side tables, computed once per run from the geometry of the set-up. Every
// table holds width × height floats, index x + y × width, of the grid it is computed for; the two transfer
// tables are laid out on the unshifted frequency grid of the FFT image (index 0 is frequency 0, the upper half of each dimension
// holds the negative frequencies).

#include "renderer/LinearBlur.h"

#include <kissfft/kiss_fft.h>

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
// offset (u, v) from it as (D²/√((u² + D²)(v² + D²))) · (D²/(u² + v² + D²)), D = d0 + d1.
std::vector<float> computeIntensityFalloff(const BeamGeometry& geometry);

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
// The same on a grid of grid.width × grid.height frequencies (the blur grid, LinearBlur.h), the pixel sizes
// those of the detector.
SourceBlurFactors computeSourceBlurFactors(const BeamGeometry& geometry, const BlurGrid& grid);
// The table of a source blur from its factors (empty for empty factors).
std::vector<float> sourceBlurTable(const SourceBlurFactors& factors);

// Transfer function of the detector's blur: the MTF table sampled with frequencies in cycles per pixel,
// 1 at frequency 0; empty when the MTF has no table.
std::vector<float> computeOpticalTransfer(const MTF& mtf, int width, int height);

// The grid on which the World's source and detector blurs run as linear convolutions (LinearBlur.h): the
// detector's size and margins for the spot's reach (4 σ of the spot magnified by d1/d0, an axis of
// σ ≤ 1e-10 m has none) and the detector PSF's reach.
BlurGrid blurGridOf(const World& world);
