#pragma once

// Per-element photon data of the Monte Carlo engine, indexed by atomic number Z = 1 to 100 (index 0 holds
// zeros):
// - the Sandia photoabsorption parameterisation: per element, energy intervals (lower edge in keV) with four
//   coefficients a1..a4 of a1/E + a2/E^2 + a3/E^3 + a4/E^4 in cm2/g (E in keV); Z/A and the first
//   ionisation potential in eV;
// - atomic shells: count, first index and binding energies in eV (offered; nothing reads them yet);
// - the layout of the Rayleigh files "elements/Rayleigh/cs" and "sf": points per element and the index of
//   each element's first value (two floats per point).
// The tables are compiled in from data/photon-atomic-data by quillon-tablegen and exist twice with the same
// values: in host memory and in the GPU's constant memory. The accessors below read the host copy in host
// code and the constant copy in device code, so one cross-section function serves both sides.

#include "core/GpuSupport.h"

#include <cstdint>
#include <string>
#include <vector>

namespace atomicdata {

constexpr unsigned kElementSlots = 101;
constexpr unsigned kSandiaRows = 981;
constexpr unsigned kSandiaColumns = 5;
constexpr unsigned kBindingEnergies = 1540;

// Values in each Rayleigh file: (point, value) pairs of every element.
constexpr std::size_t kRayleighCrossSectionValues = 213816;
constexpr std::size_t kRayleighFormFactorValues = 28824;

// The incoherent scattering function file "elements/Compton/sf": for every element Z = 1 to 100 the pairs
// (x, S(x, Z)) on the same abscissas x_k = kComptonSfFirstX × 10^(k / kComptonSfPointsPerDecade),
// k = 0 to kComptonSfPoints - 1, x = sin(theta/2) / lambda in 1/Å.
constexpr unsigned kComptonSfPoints = 193;
constexpr float kComptonSfFirstX = 1e-3f;
constexpr unsigned kComptonSfPointsPerDecade = 32;
constexpr std::size_t kComptonSfValues = 2 * 100 * kComptonSfPoints;

// The cumulative Rayleigh tables that the cross-section table builds from the form factors: s = x^2 at
// x = 0, then at x_k = kRayleighCdfFirstX × 10^((k - 1) / kRayleighCdfPointsPerDecade) (1/Å), k = 1 to
// kRayleighCdfPoints - 1, up to 100/Å (beyond the 81/Å of a 1 MeV photon scattered backwards).
constexpr unsigned kRayleighCdfPoints = 1282;
constexpr double kRayleighCdfFirstX = 1e-3;
constexpr unsigned kRayleighCdfPointsPerDecade = 256;

#define QUILLON_ATOMIC_TABLE_DECLARATIONS(qualifier)                                                                   \
    extern qualifier float GPU_PhotoElec_std_SandiaTable[kSandiaRows][kSandiaColumns];                                 \
    extern qualifier unsigned short GPU_PhotoElec_std_NbIntervals[kElementSlots];                                      \
    extern qualifier unsigned short GPU_PhotoElec_std_CumulIntervals[kElementSlots];                                   \
    extern qualifier float GPU_PhotoElec_std_ZtoAratio[kElementSlots];                                                 \
    extern qualifier float GPU_PhotoElec_std_IonizationPotentials[kElementSlots];                                      \
    extern qualifier unsigned short GPU_atom_NumberOfShells[kElementSlots];                                            \
    extern qualifier unsigned short GPU_atom_IndexOfShells[kElementSlots];                                             \
    extern qualifier float GPU_atom_BindingEnergies[kBindingEnergies];                                                 \
    extern qualifier unsigned short GPU_Rayleigh_LV_CS_NbIntervals[kElementSlots];                                     \
    extern qualifier int GPU_Rayleigh_LV_CS_CumulIntervals[kElementSlots];                                             \
    extern qualifier unsigned short GPU_Rayleigh_LV_SF_NbIntervals[kElementSlots];                                     \
    extern qualifier unsigned short GPU_Rayleigh_LV_SF_CumulIntervals[kElementSlots];

namespace host {
QUILLON_ATOMIC_TABLE_DECLARATIONS(const)
}

#if defined(__CUDACC__)
namespace device {
QUILLON_ATOMIC_TABLE_DECLARATIONS(__constant__)
}
#endif

#undef QUILLON_ATOMIC_TABLE_DECLARATIONS

} // namespace atomicdata

