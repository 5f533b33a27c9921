#include "interface/shell/WorldChanges.h"

#include "world/World.h"

#include <QJsonObject>
#include <QString>

#include <initializer_list>

namespace {

// Project-file keys that change no radiograph: the preview's own settings and the Monte Carlo settings (a
// change of those only marks the project modified).
const std::initializer_list<const char*> keysWithoutImages = {"previewAngle", "autoPreview",
                                                              "scatterSimulationEnabled"};
const char* const monteCarloPrefix = "monteCarlo.";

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

} // namespace

ImageStaleness staleImagesBetween(const World& a, const World& b) {
    QJsonObject first;
    QJsonObject second;
    a.write(first);
    b.write(second);
    QStringList keys = first.keys() + second.keys();
    keys.removeDuplicates();
    ImageStaleness stale = ImageStaleness::None;
    for (const QString& key : keys) {
        if (first.value(key) == second.value(key) || contains(keysWithoutImages, key) ||
            key.startsWith(monteCarloPrefix)) {
            continue;
        }
        if (!contains(reconstructionKeys, key)) {
            return ImageStaleness::Projections;
        }
        stale = ImageStaleness::Reconstructions;
    }
    return stale;
}
