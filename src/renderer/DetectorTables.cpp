#include "renderer/DetectorTables.h"

#include "renderer/PhaseSimulation.h"
#include "renderer/WavePropagation.h"

#include "world/ImageType.h"
#include "world/MTF.h"
#include "world/MTFSampling.h"
#include "world/World.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <iomanip>
#include <sstream>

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
    return computeIntensityFalloff(g, detectorOnlyField(g.width, g.height));
}

std::vector<float> computeIntensityFalloff(const BeamGeometry& g, const DetectorField& field) {
    const float distance = static_cast<float>(g.d0 + g.d1);
    const float d2 = distance * distance;
    std::vector<float> falloff(field.pixelCount());
    for (int y = 0; y < field.height; ++y) {
        const float v = lateralOffset(y - field.offsetY, g.height, g.pixelSizeY, g.detectorY, g.sourceY);
        for (int x = 0; x < field.width; ++x) {
            const float u = lateralOffset(x - field.offsetX, g.width, g.pixelSizeX, g.detectorX, g.sourceX);
            const float u2 = u * u;
            const float v2 = v * v;
            falloff[static_cast<std::size_t>(y) * static_cast<std::size_t>(field.width) + static_cast<std::size_t>(x)] =
                (d2 / std::sqrt((u2 + d2) * (v2 + d2))) * (d2 / (u2 + d2 + v2));
        }
    }
    return falloff;
}

SourceBlurFactors computeSourceBlurFactors(const BeamGeometry& g) {
    return computeSourceBlurFactors(g, detectorOnlyField(g.width, g.height));
}