// The copy of the side this code is compiled for.
#if defined(__CUDA_ARCH__)
#define QUILLON_ATOMIC_TABLES atomicdata::device
#else
#define QUILLON_ATOMIC_TABLES atomicdata::host
#endif

QUILLON_HD inline float PhotoElec_std_SandiaTable(unsigned row, unsigned column) {
    return QUILLON_ATOMIC_TABLES::GPU_PhotoElec_std_SandiaTable[row][column];
}
QUILLON_HD inline unsigned short PhotoElec_std_NbIntervals(unsigned Z) {
    return QUILLON_ATOMIC_TABLES::GPU_PhotoElec_std_NbIntervals[Z];
}
QUILLON_HD inline unsigned short PhotoElec_std_CumulIntervals(unsigned Z) {
    return QUILLON_ATOMIC_TABLES::GPU_PhotoElec_std_CumulIntervals[Z];
}
QUILLON_HD inline float PhotoElec_std_ZtoAratio(unsigned Z) {
    return QUILLON_ATOMIC_TABLES::GPU_PhotoElec_std_ZtoAratio[Z];
}
QUILLON_HD inline float PhotoElec_std_IonizationPotentials(unsigned Z) {
    return QUILLON_ATOMIC_TABLES::GPU_PhotoElec_std_IonizationPotentials[Z];
}
QUILLON_HD inline unsigned short atom_NumberOfShells(unsigned Z) {
    return QUILLON_ATOMIC_TABLES::GPU_atom_NumberOfShells[Z];
}
QUILLON_HD inline unsigned short atom_IndexOfShells(unsigned Z) {
    return QUILLON_ATOMIC_TABLES::GPU_atom_IndexOfShells[Z];
}
QUILLON_HD inline float atom_BindingEnergies(unsigned index) {
    return QUILLON_ATOMIC_TABLES::GPU_atom_BindingEnergies[index];
}
QUILLON_HD inline unsigned short Rayleigh_LV_CS_NbIntervals(unsigned Z) {
    return QUILLON_ATOMIC_TABLES::GPU_Rayleigh_LV_CS_NbIntervals[Z];
}
// Beyond 16 bits from Z = 44 on.
QUILLON_HD inline int Rayleigh_LV_CS_CumulIntervals(unsigned Z) {
    return QUILLON_ATOMIC_TABLES::GPU_Rayleigh_LV_CS_CumulIntervals[Z];
}
QUILLON_HD inline unsigned short Rayleigh_LV_SF_NbIntervals(unsigned Z) {
    return QUILLON_ATOMIC_TABLES::GPU_Rayleigh_LV_SF_NbIntervals[Z];
}
QUILLON_HD inline unsigned short Rayleigh_LV_SF_CumulIntervals(unsigned Z) {
    return QUILLON_ATOMIC_TABLES::GPU_Rayleigh_LV_SF_CumulIntervals[Z];
}

// The contents of resourcesDir + "/elements/Rayleigh/cs": (energy in MeV, cross section in barn per atom)
// pairs, element after element. Throws std::runtime_error naming the path when the file is missing, cannot
// be read or does not hold exactly the values of the compiled-in layout.
std::vector<float> load_Rayleigh_CS_data(const std::string& resourcesDir);
// The contents of resourcesDir + "/elements/Rayleigh/sf": (momentum transfer x in 1/cm times 1e6, form
// factor) pairs, element after element, x = sin(theta/2) / lambda. Fails as load_Rayleigh_CS_data.
std::vector<float> load_Rayleigh_SF_data(const std::string& resourcesDir);
// The contents of resourcesDir + "/elements/Compton/sf" (layout above). Fails as load_Rayleigh_CS_data, and
// also when an abscissa is not the one of the layout.
std::vector<float> load_Compton_SF_data(const std::string& resourcesDir);
