// The project file: World::write, World::read and World::load.

#include "world/World.h"

#include "core/FileLookup.h"
#include "core/Logger.h"
#include "core/Utilities.h"
#include "mesh/MeshManager.h"
#include "world/CompositeMaterial.h"
#include "world/DataBase.h"
#include "world/ImageFileNames.h"
#include "world/JsonFields.h"
#include "world/JsonFile.h"
#include "world/ProjectFileHash.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QString>

#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <tuple>
#include <utility>
#include <vector>

namespace fs = boost::filesystem;
using boost::log::trivial::error;
using boost::log::trivial::info;
using boost::log::trivial::warning;

namespace {

// projectDir joined with "data"; empty without a project folder, so that a World that has none neither
// creates nor reads a "data" folder in the process's working directory.
fs::path projectDataDirectory(const std::string& projectDir) {
    return projectDir.empty() ? fs::path() : fs::path(projectDir) / "data";
}

void ensureDirectoryExists(const fs::path& directory) {
    if (directory.empty()) {
        return;
    }
    boost::system::error_code ec;
    if (fs::exists(directory, ec)) {
        return;
    }
    try {
        fs::create_directories(directory);
        BOOST_LOG_SEV(globalLogger(), info) << "Project data sub directory created in " << directory;
    } catch (const std::exception& e) {
        BOOST_LOG_SEV(globalLogger(), error)
            << "Failed to create project data sub directory " << directory << " with the exception " << e.what();
    }
}

// The directory relative to the project folder when it lies inside it, else the string as it is.
QJsonValue directoryValue(const std::string& projectDir, const std::string& directory) {
    const std::string relative = relativePath(projectDir, directory);
    return toJson(relative.empty() ? directory : relative);
}

void readDirectoryIfPresent(const QJsonObject& json, const char* key, const fs::path& normalProjectDir,
                            std::string& directory) {
    if (!json.contains(QLatin1String(key))) {
        return;
    }
    const fs::path value = toUtf8String(json.value(QLatin1String(key)));
    directory = value.has_root_directory() ? value.string() : (normalProjectDir / value).string();
}

template <class Record> QJsonArray arrayOf(const std::vector<Record>& records) {
    QJsonArray array;
    for (const Record& record : records) {
        array.append(jsonObjectOf(record));
    }
    return array;
}

// The number truncated toward zero; 0 for anything that is not a number within the int range.
int truncatedInt(const QJsonValue& value) {
    const double number = value.toDouble();
    const bool fits = number > static_cast<double>(std::numeric_limits<int>::min()) - 1.0 &&
                      number < static_cast<double>(std::numeric_limits<int>::max()) + 1.0;
    return fits ? static_cast<int>(number) : 0;
}

// A failure while reading the sample (a mesh file found nowhere or that cannot be used) is raised again as
// std::runtime_error with its message alone, which names the object and the file: the user's to mend, told in
// words, without the stack of the reader; the caller discards the partly read World.
template <class Read> void readSampleEntry(Read read) {
    try {
        read();
    } catch (const std::exception& e) {
        throw std::runtime_error(e.what());
    } catch (...) {
        throw std::runtime_error("Unknown exception in object reading");
    }
}

// The mesh names of one sample object's entry ("filenames"), added to names.
void addMeshNames(const QJsonObject& object, std::set<fs::path>& names) {
    for (const QJsonValue& name : object.value("filenames").toArray()) {
        if (ObjectSample::namesMeshFile(name)) { // anything else is left out when the object is read
            names.insert(toUtf8String(name));
        }
    }
}

// Every mesh name the file's sample holds, each once: its components, their sub-components (the older
// "holes" too) and the older "objects".
std::set<fs::path> meshNamesOf(const QJsonObject& json) {
    std::set<fs::path> names;
    for (const QJsonValue& entry : json.value("sampleComponents").toArray()) {
        const QJsonObject component = entry.toObject();
        addMeshNames(component.value("objectSample").toObject(), names);
        const char* subKey = component.contains("holes") ? "holes" : "sampleSubComponents";
        for (const QJsonValue& sub : component.value(subKey).toArray()) {
            addMeshNames(sub.toObject().value("objectSample").toObject(), names);
        }
    }
    for (const QJsonValue& entry : json.value("objects").toArray()) {
        addMeshNames(entry.toObject(), names);
    }
    return names;
}

// The sample's mesh files that reading will load, weighed from their headers as the reader weighs each alone
// (Mesh::loadedBytesOfFile): a name the mesh manager holds already is not read again. ASCII files announce no
// count and are not weighed.
MeshFilesWeight weighMeshFiles(const QJsonObject& json) {
    const MeshManager& manager = MeshManager::getInstance();
    MeshFilesWeight weight;
    for (const fs::path& name : meshNamesOf(json)) {
        if (manager.contains(name)) {
            continue;
        }
        const std::string file = resolveMeshFile(name, manager.dataDir, manager.meshesDir).string();
        const std::uint64_t bytes = Mesh::loadedBytesOfFile(file);
        if (bytes == 0) {
            continue;
        }
        weight.bytes += bytes;
        ++weight.files;
        if (bytes > weight.largestBytes) {
            weight.largestBytes = bytes;
            weight.largestFile = file;
        }
    }
    return weight;
}

// Refuses, before any mesh is read, a sample whose meshes together would take more of the memory available
// than a run may plan on (usableMemoryShare): read one after another, each fits, and the sample ends the
// program in an allocation failure (or the system's killer) after gigabytes, or is read for minutes only for
// the run to be refused. Meshes read already are in memory and not counted again.
void refuseMeshesBeyondMemory(const MeshFilesWeight& meshes) {
    const std::uint64_t available = availableMemoryBytes();
    const auto usable = static_cast<std::uint64_t>(usableMemoryShare * static_cast<double>(available));
    if (available == 0 || meshes.bytes <= usable) {
        return;
    }
    throw std::runtime_error("The meshes of the sample would take " + gigabytes(meshes.bytes) +
                             " of memory once read (" + meshes.filesText() +
                             " weighed from their headers, the largest " + meshes.largestFile + " with " +
                             gigabytes(meshes.largestBytes) + "), more than the " + gigabytes(usable) +
                             " a run can use of the " + gigabytes(available) + " available now: no mesh was read");
}

// The meshes the sample's objects name, read once the project was weighed.
void loadSampleMeshes(std::vector<SampleComponent>& components) {
    for (SampleComponent& component : components) {
        readSampleEntry([&] { component.objectSample.loadMeshes(component.name); });
        for (SampleSubComponent& subComponent : component.sampleSubComponents) {
            readSampleEntry([&] { subComponent.objectSample.loadMeshes(subComponent.name); });
        }
    }
}

// Keys and log lines of one detector part in the lookup chain.
struct PartLookup {
    const char* objectKey;
    const char* nameKey;
    const char* label;           // "Scintillator", "Lens" or "Screen"
    const char* notInDataFolder; // logged when the data folder's file fails; nullptr: nothing
    const char* notLoaded;       // logged before defaulting; nullptr: nothing
    const char* defaulting;
    // Whether a file that neither embeds nor names the part is noted too: the defaults of a camera describe
    // no real one (every reference saturates at 4095, every dark is 0).
    bool required;
};

const PartLookup scintillatorLookup{
    "scintillator", "scintillatorName", "Scintillator", nullptr, nullptr, "Defaulting to empty scintillator", false};
const PartLookup lensLookup{
    "lens", "lensName", "Lens", nullptr, "World.read: No lens can be loaded.", "Defaulting to empty lens", false};
const PartLookup screenLookup{"screen",
                              "screenName",
                              "Screen",
                              "Screen not found in the project directory",
                              "World.read: No screen can be loaded.",
                              "Defaulting to empty screen",
                              true};

// The part's file "<name>.json" in the project's data folder. A name that could reach another folder or
// a hidden file (the preset stores' name rules) is not turned into a path.
template <class Part> bool loadFromDataFolder(const std::string& name, const fs::path& dataDir, Part& part) {
    if (dataDir.empty()) {
        return false;
    }
    const std::string problem = DataBase<Part>::invalidNameReason(name);
    if (!problem.empty()) {
        BOOST_LOG_SEV(globalLogger(), warning)
            << "World.read: the name [" << shortenedForMessage(name) << "] is not a valid file name (" << problem
            << "), not looked up in the project directory";
        return false;
    }
    return loadFromJson(dataDir / (name + ".json"), part);
}

// Embedded object, else the named file of the data folder, else the named preset of the store, else the
// record's defaults.
template <class Part>
void lookUpDetectorPart(const QJsonObject& json, const PartLookup& lookup, const fs::path& dataDir, Part& part,
                        std::map<std::string, std::string>& unloaded) {
    const std::string label = lookup.label;
    if (json.contains(QLatin1String(lookup.objectKey))) {
        part.read(json.value(QLatin1String(lookup.objectKey)).toObject());
        BOOST_LOG_SEV(globalLogger(), info) << label << " found in world";
        return;
    }
    if (json.contains(QLatin1String(lookup.nameKey))) {
        const std::string name = toUtf8String(json.value(QLatin1String(lookup.nameKey)));
        if (loadFromDataFolder(name, dataDir, part)) {
            BOOST_LOG_SEV(globalLogger(), info) << label << " found in the project directory";
            return;
        }
        if (lookup.notInDataFolder != nullptr) {
            BOOST_LOG_SEV(globalLogger(), info) << lookup.notInDataFolder;
        }
        const DataBase<Part>& store = DataBase<Part>::getInstance();
        if (store.hasElement(name)) {
            BOOST_LOG_SEV(globalLogger(), info) << label << " found in the resources";
            part = store.getElement(name);
            return;
        }
    }
    if (lookup.notLoaded != nullptr) {
        BOOST_LOG_SEV(globalLogger(), info) << lookup.notLoaded;
    }
    BOOST_LOG_SEV(globalLogger(), warning) << lookup.defaulting;
    part = Part();
    // A part the file names but nobody has: the defaults are not what the project describes. A required
    // part that is not named at all is noted under an empty name.
    const std::string name = toUtf8String(json.value(QLatin1String(lookup.nameKey)));
    if (!name.empty() || lookup.required) {
        unloaded[lookup.objectKey] = name;
    }
}

const char* expectedKind(QJsonValue::Type type) {
    switch (type) {
    case QJsonValue::Double:
        return "not a number";
    case QJsonValue::Bool:
        return "not true or false";
    case QJsonValue::String:
        return "not a text";
    case QJsonValue::Array:
        return "not a list";
    default:
        return "not an object";
    }
}

using KeyPath = std::vector<QJsonValue>;

KeyPath extended(const KeyPath& path, const QJsonValue& step) {
    KeyPath longer = path;
    longer.push_back(step);
    return longer;
}

// The check's key of a place: object keys joined with ".", list indices as "[index]" ("filters[0].length").
std::string keyOf(const KeyPath& path) {
    std::string key;
    for (const QJsonValue& step : path) {
        if (step.isString()) {
            key += (key.empty() ? "" : ".") + step.toString().toStdString();
        } else {
            key += "[" + std::to_string(step.toInt()) + "]";
        }
    }
    return key;
}

// An entry of the blur's stored table ("mtf.data[3]").
bool isBlurTableAmplitude(const KeyPath& path) {
    return path.size() == 3 && path[0].toString() == QLatin1String("mtf") &&
           path[1].toString() == QLatin1String("data") && path[2].isDouble();
}

// Why a count could not take a number of the file: a whole number past the count's range (2147483648), or one
// that is no whole number (2.5).
std::string countTypeText(const QJsonValue& number) {
    const double value = number.toDouble();
    return std::isfinite(value) && std::trunc(value) == value ? "a whole number beyond those the setting can hold"
                                                              : "not a number of the setting's type";
}

// The values of the file that reading could not take as written, found by comparing the file with what
// writing the World read gives: a value of another JSON type, a list of numbers of another length (a scale
// of two numbers), or a number the member's type cannot hold (12.5 for a count reads as 0). Each is logged
// as a warning and kept, by its key (keyOf) with where the World writes it, for the check.
void collectUnreadValues(const QJsonValue& file, const QJsonValue& rewritten, const KeyPath& path,
                         const std::set<std::string>& alreadySaid, std::map<std::string, UnreadValue>& unread) {
    // What is said already is said with all it holds.
    const std::string key = keyOf(path);
    if (alreadySaid.count(key) != 0) {
        return;
    }
    if (rewritten.isObject() && file.isObject()) {
        const QJsonObject written = rewritten.toObject();
        const QJsonObject read = file.toObject();
        for (auto it = written.constBegin(); it != written.constEnd(); ++it) {
            const auto fileValue = read.constFind(it.key());
            if (fileValue != read.constEnd()) {
                collectUnreadValues(*fileValue, *it, extended(path, it.key()), alreadySaid, unread);
            }
        }
        return;
    }
    // Lists of numbers only (a scale, a colour, blur parameters): lists of names merge repeated names. An empty
    // list is one of another length too: the records keep their values then, which the file does not say.
    const bool numbers =
        rewritten.isArray() && !rewritten.toArray().isEmpty() && rewritten.toArray().first().isDouble();
    const bool otherLength = numbers && file.isArray() && rewritten.toArray().size() != file.toArray().size();
    if (rewritten.isArray() && file.isArray() && !otherLength) {
        const QJsonArray written = rewritten.toArray();
        const QJsonArray read = file.toArray();
        for (int i = 0; i < std::min(written.size(), read.size()); ++i) {
            collectUnreadValues(read.at(i), written.at(i), extended(path, i), alreadySaid, unread);
        }
        return;
    }
    const bool otherType = file.type() != rewritten.type();
    const bool numberLost = rewritten.isDouble() && file.isDouble() && rewritten.toDouble() == 0.0 &&
                            file.toDouble() != 0.0;
    // Nearer 0 than single precision's least magnitude, in a setting held in it: read as 0, as any number reads as
    // its nearest single-precision value. An amplitude of the blur's table is no light then, as the file's reader
    // takes such an amplitude, and as it means.
    const bool belowSinglePrecision = numberLost && World::heldInSinglePrecision(path);
    if (belowSinglePrecision && isBlurTableAmplitude(path)) {
        return;
    }
    if (!otherType && !numberLost && !otherLength) {
        return;
    }
    const std::string written = shortenedForMessage(jsonText(file));
    const std::string readAs = shortenedForMessage(jsonText(rewritten));
    const std::string lost = belowSinglePrecision ? "nearer 0 than single precision, in which the setting is held, "
                                                    "holds any number but 0"
                                                  : countTypeText(file);
    const std::string kind = otherLength ? "not a list of " + std::to_string(rewritten.toArray().size()) + " values"
                                         : (otherType ? expectedKind(rewritten.type()) : lost);
    BOOST_LOG_SEV(globalLogger(), warning)
        << "World.read: \"" << key << "\" holds " << written << ", which is " << kind << ": read as " << readAs;
    unread[key] = UnreadValue{written, rewritten, path};
}

// The entries of one object's mesh list ("filenames") in the file that name no file, which reading left out:
// each under the file's key of the entry (`fileKey` is the object's), with the list as writing the World gives
// it back at `path` (the object's place there). The list's own key is explained, so that the comparison of the
// file with what was read does not take the names that follow the entry for its value.
void collectMeshNamesNotRead(const QJsonObject& object, const std::string& fileKey, KeyPath path,
                             const QJsonObject& rewritten, std::set<std::string>& alreadySaid,
                             std::map<std::string, UnreadValue>& notRead) {
    const QJsonArray names = object.value("filenames").toArray();
    path.push_back(QStringLiteral("filenames"));
    bool found = false;
    for (int i = 0; i < names.size(); ++i) {
        if (ObjectSample::namesMeshFile(names.at(i))) {
            continue;
        }
        const std::string key = fileKey + ".filenames[" + std::to_string(i) + "]";
        const std::string written = shortenedForMessage(jsonText(names.at(i)));
        BOOST_LOG_SEV(globalLogger(), warning)
            << "World.read: \"" << key << "\" holds " << written << ", which names no mesh file: left out";
        notRead[key] = UnreadValue{written, jsonValueAt(rewritten, path), path};
        found = true;
    }
    if (found) {
        alreadySaid.insert(keyOf(path));
    }
}

// Every object's entries of that kind: the components, their sub-components (the older "holes" too) and the
// older "objects", each at the place of the sample it was read into.
std::map<std::string, UnreadValue> meshNamesNotReadOf(const QJsonObject& json, const QJsonObject& rewritten,
                                                      std::set<std::string>& alreadySaid) {
    std::map<std::string, UnreadValue> notRead;
    int place = 0;
    const QJsonArray components = json.value("sampleComponents").toArray();
    for (int i = 0; i < components.size(); ++i, ++place) {
        const QJsonObject component = components.at(i).toObject();
        const std::string key = "sampleComponents[" + std::to_string(i) + "]";
        const KeyPath at{QStringLiteral("sampleComponents"), place};
        collectMeshNamesNotRead(component.value("objectSample").toObject(), key + ".objectSample",
                                extended(at, QStringLiteral("objectSample")), rewritten, alreadySaid, notRead);
        const char* subKey = component.contains("holes") ? "holes" : "sampleSubComponents";
        const QJsonArray subComponents = component.value(subKey).toArray();
        for (int j = 0; j < subComponents.size(); ++j) {
            const KeyPath subAt = extended(extended(at, QStringLiteral("sampleSubComponents")), j);
            collectMeshNamesNotRead(subComponents.at(j).toObject().value("objectSample").toObject(),
                                    key + "." + subKey + "[" + std::to_string(j) + "].objectSample",
                                    extended(subAt, QStringLiteral("objectSample")), rewritten, alreadySaid, notRead);
        }
    }
    const QJsonArray objects = json.value("objects").toArray();
    for (int i = 0; i < objects.size(); ++i, ++place) {
        collectMeshNamesNotRead(objects.at(i).toObject(), "objects[" + std::to_string(i) + "]",
                                KeyPath{QStringLiteral("sampleComponents"), place, QStringLiteral("objectSample")},
                                rewritten, alreadySaid, notRead);
    }
    return notRead;
}

// The record a key path lies in: its last object key, "" at the top ("sampleComponents" for
// sampleComponents[0], "objectSample" for sampleComponents[0].objectSample).
QString recordOf(const KeyPath& path) {
    for (auto step = path.rbegin(); step != path.rend(); ++step) {
        if (step->isString()) {
            return step->toString();
        }
    }
    return QString();
}

// Keys the readers take under the names of older versions, by record: older name -> the name written now.
const std::map<QString, std::map<QString, QString>>& olderNames() {
    static const std::map<QString, std::map<QString, QString>> names = {
        {"", {{"objects", "sampleComponents"}, {"disablePhaseContrast", "disablePhaseSim"}}},
        {"sampleComponents", {{"holes", "sampleSubComponents"}}},
        {"sampleSubComponents", {{"holeType", "sampleSubComponentType"}}},
        {"holes", {{"holeType", "sampleSubComponentType"}}},
        {"objectSample", {{"scaling", "scale"}}},
        {"objects", {{"scaling", "scale"}}},
        {"screen", {{"countPerElectron", "countsPerElectron"}}},
    };
    return names;
}

// Keys read but written only with some values, and keys that stand for one another (a part embedded or
// named), by record: a file may lack them without any setting taking a value it does not say.
bool mayBeAbsent(const QString& record, const QString& key, const QJsonObject& file) {
    if (record == QLatin1String("mtf")) {
        return key == QLatin1String("data") || key == QLatin1String("Fs"); // the blur model's table, or none
    }
    if (record == QLatin1String("screen")) { // the single older pixel size stands for both
        return (key == QLatin1String("pixelSize") && file.contains("pixelSize_X")) ||
               (key.startsWith(QLatin1String("pixelSize_")) && file.contains("pixelSize"));
    }
    if (!record.isEmpty()) {
        return false;
    }
    static const std::map<QString, QString> partKeys = {{"scintillator", "scintillatorName"},
                                                        {"scintillatorName", "scintillator"},
                                                        {"lens", "lensName"},
                                                        {"lensName", "lens"},
                                                        {"screen", "screenName"},
                                                        {"screenName", "screen"}};
    const auto other = partKeys.find(key);
    return other != partKeys.end() && file.contains(other->second);
}

bool knownKey(const QString& record, const QString& key) {
    if (record.isEmpty() && key == QLatin1String("hash")) {
        return true;
    }
    if (record == QLatin1String("mtf") && (key == QLatin1String("data") || key == QLatin1String("Fs"))) {
        return true;
    }
    const auto older = olderNames().find(record);
    return older != olderNames().end() && older->second.count(key) != 0;
}

// The keys of the file that nothing reads, and the keys it lacks whose settings then take the value that
// writing the World gives back: each missing record is said by its settings, one by one.
struct KeyDifferences {
    std::vector<std::string> unknown;
    std::map<std::string, UnreadValue> missing;
};

void addMissing(const QJsonValue& value, const KeyPath& path, KeyDifferences& found) {
    if (value.isObject() && !value.toObject().isEmpty()) {
        const QJsonObject object = value.toObject();
        for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
            addMissing(*it, extended(path, it.key()), found);
        }
        return;
    }
    found.missing[keyOf(path)] = UnreadValue{std::string(), value, path};
}

