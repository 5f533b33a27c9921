#pragma once

// Photon cross sections of the elements from 0.1 keV to 10 MeV, the numbers behind the element tables and
// the Rayleigh files. Up to kHighestTabulatedKeV they are xraylib's own tables; above, where xraylib has
// none, they are continued by the physics stated at each function in PhotonCrossSections.cpp.

namespace resgen {

// Physical constants, CODATA 2018 recommended values.
constexpr double kAvogadro = 6.02214076e23;              // 1/mol (exact by definition)
constexpr double kElectronRadiusCm = 2.8179403262e-13;   // classical electron radius, cm
constexpr double kHcKeVAngstrom = 12.398419843320026;    // h c, keV Å: wavelength(Å) = this / E(keV)
constexpr double kElectronRestEnergyMeV = 0.51099895000; // m_e c², MeV
constexpr double kBarnCm2 = 1e-24;                       // cm² per barn

// The lowest energy of xraylib's cross-section splines (CS_Photo, CS_Rayl, CS_Compt accept 0.1 keV and
// refuse anything below).
constexpr double kLowestTabulatedKeV = 0.1;
// The highest energy used from them: xraylib 4.0 refuses energies above 800.026 keV.
constexpr double kHighestTabulatedKeV = 800.0;

// Mass attenuation coefficients of element Z in cm²/g at one energy.
struct MassAttenuation {
    double coherent = 0;   // Rayleigh scattering
    double incoherent = 0; // Compton scattering
    double photo = 0;      // photoelectric absorption
    double pair = 0;       // pair production, nuclear and electron field together
    double total() const { return coherent + incoherent + photo + pair; }
};

// Element Z (1 to 98) at energyKeV (kLowestTabulatedKeV to 10000 keV).
MassAttenuation massAttenuation(int Z, double energyKeV);

// cm²/g to barn/atom for element Z, with xraylib's atomic weight.
double barnPerAtomFromCm2PerGram(int Z, double cm2PerGram);

} // namespace resgen
