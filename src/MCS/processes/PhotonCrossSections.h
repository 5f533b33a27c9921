#pragma once

// Photon cross sections of the Monte Carlo engine, in MeV and mm: per atom in mm2, per material (the sum
// over its element entries of atom density times the per-atom value) in 1/mm. Compiled for host and
// device; the cross-section table is built from them on the host.

#include "MCS/processes/Interpolation.h"
#include "MCS/processes/MaterialsTable.h"
#include "MCS/processes/PhotonAtomicData.h"
#include "core/GpuSupport.h"

#include <math.h>

constexpr float kElectronMassMeV = 0.5109989f;
// h c in MeV Å: a photon of E MeV has the wavelength kHcMeVAngstrom / E in Å.
constexpr float kHcMeVAngstrom = 0.012398420f;
constexpr float kMm2PerBarn = 1e-22f;

// The empirical fit of the Klein-Nishina cross section with atomic binding (per atom, after the standard
// electromagnetic model of Storm and Israel's data), with its low-energy correction below T0.
QUILLON_HD inline float comptonFitBarnScale(float X, const float p[4]) {
    return p[0] * logf(1.0f + 2.0f * X) / X +
           (p[1] + p[2] * X + p[3] * X * X) / (1.0f + 20.0f * X + 230.0f * X * X + 440.0f * X * X * X);
}

QUILLON_HD inline float Compton_CSPA_standard(float E, unsigned short Z) {
    if (Z == 0 || E < 0.0001f) {
        return 0.0f;
    }
    const float z = static_cast<float>(Z);
    const float d[4] = {2.7965e-1f * kMm2PerBarn, -1.8300e-1f * kMm2PerBarn, 6.7527f * kMm2PerBarn,
                        -1.9798e+1f * kMm2PerBarn};
    const float e[4] = {1.9756e-5f * kMm2PerBarn, -1.0205e-2f * kMm2PerBarn, -7.3913e-2f * kMm2PerBarn,
                        2.7079e-2f * kMm2PerBarn};
    const float f[4] = {-3.9178e-7f * kMm2PerBarn, 6.8241e-5f * kMm2PerBarn, 6.0480e-5f * kMm2PerBarn,
                        3.0274e-4f * kMm2PerBarn};
    float p[4];
    for (int n = 0; n < 4; ++n) {
        p[n] = z * (d[n] + e[n] * z + f[n] * z * z);
    }
    const float T0 = Z == 1 ? 0.04f : 0.015f;
    const float X = fmaxf(E, T0) / kElectronMassMeV;
    float sigma = comptonFitBarnScale(X, p);
    if (E < T0) {
        const float dT0 = 0.001f;
        const float sigma0 = comptonFitBarnScale((T0 + dT0) / kElectronMassMeV, p);
        const float c1 = -T0 * (sigma0 - sigma) / (sigma * dT0);
        const float c2 = Z == 1 ? 0.15f : 0.375f - 0.0556f * logf(z);
        const float y = logf(E / T0);
        sigma *= expf(-y * (c1 + c2 * y));
    }
    return sigma;
}

// From the Sandia parameterisation: the interval of E in the element's rows, a1/E + ... + a4/E^4 in cm2/g
// (E in keV) times the atomic mass.
QUILLON_HD inline float Photoelec_CSPA_standard(float E, unsigned short Z) {
    if (Z == 0 || E < fmaxf(PhotoElec_std_IonizationPotentials(Z) * 1e-6f, 1e-5f)) {
        return 0.0f;
    }
    const unsigned firstRow = PhotoElec_std_CumulIntervals(Z - 1) + 1;
    unsigned row = PhotoElec_std_CumulIntervals(Z - 1) + PhotoElec_std_NbIntervals(Z);
    while (row > firstRow && PhotoElec_std_SandiaTable(row, 0) * 0.001f > E) {
        --row;
    }
    // Atomic mass in MeV ns2/mm2 (one atomic mass unit is 0.010364269 of it); the factors turn
    // cm2 keV^n / g into mm2 MeV^n per internal mass unit.
    const float A = static_cast<float>(Z) / PhotoElec_std_ZtoAratio(Z) * 0.010364269f;
    const float E2 = E * E;
    return A * (PhotoElec_std_SandiaTable(row, 1) / E * 1.6021765e-23f +
                PhotoElec_std_SandiaTable(row, 2) / E2 * 1.6021765e-26f +
                PhotoElec_std_SandiaTable(row, 3) / (E2 * E) * 1.6021765e-29f +
                PhotoElec_std_SandiaTable(row, 4) / (E2 * E2) * 1.6021765e-32f);
}

