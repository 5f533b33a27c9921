// The catalogue of named composite materials (builtin and user files) and the shared material cache: the
// catalogue members of PeriodicTable.

#include "core/FileLookup.h"
#include "core/Logger.h"
#include "image/TempSiblingFile.h"
#include "world/CompositeMaterial.h"
#include "world/PeriodicTable.h"

#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>
#include <boost/tokenizer.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace fs = boost::filesystem;
using boost::log::trivial::severity_level;

namespace {

// One material per name (a friendly name or a formula), shared by the sample, the filters and the
// scintillator. Reached from the GUI thread, the project-loading worker and the renderer's worker, so every
// lookup, which may insert, holds the lock.
std::mutex sharedMaterialsMutex;
std::map<std::string, std::shared_ptr<CompositeMaterial>> sharedMaterials;

const char* const catalogueHeader = "Friendly Name;Formula;Density";

void log(severity_level severity, const std::string& message) {
    BOOST_LOG_SEV(globalLogger(), severity) << message;
}

bool isUsableDensity(double density) {
    return std::isfinite(density) && density >= 0.0;
}

// A catalogue density in g/cm3: leading whitespace skipped, trailing text ignored, like std::stod, but read
// in the "C" locale whatever locale the GUI installed. Throws when there is no usable number.
double parseDensity(const std::string& text) {
    const char* first = text.data();
    const char* const last = text.data() + text.size();
    while (first != last && std::isspace(static_cast<unsigned char>(*first))) {
        ++first;
    }
    if (first != last && *first == '+') {
        ++first;
    }
    double value = 0.0;
    const auto [end, error] = std::from_chars(first, last, value);
    if (error == std::errc::result_out_of_range) {
        throw std::out_of_range("density out of range: " + text);
    }
    if (error != std::errc() || !isUsableDensity(value)) {
        throw std::invalid_argument("no density in: " + text);
    }
    return value;
}

// The shortest text that reads back as the same double, so densities do not drift at every save.
std::string formatDensity(double gramsPerCubicCentimetre) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, gramsPerCubicCentimetre);
    return std::string(buffer, result.ptr);
}

// A friendly name becomes one field of a ';'-separated line of the user file.
bool isStorableName(const std::string& name) {
    return !name.empty() && name.find_first_of(";\n\r") == std::string::npos;
}

std::shared_ptr<CompositeMaterial> findShared(const std::string& name) {
    std::lock_guard<std::mutex> lock(sharedMaterialsMutex);
    const auto found = sharedMaterials.find(name);
    return found == sharedMaterials.end() ? nullptr : found->second;
}

void replaceShared(const std::string& name, const std::shared_ptr<CompositeMaterial>& material) {
    std::lock_guard<std::mutex> lock(sharedMaterialsMutex);
    sharedMaterials[name] = material;
}

void addSharedIfAbsent(const std::string& name, const std::shared_ptr<CompositeMaterial>& material) {
    std::lock_guard<std::mutex> lock(sharedMaterialsMutex);
    sharedMaterials.emplace(name, material);
}

} // namespace

std::shared_ptr<CompositeMaterial> PeriodicTable::getCompositeMaterial(const std::string& formula, std::string name,
                                                                       bool userDefinition, double density) {
    if (name.empty()) {
        name = formula;
    }
    // Held while the material is made, so that concurrent first lookups of one name share one material.
    std::lock_guard<std::mutex> lock(sharedMaterialsMutex);
    if (const auto found = sharedMaterials.find(name); found != sharedMaterials.end()) {
        return found->second;
    }
    auto material = std::make_shared<CompositeMaterial>(userDefinition);
    material->setFriendlyName(name);
    material->setDensity(density);
    if (material->setFormula(formula)) {
        sharedMaterials.emplace(name, material);
        return material;
    }
    // A formula that does not parse is never taken for a file path: project and catalogue files would
    // otherwise make the program open files of their choosing.
    log(severity_level::info,
        "Can't parse formula: " + formulaForLog(formula) + " for material: " + formulaForLog(name));
    return material;
}

