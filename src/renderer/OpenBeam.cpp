#include "renderer/OpenBeam.h"

#include "world/ImageType.h"

#include "core/NumbersApart.h"
#include "core/Utilities.h"
#include "image/ImageFFT.h"
#include "renderer/DetectorTables.h"
#include "renderer/Noise.h"
#include "world/CompositeMaterial.h"
#include "world/World.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>

namespace {

// Whether every figure of the component is finite; `overflow` is set when a photon, electron or count figure
// is infinite. A ratio (the efficiency, the mean energy) is infinite only over a figure that underflowed.
bool finiteComponent(const SpectrumComponent& c, bool& overflow) {
    bool finite = true;
    for (const float value : {c.wavelength, c.detectionEfficiency, c.averageEnergy, c.startEnergy, c.stopEnergy}) {
        finite = finite && std::isfinite(value);
    }
    for (const float value : {c.sourceFlux, c.filteredFlux, c.detectedXFlux, c.electronFlux, c.counts}) {
        finite = finite && std::isfinite(value);
        overflow = overflow || std::isinf(value);
    }
    return finite;
}

// The open beam at the detector's corners relative to its axis, the least of the falloff table: the table
// of a detector of 2 x 2 pixels whose centres lie on the corners' centres.
double smallestFalloff(const World& world) {
    BeamGeometry corners = beamGeometryOf(world);
    corners.pixelSizeX *= std::max(world.width - 1, 0);
    corners.pixelSizeY *= std::max(world.height - 1, 0);
    corners.width = 2;
    corners.height = 2;
    const std::vector<float> falloff = computeIntensityFalloff(corners);
    const float least = *std::min_element(falloff.begin(), falloff.end());
    return std::isfinite(least) ? std::clamp(static_cast<double>(least), 0.0, 1.0) : 0.0;
}

// The first of the two pixels of an axis (of `count`) nearest the source's axis, whose falloff is the largest.
int firstPixelNearTheAxis(int count, double pixelSize, double detector, double source) {
    const double axis = 0.5 * (count - 1) - (detector - source) / pixelSize; // in pixels from the first one
    const double first = std::isfinite(axis) ? std::floor(axis) : 0.0;
    return static_cast<int>(std::clamp(first, 0.0, static_cast<double>(std::max(count - 2, 0))));
}

// The largest part of the references' field the blurs are reproduced on, 1024 x 1024 pixels (20 MB, a fraction
// of the transforms of one image of a field as large): the whole field up to it, the same sums as the run's; past
// it, a window of the field.
constexpr std::size_t largestWindow = std::size_t{1} << 20;

// The references' field, or where it is larger than largestWindow, the largest window of it the bound allows,
// centred on the two columns and rows nearest the axis (firstX, firstY): the kernels within their reach, and
// beyond it what the window's transforms bring round from its other side, as the field's bring round its own.
DetectorField windowNearTheAxis(const DetectorField& field, int firstX, int firstY) {
    if (field.pixelCount() <= largestWindow) {
        return field;
    }
    constexpr int side = 1 << 10; // largestWindow = side x side
    DetectorField window = field;
    if (field.width > side) {
        window.width = side;
        window.offsetX = side / 2 - 1 - firstX;
    }
    if (field.height > side) {
        window.height = side;
        window.offsetY = side / 2 - 1 - firstY;
    }
    return window;
}

// The open beam of the brightest reference pixel relative to the axis's, as the renderer forms the references:
// each pixel weighted by the falloff (computeIntensityFalloff), then blurred by the source spot and the
// detector, each a circular convolution on the references' field. With an even count of pixels the axis runs
// between two of them, and with pixels as large as the distances no pixel gets near it; a blur takes from the
// brightest pixels what the dimmer ones around them lack. The falloff falls with the distance from the axis
// along each direction, and the blurs keep the brightest among the two columns and the two rows nearest it: the
// blurs are reproduced on the field, or a window of it around those (windowNearTheAxis).
double brightestReferenceShare(const World& world, const FieldReach& reach) {
    const BeamGeometry geometry = beamGeometryOf(world);
    if (geometry.width < 1 || geometry.height < 1) {
        return 1.0;
    }
    const int firstX = firstPixelNearTheAxis(geometry.width, geometry.pixelSizeX, geometry.detectorX, geometry.sourceX);
    const int firstY =
        firstPixelNearTheAxis(geometry.height, geometry.pixelSizeY, geometry.detectorY, geometry.sourceY);
    const DetectorField window = windowNearTheAxis(seriesFieldsOf(world, reach, FLAT_IMAGE).wave, firstX, firstY);
    std::vector<float> share = computeIntensityFalloff(geometry, window);
    const std::vector<float> spot = sourceBlurTable(computeSourceBlurFactors(geometry, window));
    const std::vector<float> transfer = computeOpticalTransfer(world.detector.mtf, window.width, window.height);
    if (!spot.empty() || !transfer.empty()) {
        tvk::Image image(share, static_cast<std::size_t>(window.width), static_cast<std::size_t>(window.height), false,
                         false);
        if (!spot.empty()) {
            image ^= spot.data();
        }
        if (!transfer.empty()) {
            image ^= transfer.data();
        }
        share = image.getReal();
    }
    float largest = 0.0f;
    for (int y = firstY; y < std::min(firstY + 2, geometry.height); ++y) {
        for (int x = firstX; x < std::min(firstX + 2, geometry.width); ++x) {
            largest =
                std::max(largest, share[window.fieldIndex(static_cast<std::size_t>(x), static_cast<std::size_t>(y))]);
        }
    }
    return std::isfinite(largest) ? std::clamp(static_cast<double>(largest), 0.0, 1.0) : 0.0;
}

// Whether a value of single precision cannot tell `level` and `level + change` apart.
bool lostInRounding(double level, double change) {
    return static_cast<float>(level + change) == static_cast<float>(level) &&
           static_cast<float>(level - change) == static_cast<float>(level);
}

constexpr double noiseReach = 10.0; // standard deviations

} // namespace