void collectKeyDifferences(const QJsonValue& file, const QJsonValue& rewritten, const KeyPath& path,
                           KeyDifferences& found);

void collectObjectKeyDifferences(const QJsonObject& file, const QJsonObject& rewritten, const KeyPath& path,
                                 KeyDifferences& found) {
    const QString record = recordOf(path);
    const auto older = olderNames().find(record);
    for (auto it = file.constBegin(); it != file.constEnd(); ++it) {
        if (!rewritten.contains(it.key()) && !knownKey(record, it.key())) {
            found.unknown.push_back(keyOf(extended(path, it.key())));
        }
    }
    for (auto it = rewritten.constBegin(); it != rewritten.constEnd(); ++it) {
        const auto fileValue = file.constFind(it.key());
        if (fileValue != file.constEnd()) {
            collectKeyDifferences(*fileValue, *it, extended(path, it.key()), found);
            continue;
        }
        // Read under its older name: compared as that, and named as the file names it.
        bool underOlderName = false;
        if (older != olderNames().end()) {
            for (const auto& [oldName, newName] : older->second) {
                if (newName == it.key() && file.contains(oldName)) {
                    underOlderName = true;
                    if (oldName != QLatin1String("objects")) {
                        collectKeyDifferences(file.value(oldName), *it, extended(path, oldName), found);
                    }
                }
            }
        }
        if (!underOlderName && !mayBeAbsent(record, it.key(), file)) {
            addMissing(*it, extended(path, it.key()), found);
        }
    }
}

