#include "interface/shell/WorldChanges.h"

#include "reconstruction/ReconstructionMatrices.h"
#include "world/AngularSubsampling.h"
#include "world/World.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <initializer_list>
#include <string>
#include <vector>

namespace {

// Project-file keys that change no radiograph: the preview's own settings, the Monte Carlo settings (an edit
// of those only marks the project modified) and the names of the detector chain's presets (a preset saved
// under a new name keeps every value; the values themselves are compared under "scintillator", "lens" and
// "screen"). Whether scatter is simulated, and on which angles, changes the radiographs: their editors delete
// them.
const std::initializer_list<const char*> keysWithoutImages = {"previewAngle",     "autoPreview", "detectorName",
                                                              "scintillatorName", "lensName",    "screenName"};
const char* const monteCarloPrefix = "monteCarlo.";
// Not in the project file, but in the states of the undo history.
const char* const angularSubsamplingKey = "angularSubsampling";
// Labels inside the detector parts' records, beside the values that make the image.
const std::initializer_list<const char*> labelledParts = {"scintillator", "lens", "screen"};

// The volume's geometry: the processed stack does not depend on it, but for the rotation axis of a weighted scan
// (geometryChangesProcessedStack).
const std::initializer_list<const char*> volumeGeometryKeys = {
    "volumeSize_x", "volumeSize_y", "volumeSize_z", "voxelSize_x",    "voxelSize_y", "voxelSize_z",
    "volumePos_x",  "volumePos_y",  "volumePos_z",  "autoGeomConfig", "rotationAxis"};
const std::initializer_list<const char*> reconstructionKeys = {"reconstructionDirectory",
                                                               "volumeSize_x",
                                                               "volumeSize_y",
                                                               "volumeSize_z",
                                                               "voxelSize_x",
                                                               "voxelSize_y",
                                                               "voxelSize_z",
                                                               "volumePos_x",
                                                               "volumePos_y",
                                                               "volumePos_z",
                                                               "autoGeomConfig",
                                                               "minTransmission",
                                                               "apodizationStart",
                                                               "deltaOverBeta",
                                                               "doRampFilter",
                                                               "doPaganin",
                                                               "rotationAxis"};

bool contains(const std::initializer_list<const char*>& keys, const QString& key) {
    for (const char* k : keys) {
        if (key == QLatin1String(k)) {
            return true;
        }
    }
    return false;
}

// A sample object as the renderer sees it: its meshes, placement, material and density, in the order of the
// sample (sub-components overlay their parent). Its name, the colour the 3-D view draws it in, the shape it
// was made as and whether it follows its parent's later moves make no image (the visibility and the display
// mode are not in the project file at all).
QJsonObject renderedObject(QJsonObject object, const char* typeKey) {
    object.remove("name");
    object.remove(typeKey);
    object.remove("bin2parent");
    QJsonObject sample = object.value("objectSample").toObject();
    sample.remove("color");
    object["objectSample"] = sample;
    return object;
}

QJsonArray renderedSample(const QJsonArray& components) {
    QJsonArray rendered;
    for (const QJsonValue& entry : components) {
        QJsonObject component = renderedObject(entry.toObject(), "sampleComponentType");
        QJsonArray subComponents;
        for (const QJsonValue& sub : component.value("sampleSubComponents").toArray()) {
            subComponents.append(renderedObject(sub.toObject(), "sampleSubComponentType"));
        }
        component["sampleSubComponents"] = subComponents;
        rendered.append(component);
    }
    return rendered;
}

// The project-file form of the World with everything that makes no image taken out.
QJsonObject imageSettings(const World& world) {
    QJsonObject json;
    world.write(json);
    for (const QString& key : json.keys()) {
        if (contains(keysWithoutImages, key) || key.startsWith(monteCarloPrefix)) {
            json.remove(key);
        }
    }
    json[angularSubsamplingKey] = angularSubsampling(world);
    json["sampleComponents"] = renderedSample(json.value("sampleComponents").toArray());
    for (const char* part : labelledParts) {
        QJsonObject record = json.value(part).toObject();
        record.remove("name");
        json[part] = record;
    }
    return json;
}

// What a Monte Carlo preview is computed from: the radiographs' settings of one projection at the preview
// angle (as the worker sets its copy up), and the Monte Carlo settings of a pass.
QJsonObject monteCarloPreviewSettings(const World& world) {
    QJsonObject full;
    world.write(full);
    QJsonObject json = imageSettings(world);
    for (const QString& key : full.keys()) {
        if (key.startsWith(monteCarloPrefix)) {
            json[key] = full.value(key);
        }
    }
    json["startingAngle"] = full.value("previewAngle");
    static const std::initializer_list<const char*> keysWithoutPreview = {"n",
                                                                          "Nrefs",
                                                                          "Ndarks",
                                                                          "angleRange",
                                                                          "projectionsDirectory",
                                                                          "scatterSimulationEnabled",
                                                                          "monteCarlo.NdrawnPhotons",
                                                                          "monteCarlo.savePhaseSpace",
                                                                          angularSubsamplingKey};
    for (const std::initializer_list<const char*>& keys : {keysWithoutPreview, reconstructionKeys}) {
        for (const char* key : keys) {
            json.remove(QLatin1String(key));
        }
    }
    return json;
}

// The names of the detector chain (the detector preset's) and of its parts, where the project file keeps them.
const std::initializer_list<const char*> presetNameKeys = {"detectorName", "scintillatorName", "lensName",
                                                           "screenName"};

// What the undo history keeps of a state beside its project-file form, without the detector chain's names.
QJsonObject stateWithoutPresetNames(const World& world) {
    QJsonObject json;
    world.write(json);
    for (const char* key : presetNameKeys) {
        json.remove(QLatin1String(key));
    }
    for (const char* part : labelledParts) {
        QJsonObject record = json.value(part).toObject();
        record.remove("name");
        json[part] = record;
    }
    json[angularSubsamplingKey] =
        world.monteCarlo.angularSubsampling ? QJsonValue(*world.monteCarlo.angularSubsampling) : QJsonValue();
    // Values that follow the set-up while their Auto is on, brought up to date when a preset is chosen.
    if (world.monteCarlo.autoScatterBlur) {
        json.remove("monteCarlo.scatterBlur");
    }
    if (world.monteCarlo.autoScaling) {
        json.remove("monteCarlo.scaling");
    }
    QJsonArray looks;
    for (const SampleComponent& component : world.sampleComponents) {
        looks.append(QJsonArray{component.objectSample.visible, component.objectSample.displayMode});
        for (const SampleSubComponent& sub : component.sampleSubComponents) {
            looks.append(QJsonArray{sub.objectSample.visible, sub.objectSample.displayMode});
        }
    }
    json["looks"] = looks;
    return json;
}

} // namespace