// In a file of (abscissa, value) pairs from first to last (both abscissa indices, the abscissae ascending),
// the index of the first abscissa for which below(index) is false, or last when every earlier one is below.
// A bisection: the same index as stepping pair by pair from first, in a logarithmic number of tests.
template <class Below> QUILLON_HD inline int firstPairNotBelow(int first, int last, Below below) {
    int low = 0;
    int high = (last - first) / 2;
    while (low < high) {
        const int middle = (low + high) / 2;
        if (below(first + 2 * middle)) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    return first + 2 * low;
}

// Coherent cross section per atom from the Rayleigh cross-section file (barn, log-log between points).
QUILLON_HD inline float Rayleigh_CSPA_Livermore(const float* csData, float E, unsigned short Z) {
    if (Z == 0 || E < 2.5e-4f || E > 100000.0f) {
        return 0.0f;
    }
    const int first = Rayleigh_LV_CS_CumulIntervals(Z);
    const int last = first + 2 * Rayleigh_LV_CS_NbIntervals(Z) - 2;
    const int k = firstPairNotBelow(first, last, [csData, E](int j) { return csData[j] < E; });
    if (k == first) {
        return csData[first + 1] * kMm2PerBarn;
    }
    if (E < 1000.0f) {
        return loglog_interpolation(E, csData[k - 2], csData[k - 1], csData[k], csData[k + 1]) * kMm2PerBarn;
    }
    return csData[k - 1] * kMm2PerBarn;
}

// The form factor F(x, Z) at x = sin(theta/2) / lambda in 1/cm; the file stores x times 1e6.
QUILLON_HD inline float Rayleigh_SF_Livermore(const float* sfData, float x, int Z) {
    const int first = Rayleigh_LV_SF_CumulIntervals(Z);
    if (x == 0.0f) {
        return sfData[first + 1];
    }
    const int last = first + 2 * Rayleigh_LV_SF_NbIntervals(Z) - 2;
    const int k = firstPairNotBelow(
        first, last, [sfData, x](int j) { return static_cast<double>(sfData[j]) * 1e-6 < static_cast<double>(x); });
    if (k == first) {
        return sfData[first + 1];
    }
    const float x0 = sfData[k - 2];
    if (x0 == 0.0f) {
        return sfData[k - 1];
    }
    return loglog_interpolation(x, static_cast<float>(static_cast<double>(x0) * 1e-6), sfData[k - 1],
                                static_cast<float>(static_cast<double>(sfData[k]) * 1e-6), sfData[k + 1]);
}

// The incoherent scattering function S(x, Z) of an element at x = sin(theta/2) / lambda in 1/Å, from its row
// of the table (kComptonSfPoints values on the grid of the "elements/Compton/sf" file): linear in log(x)
// between grid points, S(x_0) (x / x_0)^2 below the first (S rises as x^2 at small momentum transfer), Z
// beyond the last.
QUILLON_HD inline float Compton_SF_lookup(const float* row, float Z, float x) {
    constexpr float pointsPerLn = atomicdata::kComptonSfPointsPerDecade / 2.302585093f;
    const float ratio = x * (1.0f / atomicdata::kComptonSfFirstX);
    const float position = logf(ratio) * pointsPerLn;
    if (!(position > 0.0f)) {
        return row[0] * ratio * ratio;
    }
    if (position >= static_cast<float>(atomicdata::kComptonSfPoints - 1)) {
        return Z;
    }
    const int k = static_cast<int>(position);
    const float f = position - static_cast<float>(k);
    return row[k] + f * (row[k + 1] - row[k]);
}

// Sum over the material's element entries, in table order, of atom density times the per-atom value.
template <class PerAtom>
QUILLON_HD inline float materialCrossSection(const MaterialsTable& materials, unsigned short material,
                                             PerAtom perAtom) {
    float sum = 0.0f;
    const unsigned first = materials.index[material];
    for (unsigned e = first; e < first + materials.nb_elements[material]; ++e) {
        sum += materials.atom_num_dens[e] * perAtom(materials.mixture[e]);
    }
    return sum;
}

QUILLON_HD inline float Compton_CS_standard(const MaterialsTable& materials, unsigned short material, float E) {
    return materialCrossSection(materials, material, [E](unsigned short Z) { return Compton_CSPA_standard(E, Z); });
}

QUILLON_HD inline float Photoelec_CS_standard(const MaterialsTable& materials, unsigned short material, float E) {
    return materialCrossSection(materials, material, [E](unsigned short Z) { return Photoelec_CSPA_standard(E, Z); });
}

QUILLON_HD inline float Rayleigh_CS_Livermore(const MaterialsTable& materials, const float* csData,
                                              unsigned short material, float E) {
    return materialCrossSection(materials, material,
                                [csData, E](unsigned short Z) { return Rayleigh_CSPA_Livermore(csData, E, Z); });
}