void collectKeyDifferences(const QJsonValue& file, const QJsonValue& rewritten, const KeyPath& path,
                           KeyDifferences& found) {
    if (file.isObject() && rewritten.isObject()) {
        collectObjectKeyDifferences(file.toObject(), rewritten.toObject(), path, found);
    } else if (file.isArray() && rewritten.isArray()) {
        const QJsonArray read = file.toArray();
        const QJsonArray written = rewritten.toArray();
        for (int i = 0; i < std::min(read.size(), written.size()); ++i) {
            collectKeyDifferences(read.at(i), written.at(i), extended(path, i), found);
        }
    }
}

// The file's whole object against what writing the World read gives back. The older "objects" became the
// components after those of "sampleComponents": each entry is compared with its component's object.
KeyDifferences keyDifferences(const QJsonObject& file, const QJsonObject& rewritten) {
    KeyDifferences found;
    collectObjectKeyDifferences(file, rewritten, {}, found);
    const QJsonArray objects = file.value("objects").toArray();
    const QJsonArray components = rewritten.value("sampleComponents").toArray();
    const int first = file.value("sampleComponents").toArray().size();
    for (int i = 0; i < objects.size() && first + i < components.size(); ++i) {
        collectKeyDifferences(objects.at(i), components.at(first + i).toObject().value("objectSample"),
                              {QJsonValue(QLatin1String("objects")), QJsonValue(i)}, found);
    }
    return found;
}

