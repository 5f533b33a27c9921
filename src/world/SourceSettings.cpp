#include "world/SourceSettings.h"

#include "world/JsonFields.h"

#include <cmath>

bool SourceSettings::drivenByPower() const {
    return type >= 1 && type <= 3 && power > 0 && voltage > 0;
}

double SourceSettings::emittingMultiplier() const {
    return drivenByPower() ? power * 1e6 / voltage : multiplier;
}

bool SourceSettings::multiplierDisagreesWithPower() const {
    // The editor stores the multiplier from the same formula; JSON keeps every digit of a double.
    const double driven = emittingMultiplier();
    return drivenByPower() && !(std::fabs(multiplier - driven) <= 1e-9 * std::fabs(driven));
}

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
