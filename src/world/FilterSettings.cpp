#include "world/FilterSettings.h"

#include "world/JsonFields.h"

void FilterSettings::write(QJsonObject& json) const {
    json["name"] = toJson(name);
    json["length"] = length;
    json["density"] = density;
}

bool FilterSettings::read(const QJsonObject& json) {
    readAlways(json, "name", name);
    readAlways(json, "length", length);
    readAlways(json, "density", density);
    return true;
}

bool FilterSettings::operator==(const FilterSettings& other) const {
    return name == other.name && length == other.length && density == other.density;
}
