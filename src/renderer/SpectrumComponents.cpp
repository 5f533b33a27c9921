// Cutting the detected spectrum into energy components.

#include "renderer/Spectrum.h"

#include "world/Detector.h"

#include <algorithm>

#include <cstddef>
#include <vector>

namespace {

// The cumulative detected signal, normalised to end at 1 (an all-zero signal stays all zero).
std::vector<float> cumulativeSignal(const std::vector<double>& detected) {
    std::vector<double> sums(detected.size());
    sums[0] = detected[0];
    for (std::size_t k = 1; k < detected.size(); ++k) {
        sums[k] = sums[k - 1] + detected[k];
    }
    const double total = sums.back();
    std::vector<float> cumulative(sums.begin(), sums.end());
    if (total != 0) {
        for (std::size_t k = 1; k < cumulative.size(); ++k) {
            cumulative[k] = static_cast<float>(sums[k] / total);
        }
    }
    return cumulative;
}

// Replaces the cumulative signal by a straight ramp over grid indices between its 0.1 % and 99.9 % points, so
// that components hold equal numbers of bins there. False, leaving it unchanged, when the two points fall on
// the same bin (or cross): the signal then sits in one bin and makes a single component.
bool rampBetweenSignalLimits(std::vector<float>& cumulative) {
    const int n = static_cast<int>(cumulative.size());
    const float low = 0.001f;
    const float high = 0.999f;
    int first = 0;
    if (!(cumulative[0] >= low)) {
        for (int k = 1; k < n; ++k) {
            if (cumulative[k] >= low) {
                first = k;
                break;
            }
        }
    }
    int last = n - 1;
    if (cumulative[n - 1] > high) {
        for (int k = n - 2; k >= 0; --k) {
            if (cumulative[k] <= high) {
                last = k;
                break;
            }
        }
    }
    if (last <= first) {
        return false;
    }
    for (int k = 0; k < n; ++k) {
        if (k < first) {
            cumulative[k] = 0.0f;
        } else if (k <= last) {
            cumulative[k] = static_cast<float>(k - first) / static_cast<float>(last - first);
        } else {
            cumulative[k] = 1.0f;
        }
    }
    return true;
}

} // namespace

void Spectrum::computeComponents(int count, const std::string& strategy, const Detector& detector,
                                 double pixelExposure) {
    components.clear();
    const std::size_t n = sourceSpectrum.size();
    if (n < 2) {
        return;
    }
    // The budgets in double: the flux per m² times the light yield and the energy in eV, or times a pixel's
    // area, leaves single precision long before the pixel's own figures do.
    std::vector<double> filtered(n, 0.0), detected(n, 0.0);
    for (std::size_t k = 1; k < n; ++k) {
        filtered[k] = static_cast<double>(sourceSpectrum[k]) * filterTransmission[k];
        detected[k] = filtered[k] * scintillatorAbsorption[k] * scintillatorGain * energies[k] * 0.001;
    }
    std::vector<float> cumulative = cumulativeSignal(detected);
    if (strategy == "Linear" && count >= 2 && !rampBetweenSignalLimits(cumulative)) {
        count = 1;
    }
    if (count < 1) {
        return;
    }

    const double light = lightCollectionFactor(detector);
    const double sensor = sensorFactor(detector);
    const double countsPerElectron = detector.screen.countsPerElectron;
    const float step = cumulative[n - 1] / static_cast<float>(count);
    std::size_t begin = 0;
    for (int f = 1; f <= count && begin < n; ++f) {
        // The last component takes every remaining bin, whatever the rounding of its threshold.
        const bool lastComponent = f == count;
        const float threshold = static_cast<float>(f) * step;
        if (!lastComponent && cumulative[begin] > threshold) {
            // On to a little before the first threshold at or past this bin's signal: a count far beyond the bins
            // (billions) would otherwise take seconds stepping through thresholds below it. The rounding of f x step
            // to single precision stays below a millionth, which the margin leaves the thresholds skipped.
            const double crossing =
                static_cast<double>(cumulative[begin]) / static_cast<double>(step) * (1.0 - 1e-6) - 1.0;
            if (step > 0.0f && crossing > f) {
                f = static_cast<int>(std::min(crossing, static_cast<double>(count - 1)));
            }
            continue;
        }
        std::size_t end = begin + 1;
        while (end < n && (lastComponent || cumulative[end] <= threshold)) {
            ++end;
        }
        double source = 0, filteredSum = 0, absorbed = 0, absorbedEnergy = 0, detectedSum = 0;
        for (std::size_t k = begin; k < end; ++k) {
            const double absorbedPhotons = scintillatorAbsorption[k] * filtered[k];
            source += sourceSpectrum[k];
            filteredSum += filtered[k];
            absorbed += absorbedPhotons;
            absorbedEnergy += absorbedPhotons * energies[k];
            detectedSum += detected[k];
        }
        if (detectedSum != 0) {
            SpectrumComponent component;
            const double averageEnergy = absorbedEnergy / absorbed;
            component.wavelength = static_cast<float>(photonWavelength(averageEnergy));
            component.sourceFlux = static_cast<float>(pixelExposure * source);
            component.filteredFlux = static_cast<float>(pixelExposure * filteredSum);
            component.detectedXFlux = static_cast<float>(pixelExposure * absorbed);
            const double electrons = pixelExposure * detectedSum * light * sensor;
            component.electronFlux = static_cast<float>(electrons);
            component.counts = static_cast<float>(electrons * countsPerElectron);
            component.detectionEfficiency = component.electronFlux / component.detectedXFlux;
            component.averageEnergy = static_cast<float>(averageEnergy);
            component.startEnergy = energies[begin];
            component.stopEnergy = energies[end - 1];
            components.push_back(component);
        }
        begin = end;
    }
}
