// The builtin composite-material catalogue "elements/predefined_composite.csv": a header line, then one
// "name;formula;density" line per material, density in g/cm³.
//
// Sources:
// - the NIST compound list of xraylib (GetCompoundDataNISTList: mass fractions and densities from NIST's
//   table of material compositions), without compounds of elements above Z = 92 and with plain names where
//   NIST uses trade names (kPlainNames);
// - a few common materials ahead of them (kCommonMaterials), with the source of each composition there.
// Formulas list each element with the count 100 w / A (moles per 100 g; w the mass fraction, A the atomic
// weight of the "weight" file, xraylib AtomicWeight): the formula parser turns counts back into mass
// fractions with the same weights, so the fractions are reproduced up to the 6 printed digits. Counts
// are written as plain decimals because the formula grammar has no exponent.

#include "Generators.h"
#include "ResourceFile.h"
#include "XraylibCall.h"

#include <xraylib/xraylib-nist-compounds.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace fs = boost::filesystem;

namespace {

constexpr int kHighestElement = 92;

using Composition = std::vector<std::pair<int, double>>; // (Z, mass fraction)

struct Material {
    std::string name;
    std::string formula;
    double density = 0; // g/cm³
};

// NIST names that hold trade names, misspellings or designations of particular products.
const std::map<std::string, std::string> kPlainNames = {
    {"A-150 Tissue-Equivalent Plastic", "Tissue-Equivalent Plastic"},
    {"B-100 Bone-Equivalent Plastic", "Bone-Equivalent Plastic"},
    {"Bakelite", "Phenol-Formaldehyde Resin"},
    {"C-552 Air-Equivalent Plastic", "Air-Equivalent Plastic"},
    {"1,2-Ddihlorobenzene", "1,2-Dichlorobenzene"},
    {"Freon-12", "Dichlorodifluoromethane"},
    {"Freon-12B2", "Dibromodifluoromethane"},
    {"Freon-13", "Chlorotrifluoromethane"},
    {"Freon-13B1", "Bromotrifluoromethane"},
    {"Freon-13I1", "Trifluoroiodomethane"},
    {"Glass, Pyrex", "Glass, Borosilicate"},
    {"Kapton Polyimide Film", "Polyimide Film"},
    {"Nylon, Du Pont ELVAmide 8062", "Nylon, Copolymer"},
    {"Nylon, type 11 (Rilsan)", "Nylon, type 11"},
    {"Polycarbonate (Makrolon, Lexan)", "Polycarbonate"},
    {"Polyethylene Terephthalate (Mylar)", "Polyethylene Terephthalate"},
    {"Polymethyl Methacralate (Lucite, Perspex)", "Polymethyl Methacrylate"},
    {"Polytetrafluoroethylene (Teflon)", "Polytetrafluoroethylene"},
    {"Polyvinylidene Chloride, Saran", "Polyvinylidene Chloride"},
    {"Rubber, Neoprene", "Rubber, Polychloroprene"},
    {"Viton Fluoroelastomer", "Fluoroelastomer"},
};

// A count as a plain decimal with 6 significant digits and no trailing zeros.
std::string decimalCount(double count) {
    const int decimals = std::max(0, 5 - static_cast<int>(std::floor(std::log10(count))));
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, count);
    std::string result = text;
    if (result.find('.') != std::string::npos) {
        result.erase(result.find_last_not_of('0') + 1);
        if (result.back() == '.') {
            result.pop_back();
        }
    }
    return result;
}

std::string formulaOf(const Composition& composition) {
    std::string formula;
    for (const auto& [Z, massFraction] : composition) {
        if (massFraction <= 0) {
            continue;
        }
        const double count = 100.0 * massFraction / xrlCall("AtomicWeight", AtomicWeight, Z);
        formula += xrlSymbol(Z) + decimalCount(count);
    }
    return formula;
}

struct NistCompound {
    std::string name;
    Composition composition;
    double density = 0;
};

std::vector<NistCompound> nistCompounds() {
    int count = 0;
    xrl_error* error = nullptr;
    char** names = GetCompoundDataNISTList(&count, &error);
    if (error != nullptr || names == nullptr) {
        if (error != nullptr) {
            xrl_error_free(error);
        }
        throw std::runtime_error("xraylib GetCompoundDataNISTList failed");
    }
    std::vector<NistCompound> compounds;
    for (int i = 0; i < count; ++i) {
        xrlFree(names[i]);
        std::unique_ptr<compoundDataNIST, void (*)(compoundDataNIST*)> data(
            GetCompoundDataNISTByIndex(i, &error), FreeCompoundDataNIST);
        if (error != nullptr || data == nullptr) {
            if (error != nullptr) {
                xrl_error_free(error);
            }
            throw std::runtime_error("xraylib GetCompoundDataNISTByIndex failed for " + std::to_string(i));
        }
        NistCompound compound{data->name, {}, data->density};
        for (int k = 0; k < data->nElements; ++k) {
            compound.composition.emplace_back(data->Elements[k], data->massFractions[k]);
        }
        compounds.push_back(std::move(compound));
    }
    xrlFree(names);
    return compounds;
}

