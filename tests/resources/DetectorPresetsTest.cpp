// The builtin detector-chain presets: JSON objects the preset stores read completely, plausible physical
// values, scintillator formulas that parse, and whole detectors built from the part presets.

#include "ResourceReaders.h"

#include "support/TempDir.h"
#include "world/DataBase.h"
#include "world/Detector.h"
#include "world/Lens.h"
#include "world/Scintillator.h"
#include "world/Screen.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace fs = boost::filesystem;

namespace {

std::map<std::string, QJsonObject> presets(const std::string& folder) {
    std::map<std::string, QJsonObject> objects;
    for (const auto& entry : fs::directory_iterator(resourcesFolder() / folder)) {
        EXPECT_EQ(entry.path().extension(), ".json") << entry.path();
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(readFile(entry.path())), &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << entry.path();
        EXPECT_TRUE(document.isObject()) << entry.path();
        const QJsonObject object = document.object();
        EXPECT_EQ(object["name"].toString().toStdString(), entry.path().stem().string()) << entry.path();
        objects[entry.path().stem().string()] = object;
    }
    EXPECT_GE(objects.size(), 3u) << folder;
    return objects;
}

void expectKeys(const QJsonObject& object, const std::vector<const char*>& numbers, const std::string& what) {
    for (const char* key : numbers) {
        EXPECT_TRUE(object[key].isDouble()) << what << " lacks the number " << key;
    }
}

void expectScintillator(const QJsonObject& s, const std::string& what) {
    expectKeys(s, {"density", "gain", "refractiveIndex"}, what);
    EXPECT_FALSE(massFractions(s["formula"].toString().toStdString()).empty()) << what;
    EXPECT_GT(s["density"].toDouble(), 1000.0) << what << ": kg/m³";
    EXPECT_GT(s["gain"].toDouble(), 0.0) << what;
    EXPECT_GT(s["refractiveIndex"].toDouble(), 1.0) << what;
}

void expectLens(const QJsonObject& l, const std::string& what) {
    expectKeys(l, {"numericalAperture", "Fnumber", "magnification", "transmission"}, what);
    EXPECT_TRUE(l["directCoupling"].isBool()) << what;
    EXPECT_GT(l["numericalAperture"].toDouble(), 0.0) << what;
    EXPECT_LT(l["numericalAperture"].toDouble(), 1.0) << what;
    EXPECT_GT(l["transmission"].toDouble(), 0.0) << what;
    EXPECT_LE(l["transmission"].toDouble(), 1.0) << what;
    EXPECT_GE(l["magnification"].toDouble(), 1.0) << what;
}

void expectCamera(const QJsonObject& c, const std::string& what) {
    expectKeys(c, {"pixelSize", "pixelSize_X", "pixelSize_Y", "darkCountOffset", "darkElectronPerSeconds",
                   "readoutDeviation", "countsPerElectron", "quantumEfficiency", "maxCount", "encodingBits",
                   "effectivePixelSurface"},
               what);
    const double pixel = c["pixelSize_X"].toDouble();
    EXPECT_GT(pixel, 1e-6) << what << ": metres";
    EXPECT_LT(pixel, 1e-3) << what << ": metres";
    EXPECT_EQ(c["pixelSize"].toDouble(), pixel) << what;
    EXPECT_EQ(c["maxCount"].toDouble(), std::pow(2.0, c["encodingBits"].toInt()) - 1) << what;
    for (const char* fraction : {"quantumEfficiency", "effectivePixelSurface"}) {
        EXPECT_GT(c[fraction].toDouble(), 0.0) << what << " " << fraction;
        EXPECT_LE(c[fraction].toDouble(), 1.0) << what << " " << fraction;
    }
}

// The preset store reads the folder, and every record written back gives its file's object: each key of
// the file is one the record reads, with the JSON type it expects, and none is missing.
template <class T>
void expectStoreReadsEveryKey(const std::string& folder) {
    TempDir user;
    DataBase<T>& store = DataBase<T>::getInstance();
    store.load(resourcesFolder() / folder, user / folder);
    const std::map<std::string, QJsonObject> files = presets(folder);
    EXPECT_EQ(store.getElementNames(false).size(), files.size()) << folder;
    for (const auto& [name, object] : files) {
        QJsonObject written;
        store.getElement(name).write(written);
        EXPECT_EQ(written, object) << folder << "/" << name;
    }
}

} // namespace

TEST(DetectorPresets, PresetStoresReadEveryKey) {
    expectStoreReadsEveryKey<Scintillator>("scintillators");
    expectStoreReadsEveryKey<Lens>("lenses");
    expectStoreReadsEveryKey<Screen>("cameras");
    expectStoreReadsEveryKey<Detector>("detectors");
}

TEST(DetectorPresets, PartPresetsHoldPlausibleValues) {
    for (const auto& [name, object] : presets("scintillators")) {
        expectScintillator(object, name);
    }
    for (const auto& [name, object] : presets("lenses")) {
        expectLens(object, name);
    }
    for (const auto& [name, object] : presets("cameras")) {
        expectCamera(object, name);
    }
}

TEST(DetectorPresets, DetectorsAreMadeOfThePartPresets) {
    const auto scintillators = presets("scintillators");
    const auto lenses = presets("lenses");
    const auto cameras = presets("cameras");
    for (const auto& [name, detector] : presets("detectors")) {
        EXPECT_GT(detector["thickness"].toDouble(), 0.0) << name;
        EXPECT_LT(detector["thickness"].toDouble(), 2e-3) << name << ": metres";
        const QJsonObject mtf = detector["mtf"].toObject();
        EXPECT_TRUE(mtf["model"].toInt() == 1 || mtf["model"].toInt() == 2) << name;
        EXPECT_GT(mtf["param"].toArray().at(0).toDouble(), 0.0) << name << ": FWHM in pixels";
        const struct {
            const char* key;
            const std::map<std::string, QJsonObject>& parts;
        } parts[] = {{"scintillator", scintillators}, {"lens", lenses}, {"screen", cameras}};
        for (const auto& part : parts) {
            const QJsonObject object = detector[part.key].toObject();
            const auto preset = part.parts.find(object["name"].toString().toStdString());
            ASSERT_NE(preset, part.parts.end()) << name << " uses an unknown " << part.key;
            EXPECT_EQ(object, preset->second) << name << " " << part.key;
        }
    }
}
