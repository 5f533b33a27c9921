#include "renderer/OpenBeam.h"

#include "world/ImageType.h"

#include "core/NumbersApart.h"
#include "core/Utilities.h"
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
    // A pixel of open beam g (its share of the axis's, from the dim corner's smallestFalloff to 1) holds
    // meanCounts x g above the dark level, with the variance of its photons and electrons growing as g
    // (referenceNoise² - darkNoise² on the axis) beside the dark pixel's own. The signal less noiseReach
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
        signal.filteredPhotons += static_cast<double>(component.filteredFlux);
        electrons += static_cast<double>(component.electronFlux);
        signal.finite = finiteComponent(component, signal.overflow) && signal.finite;
    }
    signal.sourcePhotons = photons;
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
    if (!world.disableNoise && signal.finite) {
        Noise noise;
        noise.init(world, false, spectrum.components);
        signal.referenceNoise = noise.countNoise;
    }
    signal.smallestFalloff = smallestFalloff(world);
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
