#pragma once

// Turns the materials of a scene (World composite materials with a density) into the MaterialsTable of the
// Monte Carlo engine, on the host and, in GPU mode, on the device.
//
// Internal units: lengths in mm, energies in MeV, masses in MeV ns2/mm2 (1 kg = 6.241509647120416e24), so
// densities are stored in that unit per mm3 and atomic masses in that unit per mole.

#include "MCS/processes/MaterialsTable.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CompositeMaterial;

// One registered material, in composition order.
struct MaterialDescription {
    std::vector<int> mixture;       // atomic numbers; -1 for a symbol the periodic table lacks
    std::vector<float> atomic_mass; // per mole, internal mass unit
    std::vector<float> mass_fraction;
    std::vector<std::string> element_names; // chemical symbols
    std::string name;                       // the formula
    float density = 0.0f;                   // internal mass unit per mm3
    std::uint16_t nb_elements = 0;
};

class MaterialsBuilder {
public:
    MaterialsBuilder() = default;
    ~MaterialsBuilder();
    MaterialsBuilder(const MaterialsBuilder&) = delete;
    MaterialsBuilder& operator=(const MaterialsBuilder&) = delete;

    // Appends a description of the material with the density in kg/m3 (a negative density takes the
    // material's own) and returns its index. A material registered twice gets two indices.
    int add_material(const std::shared_ptr<CompositeMaterial>& material, float density);

    // Builds h_materials from all descriptions. Every description is checked first: a name, at least one
    // element, atomic numbers 1 to 100, positive mass fractions adding up to 1 within 1e-3, a positive
    // finite density. A failure raises std::invalid_argument naming the material and the problem and leaves
    // the previous table in place.
    void buildMaterialsTable();

    // GPU mode: copies h_materials into device arrays described by d_materials. Throws std::runtime_error
    // when the build has no GPU support or a CUDA call fails.
    void copy_materials_table_cpu2gpu();
    void free_materials_table_gpu();
    void free_materials_table_cpu();

    MaterialsTable h_materials;
    MaterialsTable d_materials;
    std::vector<MaterialDescription> material_descriptions;

private:
    std::vector<std::uint16_t> hostNbElements;
    std::vector<std::uint16_t> hostIndex;
    std::vector<std::uint16_t> hostMixture;
    std::vector<float> hostAtomNumDens;
};
