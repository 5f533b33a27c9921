#pragma once

// What an interaction does to a photon: Compton scattering lowers its energy and turns it, Rayleigh
// scattering turns it, and the photoelectron of an absorption gets an emission angle. Compiled for host and
// device; each function draws from the photon's own generator state in a fixed order and number, so the CPU
// and the GPU give the same photon for the same state.

#include "MCS/global/GlobalSimulationParameters.h"
#include "MCS/processes/Interpolation.h"
#include "MCS/processes/MaterialsTable.h"
#include "MCS/processes/Particle.h"
#include "MCS/processes/PhotonCrossSectionTable.h"
#include "MCS/processes/PhotonCrossSections.h"
#include "core/GpuSupport.h"
#include "core/KissState.h"

#include <glm/vec3.hpp>

#include <math.h>

constexpr float kTwoPi = 6.2831855f;

// u given in a frame whose z axis is the unit vector d, expressed in the global frame.
QUILLON_HD inline glm::vec3 rotateUz(glm::vec3 u, glm::vec3 d) {
    float up = d.x * d.x + d.y * d.y;
    if (up > 0.0f) {
        up = sqrtf(up);
        return glm::vec3((d.x * d.z * u.x - d.y * u.y) / up + d.x * u.z, (d.y * d.z * u.x + d.x * u.y) / up + d.y * u.z,
                         d.z * u.z - up * u.x);
    }
    if (d.z < 0.0f) {
        return glm::vec3(-u.x, u.y, -u.z);
    }
    return u;
}

// Turns the direction by theta (given by its cosine and sine) about the current direction, at the azimuth of
// one draw.
QUILLON_HD inline void scatterDirection(Particle& photon, KissState& state, float costheta, float sintheta) {
    const float phi = kTwoPi * kiss_uniform(state);
    photon.dir = rotateUz(glm::vec3(sintheta * cosf(phi), sintheta * sinf(phi), costheta), photon.dir);
}

// The element of an interaction in a material of several elements: the entry whose share of the material's
// coefficient (materialTotal, nb_materials x nb_bins) holds a draw. Each entry contributes its atom density
// times its per-atom cross section (perAtom, 101 x nb_bins), both interpolated at E as the material's total
// is, so the shares add up to that total. A material of one element takes no draw; a draw beyond the sum of
// all shares (rounding) takes the last entry.
QUILLON_HD inline unsigned short interactionElement(const MaterialsTable& materials, const PhotonCrossSectionTable& table,
                                                    const float* materialTotal, const float* perAtom, unsigned i,
                                                    unsigned short material, float E, KissState& state) {
    const unsigned first = materials.index[material];
    const unsigned count = materials.nb_elements[material];
    unsigned short Z = materials.mixture[first];
    if (count < 2) {
        return Z;
    }
    const unsigned nb = table.nb_bins;
    const float E0 = table.E_bins[i - 1];
    const float E1 = table.E_bins[i];
    const float u = kiss_uniform(state);
    const float total =
        linear_interpolation(E0, materialTotal[material * nb + i - 1], E1, materialTotal[material * nb + i], E);
    const float target = u * total;
    float sum = 0.0f;
    for (unsigned e = first; e < first + count; ++e) {
        Z = materials.mixture[e];
        sum += materials.atom_num_dens[e] * linear_interpolation(E0, perAtom[Z * nb + i - 1], E1, perAtom[Z * nb + i], E);
        if (sum >= target) {
            break;
        }
    }
    return Z;
}

// The scattering element of a Compton event: by its share of the material's Compton coefficient.
QUILLON_HD inline unsigned short comptonElement(const MaterialsTable& materials, const PhotonCrossSectionTable& table,
                                                unsigned i, unsigned short material, float E, KissState& state) {
    return interactionElement(materials, table, table.Compton_CS, table.Compton_CSPA, i, material, E, state);
}

// Compton scattering on a bound electron: the element (one draw when the material has several), then the
// Klein-Nishina energy fraction eps = E'/E by composition and rejection (three draws per try) followed by a
// rejection on the incoherent scattering function, accepting with probability S(x, Z) / Z at
// x = sin(theta/2) / lambda (one more draw for a try that Klein-Nishina accepts): the angles follow
// Klein-Nishina times S / Z, which suppresses the forward scattering that binding forbids. Then one draw for
// the azimuth. A photon left at or below the energy cut (cs_E_min) stops, keeping its lowered energy. i is
// the grid index of the cross-section lookup at the photon's energy, material the photon's material.
QUILLON_HD inline void ComptonUpdateParticle(Particle& photon, KissState& state, const GlobalSimulationParameters& params,
                                             const MaterialsTable& materials, const PhotonCrossSectionTable& table,
                                             unsigned i, unsigned short material) {
    const float E0 = photon.energy;
    const unsigned short Z = comptonElement(materials, table, i, material, E0, state);
    const float* S = table.Compton_SF + Z * atomicdata::kComptonSfPoints;
    const float z = static_cast<float>(Z);
    const float inverseWavelength = E0 * (1.0f / kHcMeVAngstrom); // 1/Å
    const float k = E0 / kElectronMassMeV;
    const float eps0 = 1.0f / (1.0f + 2.0f * k);
    const float eps0sq = eps0 * eps0;
    const float lneps0 = logf(eps0);
    const float q = -lneps0 / (0.5f * (1.0f - eps0sq) - lneps0);
    float eps, onecost, sint2;
    for (;;) {
        const float u1 = kiss_uniform(state);
        const float u2 = kiss_uniform(state);
        float epssq;
        if (q > u1) {
            eps = expf(lneps0 * u2);
            epssq = eps * eps;
        } else {
            epssq = eps0sq + (1.0f - eps0sq) * u2;
            eps = sqrtf(epssq);
        }
        onecost = (1.0f - eps) / (k * eps);
        sint2 = onecost * (2.0f - onecost);
        const float g = 1.0f - eps * sint2 / (1.0f + epssq);
        if (g < kiss_uniform(state)) {
            continue;
        }
        const float x = sqrtf(0.5f * onecost) * inverseWavelength;
        if (kiss_uniform(state) * z <= Compton_SF_lookup(S, z, x)) {
            break;
        }
    }
    const float sintheta = sint2 < 0.0f ? 0.0f : sqrtf(sint2);
    scatterDirection(photon, state, 1.0f - onecost, sintheta);
    const float E1 = E0 * eps;
    if (!(E1 > params.cs_E_min)) {
        photon.status = PARTICLE_DEAD;
    }
    photon.energy = E1;
}

