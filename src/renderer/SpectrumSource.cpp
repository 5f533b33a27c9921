// Source spectra: spectrum files, X-ray tubes from their coefficient tables, monochromatic lines.

#include "renderer/Spectrum.h"

#include "core/ErrorReporting.h"
#include "renderer/NumberText.h"
#include "renderer/SourceData.h"
#include "world/SourceSettings.h"
#include "world/World.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace {

// Tube tables give 1e7 × photons per keV, per steradian and per electron; 1.602e-19 is the charge the
// tables are read with (coarser than the one of the wavelengths).
constexpr double tableElectronCharge = 1.602e-19;

constexpr int monochromaticBins = 1000;

// The bins a Gaussian line is sampled on: `first` (eV) plus `step` per bin, centres half a step in; step 0
// for a line without width.
struct MonochromaticGrid {
    double first = 0;
    double step = 0;
};

// A line at least a bin wide is sampled from 0 to E + 10 σ. A narrower one would fall wholly on the nearest
// bin centre, up to half a bin from E, and across an absorption edge a few tens of eV away that changes the
// attenuation several-fold: it is sampled from E − 10 σ to E + 10 σ instead, on bins of σ / 50. A line so
// narrow that these bins would come within a few single-precision steps of each other has no width.
MonochromaticGrid monochromaticGrid(double energy, double sigma) {
    if (!(sigma > 0)) {
        return {};
    }
    const double wideStep = static_cast<float>(static_cast<float>(energy + 10 * sigma) / monochromaticBins);
    if (sigma >= wideStep) {
        return {0.0, wideStep};
    }
    const double narrowStep = 20 * sigma / monochromaticBins;
    if (!(narrowStep > 4 * energy * std::numeric_limits<float>::epsilon())) {
        return {};
    }
    return {energy - 10 * sigma, narrowStep};
}

} // namespace

void Spectrum::initSource(const SourceSettings& source, const std::string& resourcesDir,
                          double sourceDetectorDistance) {
    switch (source.type) {
    case 0:
        initSpectrumFileSource(resourcesDir, source.name, source.gap, source.multiplier);
        break;
    case 1:
    case 2:
        initTubeSource(TubeKind::Reflexion, resourcesDir, source.anodeCompound, source.voltage, source.anodeAngle,
                       source.emittingMultiplier(), sourceDetectorDistance);
        break;
    case 3:
        initTubeSource(TubeKind::Transmission, resourcesDir, source.anodeCompound, source.voltage,
                       source.anodeThickness, source.emittingMultiplier(), sourceDetectorDistance);
        break;
    case 4:
        initMonochromaticSource(source.energy, source.sigmaEnergy, source.multiplier, sourceDetectorDistance);
        break;
    default:
        break;
    }
}

void Spectrum::initSpectrumFileSource(const std::string& resourcesDir, const std::string& name, double gap,
                                      double multiplier) {
    sourceSpectrum.clear();
    const SourceData* record = SourceData::get(name, resourcesDir);
    energies = record->energies;
    const int column = record->gapColumn(gap);
    if (column < 0) {
        THROW_WITH_STACKTRACE(std::runtime_error, "Source spectrum couldn't be built.");
    }
    // The file's fluxes are fluxes at the detector: no distance scaling.
    sourceSpectrum.resize(energies.size());
    totalFlux = 0;
    for (std::size_t i = 0; i < energies.size(); ++i) {
        sourceSpectrum[i] = static_cast<float>(record->fluxes[i][column] * multiplier);
        totalFlux += sourceSpectrum[i];
    }
    emissionTable = {1.0f};
    emissionTableWidth = 1;
    emissionTableHeight = 1;
    resizeToGrid();
}

