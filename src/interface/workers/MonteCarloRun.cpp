/*
 * Turns run settings into projection indices, pass factors, energies and file names, and blurs
 * scatter images inside a frame of zeros. runMonteCarloPasses drives an engine through callbacks
 * and rescales its running sums after each pass, so every image handed on estimates the whole run.
 * ScatterBlurFilter prepares its kernel and border shares once, then reuses them for each image.
 * scatterDetectorFrame widens a detector by the blur's reach, and field cuts the original area
 * back out after the blur.
 */
#include "interface/workers/MonteCarloRun.h"

#include "core/ErrorReporting.h"
#include "renderer/DetectorField.h"
#include "world/ImageFileNames.h"
#include "world/MTF.h"
#include "world/World.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <stdexcept>

namespace {

// The setting's text lands in the middle of the sentence, so callers pass it with its article. The
// 64-bit value takes int settings and photon counts alike.
void requireAtLeastOne(const std::string& setting, std::int64_t value) {
    if (value < 1) {
        THROW_WITH_STACKTRACE(std::invalid_argument, "The Monte Carlo simulation needs " + setting +
                                                         " of at least 1, it is " + std::to_string(value) + ".");
    }
}

} // namespace

void checkMonteCarloSettings(int projections, int subsampling, std::int64_t photons) {
    requireAtLeastOne("a number of projections", projections);
    requireAtLeastOne("an angular subsampling", subsampling);
    requireAtLeastOne("a number of photons", photons);
}

std::vector<int> monteCarloProjectionIndices(int n, int s) {
    std::vector<int> indices;
    // 64-bit steps: i + s must not overflow for a subsampling near the int limit.
    for (std::int64_t i = 0; i < n; i += s) {
        indices.push_back(static_cast<int>(i));
    }
    // With n = 10 and s = 4 the loop gives 0, 4, 8, and 9 is appended; with n = 9 it already ends
    // on 8, and nothing is added twice.
    if (indices.empty() || indices.back() != n - 1) {
        indices.push_back(n - 1);
    }
    return indices;
}

// The sums grow with every pass: in a run of 4 passes the first is multiplied by 4 × scaling, the
// second by 2 × scaling and the last by scaling alone.
float monteCarloPassFactor(float scaling, std::int64_t passes, std::int64_t it) {
    return (scaling * static_cast<float>(passes)) / static_cast<float>(it + 1);
}

std::string monteCarloImageName(const std::string& prefix, const std::string& kind, long index) {
    return prefix + imageSeriesFileName(kind, index, ".tif");
}

// Only the first and last energies and their count matter: 10 to 20 with three entries gives 10,
// 15, 20. At least two entries are needed, since the step divides by m - 1.
std::vector<float> monteCarloEnergyGrid(const std::vector<float>& energies) {
    const std::size_t m = energies.size();
    std::vector<float> grid(m);
    for (std::size_t i = 0; i < m; ++i) {
        const float span = (energies.back() - energies.front()) * static_cast<float>(i);
        grid[i] = static_cast<float>(energies.front() + static_cast<double>(span) / static_cast<double>(m - 1));
    }
    return grid;
}

double monteCarloConeAperture(const World& world) {
    return world.getMonteCarloConeHalfAngle();
}

namespace {

// Beyond five standard deviations a Gaussian keeps less than 6e-7 of its weight along one axis.
constexpr double kernelReach = 5.0;

std::size_t framedSize(std::size_t size, double reachPixels) {
    // The cap is applied while the margin is still a double, so a huge blur cannot overflow the
    // conversion. A side of 100 with a reach of 21.2 asks for a transform length for 122.
    const double margin = std::min(std::ceil(reachPixels), 2.0 * static_cast<double>(size));
    return static_cast<std::size_t>(fastTransformLength(static_cast<int>(size + static_cast<std::size_t>(margin))));
}

tvk::Image gaussianSpectrum(std::size_t width, std::size_t height, double fwhmPixels, bool onGpu) {
    MTF mtf;
    mtf.setModel(1, {static_cast<double>(static_cast<float>(fwhmPixels))});
    const std::vector<float> spectrum = mtf.getMTFImage(static_cast<long>(width), static_cast<long>(height), 1.0, 1.0);
    return tvk::Image(spectrum, width, height, true, onGpu);
}

} // namespace

std::size_t ScatterBlurFilter::framedLength(std::size_t size, double fwhmPixels) {
    return framedSize(size, kernelReach * fwhmPixels / fwhmPerSigma);
}

