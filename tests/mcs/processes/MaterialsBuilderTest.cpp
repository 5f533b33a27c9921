// The materials table: atom densities per mm3 from World materials, and the materials it refuses.

#include "McsMaterials.h"

#include "world/CompositeMaterial.h"
#include "world/Element.h"
#include "world/PeriodicTable.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace {

// Registers World materials with a density, lets the builder flatten them into one table, and
// checks the entries against atom densities worked out by hand. It takes two steps: add_material
// hands out the index, and buildMaterialsTable checks the materials and fills h_materials, so a
// bad material is refused only in the second. Material m owns nb_elements[m] consecutive entries
// from index[m] on, in mixture (atomic numbers) and in atom_num_dens (atoms per mm3).
constexpr double kAvogadro = 6.02214179e23;

// Makes a material from mass fractions instead of a formula, so that compositions no formula gives
// can be tried. The fractions are passed on as they stand: 0.4 and 0.5 remain a sum of 0.9.
std::shared_ptr<CompositeMaterial> massFractionMaterial(const std::string& name,
                                                        std::initializer_list<std::pair<const char*, double>> parts) {
    loadGeneratedPeriodicTable();
    auto material = std::make_shared<CompositeMaterial>(true);
    material->setFormula(name); // sets the name; a name that is no formula leaves the composition empty
    // Only the parts listed by the caller may count, even if the name happens to parse as a
    // formula.
    material->clearComposition();
    for (const auto& [symbol, fraction] : parts) {
        material->addElement(std::make_shared<Element>(symbol), fraction);
    }
    return material;
}

} // namespace

TEST(MaterialsBuilder, WaterHasItsHydrogenAndOxygenAtomsPerCubicMillimetre) {
    MaterialsBuilder builder;
    buildMaterials(builder, {{"H2O", 1000.0f}});
    const MaterialsTable& table = builder.h_materials;
    ASSERT_EQ(table.nb_materials, 1u);
    ASSERT_EQ(table.nb_elements_tot, 2u);
    EXPECT_EQ(table.nb_elements[0], 2);
    EXPECT_EQ(table.index[0], 0);
    EXPECT_EQ(table.mixture[0], 1);
    EXPECT_EQ(table.mixture[1], 8);
    // 1 g/cm3 of water: 2 / 18.015 mol of H atoms and 1 / 18.015 mol of O atoms per cm3.
    EXPECT_NEAR(table.atom_num_dens[0], 6.69e19, 0.01e19);
    // 6.022e23 / 18.015 is 3.34e22 oxygen atoms per cm3, a thousandth of that per mm3; hydrogen
    // has twice as many.
    EXPECT_NEAR(table.atom_num_dens[1], 3.34e19, 0.01e19);
}

TEST(MaterialsBuilder, EntriesFollowRegistrationAndCompositionOrder) {
    MaterialsBuilder builder;
    auto aluminium = formulaMaterial("Al");
    // Set on the material itself because it is registered with -1 below.
    aluminium->setDensity(2699.0);
    EXPECT_EQ(builder.add_material(formulaMaterial("H2O"), 1000.0f), 0);
    EXPECT_EQ(builder.add_material(aluminium, -1.0f), 1); // negative: the material's own density
    EXPECT_EQ(builder.add_material(formulaMaterial("H2O"), 1000.0f), 2);
    builder.buildMaterialsTable();
    const MaterialsTable& table = builder.h_materials;
    ASSERT_EQ(table.nb_materials, 3u);
    ASSERT_EQ(table.nb_elements_tot, 5u);
    // Each start is the sum of the counts before it: 0, then 0 + 2, then 2 + 1. Water registered
    // twice gets entries of its own both times, which makes five in all.
    const unsigned short expectedIndex[] = {0, 2, 3};
    const unsigned short expectedCount[] = {2, 1, 2};
    for (unsigned m = 0; m < 3; ++m) {
        EXPECT_EQ(table.index[m], expectedIndex[m]) << m;
        EXPECT_EQ(table.nb_elements[m], expectedCount[m]) << m;
    }
    // One element: density / atomic mass x Avogadro's number (2699 kg/m3 is 2.699e-6 kg/mm3).
    const double aluminiumAtoms = 2.699e-6 / PeriodicTable::getInstance().weight(13) * kAvogadro;
    // Entry 2 is the only one of aluminium, about 6.02e19 atoms per mm3.
    EXPECT_NEAR(table.atom_num_dens[2], aluminiumAtoms, 1e-6 * aluminiumAtoms);
    EXPECT_EQ(table.atom_num_dens[3], table.atom_num_dens[0]); // the same material twice: same entries
    EXPECT_EQ(table.atom_num_dens[4], table.atom_num_dens[1]);
}

TEST(MaterialsBuilder, RefusesMaterialsThatCannotBeSimulatedAndKeepsThePreviousTable) {
    struct Case {
        const char* what;
        std::shared_ptr<CompositeMaterial> material;
        float density;
        const char* problem; // part of the message
    };
    // Each row fails for one reason. The fractions of "Odd" add up to 1, so only the check of the
    // sign can catch it. Zero density is an error, whereas a negative one means the material's
    // own.
    const Case cases[] = {
        {"unknown element", massFractionMaterial("Unobtainium", {{"H", 0.5}, {"Xx", 0.5}}), 1000.0f, "\"Xx\""},
        {"fractions sum to 0.9", massFractionMaterial("Lean", {{"H", 0.4}, {"O", 0.5}}), 1000.0f, "0.9"},
        {"negative fraction", massFractionMaterial("Odd", {{"H", 1.5}, {"O", -0.5}}), 1000.0f, "not positive"},
        {"zero density", formulaMaterial("H2O"), 0.0f, "density"},
        {"no element", massFractionMaterial("Nothing", {}), 1000.0f, "no element"},
        {"empty name", massFractionMaterial("", {{"H", 1.0}}), 1000.0f, "no name"},
    };
    for (const Case& c : cases) {
        MaterialsBuilder builder;
        // A valid table is built first, so that there is something for the refusal to preserve.
        buildMaterials(builder, {{"H2O", 1000.0f}});
        // The bad material comes second, so the rebuild has already met valid water when it fails.
        // The old table may be replaced only once every material has passed.
        builder.add_material(c.material, c.density);
        try {
            builder.buildMaterialsTable();
            ADD_FAILURE() << c.what << ": no error";
        } catch (const std::invalid_argument& e) {
            const std::string message = e.what();
            EXPECT_NE(message.find(c.problem), std::string::npos) << c.what << ": " << message;
            // Searching for an empty name would match any message, so that case checks the problem
            // text alone.
            if (!c.material->getName().empty()) {
                EXPECT_NE(message.find(c.material->getName()), std::string::npos) << c.what << ": " << message;
            }
        }
        EXPECT_EQ(builder.h_materials.nb_materials, 1u) << c.what;
        // Still oxygen: the contents must survive as well as the count.
        EXPECT_EQ(builder.h_materials.mixture[1], 8) << c.what;
    }
}

TEST(MaterialsBuilder, ReleasingTheHostTableLeavesAnEmptyTable) {
    MaterialsBuilder builder;
    buildMaterials(builder, {{"H2O", 1000.0f}});
    builder.free_materials_table_cpu();
    EXPECT_EQ(builder.h_materials.nb_materials, 0u);
    EXPECT_EQ(builder.h_materials.atom_num_dens, nullptr);
    builder.free_materials_table_gpu(); // nothing on the device: no CUDA call
}
