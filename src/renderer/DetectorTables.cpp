#include "renderer/DetectorTables.h"

#include "world/MTF.h"
#include "world/MTFSampling.h"
#include "world/World.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace {

// Lateral offset (m) of pixel `index` from the source's axis: the pixel's centre relative to the detector's
// centre (formed in single precision, as pixel indices are), plus the detector's offset from the source.
float lateralOffset(int index, int count, double pixelSize, double detectorPosition, double sourcePosition) {
    const float fromCentre = static_cast<float>(index) - static_cast<float>(count - 1) * 0.5f;
    return static_cast<float>(static_cast<double>(fromCentre) * pixelSize + detectorPosition - sourcePosition);
}

// Frequency-domain width s = 1/(2πσ) of a Gaussian of standard deviation σ; a huge width for a vanishing σ.
float spectralWidth(float sigma) {
    return sigma > 1e-20f ? static_cast<float>(1.0 / (2.0 * 3.141592653589793 * sigma)) : 1e20f;
}

// One axis's exponent term (k·f)²/(2s²), left out (0) when the axis does not blur.
float blurTerm(long frequencyIndex, float step, float sigma, float width) {
    if (sigma <= 1e-10f) {
        return 0.0f;
    }
    const float frequency = static_cast<float>(frequencyIndex) * step;
    return frequency * frequency / (2.0f * width * width);
}

} // namespace

BeamGeometry beamGeometryOf(const World& world) {
    BeamGeometry g;
    g.width = world.width;
    g.height = world.height;
    g.d0 = world.d0;
    g.d1 = world.d1;
    g.pixelSizeX = world.getEffectivePixelSizeX();
    g.pixelSizeY = world.getEffectivePixelSizeY();
    g.sourceX = world.source.pos_x;
    g.sourceY = world.source.pos_y;
    g.detectorX = world.detector.pos_x;
    g.detectorY = world.detector.pos_y;
    g.spotWidth = world.source.dim_x;
    g.spotHeight = world.source.dim_y;
    return g;
}

std::vector<float> computeIntensityFalloff(const BeamGeometry& g) {
    const float distance = static_cast<float>(g.d0 + g.d1);
    const float d2 = distance * distance;
    std::vector<float> falloff(static_cast<std::size_t>(g.width) * static_cast<std::size_t>(g.height));
    for (int y = 0; y < g.height; ++y) {
        const float v = lateralOffset(y, g.height, g.pixelSizeY, g.detectorY, g.sourceY);
        for (int x = 0; x < g.width; ++x) {
            const float u = lateralOffset(x, g.width, g.pixelSizeX, g.detectorX, g.sourceX);
            const float u2 = u * u;
            const float v2 = v * v;
            falloff[static_cast<std::size_t>(y) * g.width + x] =
                (d2 / std::sqrt((u2 + d2) * (v2 + d2))) * (d2 / (u2 + d2 + v2));
        }
    }
    return falloff;
}

SourceBlurFactors computeSourceBlurFactors(const BeamGeometry& g) {
    return computeSourceBlurFactors(g, BlurGrid{g.width, g.height});
}

SourceBlurFactors computeSourceBlurFactors(const BeamGeometry& g, const BlurGrid& grid) {
    if (g.spotWidth == 0.0 && g.spotHeight == 0.0) {
        return {};
    }
    // The spot seen through the sample plane is magnified by d1/d0; its FWHM is 2.355 σ.
    const auto sigmaX = static_cast<float>(g.spotWidth * g.d1 / (2.355 * g.d0));
    const auto sigmaY = static_cast<float>(g.spotHeight * g.d1 / (2.355 * g.d0));
    const float widthX = spectralWidth(sigmaX);
    const float widthY = spectralWidth(sigmaY);
    const auto stepX = static_cast<float>(1.0 / (g.pixelSizeX * grid.width)); // cycles per metre
    const auto stepY = static_cast<float>(1.0 / (g.pixelSizeY * grid.height));

    SourceBlurFactors factors;
    factors.columns.resize(static_cast<std::size_t>(grid.width));
    for (int x = 0; x < grid.width; ++x) {
        factors.columns[static_cast<std::size_t>(x)] = {
            std::exp(-blurTerm(dftFrequencyIndex(x, grid.width), stepX, sigmaX, widthX)), 0.0f};
    }
    factors.rows.resize(static_cast<std::size_t>(grid.height));
    for (int y = 0; y < grid.height; ++y) {
        factors.rows[static_cast<std::size_t>(y)] = {
            std::exp(-blurTerm(dftFrequencyIndex(y, grid.height), stepY, sigmaY, widthY)), 0.0f};
    }
    return factors;
}

std::vector<float> sourceBlurTable(const SourceBlurFactors& factors) {
    const std::size_t width = factors.columns.size();
    std::vector<float> blur(width * factors.rows.size());
    for (std::size_t y = 0; y < factors.rows.size(); ++y) {
        for (std::size_t x = 0; x < width; ++x) {
            blur[y * width + x] = factors.columns[x].r * factors.rows[y].r;
        }
    }
    return blur;
}

std::vector<float> computeSourceBlur(const BeamGeometry& g) {
    return sourceBlurTable(computeSourceBlurFactors(g));
}

std::vector<float> computeOpticalTransfer(const MTF& mtf, int width, int height) {
    return mtf.getMTFImage(width, height, 1.0, 1.0);
}

BlurGrid blurGridOf(const World& world) {
    const BeamGeometry g = beamGeometryOf(world);
    // σ of the spot on the detector, in pixels; an axis that does not blur (see blurTerm) reaches nowhere.
    const auto reach = [&g](double spot, double pixel) {
        const auto sigma = static_cast<float>(spot * g.d1 / (2.355 * g.d0));
        return sigma > 1e-10f ? gaussianReach(static_cast<double>(sigma) / pixel) : 0;
    };
    const int sourceX = reach(g.spotWidth, g.pixelSizeX);
    const int sourceY = reach(g.spotHeight, g.pixelSizeY);
    const int detector = detectorBlurReach(world.detector.mtf, std::max(g.width, g.height));
    return blurGridFor(g.width, g.height, sourceX, sourceY, detector);
}