bool OpenBeamSignal::absorbedBeforeTheDetector() const {
    constexpr double smallestNormal = std::numeric_limits<float>::min();
    return std::isfinite(sourcePhotons) && sourcePhotons >= smallestNormal && !(filteredPhotons >= smallestNormal);
}

bool OpenBeamSignal::imageSumOverflows() const {
    return finite && !(transformSum <= std::numeric_limits<float>::max());
}

bool OpenBeamSignal::constantReferences() const {
    if (saturation && darkLevel() + leastLowNoiseSignal() >= maxCount) {
        return true;
    }
    return lostInRounding(darkLevel(), meanCounts + noiseReach * referenceNoise);
}

double OpenBeamSignal::leastLowNoiseSignal() const {
    // A pixel of open beam g (its share of the brightest pixel's, from the dim corner's smallestFalloff to 1)
    // holds meanCounts x g above the dark level, with the variance of its photons and electrons growing as g
    // (referenceNoise² - darkNoise² in the brightest) beside the dark pixel's own. The signal less noiseReach
    // standard deviations is convex in g: its least lies where its slope is 0, or at an end of the range.
    const double signalVariance = std::max(referenceNoise * referenceNoise - darkNoise * darkNoise, 0.0);
    const double darkVariance = darkNoise * darkNoise;
    const auto lowSignal = [&](double g) {
        return meanCounts * g - noiseReach * std::sqrt(signalVariance * g + darkVariance);
    };
    double least = meanCounts > 0.0 ? smallestFalloff : 1.0;
    if (meanCounts > 0.0 && signalVariance > 0.0) {
        const double root = 0.5 * noiseReach * signalVariance / meanCounts; // the square root where the slope is 0
        least = std::clamp((root * root - darkVariance) / signalVariance, smallestFalloff, 1.0);
    }
    return lowSignal(least);
}

OpenBeamSignal openBeamSignal(const World& world, const Spectrum& spectrum) {
    OpenBeamSignal signal;
    double photons = 0.0, electrons = 0.0;
    for (const SpectrumComponent& component : spectrum.components) {
        signal.meanCounts += static_cast<double>(component.counts);
        photons += static_cast<double>(component.sourceFlux);
        electrons += static_cast<double>(component.electronFlux);
        signal.finite = finiteComponent(component, signal.overflow) && signal.finite;
    }
    // What the source gives and the filters let through, from the spectrum rather than its components: a beam
    // the filters absorb to nothing leaves no component at all.
    const double exposure = pixelExposure(world);
    signal.sourcePhotons = 0.0;
    signal.filteredPhotons = 0.0;
    for (std::size_t k = 1; k < spectrum.sourceSpectrum.size() && k < spectrum.filterTransmission.size(); ++k) {
        const double source = static_cast<double>(spectrum.sourceSpectrum[k]) * exposure;
        signal.sourcePhotons += source;
        signal.filteredPhotons += source * static_cast<double>(spectrum.filterTransmission[k]);
    }
    signal.largestFigure = std::max({photons, electrons, signal.meanCounts});
    // The detector blur's transform sums the field the electrons are blurred on, the detector and the blurs'
    // margins (the sample's fringes need none of their own there).
    const FieldReach reach = fieldReachOf(world, spectrum.components, SampleFootprint{});
    const DetectorField blurField = seriesFieldsOf(world, reach, PROJECTION_IMAGE).blur;
    signal.transformSum = signal.largestFigure * static_cast<double>(std::max<std::size_t>(blurField.pixelCount(), 1));
    // A dark pixel: the dark current's electrons, their mean and their noise, and the readout noise, through
    // the gain; as the noise model draws them (it adds no dark current with noise disabled).
    const Screen& screen = world.detector.screen;
    const double darkElectrons = screen.darkElectronPerSeconds * world.exposureTime * world.accumulation;
    signal.darkNoise =
        world.disableNoise
            ? 0.0
            : screen.countsPerElectron * std::sqrt(darkElectrons + screen.readoutDeviation * screen.readoutDeviation);
    signal.darkCurrent = world.disableNoise ? 0.0 : screen.countsPerElectron * darkElectrons;
    // The offset and the saturation of one image, as the noise model applies them.
    signal.darkOffset = screen.darkCountOffset * world.accumulation;
    signal.maxCount = screen.maxCount * world.accumulation;
    signal.saturation = !world.disableNoise;
    if (world.averageAccumulation && world.accumulation > 0) {
        signal.meanCounts /= world.accumulation;
        signal.darkNoise /= world.accumulation;
        signal.darkCurrent /= world.accumulation;
        signal.darkOffset /= world.accumulation;
        signal.maxCount /= world.accumulation;
    }
    // The components' budgets are those of a pixel on the axis; the brightest pixel the images hold takes its
    // share of them (the renderer weighs every pixel by the falloff), and so does the variance of its signal.
    const double brightest = brightestReferenceShare(world, reach);
    signal.meanCounts *= brightest;
    if (!world.disableNoise && signal.finite) {
        Noise noise;
        noise.init(world, false, spectrum.components);
        const double axisVariance = static_cast<double>(noise.countNoise) * noise.countNoise;
        const double darkVariance = signal.darkNoise * signal.darkNoise;
        signal.referenceNoise = std::sqrt(std::max(axisVariance - darkVariance, 0.0) * brightest + darkVariance);
    }
    signal.smallestFalloff = brightest > 0.0 ? std::min(smallestFalloff(world) / brightest, 1.0) : 1.0;
    signal.finite = signal.finite && std::isfinite(signal.meanCounts) && std::isfinite(signal.darkNoise) &&
                    std::isfinite(signal.darkCurrent) && std::isfinite(signal.referenceNoise);
    signal.overflow = signal.overflow || std::isinf(signal.meanCounts) || std::isinf(signal.darkNoise) ||
                      std::isinf(signal.darkCurrent) || std::isinf(signal.referenceNoise);
    return signal;
}