// The JSON text of a value a missing key takes; a long list by its length (a blur table).
std::string usedValueText(const QJsonValue& value) {
    constexpr int longestListShown = 8;
    if (value.isArray() && value.toArray().size() > longestListShown) {
        return "a list of " + std::to_string(value.toArray().size()) + " values";
    }
    return jsonText(value);
}

std::string joined(const std::vector<std::string>& texts) {
    std::string line;
    for (const std::string& text : texts) {
        line += (line.empty() ? "" : ", ") + text;
    }
    return line;
}

// Said once each, so that a misspelt key ("exposureTme") or a key left out does not run in silence with a
// value the file does not say.
void logKeyDifferences(const std::vector<std::string>& unknown, const std::vector<std::string>& missing) {
    if (!unknown.empty()) {
        BOOST_LOG_SEV(globalLogger(), warning)
            << "The project file holds settings that this program does not know, ignored: " << joined(unknown);
    }
    if (!missing.empty()) {
        BOOST_LOG_SEV(globalLogger(), warning)
            << "Settings missing from the project file, used with these values: " << joined(missing);
    }
}

// Whether the file's value of a count is a whole number the count can hold (or absent, which keeps the
// World's value): anything else (a text, 2.5, 1e10) is not what the file means and is refused by the check.
bool wholeCountOrAbsent(const QJsonObject& json, const char* key) {
    const auto it = json.constFind(QLatin1String(key));
    if (it == json.constEnd()) {
        return true;
    }
    const double number = it->toDouble();
    return it->isDouble() && std::floor(number) == number &&
           number >= static_cast<double>(std::numeric_limits<int>::min()) &&
           number <= static_cast<double>(std::numeric_limits<int>::max());
}

