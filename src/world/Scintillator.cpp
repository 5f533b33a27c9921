#include "world/Scintillator.h"

#include "core/HashCombine.h"
#include "world/JsonFields.h"

void Scintillator::write(QJsonObject& json) const {
    json["name"] = toJson(name);
    json["formula"] = toJson(formula);
    json["density"] = density;
    json["gain"] = gain;
    json["refractiveIndex"] = refractiveIndex;
}

bool Scintillator::read(const QJsonObject& json) {
    readIfPresent(json, "name", name);
    readIfPresent(json, "formula", formula);
    readIfPresent(json, "density", density);
    readIfPresent(json, "gain", gain);
    readIfPresent(json, "refractiveIndex", refractiveIndex);
    return true;
}

bool Scintillator::operator==(const Scintillator& other) const {
    return name == other.name && formula == other.formula && density == other.density && gain == other.gain &&
           refractiveIndex == other.refractiveIndex;
}

std::size_t Scintillator::hash() const {
    std::size_t seed = std::hash<std::string>{}(formula);
    hashCombine(seed, density);
    hashCombine(seed, gain);
    hashCombine(seed, refractiveIndex);
    return seed;
}
