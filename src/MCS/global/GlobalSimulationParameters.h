#pragma once

// The run parameters of the Monte Carlo engine: a plain record copied by value into the kernels.

#include <cstdint>

enum PhotonProcess : unsigned { COMPTON = 0, PHOTOELECTRIC = 1, RAYLEIGH = 2 };

struct GlobalSimulationParameters {
    bool* processes = nullptr;       // three switches indexed by PhotonProcess; a device array in the kernels' copy
    std::int8_t max_scattering = -1; // scatterings allowed per photon; 0 or less: no limit
    std::uint32_t cs_nb_bins = 0;    // energies of the cross-section table
    float cs_E_min = 0.0f;           // MeV; also the energy cut of the navigator and of Compton scattering
    float cs_E_max = 0.0f;           // MeV
    std::int32_t max_steps = 100;    // navigator steps per photon and pass
};

// The project's "maxScatter" setting as max_scattering. The record keeps one signed byte, so only -1 to 127
// are kept as given; any other value raises std::invalid_argument instead of wrapping (200 would become -56,
// no limit, and 256 would become 0).
std::int8_t maxScatteringFromSetting(int maxScatter);