bool onlyPresetNamesDiffer(const World& a, const World& b) {
    const auto names = [](const World& world) {
        const Detector& d = world.detector;
        return std::vector<std::string>{d.name, d.scintillator.name, d.lens.name, d.screen.name};
    };
    return names(a) != names(b) && stateWithoutPresetNames(a) == stateWithoutPresetNames(b);
}

bool monteCarloPreviewDiffers(const World& made, const World& now) {
    return monteCarloPreviewSettings(made) != monteCarloPreviewSettings(now);
}

ImageStaleness staleImagesBetween(const World& a, const World& b) {
    const QJsonObject first = imageSettings(a);
    const QJsonObject second = imageSettings(b);
    QStringList keys = first.keys() + second.keys();
    keys.removeDuplicates();
    bool volumes = false;
    bool stack = false;
    for (const QString& key : keys) {
        if (first.value(key) == second.value(key)) {
            continue;
        }
        if (!contains(reconstructionKeys, key)) {
            return ImageStaleness::Projections;
        }
        (contains(volumeGeometryKeys, key) ? volumes : stack) = true;
    }
    if (stack || (volumes && geometryChangesProcessedStack(a, b))) {
        return ImageStaleness::Reconstructions;
    }
    return volumes ? ImageStaleness::Volumes : ImageStaleness::None;
}

std::vector<ImageFolder> staleImageFolders(ImageStaleness stale) {
    switch (stale) {
    case ImageStaleness::Projections:
        return {ImageFolder::Projections, ImageFolder::Reconstructions, ImageFolder::Temporary};
    case ImageStaleness::Reconstructions:
        return {ImageFolder::Reconstructions, ImageFolder::Temporary};
    case ImageStaleness::Volumes:
        return {ImageFolder::Reconstructions};
    case ImageStaleness::None:
        break;
    }
    return {};
}
