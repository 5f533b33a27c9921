#pragma once

// The arithmetic of a Monte Carlo scatter run, free of widgets and of the engine: which projections are
// simulated, how the photons are split into engine passes, how the images of the passes done so far are
// scaled, the blur kernel of the scatter image, the source cone and the image file names.

#include "image/ImageFFT.h"
#include "world/World.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The most photons one engine pass transports (the photon stack is allocated once for that many).
constexpr std::int64_t monteCarloPhotonsPerPassLimit = 5120000;

// Throws std::invalid_argument naming the setting when the number of projections, the angular subsampling
// or the photon count is below 1: a subsampling of 0 never ends the index loop, 0 photons divides by zero.
void checkMonteCarloSettings(int projections, int subsampling, std::int64_t photons);

// 0, s, 2s, ... below n, then n - 1 when the last one is not n - 1. n and s at least 1. The scatter merge
// interpolates between exactly these indices.
std::vector<int> monteCarloProjectionIndices(int n, int s);

struct MonteCarloPasses {
    std::int64_t photonsPerPass = 0; // min(N, limit)
    std::int64_t passes = 0;         // ceil(N / photonsPerPass)
    std::int64_t transported() const { return photonsPerPass * passes; }
};
// The split of N >= 1 photons into passes, in 64-bit arithmetic (N may reach 1e12). Inline, as the
// scaling and the blur below: the scatter panel shows what the run uses, by these same functions.
inline MonteCarloPasses monteCarloPasses(std::int64_t photons) {
    MonteCarloPasses passes;
    passes.photonsPerPass = photons < monteCarloPhotonsPerPassLimit ? photons : monteCarloPhotonsPerPassLimit;
    passes.passes = (passes.photonsPerPass + photons - 1) / passes.photonsPerPass;
    return passes;
}

// Factor from the simulated counts of a run of `photons` photons (at least 1) to real counts: the World's
// scaling (World::getMonteCarloScaling) of the photons its passes transport. Raises what that raises.
inline double monteCarloScaling(const World& world, std::int64_t photons) {
    return world.getMonteCarloScaling(static_cast<long>(monteCarloPasses(photons).transported()));
}

// Factor turning the detector's sums after pass `it` (from 0) into the estimate of the whole run:
// scaling × passes / (it + 1).
float monteCarloPassFactor(float scaling, std::int64_t passes, std::int64_t it);

// prefix + kind + index with at least four digits + ".tif" ("preview_MCS_" "total_" 0 ->
// "preview_MCS_total_0000.tif").
std::string monteCarloImageName(const std::string& prefix, const std::string& kind, long index);

// The energies (eV) the Monte Carlo source draws its photons at, one per bin of the spectrum's grid: evenly
// spaced from its first to its last energy, the range the detector's sensitivity curve spans too. A narrow
// monochromatic line's grid, a few σ either side of its energy, stays there.
std::vector<float> monteCarloEnergyGrid(const std::vector<float>& energies);

// Half-opening angle (radians) of the source cone from the focal spot (moved by source.pos_x, pos_y) to the
// farthest corner of the detector as the engine places it, that is with the effective pixel sizes.
double monteCarloConeAperture(const World& world);

// Full width at half maximum of a Gaussian over its standard deviation: 2 sqrt(2 ln 2). The World stores the
// scatter blur as a standard deviation; the scatter panel shows it as this width.
constexpr double fwhmPerSigma = 2.3548;

// The World's scatter blur (a standard deviation in metres) as the full width at half maximum in metres.
inline double monteCarloBlurFwhm(const World& world) {
    return fwhmPerSigma * world.getScatterBlur();
}

// The Gaussian blur of the scatter image as a linear convolution normalised at the borders. The image sits
// in a frame of zeros as wide as the kernel's reach (five standard deviations, at most twice the image), so
// nothing wraps from one border to the other; each pixel is then divided by the share of the kernel that
// falls on the image, so a uniform scatter stays uniform up to the borders instead of darkening there. The
// frame and the share are set once per run; the convolution runs on the chosen side.
class ScatterBlurFilter {
public:
    // fwhmPixels > 0: the full width at half maximum of the Gaussian, in pixels.
    ScatterBlurFilter(std::size_t width, std::size_t height, double fwhmPixels, bool onGpu);

    // The blurred image of width × height values.
    std::vector<float> apply(const std::vector<float>& scatter);

    // The side of the framed grid on which an image side of `size` pixels is blurred.
    static std::size_t framedLength(std::size_t size, double fwhmPixels);

    std::size_t framedWidth() const { return framedWidth_; }
    std::size_t framedHeight() const { return framedHeight_; }

private:
    // The image convolved with the Gaussian in its frame, cropped back to width × height, not normalised.
    std::vector<float> convolveInFrame(const std::vector<float>& values);

    std::size_t width_;
    std::size_t height_;
    std::size_t framedWidth_;
    std::size_t framedHeight_;
    bool onGpu_;
    tvk::Image kernel_;        // spectrum of the Gaussian on the framed grid
    std::vector<float> share_; // per pixel: the part of the kernel that falls on the image
};

// The Monte Carlo detector of a run whose scatter is blurred: wider than the field (the World's detector) by
// the blur's reach on every side, gaussianReach of its standard deviation, past which the Gaussian keeps
// less than 1e-4 of its weight. The blur then finds at the field's borders the scatter that falls past them,
// as a larger detector's would, instead of the inner side's alone (which reads high where the scatter falls
// off towards the borders). The source cone stays the field's; the margins only catch the scatter it sends
// past the field. A margin is at most half the field's side, so that the detector and the blur's transform
// stay within about four times the field's pixels; past that the blur's normalisation at the borders carries
// the rest.
struct ScatterDetectorFrame {
    std::size_t width = 0; // the field's pixels
    std::size_t height = 0;
    std::size_t marginX = 0; // pixels past each border
    std::size_t marginY = 0;

    std::size_t detectorWidth() const { return width + 2 * marginX; }
    std::size_t detectorHeight() const { return height + 2 * marginY; }
    // The field's width × height pixels of a detector image.
    std::vector<float> field(const std::vector<float>& detector) const;
};

// The frame of a field of width × height pixels for a blur of that full width at half maximum in pixels; no
// margin without a blur (fwhmPixels <= 0).
ScatterDetectorFrame scatterDetectorFrame(std::size_t width, std::size_t height, double fwhmPixels);

// What the passes of one projection need from the engine.
class MonteCarloPassEngine {
public:
    virtual ~MonteCarloPassEngine() = default;
    // Returns false when the pass was stopped before its end: it then counts for nothing.
    virtual bool runPass() = 0;
    // Sums over the passes since the detector's last reset (empty without a detector).
    virtual std::vector<float> directImage() = 0;
    virtual std::vector<float> scatterImage() = 0;
};

// Runs the passes of one projection. Before each pass, canceled() is asked: true skips it. After each pass
// (with a detector), both images scaled to the run's estimate go to written(direct, scatter), which returns
// whether it kept them; then advanced() is called. A pass that the engine stopped before its end, that ended
// after canceled() turned true, or whose images written() did not keep (a stop came while they were written)
// counts for nothing: it writes nothing more, advances nothing and ends the projection. Returns the number of
// passes that count.
std::int64_t
runMonteCarloPasses(MonteCarloPassEngine& engine, std::int64_t passes, float scaling,
                    const std::function<bool()>& canceled, const std::function<void(std::int64_t it)>& beforePass,
                    const std::function<bool(std::vector<float>& direct, std::vector<float>& scatter)>& written,
                    const std::function<void()>& advanced);
