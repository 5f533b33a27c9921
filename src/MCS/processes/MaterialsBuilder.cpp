/*
 * Records the materials of a scene in internal units, then flattens them into the arrays that the
 * engine reads. add_material only stores a description; buildMaterialsTable checks all of them and
 * lays their elements end to end; copy_materials_table_cpu2gpu uploads the result. A material
 * added later reaches the tables only when the build and the copy are run again. The host vectors
 * own what h_materials points to, while the device arrays are held by d_materials alone.
 */
#include "MCS/processes/MaterialsBuilder.h"

#include "MCS/processes/DeviceTables.h"
#include "core/ErrorReporting.h"
#include "world/CompositeMaterial.h"

#include <cmath>
#include <limits>
#include <stdexcept>

namespace {

constexpr double kInternalMassPerKilogram = 6.241509647120416e24;
constexpr double kAvogadro = 6.02214179e23;
constexpr int kLastElementWithData = 100;
constexpr double kMassFractionTolerance = 1e-3;

// Does not return, so a description is reported with its first problem only.
void refuse(const MaterialDescription& material, const std::string& problem) {
    THROW_WITH_STACKTRACE(std::invalid_argument, "Material \"" + material.name + "\" cannot be simulated: " + problem);
}

// What a materials library would refuse before building the material.
void checkDescription(const MaterialDescription& material, std::size_t position) {
    // Reported by position, since the message of refuse identifies a material by its name.
    if (material.name.empty()) {
        THROW_WITH_STACKTRACE(std::invalid_argument,
                              "Material " + std::to_string(position) + " has no name and cannot be simulated");
    }
    if (material.nb_elements == 0) {
        refuse(material, "it has no element");
    }
    // Written as a negated comparison so that NaN, which fails every comparison, is refused too.
    if (!(material.density > 0.0f) || !std::isfinite(material.density)) {
        refuse(material, "its density is not a positive number");
    }
    double fractionSum = 0.0;
    // Reads the four per-element vectors up to nb_elements, so they must all be at least that
    // long.
    for (std::size_t k = 0; k < material.nb_elements; ++k) {
        const std::string element = "element \"" + material.element_names[k] + "\"";
        // Also stops the -1 of an unknown symbol, which the 16-bit mixture array would store as
        // 65535.
        if (material.mixture[k] < 1 || material.mixture[k] > kLastElementWithData) {
            refuse(material, element + " is not an element with atomic number 1 to 100");
        }
        if (!(material.atomic_mass[k] > 0.0f) || !std::isfinite(material.atomic_mass[k])) {
            refuse(material, element + " has no positive atomic mass");
        }
        if (!(material.mass_fraction[k] > 0.0f) || !std::isfinite(material.mass_fraction[k])) {
            refuse(material, element + " has a mass fraction that is not positive");
        }
        fractionSum += material.mass_fraction[k];
    }
    // Leaves room for rounded fractions: a sum of 0.9995 passes, 0.998 is refused.
    if (std::abs(fractionSum - 1.0) > kMassFractionTolerance) {
        refuse(material, "its mass fractions add up to " + std::to_string(fractionSum) + " instead of 1");
    }
}

} // namespace

MaterialsBuilder::~MaterialsBuilder() {
    // The quiet release is used because a destructor must not throw.
    releaseDeviceBytesQuietly(
        {d_materials.nb_elements, d_materials.index, d_materials.mixture, d_materials.atom_num_dens});
}

int MaterialsBuilder::add_material(const std::shared_ptr<CompositeMaterial>& material, float density) {
    MaterialDescription description;
    // Only a negative density selects the material's own; 0 is kept and refused later by the table
    // build.
    const double kilogramsPerCubicMetre = density < 0.0f ? material->getDensity() : density;
    // 1 m3 is 1e9 mm3, so 1000 kg/m3 becomes 1000 × 6.2415e24 / 1e9 = 6.2415e18 internal units per
    // mm3.
    description.density = static_cast<float>(kilogramsPerCubicMetre * kInternalMassPerKilogram / 1e9);
    for (const auto& [element, fraction] : material->getComposition()) {
        const int Z = element->getZ();
        description.mixture.push_back(Z);
        // The periodic table has no weight for an unknown symbol: the table build refuses the material.
        const bool known = Z >= 1 && Z <= kLastElementWithData;
        description.atomic_mass.push_back(known ? static_cast<float>(element->getWeight() * kInternalMassPerKilogram)
                                                : 0.0f);
        description.element_names.push_back(element->getSymbol());
        description.mass_fraction.push_back(static_cast<float>(fraction));
    }
    description.nb_elements = static_cast<std::uint16_t>(description.mixture.size());
    description.name = material->getName();
    material_descriptions.push_back(std::move(description));
    // The table keeps the order of registration, so this is also the material's index in
    // h_materials.
    return static_cast<int>(material_descriptions.size()) - 1;
}