std::shared_ptr<CompositeMaterial> PeriodicTable::createCompositeMaterial(const std::string& friendlyName,
                                                                          const std::string& formula,
                                                                          bool userDefinition, double density) {
    getCompositeMaterial(formula, friendlyName, userDefinition, density);
    if (auto material = findShared(friendlyName)) {
        return material;
    }
    log(severity_level::error,
        "PeriodicTable::createCompositeMaterial: Failed to create the composite material with the formula: " +
            formulaForLog(formula));
    return nullptr;
}

void PeriodicTable::loadCompositeMaterials(const fs::path& builtinFile, const fs::path& userFile, bool logEachEntry) {
    builtinCompositeFile = builtinFile;
    readCompositeMaterialsFile(builtinFile, false, logEachEntry);
    userCompositeFile = userFile;
    if (fs::exists(userFile)) {
        readCompositeMaterialsFile(userFile, true, logEachEntry);
    }
}

void PeriodicTable::readCompositeMaterialsFile(const fs::path& file, bool userDefinition, bool logEachEntry) {
    log(severity_level::info, "Loading cached elements csv file " + quotedPathText(file));
    std::ifstream in(file.string());
    if (!in.good()) {
        log(severity_level::error, "Failed to open cached elements csv file " + quotedPathText(file));
        return;
    }
    std::string line;
    std::getline(in, line); // header
    const boost::char_separator<char> separator(";", "", boost::drop_empty_tokens);
    while (std::getline(in, line)) {
        if (line.empty()) {
            continue;
        }
        const boost::tokenizer<boost::char_separator<char>> fields(line, separator);
        const std::vector<std::string> tokens(fields.begin(), fields.end());
        if (tokens.size() != 3) {
            log(severity_level::warning, "Don't know how to interpret cached elements csv line " + line);
            continue;
        }
        const std::string& friendlyName = tokens[0];
        const std::string& formula = tokens[1];
        std::shared_ptr<CompositeMaterial> material;
        try {
            const double density = parseDensity(tokens[2]) * 1000; // g/cm3 to kg/m3
            material = createCompositeMaterial(friendlyName, formula, userDefinition, density);
        } catch (const std::exception&) {
            log(severity_level::warning, "Don't know how to interpret cached elements csv line " + line);
            continue;
        }
        if (!material) {
            log(severity_level::warning,
                "Failed to parse chemical composition for material with friendly name [" + friendlyName + "]");
        } else if (compositeMaterials.count(friendlyName) != 0) {
            log(severity_level::warning,
                "Material with friendly name [" + friendlyName + "] already set skipping new one");
        } else {
            compositeMaterials[friendlyName] = material;
            if (logEachEntry) {
                log(severity_level::info, "Adding Material with friendly name [" + friendlyName + "]");
            }
            addSharedIfAbsent(formula, material);
        }
    }
}

bool PeriodicTable::saveUserCompositeMaterials() {
    return writeUserCatalogue(compositeMaterials);
}

// Writes the user entries of a catalogue to a temporary file beside the user file, then renames it over the
// user file: a failed or interrupted write never leaves half a catalogue behind.
bool PeriodicTable::writeUserCatalogue(const Catalogue& catalogue) const {
    const fs::path& file = userCompositeFile;
    log(severity_level::info, "Saving user cached elements to user csv file " + quotedPathText(file));
    if (file.empty()) {
        log(severity_level::error, "Failed to open target user cached elements csv file " + quotedPathText(file));
        return false;
    }
    const fs::path folder = file.parent_path();
    if (!folder.empty() && !fs::exists(folder)) {
        try {
            fs::create_directories(folder);
        } catch (const fs::filesystem_error&) {
            log(severity_level::error,
                "Failed to create root directory for target user cached elements csv file " + quotedPathText(file));
            return false;
        }
    }
    TempSiblingFile temporary(file);
    {
        std::ofstream out(temporary.temporaryPath().string(), std::ios::trunc);
        if (!out) {
            log(severity_level::error, "Failed to open target user cached elements csv file " + quotedPathText(file));
            return false;
        }
        out << catalogueHeader << '\n';
        for (const auto& [friendlyName, material] : catalogue) {
            if (material->isUserDefinition()) {
                out << material->getFriendlyName() << ';' << material->getName() << ';'
                    << formatDensity(material->getDensity() / 1000) << '\n'; // kg/m3 to g/cm3
            }
        }
        out.close();
        if (!out) {
            log(severity_level::error, "Failed to write target user cached elements csv file " + quotedPathText(file));
            return false;
        }
    }
    if (const boost::system::error_code error = temporary.commit()) {
        log(severity_level::error,
            "Failed to write target user cached elements csv file " + quotedPathText(file) + ": " + error.message());
        return false;
    }
    return true;
}