// A count the file holds as no whole number it can hold (a text, 2.5, 2.000001, 1e10) is not what the file means:
// it takes `readAs` (so that nothing divides by 0 before the user mends it), said once, and is kept among the
// values reading could not take, for the check to refuse it as it refuses other wrong-typed values. False, the
// count as read, for a whole number or an absent key.
bool takeCountNotWhole(const QJsonObject& json, const char* key, int& count, int readAs, std::set<std::string>& said,
                       std::map<std::string, UnreadValue>& notWhole) {
    if (wholeCountOrAbsent(json, key)) {
        return false;
    }
    said.insert(key);
    const QJsonValue value = json.value(QLatin1String(key));
    const std::string written = shortenedForMessage(jsonText(value));
    const std::string kind = value.isDouble() ? countTypeText(value) : expectedKind(QJsonValue::Double);
    BOOST_LOG_SEV(globalLogger(), warning)
        << "World.read: \"" << key << "\" holds " << written << ", which is " << kind << ": read as " << readAs;
    count = readAs;
    notWhole[key] = UnreadValue{written, QJsonValue(readAs), {QJsonValue(QLatin1String(key))}};
    return true;
}

// The counts of the scan below 1 take the values older projects relied on; a whole number below 1 is said
// once, with the value read. A value that is no whole number takes the fallback too, and is refused.
void fallBackCountBelowOne(const QJsonObject& json, const char* key, int& count, int fallback,
                           std::set<std::string>& said, std::map<std::string, UnreadValue>& notWhole) {
    if (takeCountNotWhole(json, key, count, fallback, said, notWhole) || count >= 1) {
        return;
    }
    said.insert(key);
    const auto it = json.constFind(QLatin1String(key));
    const std::string written = it != json.constEnd() ? jsonText(*it) : std::to_string(count);
    BOOST_LOG_SEV(globalLogger(), warning) << "World.read: " << key << " = " << written
                                           << " in the project file is below 1: " << fallback << " is used instead";
    count = fallback;
}

// A negative scan range runs as a full turn, as older projects relied on; said once, with the value. A range
// of 0 is kept, for the validity check to refuse: every view would be taken at one angle.
void fallBackAngleRange(double& angleRange) {
    if (!(angleRange < 0.0)) {
        return;
    }
    BOOST_LOG_SEV(globalLogger(), warning)
        << "World.read: angleRange = " << angleRange << " in the project file is below 0: 360 is used instead";
    angleRange = 360.0;
}

// Values the program takes that change nothing it computes, or that give way to another key: said with what
// is used, so that nobody looks for their effect.
void logValuesWithoutEffect(const World& world, const QJsonObject& json) {
    if (world.renderAlgorithm != 0) {
        BOOST_LOG_SEV(globalLogger(), warning)
            << "Setting renderAlgorithm = " << world.renderAlgorithm
            << " selects no algorithm: this version renders every image with its one algorithm; the value is kept "
               "as it is";
    }
    const auto sayShape = [](const std::string& key, int type) {
        if (type < 0 || type > 4) {
            BOOST_LOG_SEV(globalLogger(), warning)
                << "Setting " << key << " = " << type
                << " names none of the shapes an object is made as (0 sphere, 1 wedge, 2 mesh file, 3 cylinder, 4 "
                   "cube): it changes no image and is kept as it is";
        }
    };
    const auto inFile = static_cast<std::size_t>(json.value("sampleComponents").toArray().size());
    for (std::size_t i = 0; i < world.sampleComponents.size() && i < inFile; ++i) {
        const SampleComponent& component = world.sampleComponents[i];
        const std::string place = "sampleComponents[" + std::to_string(i) + "].";
        sayShape(place + "sampleComponentType", component.sampleComponentType);
        for (std::size_t j = 0; j < component.sampleSubComponents.size(); ++j) {
            sayShape(place + "sampleSubComponents[" + std::to_string(j) + "].sampleSubComponentType",
                     component.sampleSubComponents[j].sampleSubComponentType);
        }
    }
    // The older single pixel size gives way to pixelSize_X (and pixelSize_Y) when both are written.
    const QJsonObject camera = json.value("screen").toObject();
    const Screen& screen = world.detector.screen;
    if (camera.contains("pixelSize") && camera.contains("pixelSize_X") &&
        camera.value("pixelSize").toDouble() != screen.pixelSize_X) {
        BOOST_LOG_SEV(globalLogger(), warning)
            << "Setting screen.pixelSize = " << shortenedForMessage(jsonText(camera.value("pixelSize")))
            << ", the older single pixel size, disagrees with screen.pixelSize_X: screen.pixelSize_X = "
            << screen.pixelSize_X << " and screen.pixelSize_Y = " << screen.pixelSize_Y << " are used";
    }
}