void Spectrum::initTubeSource(TubeKind kind, const std::string& resourcesDir, const std::string& anodeCompound,
                              double voltage, double second, double multiplier, double sourceDetectorDistance) {
    const TubeTableAxes& axes = tubeTableAxes(kind);
    minVoltage = axes.voltagesKv.front() * 1000.0;
    maxVoltage = axes.voltagesKv.back() * 1000.0;
    if (kind == TubeKind::Reflexion) {
        minAnodeAngle = axes.secondAxis.front();
        maxAnodeAngle = axes.secondAxis.back();
    } else {
        minAnodeThickness = axes.secondAxis.front();
        maxAnodeThickness = axes.secondAxis.back();
    }
    const TubeCoefficients table = readTubeCoefficients(kind, resourcesDir, anodeCompound, voltage, second);

    const float voltageV = static_cast<float>(voltage);
    const float voltageKv = voltageV / 1000.0f;
    energies.assign(tubeTableEnergies, 0.0f);
    sourceSpectrum.assign(tubeTableEnergies, 0.0f);
    double sum = 0;
    for (int k = 0; k < tubeTableEnergies; ++k) {
        const float energyKeV = static_cast<float>(k) * tubeTableStepKeV;
        energies[k] = 1000.0f * energyKeV;
        if (k == 0 || energyKeV > voltageKv) {
            continue;
        }
        // The Kramers-type continuum factor (U − E) / E weighs A; B is added unchanged.
        const float y = ((voltageKv - energyKeV) / energyKeV) * table.a[k] + table.b[k];
        if (y < 0) {
            continue;
        }
        const double photons = y / tableElectronCharge / 1e7 * tubeTableStepKeV;
        sum += photons;
        sourceSpectrum[k] = static_cast<float>(photons);
    }

    // Scaled to the tube current (multiplier µA) and the inverse square of the source-detector distance.
    totalFlux = static_cast<float>(sum * multiplier * 1e-6 / (sourceDetectorDistance * sourceDetectorDistance));
    if (sum > 0) {
        for (float& value : sourceSpectrum) {
            value = static_cast<float>((totalFlux / sum) * value);
        }
    }

    // The bin at 0 eV goes; the grid ends with the first bin above the voltage, which holds nothing.
    energies.erase(energies.begin());
    sourceSpectrum.erase(sourceSpectrum.begin());
    for (std::size_t i = 0; i < energies.size(); ++i) {
        if (energies[i] > voltageV) {
            energies.resize(i + 1);
            sourceSpectrum.resize(i + 1);
            break;
        }
    }
    resizeToGrid();
}

void Spectrum::initMonochromaticSource(double energy, double sigmaEnergy, double multiplier,
                                       double sourceDetectorDistance) {
    if (!(energy > 0)) {
        THROW_WITH_STACKTRACE(std::invalid_argument,
                              "Monochromatic source energy must be positive: " + numberText(energy, 10) + " eV");
    }
    energies.assign(monochromaticBins, 0.0f);
    sourceSpectrum.assign(monochromaticBins, 0.0f);
    totalFlux = static_cast<float>(1e9 * multiplier / (sourceDetectorDistance * sourceDetectorDistance));

    const MonochromaticGrid grid = monochromaticGrid(energy, sigmaEnergy);
    double sum = 0;
    std::vector<float> gaussian(monochromaticBins, 0.0f);
    if (grid.step > 0) {
        for (int i = 0; i < monochromaticBins; ++i) {
            energies[i] = static_cast<float>(grid.first + (i + 0.5) * grid.step);
            const float offset = static_cast<float>(energies[i] - energy);
            const float minusSquare = -(offset * offset);
            gaussian[i] = static_cast<float>(std::exp(minusSquare / (2 * sigmaEnergy * sigmaEnergy)));
            sum += gaussian[i];
        }
    }
    if (sum > 0) {
        for (int i = 0; i < monochromaticBins; ++i) {
            sourceSpectrum[i] = static_cast<float>((totalFlux / sum) * gaussian[i]);
        }
    } else {
        // A line without width: its whole flux in the last bin, whose energy is the line's own on a grid of
        // the same 1000 steps up to it.
        const float step = static_cast<float>(energy / monochromaticBins);
        for (int i = 0; i < monochromaticBins; ++i) {
            energies[i] = static_cast<float>((i + 1.0) * step);
        }
        energies.back() = static_cast<float>(energy);
        sourceSpectrum.back() = totalFlux;
    }
    resizeToGrid();
}

int Spectrum::mostComponents(const World& world) {
    const int asked = std::max(world.components, 0);
    switch (world.source.type) {
    case 1:
    case 2:
    case 3:
        return std::min(asked, tubeTableEnergies); // the table's grid less its bin at 0, and the first one past it
    case 4:
        return std::min(asked, monochromaticBins);
    default:
        return asked;
    }
}
