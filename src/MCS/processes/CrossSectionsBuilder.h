#pragma once

// Builds the photon cross-section table of a simulation on the host from the materials table and the
// Rayleigh files of the resources directory, and copies it to the device in GPU mode.

#include "MCS/global/GlobalSimulationParameters.h"
#include "MCS/processes/MaterialsTable.h"
#include "MCS/processes/PhotonCrossSectionTable.h"

#include <string>
#include <vector>

class CrossSectionsBuilder {
public:
    CrossSectionsBuilder() = default;
    ~CrossSectionsBuilder();
    CrossSectionsBuilder(const CrossSectionsBuilder&) = delete;
    CrossSectionsBuilder& operator=(const CrossSectionsBuilder&) = delete;

    // Tabulates the enabled processes of params for every material on cs_nb_bins energies from cs_E_min to
    // cs_E_max, and the Compton and Rayleigh cross sections per atom of every element that a material
    // contains. The Rayleigh files are read only when Rayleigh scattering is enabled, the incoherent
    // scattering functions (Compton angles) only when Compton scattering is. Throws std::invalid_argument for a
    // grid of fewer than two energies or without 0 < cs_E_min < cs_E_max, std::runtime_error when a
    // Rayleigh or Compton file is missing or of the wrong size.
    void build(const std::string& resourcesDir, MaterialsTable materials, GlobalSimulationParameters params);
    // Throws std::runtime_error without a host table, without GPU support or when a CUDA call fails.
    void copy_cs_table_cpu2gpu();
    void free_cs_table_gpu();
    // The host table as text on standard output.
    void print() const;

    PhotonCrossSectionTable h_cs_table;
    PhotonCrossSectionTable d_cs_table;

private:
    std::vector<float> energies;
    std::vector<float> compton;
    std::vector<float> photoelectric;
    std::vector<float> rayleigh;
    std::vector<float> rayleighFormFactors;
    std::vector<float> rayleighPerAtom;
    std::vector<float> rayleighCdf;
    std::vector<float> rayleighCdfS;
    std::vector<float> comptonPerAtomValues;
    std::vector<float> comptonScatteringFunctions;
};