std::vector<std::string> PeriodicTable::getCompositeMaterialNames() const {
    std::vector<std::string> result;
    result.reserve(compositeMaterials.size());
    for (const auto& entry : compositeMaterials) {
        result.push_back(entry.first);
    }
    return result;
}

bool PeriodicTable::hasCompositeMaterial(const std::string& friendlyName) const {
    return compositeMaterials.count(friendlyName) != 0;
}

std::shared_ptr<CompositeMaterial> PeriodicTable::findCompositeMaterial(const std::string& friendlyName) const {
    const auto found = compositeMaterials.find(friendlyName);
    return found == compositeMaterials.end() ? nullptr : found->second;
}

namespace {

// The mass fraction of each element, by atomic number: a formula or a JSON composition may list an element twice.
std::map<int, double> fractionsByElement(const CompositeMaterial& material) {
    std::map<int, double> fractions;
    const std::vector<int> elements = material.getAtomicNumbers();
    const std::vector<double> massFractions = material.getMassFractions();
    for (std::size_t i = 0; i < elements.size() && i < massFractions.size(); ++i) {
        fractions[elements[i]] += massFractions[i];
    }
    return fractions;
}

bool agreeWithin(double a, double b, double relative) {
    return std::abs(a - b) <= relative * std::max(std::abs(a), std::abs(b));
}

} // namespace

bool sameComposition(const CompositeMaterial& a, const CompositeMaterial& b) {
    if (!a.isValid() || !b.isValid()) {
        return false;
    }
    const std::map<int, double> fa = fractionsByElement(a);
    const std::map<int, double> fb = fractionsByElement(b);
    if (fa.empty() || fa.size() != fb.size()) {
        return false;
    }
    constexpr double fractionTolerance = 1e-5;
    return std::equal(fa.begin(), fa.end(), fb.begin(), [](const auto& x, const auto& y) {
        return x.first == y.first && agreeWithin(x.second, y.second, fractionTolerance);
    });
}

bool sameCatalogueDensity(double a, double b) {
    constexpr double densityTolerance = 5e-6;
    return agreeWithin(a, b, densityTolerance);
}

PeriodicTable::CatalogueMatch PeriodicTable::catalogueMatch(const CompositeMaterial* material, double density,
                                                            const std::string& preferred) const {
    CatalogueMatch match;
    if (!material) {
        return match;
    }
    for (const auto& [friendlyName, entry] : compositeMaterials) {
        if (!sameComposition(*entry, *material)) {
            continue;
        }
        if (!sameCatalogueDensity(entry->getDensity(), density)) {
            if (match.composition.empty() || friendlyName == preferred) {
                match.composition = friendlyName;
            }
            continue;
        }
        if (match.entry.empty() || friendlyName == preferred) {
            match.entry = friendlyName;
        }
    }
    if (!match.entry.empty()) {
        match.composition.clear();
    }
    return match;
}

std::optional<double> catalogueDensityWhenNoneGiven(const QJsonObject& record, const char* materialKey,
                                                    const std::string& owner) {
    const QJsonValue name = record.value(QLatin1String(materialKey));
    if (record.contains(QLatin1String("density")) || !name.isString()) {
        return std::nullopt;
    }
    const std::string friendlyName = name.toString().toStdString();
    const auto entry = PeriodicTable::getInstance(false).findCompositeMaterial(friendlyName);
    if (!entry) {
        return std::nullopt;
    }
    std::ostringstream text;
    text << owner << ": no density given: the catalogue's density of " << friendlyName << ", " << entry->getDensity()
         << " kg/m³, is used";
    log(severity_level::info, text.str());
    return entry->getDensity();
}

