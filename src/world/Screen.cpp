#include "world/Screen.h"

#include "core/HashCombine.h"
#include "world/JsonFields.h"

void Screen::write(QJsonObject& json) const {
    json["name"] = toJson(name);
    json["pixelSize"] = pixelSize_X;
    json["pixelSize_X"] = pixelSize_X;
    json["pixelSize_Y"] = pixelSize_Y;
    json["darkCountOffset"] = darkCountOffset;
    json["darkElectronPerSeconds"] = darkElectronPerSeconds;
    json["readoutDeviation"] = readoutDeviation;
    json["countsPerElectron"] = countsPerElectron;
    json["quantumEfficiency"] = quantumEfficiency;
    json["maxCount"] = maxCount;
    json["encodingBits"] = encodingBits;
    json["effectivePixelSurface"] = effectivePixelSurface;
}

bool Screen::read(const QJsonObject& json) {
    readIfPresent(json, "name", name);
    if (json.contains("pixelSize")) {
        pixelSize_X = pixelSize_Y = json.value("pixelSize").toDouble();
    }
    readIfPresent(json, "pixelSize_X", pixelSize_X);
    readIfPresent(json, "pixelSize_Y", pixelSize_Y);
    readIfPresent(json, "darkCountOffset", darkCountOffset);
    readIfPresent(json, "darkElectronPerSeconds", darkElectronPerSeconds);
    readIfPresent(json, "readoutDeviation", readoutDeviation);
    readIfPresent(json, "countPerElectron", countsPerElectron);
    readIfPresent(json, "countsPerElectron", countsPerElectron);
    readIfPresent(json, "quantumEfficiency", quantumEfficiency);
    readIfPresent(json, "maxCount", maxCount);
    readIfPresent(json, "encodingBits", encodingBits);
    readIfPresent(json, "effectivePixelSurface", effectivePixelSurface);
    return true;
}

bool Screen::operator==(const Screen& other) const {
    return name == other.name && pixelSize_X == other.pixelSize_X && pixelSize_Y == other.pixelSize_Y &&
           darkCountOffset == other.darkCountOffset && darkElectronPerSeconds == other.darkElectronPerSeconds &&
           readoutDeviation == other.readoutDeviation && encodingBits == other.encodingBits &&
           maxCount == other.maxCount && countsPerElectron == other.countsPerElectron &&
           quantumEfficiency == other.quantumEfficiency && effectivePixelSurface == other.effectivePixelSurface;
}

std::size_t Screen::hash() const {
    std::size_t seed = std::hash<std::string>{}(name);
    hashCombine(seed, pixelSize_X);
    hashCombine(seed, pixelSize_Y);
    hashCombine(seed, darkCountOffset);
    hashCombine(seed, darkElectronPerSeconds);
    hashCombine(seed, readoutDeviation);
    hashCombine(seed, encodingBits);
    hashCombine(seed, countsPerElectron);
    hashCombine(seed, quantumEfficiency);
    hashCombine(seed, maxCount);
    hashCombine(seed, effectivePixelSurface);
    return seed;
}
