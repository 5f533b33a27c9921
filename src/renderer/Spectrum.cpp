/*
 * Turns a source spectrum into what the detector records, bin by bin on one energy grid, and
 * derives mean energies, plot curves and a per-pixel intensity map from it. The filter and
 * scintillator steps each store one factor per grid energy, and the derived spectra multiply these
 * with the source by index. Both steps must therefore be run again after a change of grid, before
 * the detected spectrum, the curves or the sensitivity are taken. The plot curves also read the
 * components, so these have to exist by then.
 */
#include "renderer/Spectrum.h"

#include "core/ErrorReporting.h"
#include "world/CompositeMaterial.h"
#include "world/Detector.h"
#include "world/FilterSettings.h"
#include "world/PeriodicTable.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>

namespace {

// h·c in J·m and the elementary charge in C.
constexpr double planckTimesLightSpeed = 1.9864456832693028e-25;
constexpr double electronCharge = 1.60217657e-19;

// The caller chooses the vector to test: most getters pass the grid, but the sensitivity getter
// passes its own result, which can still be empty when a grid is set.
void requireGrid(const std::vector<float>& values, const char* operation) {
    if (values.empty()) {
        throw std::runtime_error(std::string("Spectrum::") + operation + ". No spectrum set.");
    }
}

// The material of a formula from the shared cache. A formula that names no material would make the layer
// transparent without a word, so it is refused.
std::shared_ptr<CompositeMaterial> materialOf(const std::string& formula, const char* role) {
    std::shared_ptr<CompositeMaterial> material =
        PeriodicTable::getInstance(true).getCompositeMaterial(formula, "", false, -1.0);
    if (!material || !material->isValid()) {
        THROW_WITH_STACKTRACE(std::invalid_argument, std::string("Invalid ") + role + " material: " + formula);
    }
    return material;
}

// μ·ρ (1/m) at a grid energy. The materials are looked up at the single-precision wavelength.
float linearAttenuation(const CompositeMaterial& material, double density, float energy) {
    const double wavelength = static_cast<float>(photonWavelength(energy));
    return static_cast<float>(material.getMu(wavelength) * density);
}

// `energies` must be at least as long as `weights`. Weights that sum to 0 give 0/0, not a number,
// instead of an exception.
float spectrumMean(const std::vector<float>& energies, const std::vector<float>& weights) {
    float weighted = 0;
    float total = 0;
    for (std::size_t i = 0; i < weights.size(); ++i) {
        weighted += energies[i] * weights[i];
        total += weights[i];
    }
    return weighted / total;
}

// Divides by the largest value; a curve without a positive value has nothing to normalise and stays as it is.
void normalise(std::vector<float>& values) {
    float largest = 0;
    for (const float value : values) {
        largest = std::max(largest, value);
    }
    if (largest > 0) {
        for (float& value : values) {
            value /= largest;
        }
    }
}

// The cell of an emission-table axis of `size` cells for an angle given as a fraction of π.
int tableIndex(float fraction, int size) {
    // Written as a negation so that a fraction that is not a number also lands in cell 0 instead
    // of reaching the integer conversion.
    if (!(fraction > 0)) {
        return 0;
    }
    // With 4 cells, a fraction of 0.6 gives floor(2.4) = 2; a fraction of 1 would give 4 and is
    // held at the last cell, 3.
    return static_cast<int>(std::min(std::floor(size * fraction), static_cast<float>(size - 1)));
}

} // namespace

// λ = hc / E with the energy converted from eV to joules: 10000 eV gives about 1.24e-10 m.
double photonWavelength(double energy) {
    return planckTimesLightSpeed / (energy * electronCharge);
}

float lightCollectionFactor(const Detector& detector) {
    const Lens& lens = detector.lens;
    if (lens.directCoupling) {
        return static_cast<float>(lens.transmission);
    }
    // The fraction of an isotropic emitter's light inside the cone of half-angle asin(NA / n). An aperture
    // beyond the scintillator's index cannot collect more than the half-space facing the lens.
    // 1 - cos(asin(s)) written as s² / (1 + sqrt(1 - s²)): the difference from 1 would round a small
    // aperture's share to 0.
    const double sine = std::clamp(lens.numericalAperture / detector.scintillator.refractiveIndex, 0.0, 1.0);
    // For an aperture of 0.5 and an index of 1.5, s² is 0.111 and the share 0.0572, so half of it,
    // 2.9 % of the light, enters the lens before its transmission. At s = 1 the share is 1 and the
    // result is the half-space, 0.5.
    const double share = sine * sine / (1.0 + std::sqrt(1.0 - sine * sine));
    return static_cast<float>(lens.transmission * 0.5 * share);
}

