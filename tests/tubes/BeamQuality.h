#pragma once

// Figures of a filtered tube beam as radiation dosimetry defines them: fluence, mean energy, air kerma and
// the first half-value layer of aluminium (of air kerma). Spectra are photons per 0.5 keV bin centred on
// E_k = 0.5·k keV, in any common unit; filters attenuate with xraylib's total cross sections and the
// element densities xraylib gives; air kerma uses the mass energy-absorption coefficients of dry air of
// the NIST tables (J. H. Hubbell and S. M. Seltzer, NISTIR 5632, 1995).

#include <string>
#include <vector>

// μen/ρ of dry air (near sea level) in cm²/g at `energyKev` (1 keV to 1 MeV), log-log interpolated.
double airMassEnergyAbsorption(double energyKev);

struct Filter {
    std::string element; // chemical symbol
    double mm;
};

class FilteredBeam {
public:
    // `continuum` and `lines` per bin k (same length); the beam is the sum, filtered by `filters`.
    FilteredBeam(std::vector<double> continuum, std::vector<double> lines, const std::vector<Filter>& filters);

    double fluence() const;
    double meanEnergyKev() const;
    // Photons of the bins whose energy lies in [loKev, hiKev).
    double bandFluence(double loKev, double hiKev) const;
    // Line photons over continuum photons between `loKev` and `hiKev`.
    double lineToContinuum(double loKev, double hiKev) const;
    // Air kerma (Gy) of a spectrum in photons per cm², behind `extraAluminiumMm` more aluminium.
    double airKerma(double extraAluminiumMm = 0.0) const;
    // Aluminium (mm) that halves the air kerma.
    double halfValueLayerMm() const;

private:
    std::vector<double> continuum_, lines_;
    std::vector<double> aluminiumMuPerMm_;
};
