#pragma once

// The macroscopic cross sections of every material on a logarithmic energy grid, tabulated once per
// simulation and read by the navigator at every step. A plain record passed by value to the kernels: the
// host table holds host arrays, the device table device arrays. Value (material m, grid index i) lies at
// m * nb_bins + i; value (atomic number Z, i) at Z * nb_bins + i.

#include "MCS/processes/Interpolation.h"
#include "core/GpuSupport.h"

#include <cstdint>
#include <math.h>

struct PhotonCrossSectionTable {
    float* E_bins = nullptr;           // nb_bins grid energies, MeV
    float* Compton_CS = nullptr;       // nb_materials x nb_bins, 1/mm
    float* Photoelectric_CS = nullptr; // nb_materials x nb_bins, 1/mm
    float* Rayleigh_CS = nullptr;      // nb_materials x nb_bins, 1/mm
    float* Rayleigh_SF = nullptr;      // 101 x nb_bins: form factor looked up at the grid energy
    float* Rayleigh_CSPA = nullptr;    // 101 x nb_bins: Rayleigh cross section per atom, mm2
    float* Rayleigh_CDF = nullptr;     // 101 x kRayleighCdfPoints: integral of F(x, Z)^2 over s = x^2 from 0
    float* Rayleigh_CDF_s = nullptr;   // kRayleighCdfPoints: the abscissas s of Rayleigh_CDF, 1/Å^2
    float* Compton_CSPA = nullptr;     // 101 x nb_bins: Compton cross section per atom, mm2
    float* Compton_SF = nullptr;       // 101 x kComptonSfPoints: incoherent scattering function S(x, Z)
    float E_min = 0.0f;                // MeV
    float E_max = 0.0f;                // MeV
    float log_E_ratio = 0.0f;          // logf(E_max / E_min), kept for the bin lookup of every step
    std::uint32_t nb_bins = 0;
    std::uint32_t nb_materials = 0;
};

// The grid index i, 1 <= i <= nb_bins - 1, whose grid energies i - 1 and i bracket E (E_min < E <= E_max).
// An energy at the top of the grid would otherwise get nb_bins and read past every table; energies outside
// the grid get the nearest end interval.
QUILLON_HD inline unsigned get_CS_bin(const PhotonCrossSectionTable& table, float E) {
    const double position =
        (table.nb_bins - 1) * static_cast<double>(logf(E / table.E_min)) / table.log_E_ratio + 1.0;
    if (!(position >= 1.0)) {
        return 1;
    }
    if (position >= table.nb_bins - 1) {
        return table.nb_bins - 1;
    }
    return static_cast<unsigned>(position);
}

// Linear interpolation in one material's row between grid indices i - 1 and i (i >= 1).
QUILLON_HD inline float get_CS_from_table(const float* E_bins, const float* table, float E, unsigned i, unsigned m,
                                          unsigned nb_bins) {
    const unsigned k = m * nb_bins + i;
    return linear_interpolation(E_bins[i - 1], table[k - 1], E_bins[i], table[k], E);
}
