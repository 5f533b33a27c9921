#pragma once

#include <QJsonObject>

#include <string>

// The X-ray source of a project. Lengths in metres, tube voltage in volts, beam energies in electronvolts.
struct SourceSettings {
    // 0 tabulated spectrum chosen by name (and gap), 1 and 2 reflection tube, 3 transmission tube,
    // 4 monochromatic beam.
    int type = 1;
    std::string name = "X-ray tube";
    double dim_x = 1e-6; // focal spot size
    double dim_y = 1e-6;
    double pos_x = 0.0; // focal spot position
    double pos_y = 0.0;
    double multiplier = 10.0; // factor on the source spectrum
    double power = 0.0;
    double gap = 0.0;    // of a tabulated (synchrotron) source
    double minGap = 0.0; // range offered by the source editor for the current source; not saved
    double maxGap = 0.0;
    double voltage = 1e5;
    double relativeVoltageRipple = 0.0;
    std::string anodeCompound = "Tungsten";
    double anodeAngle = 15.0; // degrees
    double anodeThickness = 10.0;
    double energy = 1e5; // monochromatic beam
    double sigmaEnergy = 1e3;

    // Whether a tube (types 1 to 3) is driven by its power: its current then follows the voltage.
    bool drivenByPower() const;
    // The multiplier the source emits with: a tube driven by power draws power / voltage (in µA, as the
    // source editor stores it), whatever the multiplier a file holds; any other source its multiplier.
    double emittingMultiplier() const;
    // Whether the multiplier differs from the one the power and the voltage give (a file edited by hand).
    bool multiplierDisagreesWithPower() const;

    void write(QJsonObject& json) const;
    // Some keys are read always (absent: 0 or empty), the others only when present; always true.
    bool read(const QJsonObject& json);
    bool operator==(const SourceSettings& other) const;
    bool operator!=(const SourceSettings& other) const { return !(*this == other); }
};
