#include "world/Detector.h"

#include "world/JsonFields.h"

void Detector::write(QJsonObject& json) const {
    json["name"] = toJson(name);
    json["pos_x"] = pos_x;
    json["pos_y"] = pos_y;
    json["scintillator"] = jsonObjectOf(scintillator);
    json["thickness"] = thickness;
    json["lens"] = jsonObjectOf(lens);
    json["screen"] = jsonObjectOf(screen);
    json["mtf"] = jsonObjectOf(mtf);
}

bool Detector::read(const QJsonObject& json) {
    name = toUtf8String(json.value("name"));
    readIfPresent(json, "pos_x", pos_x);
    readIfPresent(json, "pos_y", pos_y);
    // Every part is read, whatever the others give.
    const bool scintillatorRead = scintillator.read(json.value("scintillator").toObject());
    thickness = json.value("thickness").toDouble();
    const bool lensRead = lens.read(json.value("lens").toObject());
    const bool screenRead = screen.read(json.value("screen").toObject());
    const bool mtfRead = mtf.read(json.value("mtf").toObject());
    return scintillatorRead && lensRead && screenRead && mtfRead;
}

bool Detector::operator==(const Detector& other) const {
    return name == other.name && scintillator == other.scintillator && thickness == other.thickness &&
           lens == other.lens && screen == other.screen && mtf == other.mtf;
}
