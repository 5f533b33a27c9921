#pragma once

// The CPU filters of one radiograph, in place on its pixels (rows one after the other, x fastest). Each
// does nothing when height or width is 0 or less. The per-pixel and per-frequency arithmetic is in
// RadioFilterMath.h, shared with the GPU kernels.

#include "reconstruction/RadioFilterMath.h"
#include "reconstruction/ViewWeights.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// image = (image − dark) / (flat − dark), value by value; no guard against a zero denominator.
void flatDarkCorrection(std::vector<float>& image, const std::vector<float>& meanFlat,
                        const std::vector<float>& meanDark, int height, int width);

// image = −ln of the bounded flat- and dark-corrected transmission (minusLogTransmission).
void flatDarkCorrectionMinusLog(std::vector<float>& image, const std::vector<float>& meanFlat,
                                const std::vector<float>& meanDark, int height, int width);

// p(x): the smallest power of two not below x up to 1024, x rounded up to a multiple of 512 above.
std::int64_t paddedLength(std::int64_t x);

// Pixels past a border, along each axis, that the Paganin filter reaches. Its gain 1 / (1 + π·d·(δ/β)·λ·|f|²)
// is the transform of a kernel that falls as exp(−r/L), L = √(π·d·(δ/β)·λ) / 2π: a step in the image moves a
// pixel r away by half the step times exp(−r/L), so beyond L·ln 1000 by less than 1/2000 of it.
struct PaganinReach {
    int columns = 0;
    int rows = 0;
};
PaganinReach paganinReach(float distance, float deltaOverBeta, float waveLength, float pixelSizeX, float pixelSizeY);
// The kernel's decay length L in metres.
double paganinDecayLength(float distance, float deltaOverBeta, float waveLength);
// The share of the kernel's weight that a pixel `inside` pixels from a border (0 on the border pixel) takes
// from beyond `beyond` pixels past that border, for a decay length of `decay` pixels: ½·exp(−(inside + ½ +
// beyond)/decay), the weight of a half plane under a kernel whose marginal is exp(−|r|/L)/2L.
double paganinShareBeyond(double inside, double beyond, double decay);

// The grid the Paganin filter transforms a width × height image on, and where the image sits in it: at
// least the filter's reach past every border, and at least 32 columns and 16 rows, padded to a transform
// length p(x). The margins continue the image: each border's values fading into its band's level
// (paganinMarginValue). A reach beyond paganinMarginLimit
// (a filter that spreads every pixel over the whole image and far past it) is cut to it, so that the grid
// stays a few times the image; `reachCut` says so.
struct PaganinGrid {
    int width = 0;
    int height = 0;
    int left = 0; // first measured column
    int top = 0;  // first measured row
    bool reachCut = false;
};
PaganinGrid paganinGrid(int width, int height, PaganinReach reach);
// The widest margin of the Paganin grid: the image's larger side, and at least 1024 pixels.
int paganinMarginLimit(int width, int height);

// The negative taps of the Paganin filter's kernel on `grid` (its gain paganinBinGain sampled on the grid,
// transformed back; NegativeTails): none for a kernel that spreads over a few pixels or more, up to about
// 0.07 in all for one much narrower than a pixel, whose gain the grid cuts at the Nyquist frequency.
// Computed once per grid and filter, then remembered.
NegativeTails paganinNegativeTails(const PaganinGrid& grid, float pixelSizeX, float pixelSizeY, float distance,
                                   float deltaOverBeta, float waveLength);

// The change of a retrieved line integral below which the margins' content is not worth a word.
constexpr float paganinBorderTolerance = 1e-3f;

// What the margins can do to the retrieval of images. The filter is linear in the transmission: were what
// lies past the borders anywhere between the margins' values and an open beam (transmission 1), each
// retrieved transmission would move by at most the filter applied to the margins' |1 − v| (plus the
// kernel's negative taps it can take from past the borders, paganinNegativeTails, times the largest |1 − v|),
// and its line integral by the change that follows (retrievalChangeBound). Per image: those bounds at each border's
// pixels (the largest over its length), the largest anywhere, `reach`: 1 + the largest distance from the nearest border
// of a pixel whose bound exceeds paganinBorderTolerance (0 when none does), and `projection`, the image of the largest
// bound. The `…Beyond` values are those of borderContent: how far a border's own pixels lie outside the range from its
// band's level to an open beam, as a fringe or an edge at the border makes them, 0 where they do not; past such a
// border the premise of the bound is unlikely to hold.
struct PaganinBorderSpread {
    float left = 0.0f, right = 0.0f, top = 0.0f, bottom = 0.0f;
    float largest = 0.0f;
    int reach = 0;
    std::int64_t projection = -1;
    float leftBeyond = 0.0f, rightBeyond = 0.0f, topBeyond = 0.0f, bottomBeyond = 0.0f;
    // The filter's kernel decay length in pixels across and up (paganinDecayLength), for the pixels near a
    // border that what lies past it moves by more than paganinBorderTolerance of its departure.
    float decayX = 0.0f, decayY = 0.0f;

