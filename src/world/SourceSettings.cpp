#include "world/SourceSettings.h"

#include "world/JsonFields.h"

void SourceSettings::write(QJsonObject& json) const {
    json["name"] = toJson(name);
    json["gap"] = gap;
    json["multiplier"] = multiplier;
    json["power"] = power;
    json["dim_x"] = dim_x;
    json["dim_y"] = dim_y;
    json["pos_x"] = pos_x;
    json["pos_y"] = pos_y;
    json["type"] = type;
    json["voltage"] = voltage;
    json["relativeVoltageRipple"] = relativeVoltageRipple;
    json["anodeCompound"] = toJson(anodeCompound);
    json["anodeAngle"] = anodeAngle;
    json["anodeThickness"] = anodeThickness;
    json["energy"] = energy;
    json["sigmaEnergy"] = sigmaEnergy;
}

bool SourceSettings::read(const QJsonObject& json) {
    // Which keys are read always is part of the project format: older projects without them read as 0.
    readAlways(json, "name", name);
    readAlways(json, "gap", gap);
    readAlways(json, "multiplier", multiplier);
    readIfPresent(json, "power", power);
    readAlways(json, "dim_x", dim_x);
    readAlways(json, "dim_y", dim_y);
    readIfPresent(json, "pos_x", pos_x);
    readIfPresent(json, "pos_y", pos_y);
    readAlways(json, "type", type);
    readIfPresent(json, "voltage", voltage);
    readIfPresent(json, "relativeVoltageRipple", relativeVoltageRipple);
    readIfPresent(json, "anodeCompound", anodeCompound);
    readIfPresent(json, "anodeAngle", anodeAngle);
    readIfPresent(json, "anodeThickness", anodeThickness);
    readIfPresent(json, "energy", energy);
    readIfPresent(json, "sigmaEnergy", sigmaEnergy);
    return true;
}

bool SourceSettings::operator==(const SourceSettings& other) const {
    return type == other.type && name == other.name && dim_x == other.dim_x && dim_y == other.dim_y &&
           pos_x == other.pos_x && pos_y == other.pos_y && multiplier == other.multiplier && power == other.power &&
           gap == other.gap && minGap == other.minGap && maxGap == other.maxGap && voltage == other.voltage &&
           relativeVoltageRipple == other.relativeVoltageRipple && anodeCompound == other.anodeCompound &&
           anodeAngle == other.anodeAngle && anodeThickness == other.anodeThickness && energy == other.energy &&
           sigmaEnergy == other.sigmaEnergy;
}