std::string PeriodicTable::compositionRefusal(const std::string& nameOrFormula) const {
    const auto sameLetters = [](const std::string& a, const std::string& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
            return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
        });
    };
    for (const auto& entry : compositeMaterials) {
        if (sameLetters(entry.first, nameOrFormula)) {
            return "did you mean the catalogue material \"" + entry.first +
                   "\"? Catalogue names and element symbols are written with their capitals";
        }
    }
    return formulaRefusal(nameOrFormula);
}

// A fresh user material: add and modify give the name the formula and density asked for, even when the cache
// still holds an older material under that name (one removed, or the entry being modified).
std::shared_ptr<CompositeMaterial> PeriodicTable::makeUserMaterial(const std::string& friendlyName,
                                                                   const std::string& formula, double density,
                                                                   const char* operation) const {
    const std::string what = std::string("can't ") + operation + " composite material " + friendlyName;
    if (!isUsableDensity(density)) {
        std::ostringstream text;
        text << what << " with invalid density " << density;
        log(severity_level::warning, text.str());
        return nullptr;
    }
    auto material = std::make_shared<CompositeMaterial>(true);
    material->setFriendlyName(friendlyName);
    material->setDensity(density);
    if (!material->setFormula(formula)) {
        log(severity_level::warning, what + " with invalid formula " + formulaForLog(formula));
        return nullptr;
    }
    return material;
}

std::shared_ptr<CompositeMaterial> PeriodicTable::addCompositeMaterial(const std::string& friendlyName,
                                                                       const std::string& formula, double density) {
    if (hasCompositeMaterial(friendlyName)) {
        log(severity_level::warning, "Can't add already existing composite material " + friendlyName);
        return nullptr;
    }
    if (!isStorableName(friendlyName)) {
        log(severity_level::warning,
            "can't add composite material [" + friendlyName + "]: the name is empty or holds ';' or a line end");
        return nullptr;
    }
    auto material = makeUserMaterial(friendlyName, formula, density, "add");
    if (!material || !replaceUserEntry(friendlyName, material)) {
        return nullptr;
    }
    return material;
}

bool PeriodicTable::modifyCompositeMaterial(const std::string& friendlyName, const std::string& formula,
                                            double density) {
    if (!userEntryToChange(friendlyName, "modify")) {
        return false;
    }
    const auto material = makeUserMaterial(friendlyName, formula, density, "modify");
    // Holders of the old material keep it unchanged (a worker may be reading it); new lookups get this one.
    return material && replaceUserEntry(friendlyName, material);
}

bool PeriodicTable::removeCompositeMaterial(const std::string& friendlyName) {
    return userEntryToChange(friendlyName, "remove") && replaceUserEntry(friendlyName, nullptr);
}

std::shared_ptr<CompositeMaterial> PeriodicTable::userEntryToChange(const std::string& friendlyName,
                                                                    const char* verb) const {
    const auto existing = findCompositeMaterial(friendlyName);
    if (!existing) {
        log(severity_level::warning, std::string("Can't ") + verb + " unexisting composite material " + friendlyName);
        return nullptr;
    }
    // Builtin entries are never written to the user file, so a change to one could not outlive the session.
    if (existing->isBuiltin()) {
        log(severity_level::warning, std::string("Can't ") + verb + " builtin composite material " + friendlyName);
        return nullptr;
    }
    return existing;
}

// Puts the material (nullptr: nothing) under the friendly name, in the user file first: when the file cannot
// be written, the catalogue stays as it was.
bool PeriodicTable::replaceUserEntry(const std::string& friendlyName,
                                     const std::shared_ptr<CompositeMaterial>& material) {
    Catalogue changed = compositeMaterials;
    if (material) {
        changed[friendlyName] = material;
    } else {
        changed.erase(friendlyName);
    }
    if (!writeUserCatalogue(changed)) {
        return false;
    }
    compositeMaterials.swap(changed);
    if (material) {
        // A removed material stays in the cache; one added or changed replaces what the cache held.
        replaceShared(friendlyName, material);
    }
    return true;
}