    // The summary of projection `index` (paganinSummaryFloats(height) floats: borderRowSummary's rows, then
    // the borders' departures and `beyond` values).
    void addImage(const float* summary, int height, std::int64_t index);
    void merge(const PaganinBorderSpread& other);
    // Whether a border's own pixels lie outside the range the bound assumes.
    bool bordersBeyond() const;
};

// The warning of a run whose margins can change a retrieved line integral by more than
// paganinBorderTolerance, or at one of whose borders the images' pixels lie outside the range the bound
// assumes: the assumption, the bound at each border and anywhere, in which projection most, within how many
// pixels of the borders (and µm, from the detector's pixel sizes in metres), and the borders past which the
// bound is unlikely to hold. Empty otherwise.
std::string paganinBorderWarning(const PaganinBorderSpread& spread, float pixelSizeX, float pixelSizeY);

// Paganin phase retrieval of a transmission image, then −ln: the bounded transmission, continued past its
// borders on the grid of paganinGrid, is multiplied in Fourier space by paganinBinGain for a propagation
// distance in metres on the grid of the given pixel sizes. Pixel sizes, distance and wavelength must be
// positive (std::invalid_argument otherwise). With `spread`, the bounds of its image (projection `index`)
// are added to it.
void paganinMinusLog(std::vector<float>& image, int height, int width, float deltaOverBeta, float distance,
                     float waveLength, float pixelSizeX, float pixelSizeY, PaganinBorderSpread* spread = nullptr,
                     std::int64_t index = 0);

// paganinMinusLog for the images of a run, one δ/β, distance and wavelength, from any number of threads at
// once. What depends only on an image's size and pixel sizes (the grid, the filter's gains on it, the kernel's
// negative taps, the border bands' sampling, the margins' fades) is made for the first image of that geometry
// and shared by every image after it: an image then costs its transforms and its own pixels' work.
class PaganinRetrieval {
public:
    PaganinRetrieval(float deltaOverBeta, float distance, float waveLength);
    ~PaganinRetrieval();
    PaganinRetrieval(const PaganinRetrieval&) = delete;
    PaganinRetrieval& operator=(const PaganinRetrieval&) = delete;

    void operator()(std::vector<float>& image, int height, int width, float pixelSizeX, float pixelSizeY,
                    PaganinBorderSpread* spread = nullptr, std::int64_t index = 0) const;

    struct Geometry;

private:
    std::shared_ptr<const Geometry> geometry(int width, int height, float pixelSizeX, float pixelSizeY) const;

    float deltaOverBeta_;
    float distance_;
    float waveLength_;
    mutable std::mutex mutex_;
    mutable std::shared_ptr<const Geometry> last_;
};

// Ramp filter along every row: each row, padded with zeros to the power of two not below twice its width,
// is convolved with the band-limited ramp kernel (rampKernelTap) under the apodisation window of rampWindow,
// and multiplied by scale (rampScale; 1 leaves it in cycles per sample). A cut-off index of 0 would make
// every weight 0 and is refused with std::invalid_argument.
void rampFilter(std::vector<float>& image, int height, int width, float apodizationStart, float scale);

// The ramp filter's weights of the `length` bins of a padded row: the transform of the band-limited ramp
// kernel times the apodisation window on that grid (apodizationStart bounded by boundedApodizationStart),
// times scale, divided by the length for the unnormalised inverse transform. Both the CPU and the GPU path
// filter with these weights.
std::vector<float> rampFilterWeights(int length, float apodizationStart, float scale);

// The padded length of the ramp filter's rows.
int rampPaddedLength(int width);

// The ramp's cut-off index for an image width, or std::invalid_argument naming the settings when it is 0.
int checkedRampCutoff(float apodizationStart, int width);

// Every column of a line-integral image of view `view` times its view weight (viewWeight); nothing when the
// geometry is unweighted.
void viewWeighting(std::vector<float>& image, int height, int width, const ViewWeightGeometry& geometry, int view);
