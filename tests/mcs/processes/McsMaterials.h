#pragma once

// Materials for the engine's table tests, made from the generated resources folder's periodic table.

#include "MCS/processes/MaterialsBuilder.h"

#include <memory>
#include <string>

class CompositeMaterial;

// Loads the periodic table of the generated resources folder once per test program.
void loadGeneratedPeriodicTable();

// The material of a formula (H2O, Al) from the loaded periodic table.
std::shared_ptr<CompositeMaterial> formulaMaterial(const std::string& formula);

// Builds the materials table of the given formulas with their densities in kg/m3.
struct FormulaDensity {
    const char* formula;
    float density;
};
void buildMaterials(MaterialsBuilder& builder, std::initializer_list<FormulaDensity> materials);
