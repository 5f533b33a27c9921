#pragma once

// A material given by a chemical formula (H2O, Fe2.5O) or by mass fractions of elements, with a display name,
// a builtin/user flag and a density. Its optical quantities are mass-fraction-weighted sums over its elements.
// Materials are shared by pointer through the periodic table's material cache and are never copied.

#include "world/Element.h"

#include <QJsonObject>

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Longest formula accepted, in characters. Formulas arrive from project and catalogue files; the bound keeps
// the log lines and cache keys that carry them reasonable.
constexpr std::size_t maxFormulaLength = 1024;

// Element symbol to mass fraction, in byte order of the symbols; empty (after a warning) when the formula is not
// a sequence of element symbols with optional counts, is too long or weighs nothing. Throws when a count is
// not a number or an element is unknown to the periodic table.
std::map<std::string, double> parseFormula(const std::string& formula);

// Why a formula gives no material, for the user: the first fault found, where it lies (positions in
// characters from 1) and, where one is clear, the formula meant ("parentheses are not supported: write
// Ca10P6O26H2", "\"h\" at position 1 is not an element symbol, did you mean \"H\"?"). Empty for a formula
// that gives a material, and before the periodic table is loaded when the text itself is well formed.
std::string formulaRefusal(const std::string& formula);

// For a record of a project file whose `materialKey` names a catalogue material and that has no "density":
// the catalogue's density (kg/m³), said in an info record naming `owner`. Nothing for a record that gives
// its density, whose density therefore wins, or that names a formula.
std::optional<double> catalogueDensityWhenNoneGiven(const QJsonObject& record, const char* materialKey,
                                                    const std::string& owner);

// The formula as log lines show it: whole up to maxFormulaLength, else its start and its length; its control
// characters escaped (escapedControlCharacters).
std::string formulaForLog(const std::string& formula);

class CompositeMaterial;

// Whether two materials hold one composition, as far as the catalogue's figures can tell them apart: the same
// elements (however the formulas order or repeat them) with mass fractions that agree within 1e-5 of each. The
// catalogue's formulas give each count with 6 significant digits (within 5e-6 of it), and a mass fraction is a
// count weighed over the sum of all, so two formulas that print alike differ by at most twice that.
bool sameComposition(const CompositeMaterial& a, const CompositeMaterial& b);
// Whether two densities (kg/m³) are one as far as the catalogue can tell: its densities are given with 6
// significant digits, so densities within half a unit of the 6th digit (5e-6 of the larger) read alike there.
// A project file keeps its densities exactly, so nothing else blurs them: 2700 and the 2698.9 of the
// catalogue's aluminium are two densities.
bool sameCatalogueDensity(double a, double b);

class CompositeMaterial {
public:
    using Composition = std::vector<std::pair<std::shared_ptr<Element>, double>>;

    explicit CompositeMaterial(bool userDefinition);
    virtual ~CompositeMaterial() = default;
    CompositeMaterial(const CompositeMaterial&) = delete;
    CompositeMaterial& operator=(const CompositeMaterial&) = delete;

    // Rebuilds the composition from a formula; on failure the previous composition stays but the material is
    // no longer valid.
    bool setFormula(const std::string& formula);
    void setDensity(double value) { density = value; } // kg/m3
    double getDensity() const { return density; }
    std::string getName() const { return name; }
    std::string getFriendlyName() const { return friendlyName; }
    void setFriendlyName(std::string value) { friendlyName = std::move(value); }
    void clearComposition() { composition.clear(); }
    void addElement(const std::shared_ptr<Element>& element, double massFraction);
    void normalizeMassFractions();

    virtual bool isValid() const { return valid; }
    virtual bool isUserDefinition() const { return bUserDefinition; }
    virtual bool isBuiltin() const { return !bUserDefinition; }
    virtual std::vector<int> getAtomicNumbers() const;
    virtual std::vector<double> getMassFractions() const;
    virtual double getWeight() const; // kg/mol
    // Per unit density at a wavelength in metres: multiply by the density in kg/m3.
    virtual double getDelta(double wavelength) const; // m3/kg
    virtual double getBeta(double wavelength) const;  // m3/kg
    virtual double getMu(double wavelength) const;    // m2/kg
    virtual void write(QJsonObject& json) const;
    virtual void read(const QJsonObject& json);
    virtual std::size_t hash() const;
    virtual Composition getComposition() const { return composition; }

private:
    template <class Quantity> double weightedSum(Quantity quantity) const;

    std::string name = "H";
    bool valid = true;
    Composition composition;
    std::string friendlyName;
    bool bUserDefinition;
    double density = 0.0;
};
