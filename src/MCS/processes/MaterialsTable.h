#pragma once

// The materials of a Monte Carlo scene as four flat arrays, passed by value to the navigator: material m has
// the element entries index[m] .. index[m] + nb_elements[m] - 1, each with its atomic number and its number
// of atoms per mm3 of the material. The host table holds host arrays, the device table device arrays.

#include <cstdint>

struct MaterialsTable {
    std::uint32_t nb_materials = 0;
    std::uint32_t nb_elements_tot = 0;
    std::uint16_t* nb_elements = nullptr;
    std::uint16_t* index = nullptr;
    std::uint16_t* mixture = nullptr;
    float* atom_num_dens = nullptr; // atoms per mm3
};
