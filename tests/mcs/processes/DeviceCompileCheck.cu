// Compiled, never run: every per-element photon function and table accessor as device code, so that a change
// that makes one of them host-only fails the build rather than the first kernel that calls it.

#include "MCS/processes/PhotonCrossSectionTable.h"
#include "MCS/processes/PhotonCrossSections.h"
#include "MCS/processes/PhotonInteractions.h"

__global__ void photonTablesDeviceCheck(MaterialsTable materials, PhotonCrossSectionTable table, const float* csData,
                                        const float* sfData, float* out) {
    const float E = 0.05f;
    const unsigned i = get_CS_bin(table, E);
    out[0] = Compton_CS_standard(materials, 0, E) + Photoelec_CS_standard(materials, 0, E) +
             Rayleigh_CS_Livermore(materials, csData, 0, E) + Rayleigh_SF_Livermore(sfData, 1e8f, 8) +
             get_CS_from_table(table.E_bins, table.Compton_CS, E, i, 0, table.nb_bins) +
             Compton_SF_lookup(table.Compton_SF, 8.0f, 1.0f) +
             atom_BindingEnergies(atom_IndexOfShells(8) + atom_NumberOfShells(8) - 1);
}

__global__ void photonInteractionsDeviceCheck(Particle* photons, KissState* states, MaterialsTable materials,
                                              PhotonCrossSectionTable table, GlobalSimulationParameters params) {
    ComptonUpdateParticle(photons[0], states[0], params, materials, table, 1, 0);
    RayleighUpdateParticle_Livermore(photons[0], states[0], materials, table, 1, 0);
    photons[0].energy = Photoelec_ElecCosThetaDistribution(photons[0], states[0], 0.1f);
}