// The initialisers run in the order the members are declared. share_ has to stay last, because
// convolveInFrame reads the sizes, onGpu_ and kernel_ while the object is still being built.
ScatterBlurFilter::ScatterBlurFilter(std::size_t width, std::size_t height, double fwhmPixels, bool onGpu)
    : width_(width), height_(height), framedWidth_(framedLength(width, fwhmPixels)),
      framedHeight_(framedLength(height, fwhmPixels)), onGpu_(onGpu),
      kernel_(gaussianSpectrum(framedWidth_, framedHeight_, fwhmPixels, onGpu)),
      share_(convolveInFrame(std::vector<float>(width * height, 1.0f))) {}

std::vector<float> ScatterBlurFilter::convolveInFrame(const std::vector<float>& values) {
    std::vector<float> framed(framedWidth_ * framedHeight_, 0.0f);
    for (std::size_t y = 0; y < height_; ++y) {
        // The image sits in the frame's first rows and columns. The zeros after it also separate
        // its opposite borders, as the transform treats the frame as periodic.
        std::copy_n(values.begin() + static_cast<std::ptrdiff_t>(y * width_), width_,
                    framed.begin() + static_cast<std::ptrdiff_t>(y * framedWidth_));
    }
    tvk::Image image(framed, framedWidth_, framedHeight_, false, onGpu_);
    image ^= kernel_;
    const std::vector<float> blurred = image.getReal();
    std::vector<float> cropped(width_ * height_);
    for (std::size_t y = 0; y < height_; ++y) {
        std::copy_n(blurred.begin() + static_cast<std::ptrdiff_t>(y * framedWidth_), width_,
                    cropped.begin() + static_cast<std::ptrdiff_t>(y * width_));
    }
    return cropped;
}

std::vector<float> ScatterBlurFilter::apply(const std::vector<float>& scatter) {
    std::vector<float> blurred = convolveInFrame(scatter);
    for (std::size_t i = 0; i < blurred.size(); ++i) {
        // For a blur several pixels wide but small against the image, the share is about 0.5 at
        // the middle of a border: a uniform 8 blurs to 4 there, and 4 / 0.5 restores 8.
        blurred[i] /= share_[i];
    }
    return blurred;
}

ScatterDetectorFrame scatterDetectorFrame(std::size_t width, std::size_t height, double fwhmPixels) {
    ScatterDetectorFrame frame;
    frame.width = width;
    frame.height = height;
    const auto reach = static_cast<std::size_t>(gaussianReach(fwhmPixels / fwhmPerSigma));
    // A width of 100 with a reach of 140 gets a margin of 50, hence a detector 200 pixels wide.
    frame.marginX = std::min(reach, width / 2);
    frame.marginY = std::min(reach, height / 2);
    return frame;
}

std::vector<float> ScatterDetectorFrame::field(const std::vector<float>& detector) const {
    std::vector<float> pixels(width * height);
    for (std::size_t y = 0; y < height; ++y) {
        std::copy_n(detector.begin() + static_cast<std::ptrdiff_t>((y + marginY) * detectorWidth() + marginX), width,
                    pixels.begin() + static_cast<std::ptrdiff_t>(y * width));
    }
    return pixels;
}

std::int64_t
runMonteCarloPasses(MonteCarloPassEngine& engine, std::int64_t passes, float scaling,
                    const std::function<bool()>& canceled, const std::function<void(std::int64_t it)>& beforePass,
                    const std::function<bool(std::vector<float>& direct, std::vector<float>& scatter)>& written,
                    const std::function<void()>& advanced) {
    std::int64_t run = 0;
    for (std::int64_t it = 0; it < passes; ++it) {
        // A skipped pass neither counts nor advances; while the stop holds, the loop simply runs
        // out.
        if (canceled()) {
            continue;
        }
        beforePass(it);
        // A pass that ends after a stop (one that came as its last photons were transported) is not written:
        // nothing of a stopped run appears after the stop.
        if (!engine.runPass() || canceled()) {
            break;
        }
        std::vector<float> direct = engine.directImage();
        std::vector<float> scatter = engine.scatterImage();
        // An engine without a detector gives empty images: nothing is scaled or written, yet the
        // pass still counts and advances.
        if (!direct.empty()) {
            const float factor = monteCarloPassFactor(scaling, passes, it);
            for (float& v : direct) {
                v *= factor;
            }
            for (float& v : scatter) {
                v *= factor;
            }
            if (!written(direct, scatter)) {
                break;
            }
        }
        ++run;
        advanced();
    }
    return run;
}