// A file that leaves out the reconstruction volume or its axis while the volume follows the detector takes the
// detector's volume for them, as the reconstruction editor shows it, rather than the bare defaults (a volume of
// one voxel of 1 m): a reconstruction started before that editor was ever shown runs on what it would show, and
// a save writes it. The values the file holds are kept.
void takeDetectorVolumeWhereMissing(const QJsonObject& json, World& world) {
    const bool volumeWritten = json.contains("volumeSize_x");
    const bool axisWritten = json.contains("rotationAxis");
    if (!world.autoGeomConfig || (volumeWritten && axisWritten)) {
        return;
    }
    auto volume =
        std::tie(world.volumeSize_x, world.volumeSize_y, world.volumeSize_z, world.voxelSize_x, world.voxelSize_y,
                 world.voxelSize_z, world.volumePos_x, world.volumePos_y, world.volumePos_z);
    const std::tuple<int, int, int, float, float, float, float, float, float> readVolume = volume;
    const float readAxis = world.rotationAxis;
    world.updateAutoGeometry();
    if (volumeWritten) {
        volume = readVolume;
    }
    if (axisWritten) {
        world.rotationAxis = readAxis;
    }
}

} // namespace

bool World::heldInSinglePrecision(const std::vector<QJsonValue>& path) {
    static const std::set<QString> topLevel = {"previewAngle", "minTransmission", "apodizationStart", "deltaOverBeta",
                                               "voxelSize_x",  "voxelSize_y",     "voxelSize_z",      "volumePos_x",
                                               "volumePos_y",  "volumePos_z",     "rotationAxis"};
    if (path.size() == 1) {
        return topLevel.count(path[0].toString()) != 0;
    }
    // The blur's table and parameters (the parameters rounded to it on reading), and an object's colour.
    const bool blurList = path.size() == 3 && path[0].toString() == QLatin1String("mtf") &&
                          (path[1].toString() == QLatin1String("data") || path[1].toString() == QLatin1String("param"));
    const bool colour = path.size() >= 2 && path[path.size() - 2].toString() == QLatin1String("color");
    return path.back().isDouble() && (blurList || colour);
}

void World::write(QJsonObject& json) const {
    ensureDirectoryExists(projectDataDirectory(projectDir));
    writeKeys(json);
}

void World::writeKeys(QJsonObject& json) const {
    json["projectionsDirectory"] = directoryValue(projectDir, projectionsDirectory);
    json["reconstructionDirectory"] = directoryValue(projectDir, reconstructionDirectory);
    json["d0"] = d0;
    json["d1"] = d1;
    json["startingAngle"] = startingAngle;
    json["angleRange"] = angleRange;
    json["renderAlgorithm"] = renderAlgorithm;
    json["source"] = jsonObjectOf(source);
    json["filters"] = arrayOf(filters);
    json["sampleComponents"] = arrayOf(sampleComponents);
    json["scintillatorName"] = toJson(detector.scintillator.name);
    json["thickness"] = detector.thickness;
    json["scintillator"] = jsonObjectOf(detector.scintillator);
    json["lensName"] = toJson(detector.lens.name);
    json["lens"] = jsonObjectOf(detector.lens);
    json["screenName"] = toJson(detector.screen.name);
    json["screen"] = jsonObjectOf(detector.screen);
    json["mtf"] = jsonObjectOf(detector.mtf);
    json["detectorName"] = toJson(detector.name);
    json["components"] = components;
    json["componentsStrategy"] = toJson(componentsStrategy);
    json["n"] = n;
    json["Nrefs"] = Nrefs;
    json["Ndarks"] = Ndarks;
    json["exposureTime"] = exposureTime;
    json["accumulation"] = accumulation;
    json["averageAccumulation"] = averageAccumulation;
    json["width"] = width;
    json["height"] = height;
    json["disableNoise"] = disableNoise;
    json["autoPreview"] = autoPreview;
    json["previewAngle"] = static_cast<double>(previewAngle);
    json["disablePhaseSim"] = disablePhaseSim;
    json["saveImageComponentsSeparately"] = saveImageComponentsSeparately;
    json["lockSourceToScint"] = lockSourceToScint;
    json["volumeSize_x"] = volumeSize_x;
    json["volumeSize_y"] = volumeSize_y;
    json["volumeSize_z"] = volumeSize_z;
    json["voxelSize_x"] = static_cast<double>(voxelSize_x);
    json["voxelSize_y"] = static_cast<double>(voxelSize_y);
    json["voxelSize_z"] = static_cast<double>(voxelSize_z);
    json["volumePos_x"] = static_cast<double>(volumePos_x);
    json["volumePos_y"] = static_cast<double>(volumePos_y);
    json["volumePos_z"] = static_cast<double>(volumePos_z);
    json["autoGeomConfig"] = autoGeomConfig;
    json["minTransmission"] = static_cast<double>(minTransmission);
    json["apodizationStart"] = static_cast<double>(apodizationStart);
    json["deltaOverBeta"] = static_cast<double>(deltaOverBeta);
    json["doRampFilter"] = doRampFilter;
    json["doPaganin"] = doPaganin;
    json["rotationAxis"] = static_cast<double>(rotationAxis);
    json["scatterSimulationEnabled"] = scatterSimulationEnabled;
    json["monteCarlo.Nparticles"] = static_cast<qint64>(monteCarlo.Nparticles);
    json["monteCarlo.NdrawnPhotons"] = static_cast<qint64>(monteCarlo.NdrawnPhotons);
    json["monteCarlo.savePhaseSpace"] = monteCarlo.savePhaseSpace;
    json["monteCarlo.seed"] = static_cast<qint64>(monteCarlo.seed);
    json["monteCarlo.scatterBlur"] = monteCarlo.scatterBlur;
    json["monteCarlo.autoScatterBlur"] = monteCarlo.autoScatterBlur;
    json["monteCarlo.scaling"] = monteCarlo.scaling;
    json["monteCarlo.autoScaling"] = monteCarlo.autoScaling;
    json["monteCarlo.maxScatter"] = monteCarlo.maxScatter;
}

