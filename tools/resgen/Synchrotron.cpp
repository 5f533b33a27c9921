// Synchrotron source spectra: text files "spectrums/<name>". Line 1 is the word "energy" and the gap
// values (mm); every further line is a bin's central energy (eV) and, for each gap, the photons per m² per
// second in the bin for a ring current of 1 mA, on the beam axis at the sample distance.
//
// The model is the on-axis spectral angular flux density of synchrotron radiation from a bending magnet
// (X-ray Data Booklet, Lawrence Berkeley National Laboratory, section 2.1):
//     d²F/dθdψ = 1.327e13 · E² · I · H2(ε/εc) photons / s / mrad² / 0.1 % bandwidth,
//     H2(y) = y² · K_{2/3}(y/2)²,   εc = 0.665 · E² · B keV,
// E the electron energy (GeV), I the ring current (A), B the field (T) and K the modified Bessel function.
// A multipole wiggler of N periods adds the emission of its 2N poles, each at the peak field B0 (same
// booklet). The wiggler's peak field follows the gap g with Halbach's fit for hybrid permanent-magnet
// devices, B0 = 3.33 · exp(−5.47 · g/λ + 1.8 · (g/λ)²) T (K. Halbach, J. Physique Colloq. 44 (1983) C1-211),
// valid for 0.07 < g/λ < 0.7. Per mrad² becomes per m² at the sample distance D: 1 mrad² covers
// (D · 1e-3)² m²; per 0.1 % bandwidth becomes per bin of width ΔE: × ΔE / (1e-3 · ε).

#include "Generators.h"
#include "ResourceFile.h"

#include <cmath>
#include <iomanip>
#include <locale>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr double ringEnergyGev = 6.0;
constexpr double currentA = 1e-3; // the files are per mA: the source multiplier is the ring current in mA
constexpr double sampleDistanceM = 50.0;
constexpr double binWidthKev = 0.5;
constexpr int binCount = 500; // centres 0.5 … 250 keV, well past ten critical energies of both sources

constexpr double bendingMagnetFieldT = 0.85;
constexpr double wigglerPeriodMm = 150.0;
constexpr int wigglerPeriods = 10;

double criticalEnergyKev(double fieldT) {
    return 0.665 * ringEnergyGev * ringEnergyGev * fieldT;
}

double h2(double y) {
    const double k = std::cyl_bessel_k(2.0 / 3.0, 0.5 * y);
    return y * y * k * k;
}

// Photons per m² per second in the bin centred on `energyKev`, from `poles` poles of field `fieldT`.
double binFlux(double energyKev, double fieldT, int poles) {
    const double perMrad2Per01Bw =
        poles * 1.327e13 * ringEnergyGev * ringEnergyGev * currentA * h2(energyKev / criticalEnergyKev(fieldT));
    const double mrad2InM2 = (sampleDistanceM * 1e-3) * (sampleDistanceM * 1e-3);
    return perMrad2Per01Bw / mrad2InM2 * binWidthKev / (1e-3 * energyKev);
}

double wigglerPeakFieldT(double gapMm) {
    const double x = gapMm / wigglerPeriodMm;
    return 3.33 * std::exp(-5.47 * x + 1.8 * x * x);
}

struct Column {
    double gapMm;
    double fieldT;
    int poles;
};

std::string spectrumFile(const std::vector<Column>& columns) {
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << "energy";
    for (const Column& column : columns)
        out << ' ' << column.gapMm;
    out << '\n' << std::setprecision(7);
    for (int i = 1; i <= binCount; ++i) {
        const double energyKev = i * binWidthKev;
        out << energyKev * 1000.0;
        for (const Column& column : columns)
            out << ' ' << binFlux(energyKev, column.fieldT, column.poles);
        out << '\n';
    }
    return out.str();
}

} // namespace

void writeSynchrotronSpectra(const boost::filesystem::path& resources) {
    // A bending magnet has no gap: one column, at gap 0.
    writeResourceFile(resources / "spectrums" / "BendingMagnet_6GeV_50m",
                        spectrumFile({{0.0, bendingMagnetFieldT, 1}}));
    std::vector<Column> wiggler;
    for (int gap = 15; gap <= 100; gap += 5)
        wiggler.push_back({static_cast<double>(gap), wigglerPeakFieldT(gap), 2 * wigglerPeriods});
    writeResourceFile(resources / "spectrums" / "Wiggler_6GeV_50m", spectrumFile(wiggler));
}
