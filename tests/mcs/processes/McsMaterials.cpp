/*
 * Turns chemical formulas into composite materials and fills a builder's table with them, loading
 * the shared periodic table before a formula is set on a material.
 */
#include "McsMaterials.h"

#include "world/CompositeMaterial.h"
#include "world/PeriodicTable.h"

void loadGeneratedPeriodicTable() {
    // The initialiser of a local static runs once, even under concurrent first calls, so later
    // calls return without loading.
    static const bool loaded = [] {
        PeriodicTable::getInstance(false).load(QUILLON_RESOURCES_DIR);
        return true;
    }();
    (void)loaded;
}

std::shared_ptr<CompositeMaterial> formulaMaterial(const std::string& formula) {
    loadGeneratedPeriodicTable();
    auto material = std::make_shared<CompositeMaterial>(false);
    material->setFormula(formula);
    return material;
}

void buildMaterials(MaterialsBuilder& builder, std::initializer_list<FormulaDensity> materials) {
    for (const FormulaDensity& m : materials) {
        builder.add_material(formulaMaterial(m.formula), m.density);
    }
    builder.buildMaterialsTable();
}
