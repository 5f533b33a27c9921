#include "PhotonCrossSections.h"

#include "XraylibCall.h"

#include <algorithm>
#include <cmath>

namespace resgen {
namespace {

// The slope of log(value) against log(energy) over the last tabulated 200 keV, from which the coherent and
// photoelectric continuations start. 600 keV is far enough below the end to be free of spline end effects.
constexpr double kSlopeStartKeV = 600.0;

double logLogSlope(double (*crossSection)(int, double, xrl_error**), const char* name, int Z) {
    const double low = xrlCall(name, crossSection, Z, kSlopeStartKeV);
    const double high = xrlCall(name, crossSection, Z, kHighestTabulatedKeV);
    return std::log(high / low) / std::log(kHighestTabulatedKeV / kSlopeStartKeV);
}

// Rayleigh scattering above the table: a power law continuing the last tabulated slope. At these
// energies the form factor makes the coherent cross section fall as about E^-2, which the slope carries.
double coherentAbove(int Z, double energyKeV) {
    const double end = xrlCall("CS_Rayl", CS_Rayl, Z, kHighestTabulatedKeV);
    return end * std::pow(energyKeV / kHighestTabulatedKeV, logLogSlope(CS_Rayl, "CS_Rayl", Z));
}

// Photoelectric absorption above the table: the local slope s0 at the end relaxes towards -1, the slope of
// Sauter's high-energy limit of K-shell photoabsorption (sigma proportional to 1/E), as
// d ln(sigma) / d ln(E) = -1 + (s0 + 1) E0 / E, which integrates to the expression below. Checked against
// NIST XCOM totals of lead at 1, 2, 5 and 10 MeV (within 2.4 %).
double photoAbove(int Z, double energyKeV) {
    const double end = xrlCall("CS_Photo", CS_Photo, Z, kHighestTabulatedKeV);
    const double s0 = logLogSlope(CS_Photo, "CS_Photo", Z);
    const double ratio = kHighestTabulatedKeV / energyKeV;
    return end * ratio * std::exp((s0 + 1.0) * (1.0 - ratio));
}

// Compton scattering above the table: the Klein-Nishina cross section per electron (xraylib CS_KN) for Z
// electrons, joined continuously to xraylib's CS_Compt at the end of the table (at 800 keV the two differ
// by binding effects of a few per mille, which then vanish).
double incoherentAbove(int Z, double energyKeV) {
    const double end = xrlCall("CS_Compt", CS_Compt, Z, kHighestTabulatedKeV);
    return end * xrlCall("CS_KN", CS_KN, energyKeV) / xrlCall("CS_KN", CS_KN, kHighestTabulatedKeV);
}

// Pair production (nuclear plus electron field) per atom in barn: the empirical formula fitted to the
// data of Hubbell, Gimm and Overbo (J. Phys. Chem. Ref. Data 9 (1980) 1023) that the Geant4 Physics
// Reference Manual gives for gamma conversion, valid from 1.5 MeV to 100 GeV; from threshold (2 m_e c²) to
// 1.5 MeV it is the 1.5 MeV value times ((E - 2 m c²) / (1.5 MeV - 2 m c²))². Coefficients in microbarn.
double pairBarnPerAtom(int Z, double energyMeV) {
    const double threshold = 2.0 * kElectronRestEnergyMeV;
    if (energyMeV <= threshold) {
        return 0.0;
    }
    constexpr double kFitStartMeV = 1.5;
    static const double a[] = {8.7842e+2, -1.9625e+3, 1.2949e+3, -2.0028e+2, 1.2575e+1, -2.8333e-1};
    static const double b[] = {-1.0342e+1, 1.7692e+1, -8.2381, 1.3063, -9.0815e-2, 2.3586e-3};
    static const double c[] = {-4.5263e+2, 1.1161e+3, -8.6749e+2, 2.1773e+2, -2.0467e+1, 6.5372e-1};
    const double x = std::log(std::max(energyMeV, kFitStartMeV) / kElectronRestEnergyMeV);
    double f1 = 0, f2 = 0, f3 = 0, power = 1;
    for (int i = 0; i < 6; ++i) {
        f1 += a[i] * power;
        f2 += b[i] * power;
        f3 += c[i] * power;
        power *= x;
    }
    double microbarn = (Z + 1.0) * (f1 * Z + f2 * Z * Z + f3 / Z);
    if (energyMeV < kFitStartMeV) {
        const double rise = (energyMeV - threshold) / (kFitStartMeV - threshold);
        microbarn *= rise * rise;
    }
    return std::max(microbarn, 0.0) * 1e-6;
}

} // namespace

double barnPerAtomFromCm2PerGram(int Z, double cm2PerGram) {
    return cm2PerGram * xrlCall("AtomicWeight", AtomicWeight, Z) / kAvogadro / kBarnCm2;
}

MassAttenuation massAttenuation(int Z, double energyKeV) {
    MassAttenuation mu;
    if (energyKeV <= kHighestTabulatedKeV) {
        mu.coherent = xrlCall("CS_Rayl", CS_Rayl, Z, energyKeV);
        mu.incoherent = xrlCall("CS_Compt", CS_Compt, Z, energyKeV);
        mu.photo = xrlCall("CS_Photo", CS_Photo, Z, energyKeV);
        return mu;
    }
    mu.coherent = coherentAbove(Z, energyKeV);
    mu.incoherent = incoherentAbove(Z, energyKeV);
    mu.photo = photoAbove(Z, energyKeV);
    const double atomsPerGram = kAvogadro / xrlCall("AtomicWeight", AtomicWeight, Z);
    mu.pair = pairBarnPerAtom(Z, energyKeV * 1e-3) * kBarnCm2 * atomsPerGram;
    return mu;
}

} // namespace resgen