std::string sourceSettingsText(const SourceSettings& source) {
    std::ostringstream text;
    text << "source.type = " << source.type;
    switch (source.type) {
    case 0:
        text << ", source.name = \"" << shortenedForMessage(source.name) << "\", source.gap = " << source.gap;
        break;
    case 1:
    case 2:
        text << ", source.anodeCompound = \"" << shortenedForMessage(source.anodeCompound)
             << "\", source.voltage = " << source.voltage << ", source.anodeAngle = " << source.anodeAngle;
        break;
    case 3:
        text << ", source.anodeCompound = \"" << shortenedForMessage(source.anodeCompound)
             << "\", source.voltage = " << source.voltage << ", source.anodeThickness = " << source.anodeThickness;
        break;
    default:
        text << ", source.energy = " << source.energy << ", source.sigmaEnergy = " << source.sigmaEnergy;
        break;
    }
    return text.str();
}

std::string openBeamSettingsText(const World& world) {
    const Detector& detector = world.detector;
    std::ostringstream text;
    text << sourceSettingsText(world.source);
    if (world.source.drivenByPower()) {
        text << ", source.power = " << world.source.power;
    } else {
        text << ", source.multiplier = " << world.source.multiplier;
    }
    text << ", exposureTime = " << world.exposureTime << ", accumulation = " << world.accumulation
         << ", averageAccumulation = " << (world.averageAccumulation ? "true" : "false") << ", d0 = " << world.d0
         << ", d1 = " << world.d1;
    for (std::size_t i = 0; i < world.filters.size(); ++i) {
        const FilterSettings& filter = world.filters[i];
        text << ", filters[" << i << "] = " << filter.length << " m of " << formulaForLog(filter.name) << " at "
             << filter.density << " kg/m3";
    }
    text << ", thickness = " << detector.thickness << ", scintillator.formula = \""
         << formulaForLog(detector.scintillator.formula)
         << "\", scintillator.density = " << detector.scintillator.density
         << ", scintillator.gain = " << detector.scintillator.gain
         << ", lens.transmission = " << detector.lens.transmission;
    if (!detector.lens.directCoupling) {
        text << ", lens.numericalAperture = " << detector.lens.numericalAperture
             << ", lens.magnification = " << detector.lens.magnification;
    }
    text << ", screen.pixelSize_X = " << detector.screen.pixelSize_X
         << ", screen.pixelSize_Y = " << detector.screen.pixelSize_Y
         << ", screen.effectivePixelSurface = " << detector.screen.effectivePixelSurface
         << ", screen.quantumEfficiency = " << detector.screen.quantumEfficiency
         << ", screen.countsPerElectron = " << detector.screen.countsPerElectron
         << ", screen.darkCountOffset = " << messageNumber(detector.screen.darkCountOffset)
         << ", screen.darkElectronPerSeconds = " << detector.screen.darkElectronPerSeconds
         << ", screen.maxCount = " << messageNumber(detector.screen.maxCount)
         << ", disableNoise = " << (world.disableNoise ? "true" : "false");
    return text.str();
}