// The scattering element of a Rayleigh event: by its share of the material's Rayleigh coefficient.
QUILLON_HD inline unsigned short rayleighElement(const MaterialsTable& materials, const PhotonCrossSectionTable& table,
                                                 unsigned i, unsigned short material, float E, KissState& state) {
    return interactionElement(materials, table, table.Rayleigh_CS, table.Rayleigh_CSPA, i, material, E, state);
}

// The index j of the interval [values[j], values[j + 1]) of the ascending values[0 .. count - 1] that holds v,
// by bisection: 0 below values[1], count - 2 from values[count - 2] on.
QUILLON_HD inline int intervalOf(const float* values, int count, float v) {
    int low = 0;
    int high = count - 2;
    while (low < high) {
        const int middle = (low + high + 1) / 2;
        if (values[middle] <= v) {
            low = middle;
        } else {
            high = middle - 1;
        }
    }
    return low;
}

// Rayleigh scattering without energy loss: the element, then the angle from (1 + cos^2 theta) / 2 times
// F(x, Z)^2, x = sin(theta/2) / lambda. s = x^2 is drawn from F^2 by inverting the element's cumulative
// table A(s) = integral of F^2 ds (piecewise linear between its points) up to s_max = 1 / lambda^2 (theta =
// pi), one draw; cos(theta) = 1 - 2 s / s_max is kept with probability (1 + cos^2 theta) / 2, one draw; at
// least half the tries are kept. Then one draw for the azimuth. A photon at or below the lowest grid energy
// stops without a draw.
QUILLON_HD inline void RayleighUpdateParticle_Livermore(Particle& photon, KissState& state,
                                                        const MaterialsTable& materials,
                                                        const PhotonCrossSectionTable& table, unsigned i,
                                                        unsigned short material) {
    const float E = photon.energy;
    if (!(E > table.E_bins[0])) {
        photon.status = PARTICLE_DEAD;
        return;
    }
    const unsigned short Z = rayleighElement(materials, table, i, material, E, state);
    constexpr int points = static_cast<int>(atomicdata::kRayleighCdfPoints);
    const float* A = table.Rayleigh_CDF + Z * atomicdata::kRayleighCdfPoints;
    const float* s = table.Rayleigh_CDF_s;
    const float xMax = E * (1.0f / kHcMeVAngstrom); // 1/Å
    const float sMax = xMax * xMax;
    const int top = intervalOf(s, points, sMax);
    const float aMax = A[top] + fminf((sMax - s[top]) / (s[top + 1] - s[top]), 1.0f) * (A[top + 1] - A[top]);
    float costheta;
    do {
        const float target = kiss_uniform(state) * aMax;
        const int j = intervalOf(A, top + 2, target);
        const float width = A[j + 1] - A[j];
        const float sample = width > 0.0f ? s[j] + (target - A[j]) / width * (s[j + 1] - s[j]) : s[j];
        costheta = 1.0f - 2.0f * fminf(sample / sMax, 1.0f);
    } while (2.0f * kiss_uniform(state) > 1.0f + costheta * costheta);
    if (E > 5.0f) {
        costheta = 1.0f;
    }
    scatterDirection(photon, state, costheta, sqrtf(fmaxf(1.0f - costheta * costheta, 0.0f)));
}

// The cosine of the emission angle of a K-shell photoelectron of kinetic energy T (MeV), Sauter-Gavrila
// distribution, by rejection (two draws per try); 1 without a draw above gamma = 5.
QUILLON_HD inline float Photoelec_ElecCosThetaDistribution(const Particle&, KissState& state, float T) {
    const float gamma = 1.0f + T * 1.9569514f;
    if (gamma > 5.0f) {
        return 1.0f;
    }
    const float beta = sqrtf(gamma * gamma - 1.0f) / gamma;
    const float b = 0.5f * gamma * (gamma - 1.0f) * (gamma - 2.0f);
    const float bound = gamma < 2.0f ? gamma * gamma * (1.0f + b - beta * b) : gamma * gamma * (1.0f + b + beta * b);
    for (;;) {
        const float r = 1.0f - 2.0f * kiss_uniform(state);
        const float c = (r + beta) / (r * beta + 1.0f);
        const float term = 1.0f - beta * c;
        const float g = (1.0f - c * c) * (1.0f + b * term) / (term * term);
        if (g >= kiss_uniform(state) * bound) {
            return c;
        }
    }
}
