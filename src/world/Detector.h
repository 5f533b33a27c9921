#pragma once

#include "world/Lens.h"
#include "world/MTF.h"
#include "world/Scintillator.h"
#include "world/Screen.h"

#include <QJsonObject>

#include <string>

// A whole named detector: scintillator and its thickness, optics, camera sensor and blur model.
struct Detector {
    std::string name;
    double pos_x = 0; // position values kept with the preset; not part of its identity
    double pos_y = 0;
    Scintillator scintillator;
    double thickness = 2e-4; // scintillator thickness, m
    Lens lens;
    Screen screen;
    MTF mtf;

    void write(QJsonObject& json) const;
    // "name" and "thickness" are always read (missing: "" and 0); the parts are always read from their
    // objects (missing: an empty object), so the blur model always recomputes its table. An invalid
    // blur-model table raises std::invalid_argument.
    bool read(const QJsonObject& json);
    // pos_x and pos_y are not compared.
    bool operator==(const Detector& other) const;
    bool operator!=(const Detector& other) const { return !(*this == other); }
};