ReadStatus World::read(const QJsonObject& json, const MeshReadGate& beforeMeshes) {
    const fs::path dataDir = projectDataDirectory(projectDir);
    const fs::path normalProjectDir = fs::path(projectDir).lexically_normal();

    readDirectoryIfPresent(json, "projectionsDirectory", normalProjectDir, projectionsDirectory);
    readDirectoryIfPresent(json, "reconstructionDirectory", normalProjectDir, reconstructionDirectory);

    readAlways(json, "d0", d0);
    readAlways(json, "d1", d1);
    readAlways(json, "startingAngle", startingAngle);
    readIfPresent(json, "angleRange", angleRange);
    fallBackAngleRange(angleRange);
    readIfPresent(json, "renderAlgorithm", renderAlgorithm);

    source.read(json.value("source").toObject());

    filters.clear();
    for (const QJsonValue& entry : json.value("filters").toArray()) {
        FilterSettings filter;
        filter.read(entry.toObject());
        const std::string place = "filters[" + std::to_string(filters.size()) + "]";
        if (const auto catalogueDensity = catalogueDensityWhenNoneGiven(entry.toObject(), "name", place)) {
            filter.density = *catalogueDensity;
        }
        filters.push_back(filter);
    }

    const MeshFilesWeight meshWeight = weighMeshFiles(json);
    refuseMeshesBeyondMemory(meshWeight);
    // The meshes are named now, and read once every setting is and the whole project weighed; a failure meanwhile
    // leaves them registered in the mesh manager, unloaded, as a mesh that fails to load is.
    const auto named = ObjectSample::MeshFiles::Named;
    sampleComponents.clear();
    for (const QJsonValue& entry : json.value("sampleComponents").toArray()) {
        SampleComponent component;
        readSampleEntry([&] { component.read(entry.toObject(), named); });
        sampleComponents.push_back(std::move(component));
    }
    // Projects of older versions held bare objects; each becomes a component of its own.
    for (const QJsonValue& entry : json.value("objects").toArray()) {
        SampleComponent component;
        component.name = SampleComponent::defaultName(sampleComponents.size());
        readSampleEntry([&] { component.objectSample.readNamed(component.name, entry.toObject(), named); });
        sampleComponents.push_back(std::move(component));
    }

    readAlways(json, "thickness", detector.thickness);
    unloadedDetectorParts.clear();
    lookUpDetectorPart(json, scintillatorLookup, dataDir, detector.scintillator, unloadedDetectorParts);
    if (const auto catalogueDensity =
            catalogueDensityWhenNoneGiven(json.value("scintillator").toObject(), "formula", "scintillator")) {
        detector.scintillator.density = *catalogueDensity;
    }
    lookUpDetectorPart(json, lensLookup, dataDir, detector.lens, unloadedDetectorParts);
    lookUpDetectorPart(json, screenLookup, dataDir, detector.screen, unloadedDetectorParts);
    // A measured blur's file is looked for as the meshes are: beside the project, never where the command
    // is typed.
    detector.mtf.setFileFolders({dataDir.string(), projectDir, resourcesDir});
    detector.mtf.read(json.value("mtf").toObject());
    readIfPresent(json, "detectorName", detector.name);

    std::set<std::string> alreadyExplained;
    std::map<std::string, UnreadValue> notWholeCounts;
    components = truncatedInt(json.value("components"));
    takeCountNotWhole(json, "components", components, components, alreadyExplained, notWholeCounts);
    readAlways(json, "componentsStrategy", componentsStrategy);

    readIfPresent(json, "n", n);
    readIfPresent(json, "Nrefs", Nrefs);
    readIfPresent(json, "Ndarks", Ndarks);
    fallBackCountBelowOne(json, "n", n, 100, alreadyExplained, notWholeCounts);
    fallBackCountBelowOne(json, "Nrefs", Nrefs, 40, alreadyExplained, notWholeCounts);
    fallBackCountBelowOne(json, "Ndarks", Ndarks, 40, alreadyExplained, notWholeCounts);

    readIfPresent(json, "exposureTime", exposureTime);
    readIfPresent(json, "accumulation", accumulation);
    readIfPresent(json, "averageAccumulation", averageAccumulation);
    readIfPresent(json, "width", width);
    readIfPresent(json, "height", height);
    readAlways(json, "disableNoise", disableNoise);
    readAlways(json, "autoPreview", autoPreview);
    readIfPresent(json, "previewAngle", previewAngle);
    if (json.contains("disablePhaseContrast")) { // older projects stored the opposite flag
        disablePhaseSim = !json.value("disablePhaseContrast").toBool();
    }
    readIfPresent(json, "disablePhaseSim", disablePhaseSim);
    readIfPresent(json, "saveImageComponentsSeparately", saveImageComponentsSeparately);
    readAlways(json, "lockSourceToScint", lockSourceToScint);

    if (json.contains("volumeSize_x")) {
        readAlways(json, "volumeSize_x", volumeSize_x);
        readAlways(json, "volumeSize_y", volumeSize_y);
        readAlways(json, "volumeSize_z", volumeSize_z);
        readAlways(json, "voxelSize_x", voxelSize_x);
        readAlways(json, "voxelSize_y", voxelSize_y);
        readAlways(json, "voxelSize_z", voxelSize_z);
        readAlways(json, "volumePos_x", volumePos_x);
        readAlways(json, "volumePos_y", volumePos_y);
        readAlways(json, "volumePos_z", volumePos_z);
    }

    readAlways(json, "autoGeomConfig", autoGeomConfig);
    readIfPresent(json, "minTransmission", minTransmission);
    readAlways(json, "apodizationStart", apodizationStart);
    readAlways(json, "deltaOverBeta", deltaOverBeta);
    readIfPresent(json, "doRampFilter", doRampFilter);
    readIfPresent(json, "doPaganin", doPaganin);
    readIfPresent(json, "rotationAxis", rotationAxis);
    takeDetectorVolumeWhereMissing(json, *this);
    readIfPresent(json, "scatterSimulationEnabled", scatterSimulationEnabled);

    readIfPresent(json, "monteCarlo.Nparticles", monteCarlo.Nparticles);
    readIfPresent(json, "monteCarlo.NdrawnPhotons", monteCarlo.NdrawnPhotons);
    readIfPresent(json, "monteCarlo.savePhaseSpace", monteCarlo.savePhaseSpace);
    readIfPresent(json, "monteCarlo.seed", monteCarlo.seed);
    readIfPresent(json, "monteCarlo.scatterBlur", monteCarlo.scatterBlur);
    readIfPresent(json, "monteCarlo.autoScatterBlur", monteCarlo.autoScatterBlur);
    readIfPresent(json, "monteCarlo.scaling", monteCarlo.scaling);
    readIfPresent(json, "monteCarlo.autoScaling", monteCarlo.autoScaling);
    readIfPresent(json, "monteCarlo.maxScatter", monteCarlo.maxScatter);

    if (beforeMeshes) {
        beforeMeshes(*this, meshWeight);
    }
    loadSampleMeshes(sampleComponents);

    unreadValues.clear();
    // The camera's older single pixel size gives way to pixelSize_X: read, not lost, when the two differ.
    const QJsonObject camera = json.value("screen").toObject();
    if (camera.contains("pixelSize") && camera.contains("pixelSize_X")) {
        alreadyExplained.insert("screen.pixelSize");
    }
    // A measured blur's table is its file's: the copy the project stores gives way to the file as it is now.
    if (detector.mtf.model == 3) {
        alreadyExplained.insert({"mtf.data", "mtf.Fs"});
    }
    QJsonObject keys;
    writeKeys(keys);
    meshNamesNotRead = meshNamesNotReadOf(json, keys, alreadyExplained);
    collectUnreadValues(json, keys, {}, alreadyExplained, unreadValues);
    unreadValues.insert(notWholeCounts.begin(), notWholeCounts.end());
    KeyDifferences differences = keyDifferences(json, keys);
    unknownKeys = std::move(differences.unknown);
    missingValues = std::move(differences.missing);
    logKeyDifferences(unknownKeys, missingSettingsTexts());
    logValuesWithoutEffect(*this, json);

    if (!json.contains("hash")) {
        BOOST_LOG_SEV(globalLogger(), info) << "World.read:No hash found in the quil file.";
        return ReadStatus::NoHash;
    }
    // Recomputed from what was read, so a fallback or a legacy key counts as a change of the file. Reading
    // makes no folder: a report or a refused run leaves the project folder as it was.
    QJsonObject rewritten;
    writeKeys(rewritten);
    if (toUtf8String(json.value("hash")) == projectFileHash(rewritten)) {
        BOOST_LOG_SEV(globalLogger(), info) << "World.read: hash contained in the quil file is valid.";
        return ReadStatus::HashValid;
    }
    BOOST_LOG_SEV(globalLogger(), warning)
        << "World.read: hash contained in the quil file is different from the hash generated.";
    return ReadStatus::HashMismatch;
}