float sensorFactor(const Detector& detector) {
    return static_cast<float>(detector.screen.quantumEfficiency * detector.screen.effectivePixelSurface);
}

// Keeps both factor vectors as long as the grid, because the getters index them without a check
// and may be called before the factors are recomputed. Added entries are 0.
void Spectrum::resizeToGrid() {
    const std::size_t n = energies.size();
    filterTransmission.resize(n);
    scintillatorAbsorption.resize(n);
}

void Spectrum::computeFilterTransmission(const std::vector<FilterSettings>& filters) {
    filterTransmission.assign(energies.size(), 1.0f);
    for (const FilterSettings& filter : filters) {
        const std::shared_ptr<CompositeMaterial> material = materialOf(filter.name, "filter");
        for (std::size_t i = 0; i < energies.size(); ++i) {
            const float mu = linearAttenuation(*material, filter.density, energies[i]);
            filterTransmission[i] = static_cast<float>(filterTransmission[i] * std::exp(-mu * filter.length));
        }
    }
}

void Spectrum::computeScintillatorAbsorption(const Detector& detector) {
    const Scintillator& scintillator = detector.scintillator;
    // Looked up before the vector is touched, so an invalid formula leaves the previous absorption
    // in place.
    const std::shared_ptr<CompositeMaterial> material = materialOf(scintillator.formula, "scintillator");
    scintillatorAbsorption.resize(energies.size());
    for (std::size_t i = 0; i < energies.size(); ++i) {
        // An attenuation of 2000 per metre over 50 µm gives x = 0.1 and an absorbed share of
        // 0.095.
        const float mu = linearAttenuation(*material, scintillator.density, energies[i]);
        // 1 - exp(-x) as -expm1(-x): a thin or light layer's small share would round to 0.
        scintillatorAbsorption[i] = static_cast<float>(-std::expm1(-mu * detector.thickness));
    }
}

void Spectrum::computeDetectorSensitivity(const Detector& detector) {
    const float light = lightCollectionFactor(detector);
    const float sensor = sensorFactor(detector);
    detectorSensitivity.assign(sourceSpectrum.size(), 0.0f);
    // Bin 0 keeps its 0, in step with the filtered and detected spectra. Elsewhere an absorption
    // of 0.5, a gain of 60, a light share of 0.1 and a sensor factor of 0.5 give 1.5 electrons per
    // keV, then 3 counts at 2 counts per electron.
    for (std::size_t i = 1; i < detectorSensitivity.size(); ++i) {
        const float electronsPerKeV = sensor * (scintillatorAbsorption[i] * scintillatorGain * light);
        detectorSensitivity[i] = static_cast<float>(electronsPerKeV * detector.screen.countsPerElectron);
    }
}

void Spectrum::computeCurves(bool hasFilters, double gain) {
    curves.clear();
    const std::size_t n = sourceSpectrum.size();
    // Takes the values by copy, so normalising a plot curve leaves the physical spectra unscaled.
    const auto store = [&](const std::string& key, std::vector<float> values) {
        normalise(values);
        Curve& curve = curves[key];
        for (std::size_t i = 0; i < n; ++i) {
            curve.emplace_back(static_cast<float>(energies[i] * 0.001), values[i]);
        }
    };

    store("Source\nspectrum", sourceSpectrum);
    // Without filters the transmission is all ones, which would plot as a full line; zeros keep
    // the curve on the axis.
    store("Filter", hasFilters ? filterTransmission : std::vector<float>(n, 0.0f));
    std::vector<float> opticalPhotonsPerPhoton(n);
    for (std::size_t i = 0; i < n; ++i) {
        // Response per incident photon, so the source flux is left out. The gain is a common
        // factor that cancels in the normalisation when it is positive.
        opticalPhotonsPerPhoton[i] = static_cast<float>(scintillatorAbsorption[i] * gain * energies[i] * 0.001);
    }
    store("Scintillator\nsensitivity", opticalPhotonsPerPhoton);
    store("Total", getDetectedSpectrum());

    float largest = 0;
    for (const SpectrumComponent& component : components) {
        largest = std::max(largest, component.electronFlux);
    }
    Curve& sticks = curves["Discretized total"];
    for (const SpectrumComponent& component : components) {
        // Inverts photonWavelength to place the stick at its component's energy, in keV.
        const float x = static_cast<float>(0.001 * (planckTimesLightSpeed / (component.wavelength * electronCharge)));
        const float y = largest > 0 ? component.electronFlux / largest : 0.0f;
        // Three points per component: up from the axis and back to it, so the line joining one
        // stick to the next runs along zero.
        sticks.insert(sticks.end(), {{x, 0.0f}, {x, y}, {x, 0.0f}});
    }
}