SourceBlurFactors computeSourceBlurFactors(const BeamGeometry& g, const DetectorField& grid) {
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

namespace {

// σ in pixels of the spot's blur on an axis of the detector; 0 for an axis that does not blur (see blurTerm).
double spotSigmaPixels(const BeamGeometry& g, double spot, double pixel) {
    const auto sigma = static_cast<float>(spot * g.d1 / (2.355 * g.d0));
    return sigma > 1e-10f ? static_cast<double>(sigma) / pixel : 0.0;
}

// Every propagated component's wavelength, weighted by its share of the detected signal among all the
// components, propagated or not; `longest` the component whose wavelength is the longest (null for none).
std::vector<WeightedWavelength> propagatedWavelengths(const World& world,
                                                      const std::vector<SpectrumComponent>& components,
                                                      const SpectrumComponent*& longest) {
    longest = nullptr;
    const std::vector<bool> propagated = propagatedComponents(
        components, world.d0, world.d1, world.getEffectivePixelSizeX(), world.getEffectivePixelSizeY());
    double counts = 0.0;
    for (const SpectrumComponent& component : components) {
        counts += component.counts > 0.0 ? component.counts : 0.0;
    }
    std::vector<WeightedWavelength> wavelengths;
    for (std::size_t c = 0; c < components.size() && c < propagated.size(); ++c) {
        if (!propagated[c]) {
            continue;
        }
        wavelengths.push_back({components[c].wavelength, counts > 0.0 ? components[c].counts / counts : 1.0});
        if (longest == nullptr || components[c].wavelength > longest->wavelength) {
            longest = &components[c];
        }
    }
    return wavelengths;
}

} // namespace

FieldReach fieldReachOf(const World& world, const std::vector<SpectrumComponent>& components,
                        const SampleFootprint& footprint) {
    const BeamGeometry g = beamGeometryOf(world);
    const double sigmaX = spotSigmaPixels(g, g.spotWidth, g.pixelSizeX);
    const double sigmaY = spotSigmaPixels(g, g.spotHeight, g.pixelSizeY);
    const LineBlur blursX = followingBlurs(sigmaX, world.detector.mtf);
    const LineBlur blursY = followingBlurs(sigmaY, world.detector.mtf);
    FieldReach reach;
    reach.spotX = gaussianReach(sigmaX);
    reach.spotY = gaussianReach(sigmaY);
    reach.detector = detectorBlurReach(world.detector.mtf);
    const int cut = largestMargin(world.width, world.height);
    const FieldMargins blurs = reach.blurMargins();
    // Light past the cut: an intensity step across the field's edge of up to the open beam, or twice it where
    // phase fringes overshoot; a pixel at a corner takes it along both axes.
    const double intensityStep = world.disablePhaseSim ? 1.0 : 2.0;
    if (std::max(blurs.left, blurs.top) > cut) {
        reach.blursPastCut = intensityStep * (blurPastMargin(sigmaX, world.detector.mtf, cut) +
                                              blurPastMargin(sigmaY, world.detector.mtf, cut));
    }
    if (world.disablePhaseSim || footprint.empty) {
        return reach;
    }
    // Every propagated component's fringes, each by its share of the detected signal, seen through the blurs
    // that follow; the longest wavelength's reach farthest and name the energy in the log.
    const SpectrumComponent* longest = nullptr;
    const std::vector<WeightedWavelength> wavelengths = propagatedWavelengths(world, components, longest);
    if (longest == nullptr) {
        return reach;
    }
    const double distance = detectorGridPropagationDistance(world.d0, world.d1);
    // Known as far as a field's far edge can lie from a pixel: the detector and both margins at their widest.
    const long farthest = 4L * cut + 256;
    const FringeTails tailsX(distance, wavelengths, g.pixelSizeX, blursX, farthest);
    // Square pixels and a round spot: the two axes alike.
    const bool alike = g.pixelSizeX == g.pixelSizeY && sigmaX == sigmaY;
    const FringeTails tailsY = alike ? tailsX : FringeTails(distance, wavelengths, g.pixelSizeY, blursY, farthest);
    reach.fresnelEnergy = longest->averageEnergy;
    // What a sample across both borders would need, searched past the cut so that a cut says what it cuts.
    SampleFootprint across;
    across.empty = false;
    across.bounded = false;
    const int widest = static_cast<int>(std::max(tailsX.farthest(), tailsY.farthest()));
    const FieldMargins acrossBoth = fringeMargins(world.width, world.height, tailsX, tailsY, across, widest);
    reach.fresnelX = acrossBoth.left;
    reach.fresnelY = acrossBoth.top;
    reach.fringes = fringeMargins(world.width, world.height, tailsX, tailsY, footprint, widest);
    const FieldMargins& f = reach.fringes;
    if (std::max({f.left, f.right, f.top, f.bottom}) > cut) {
        const DetectorField field =
            detectorFieldFor(world.width, world.height, reach.waveMargins(), propagatedFieldWorkPerPoint);
        reach.fringesPastCut = fringeError(field, tailsX, tailsY, footprint);
        // An error as large as the beam bounds nothing.
        reach.fringesUnbounded = tailsX.unbounded() || tailsY.unbounded() || !(reach.fringesPastCut < 1.0);
    }
    return reach;
}

bool oneFieldFor(const World& world) {
    return !world.getGPUids().empty() || world.saveImageComponentsSeparately;
}

SeriesFields seriesFieldsOf(const World& world, const FieldReach& reach, int kind) {
    const int width = world.width;
    const int height = world.height;
    SeriesFields fields;
    if (kind != PROJECTION_IMAGE && kind != FLAT_IMAGE) {
        fields.wave = detectorOnlyField(width, height);
        fields.blur = fields.wave;
        return fields;
    }
    fields.blur = detectorFieldFor(width, height, reach.blurMargins());
    const double waveWork = reach.propagates() ? propagatedFieldWorkPerPoint : 0.0;
    fields.wave =
        kind == PROJECTION_IMAGE ? detectorFieldFor(width, height, reach.waveMargins(), waveWork) : fields.blur;
    // The blur field must lie within the wave field (the fast lengths round each up on their own).
    const bool inside = fields.blurInWaveX() >= 0 && fields.blurInWaveY() >= 0 &&
                        fields.blurInWaveX() + fields.blur.width <= fields.wave.width &&
                        fields.blurInWaveY() + fields.blur.height <= fields.wave.height;
    if (oneFieldFor(world) || !inside) {
        fields.blur = fields.wave;
    }
    return fields;
}

std::string fieldsLogLine(const SeriesFields& fields, const FieldReach& reach) {
    const DetectorField& wave = fields.wave;
    std::ostringstream line;
    line << "Images are computed on a field of " << wave.width << " x " << wave.height
         << " pixels around the detector's " << wave.detectorWidth << " x " << wave.detectorHeight << " (margins of "
         << wave.offsetX << ", " << wave.width - wave.detectorWidth - wave.offsetX << ", " << wave.offsetY << " and "
         << wave.height - wave.detectorHeight - wave.offsetY
         << " pixels left, right, top and bottom), so that what lies past its borders shows as it would: the source "
            "spot's blur reaches "
         << reach.spotX << " x " << reach.spotY << " pixels, the detector blur " << reach.detector;
    if (reach.fresnelX > 0 || reach.fresnelY > 0) {
        line << ", the Fresnel fringes " << reach.fresnelX << " x " << reach.fresnelY << " pixels (at "
             << std::setprecision(4) << reach.fresnelEnergy / 1000.0 << " keV, seen through the blurs that follow; the "
             << "sample's need " << reach.fringes.left << ", " << reach.fringes.right << ", " << reach.fringes.top
             << " and " << reach.fringes.bottom << " of them)";
    }
    if (fields.blur != fields.wave) {
        line << "; the blurs run on " << fields.blur.width << " x " << fields.blur.height << " pixels of it";
    }
    return line.str();
}

double roundedUp(double bound) {
    if (!(bound > 0.0) || !std::isfinite(bound)) {
        return bound;
    }
    const double step = std::pow(10.0, std::floor(std::log10(bound)) - 1.0);
    return std::ceil(bound / step * (1.0 - 1e-12)) * step;
}

std::string cutMarginsWarning(const FieldReach& reach, int width, int height) {
    const bool fringes = reach.fringesPastCut > 0.0 || reach.fringesUnbounded;
    if (!(reach.blursPastCut > 0.0 || fringes)) {
        return {};
    }
    const FieldMargins asked = reach.waveMargins();
    std::ostringstream text;
    text << "The field past the detector's borders is cut to " << largestMargin(width, height)
         << " pixels a side (the detector's larger side), where "
         << (fringes ? "the Fresnel fringes seen through the blurs" : "the blurs") << " ask for "
         << std::max(asked.left, asked.right) << " x " << std::max(asked.top, asked.bottom)
         << ": what lies past the cut, or comes back round the field, still reaches the pixels, which ";
    if (reach.fringesUnbounded) {
        text << "may be off by more than this run can bound (the fringes reach farther than any field it could "
                "compute)";
    } else {
        text << "may be off by up to about " << std::setprecision(2)
             << roundedUp(reach.blursPastCut + reach.fringesPastCut)
             << " in transmission, most near the borders (behind sharp edges past the cut; less behind soft ones)";
    }
    text << ". A larger detector, cropped, gives them as they would be";
    return text.str();
}