std::vector<std::string> World::missingSettingsTexts() const {
    std::vector<std::string> texts;
    for (const auto& [key, missing] : missingValues) {
        texts.push_back(key + " = " + usedValueText(missing.readAs));
    }
    return texts;
}

ReadStatus World::load(const std::string& path, const MeshReadGate& beforeMeshes) {
    // Opening a FIFO would wait for a writer that may never come.
    boost::system::error_code ignored;
    if (fs::exists(path, ignored) && !isRegularFile(path)) {
        BOOST_LOG_SEV(globalLogger(), error)
            << "Cannot open project file :  " << fs::path(path) << " : not a regular file";
        return ReadStatus::CannotOpen;
    }
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) {
        BOOST_LOG_SEV(globalLogger(), error) << "Cannot open project file :  " << quotedPathText(path);
        return ReadStatus::CannotOpen;
    }
    const QByteArray content = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        BOOST_LOG_SEV(globalLogger(), error)
            << "Cannot read project file :  " << quotedPathText(path) << " : " << file.errorString().toStdString();
        return ReadStatus::CannotOpen;
    }
    // A damaged file must not read as an empty project that then renders a default scene.
    std::string problem;
    std::vector<RepeatedKey> repeated;
    const std::optional<QJsonObject> object = parseJsonObject(content, problem, &repeated);
    if (!object) {
        BOOST_LOG_SEV(globalLogger(), error)
            << "Cannot read project file :  " << quotedPathText(path) << " : " << problem;
        return ReadStatus::ParseError;
    }
    logRepeatedProjectKeys(repeated, *object);
    return read(*object, beforeMeshes);
}

void logRepeatedProjectKeys(const std::vector<RepeatedKey>& repeated, const QJsonObject& object) {
    for (const RepeatedKey& key : repeated) {
        BOOST_LOG_SEV(globalLogger(), warning)
            << "The project file holds the key " << keyOf(key.path) << " " << key.times
            << " times in one object: the last value, " << shortenedForMessage(jsonText(jsonValueAt(object, key.path)))
            << ", is used, the others are ignored";
    }
}

QJsonObject projectFileObject(const World& world) {
    QJsonObject object;
    world.write(object);
    object["hash"] = QString::fromStdString(projectFileHash(object));
    return object;
}

bool saveProjectFile(const World& world, const fs::path& file, std::string& error, LinkAtName link,
                     const std::optional<FileAccess>& access) {
    return writeJsonFileAtomically(file, projectFileObject(world), error, link, access);
}