const NistCompound& nistCompound(const std::vector<NistCompound>& compounds, const std::string& name) {
    for (const NistCompound& compound : compounds) {
        if (compound.name == name) {
            return compound;
        }
    }
    throw std::runtime_error("xraylib has no NIST compound " + name);
}

double elementDensity(int Z) { return xrlCall("ElementDensity", ElementDensity, Z); }

// Common materials listed first, under short names.
std::vector<Material> commonMaterials(const std::vector<NistCompound>& nist) {
    const auto fromNist = [&](const std::string& name, const std::string& nistName) {
        const NistCompound& compound = nistCompound(nist, nistName);
        return Material{name, formulaOf(compound.composition), compound.density};
    };
    const auto element = [](const std::string& name, int Z) {
        return Material{name, xrlSymbol(Z), elementDensity(Z)};
    };
    return {
        // Stoichiometric formulas with the NIST densities of the same compounds.
        {"Water", "H2O", nistCompound(nist, "Water, Liquid").density},
        {"Polyethylene", "C2H4", nistCompound(nist, "Polyethylene").density},
        {"PMMA", "C5H8O2", nistCompound(nist, "Polymethyl Methacralate (Lucite, Perspex)").density},
        fromNist("Air", "Air, Dry (near sea level)"),
        fromNist("Soft Tissue", "Tissue, Soft (ICRP)"),
        fromNist("Bone", "Bone, Cortical (ICRP)"),
        fromNist("Glass", "Glass, Plate"),
        // AISI 304 stainless steel, midpoints of the nominal composition ranges (Cr 18-20 %, Ni 8-10.5 %)
        // with the maxima of the minor elements (Mn 2 %, Si 0.75 %, C 0.08 %), iron the balance;
        // density 8.00 g/cm³ (ASM Handbook, vol. 1).
        {"Stainless Steel", formulaOf({{6, 0.0008}, {14, 0.0075}, {24, 0.19}, {25, 0.02}, {26, 0.68695},
                                       {28, 0.09325}}),
         8.00},
        // AISI 1020 carbon steel, nominal C 0.20 %, Mn 0.45 %, iron the balance; density 7.87 g/cm³
        // (ASM Handbook, vol. 1).
        {"Carbon Steel", formulaOf({{6, 0.0020}, {25, 0.0045}, {26, 0.9935}}), 7.87},
        // Pure elements at xraylib's element densities.
        element("Aluminium", 13),
        element("Beryllium", 4),
        element("Copper", 29),
        element("Gold", 79),
        element("Iron", 26),
        element("Lead", 82),
        element("Silicon", 14),
        element("Titanium", 22),
        element("Tungsten", 74),
    };
}

bool onlyKnownElements(const Composition& composition) {
    return std::all_of(composition.begin(), composition.end(),
                       [](const auto& entry) { return entry.first >= 1 && entry.first <= kHighestElement; });
}

std::vector<Material> catalogue() {
    const std::vector<NistCompound> nist = nistCompounds();
    std::vector<Material> materials = commonMaterials(nist);
    std::set<std::string> names;
    for (const Material& material : materials) {
        names.insert(material.name);
    }
    for (const NistCompound& compound : nist) {
        if (!onlyKnownElements(compound.composition)) {
            continue; // the periodic table stops at uranium
        }
        const auto plain = kPlainNames.find(compound.name);
        const std::string name = plain != kPlainNames.end() ? plain->second : compound.name;
        if (!names.insert(name).second) {
            continue; // a common material of that name comes first
        }
        materials.push_back({name, formulaOf(compound.composition), compound.density});
    }
    return materials;
}

} // namespace

void writeMaterialCatalogue(const fs::path& resources) {
    std::string text = "Friendly Name;Formula;Density\n";
    for (const Material& material : catalogue()) {
        text += material.name + ';' + material.formula + ';' + formatNumber(material.density, 6) + '\n';
    }
    writeResourceFile(resources / "elements" / "predefined_composite.csv", text);
}
