#pragma once

// The process-wide table of the chemical elements (symbols, names, weights, densities and X-ray optical
// constants against wavelength), read once from the "elements" folder of the resources directory, and the
// catalogue of named composite materials with the shared material cache (CompositeMaterialCatalogue.cpp).

#include <boost/filesystem/path.hpp>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CompositeMaterial;

class PeriodicTable {
public:
    // An element's optical constants at one wavelength.
    struct Data {
        double f1 = 0.0;              // real part of the anomalous scattering factor, electrons per atom
        double f2 = 0.0;              // imaginary part, electrons per atom
        double muPhoto = 0.0;         // photoelectric mass attenuation coefficient, m2/kg
        double muRest = 0.0;          // every other interaction, m2/kg
        double muTotal = 0.0;         // m2/kg
        double betaPerDensity = 0.0;  // imaginary refractive-index decrement per density, m3/kg
        double deltaPerDensity = 0.0; // real refractive-index decrement per density, m3/kg
    };

    // With checkLoaded true, throws std::runtime_error until load has completed once.
    static PeriodicTable& getInstance(bool checkLoaded = true);

    PeriodicTable(const PeriodicTable&) = delete;
    PeriodicTable& operator=(const PeriodicTable&) = delete;

    // Called by load once per element with the percentage done and the element's symbol.
    void setProgressCallback(const std::function<void(double, std::string)>& callback);
    // Reads resourcesDir + "/elements/...". Runs before any other thread uses the table.
    void load(const std::string& resourcesDir);

    // Optical constants at a wavelength in metres, linear in wavelength between stored rows.
    Data spectrum(int Z, double wavelength) const;
    Data spectrum(const std::string& symbolOrName, double wavelength) const;
    // The highest photon energy, in eV, that every element's table reaches; above it the constants of the
    // table's last row would be used. 0 before load.
    double highestTabulatedEnergy() const;

    std::string name(int Z) const;
    std::string symbol(int Z) const; // throws std::invalid_argument for an atomic number the table lacks
    double weight(int Z) const;                              // kg/mol
    double density(int Z) const;                             // kg/m3
    int atomicNumber(const std::string& symbolOrName) const; // -1 when unknown
    bool hasElement(const std::string& symbolOrName) const;
    // Entry 0 is "empty", then the element names in order of atomic number.
    const std::vector<std::string>& getElementNames() const { return names; }

    // Composite-material catalogue. The catalogue is used from the GUI thread; the shared material cache
    // behind getCompositeMaterial is safe to reach from any thread.
    // logEachEntry false leaves out the info record of every material added (a console program's output).
    void loadCompositeMaterials(const boost::filesystem::path& builtinFile, const boost::filesystem::path& userFile,
                                bool logEachEntry = true);
    void readCompositeMaterialsFile(const boost::filesystem::path& file, bool userDefinition, bool logEachEntry = true);
    // Rewrites the user file from the catalogue's user entries; false when the file could not be written.
    bool saveUserCompositeMaterials();
    std::vector<std::string> getCompositeMaterialNames() const;
    bool hasCompositeMaterial(const std::string& friendlyName) const;
    std::shared_ptr<CompositeMaterial> findCompositeMaterial(const std::string& friendlyName) const;
    // Where a material of some density stands to the catalogue, whatever names it carries: the entry that holds
    // its composition at its density (sameComposition, sameCatalogueDensity), `preferred` first where several
    // do (dry air is listed twice), else the first in name order; with none, the first entry that holds its
    // composition at another density.
    struct CatalogueMatch {
        std::string entry;       // empty when no entry holds both
        std::string composition; // with no entry: one that holds the composition only; empty when none does
    };
    CatalogueMatch catalogueMatch(const CompositeMaterial* material, double density,
                                  const std::string& preferred) const;
    // Why a material setting (a catalogue name or a formula) gives no material, for the user: a catalogue
    // name written with other capitals is pointed to, anything else is told as a formula (formulaRefusal).
    std::string compositionRefusal(const std::string& nameOrFormula) const;
    // The shared material of a name (the formula when name is empty), made from the formula on first use.
    // Never empty; a formula that does not parse gives a material that is not valid and is not cached.
    std::shared_ptr<CompositeMaterial> getCompositeMaterial(const std::string& formula, std::string name,
                                                            bool userDefinition, double density);
    std::shared_ptr<CompositeMaterial> createCompositeMaterial(const std::string& friendlyName,
                                                               const std::string& formula, bool userDefinition,
                                                               double density);
    // Densities in kg/m3. Each change is written to the user file; a failed write undoes the change.
    std::shared_ptr<CompositeMaterial> addCompositeMaterial(const std::string& friendlyName, const std::string& formula,
                                                            double density);
    bool modifyCompositeMaterial(const std::string& friendlyName, const std::string& formula, double density);
    bool removeCompositeMaterial(const std::string& friendlyName);

private:
    using Table = std::map<double, Data>; // keyed by wavelength in metres
    using Catalogue = std::map<std::string, std::shared_ptr<CompositeMaterial>>;

    PeriodicTable() = default;

    void readElementList(const std::string& file);
    void readOpticalTables(const std::string& resourcesDir);
    bool writeUserCatalogue(const Catalogue& catalogue) const;
    std::shared_ptr<CompositeMaterial> makeUserMaterial(const std::string& friendlyName, const std::string& formula,
                                                        double density, const char* operation) const;
    std::shared_ptr<CompositeMaterial> userEntryToChange(const std::string& friendlyName, const char* verb) const;
    bool replaceUserEntry(const std::string& friendlyName, const std::shared_ptr<CompositeMaterial>& material);

    bool loaded = false;
    std::function<void(double, std::string)> progressCallback;
    std::vector<std::string> names;
    std::vector<std::string> symbols;
    std::map<std::string, int> atomicNumbers;
    std::vector<double> weights;
    std::vector<double> densities;
    std::vector<Table> tables;
    Catalogue compositeMaterials;
    boost::filesystem::path builtinCompositeFile;
    boost::filesystem::path userCompositeFile;
};