std::vector<float> Spectrum::getSourceSpectrum() const {
    requireGrid(energies, "getSourceSpectrum");
    return sourceSpectrum;
}

std::vector<float> Spectrum::getFilteredSourceSpectrum() const {
    requireGrid(energies, "getFilteredSourceSpectrum");
    std::vector<float> filtered(sourceSpectrum.size(), 0.0f);
    for (std::size_t i = 1; i < filtered.size(); ++i) {
        filtered[i] = sourceSpectrum[i] * filterTransmission[i];
    }
    return filtered;
}

std::vector<float> Spectrum::getDetectedSpectrum() const {
    requireGrid(energies, "getDetectedSpectrum");
    std::vector<float> detected(sourceSpectrum.size(), 0.0f);
    for (std::size_t i = 1; i < detected.size(); ++i) {
        // The factor 0.001 below turns eV into the keV that the gain is given for. A bin of 1000
        // photons with transmission 0.5, absorption 0.2, gain 60 and 20000 eV yields 1000 × 0.5 ×
        // 0.2 × 60 × 20 = 120000 optical photons.
        const float opticalPhotonsPerEv =
            sourceSpectrum[i] * filterTransmission[i] * scintillatorAbsorption[i] * scintillatorGain * energies[i];
        detected[i] = static_cast<float>(opticalPhotonsPerEv * 0.001);
    }
    return detected;
}

std::vector<float> Spectrum::getDetetorSensitivity() const {
    requireGrid(detectorSensitivity, "getDetetorSensitivity");
    return detectorSensitivity;
}

float Spectrum::getMinEnergy() const {
    requireGrid(energies, "getMinEnergy");
    return energies.front();
}

float Spectrum::getMaxEnergy() const {
    requireGrid(energies, "getMaxEnergy");
    return energies.back();
}

// Weighs the raw source, so bin 0 counts here, unlike in the filtered and detected means.
float Spectrum::getMeanSourceEnergy() const {
    return spectrumMean(energies, sourceSpectrum);
}

float Spectrum::getMeanFilteredEnergy() const {
    return spectrumMean(energies, getFilteredSourceSpectrum());
}

float Spectrum::getMeanDetectedEnergy() const {
    return spectrumMean(energies, getDetectedSpectrum());
}

float Spectrum::getTotalCounts() const {
    float total = 0;
    for (const SpectrumComponent& component : components) {
        total += component.counts;
    }
    return total;
}

std::vector<float> Spectrum::getIntensityMap(int width, int height, float pixelSizeX, float pixelSizeY,
                                             float sourceDetectorDistance) const {
    if (width <= 0 || height <= 0) {
        return {};
    }
    const float distance = sourceDetectorDistance;
    // At a distance of 2 m this is π per m², so a pixel of 1 mm × 1 mm on the axis gets 3.14e-6
    // times the table value.
    const double solidAngleScale = 4.0 * M_PI / (static_cast<double>(distance) * distance);
    const float pi = static_cast<float>(M_PI);
    std::vector<float> map(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        // Offsets are taken at pixel centres about the detector's middle: a height of 4 gives
        // -1.5, -0.5, 0.5 and 1.5 pixels, and an odd height puts a row on the axis.
        const float v = static_cast<float>((y - (height - 1) / 2.0) * pixelSizeY);
        for (int x = 0; x < width; ++x) {
            const float u = static_cast<float>((x - (width - 1) / 2.0) * pixelSizeX);
            const float r = std::sqrt(u * u + distance * distance + v * v);
            // The polar angle is measured from the detector's vertical, not from the beam, so the
            // beam axis lies at π/2, the middle of the table's columns.
            const float theta = std::acos(v / r);
            // Azimuth about the beam axis, measured from the axis itself: cos φ · sin θ = D / r, the pixel's
            // obliquity, 1 on the axis.
            const float phi = std::atan2(u, distance);
            // The absolute value makes left and right share a row. For a positive distance the
            // azimuth stays below π/2, so only the first half of the rows is reached.
            const int row = tableIndex(std::fabs(phi) / pi, emissionTableHeight);
            const int column = tableIndex(theta / pi, emissionTableWidth);
            const float projectedArea = std::cos(phi) * std::sin(theta) * pixelSizeX * pixelSizeY;
            // The index is widened before the multiplication so that a large detector does not
            // overflow int.
            map[x + static_cast<std::size_t>(y) * width] =
                static_cast<float>(projectedArea * solidAngleScale) * emissionTable[row * emissionTableWidth + column];
        }
    }
    return map;
}