void MaterialsBuilder::buildMaterialsTable() {
    std::size_t entries = 0;
    // All checks run before anything is changed, which is what keeps the previous table intact on
    // failure.
    for (std::size_t m = 0; m < material_descriptions.size(); ++m) {
        checkDescription(material_descriptions[m], m);
        entries += material_descriptions[m].nb_elements;
    }
    // Entries are addressed by 16-bit indices.
    if (entries > std::numeric_limits<std::uint16_t>::max()) {
        THROW_WITH_STACKTRACE(std::invalid_argument, "The materials of the scene have " + std::to_string(entries) +
                                                         " element entries, more than 65535");
    }

    std::vector<std::uint16_t> nbElements, index, mixture;
    std::vector<float> atomNumDens;
    for (const MaterialDescription& material : material_descriptions) {
        // Taken before the material's elements are appended, so it is the position of its first
        // entry: materials of 2 and 3 elements get 0 and 2.
        index.push_back(static_cast<std::uint16_t>(mixture.size()));
        nbElements.push_back(material.nb_elements);
        // The product is computed in double because it passes the float range before the division.
        // Hydrogen in water, with fraction 0.1119, density 6.2415e18 and atomic mass 6.291e21,
        // gives 0.1119 × 6.022e23 × 6.2415e18 / 6.291e21, about 6.69e19 atoms per mm3.
        for (std::size_t k = 0; k < material.nb_elements; ++k) {
            mixture.push_back(static_cast<std::uint16_t>(material.mixture[k]));
            // Atoms per mm3: the density and the atomic mass are in the same internal mass unit.
            atomNumDens.push_back(static_cast<float>(static_cast<double>(material.mass_fraction[k]) * kAvogadro *
                                                     material.density / material.atomic_mass[k]));
        }
    }
    // The new arrays replace the old ones only now. Pointers taken from an earlier h_materials,
    // including those in copies of the struct, are invalid from here on.
    hostNbElements = std::move(nbElements);
    hostIndex = std::move(index);
    hostMixture = std::move(mixture);
    hostAtomNumDens = std::move(atomNumDens);
    h_materials.nb_materials = static_cast<std::uint32_t>(material_descriptions.size());
    h_materials.nb_elements_tot = static_cast<std::uint32_t>(hostMixture.size());
    h_materials.nb_elements = hostNbElements.data();
    h_materials.index = hostIndex.data();
    h_materials.mixture = hostMixture.data();
    h_materials.atom_num_dens = hostAtomNumDens.data();
}

void MaterialsBuilder::copy_materials_table_cpu2gpu() {
    // Releases the arrays of an earlier copy, whose pointers would be overwritten below.
    free_materials_table_gpu();
    d_materials.nb_materials = h_materials.nb_materials;
    d_materials.nb_elements_tot = h_materials.nb_elements_tot;
    // Each pointer is stored as soon as its array exists, so if a later copy throws, the arrays
    // already made can still be released.
    d_materials.nb_elements = copyArrayToDevice(h_materials.nb_elements, h_materials.nb_materials);
    d_materials.index = copyArrayToDevice(h_materials.index, h_materials.nb_materials);
    d_materials.mixture = copyArrayToDevice(h_materials.mixture, h_materials.nb_elements_tot);
    d_materials.atom_num_dens = copyArrayToDevice(h_materials.atom_num_dens, h_materials.nb_elements_tot);
}

void MaterialsBuilder::free_materials_table_gpu() {
    releaseDeviceArray(d_materials.nb_elements);
    releaseDeviceArray(d_materials.index);
    releaseDeviceArray(d_materials.mixture);
    releaseDeviceArray(d_materials.atom_num_dens);
    d_materials = MaterialsTable{};
}

// Clears the table along with its arrays so that no pointer to them is left. The descriptions
// stay, so the table can be built again.
void MaterialsBuilder::free_materials_table_cpu() {
    hostNbElements = {};
    hostIndex = {};
    hostMixture = {};
    hostAtomNumDens = {};
    h_materials = MaterialsTable{};
}
