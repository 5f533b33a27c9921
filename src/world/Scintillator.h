#pragma once

#include <QJsonObject>

#include <cstddef>
#include <string>

// The converter of X-rays into visible light. Lengths in metres, densities in kg/m3.
struct Scintillator {
    std::string name;              // preset name; empty for a custom scintillator
    std::string formula = "CsI";   // composite-material formula
    double density = 4510;         // kg/m3
    double gain = 54;              // optical photons emitted per keV absorbed
    double refractiveIndex = 1.79; // for the scintillator's own light

    void write(QJsonObject& json) const;
    // Reads the keys present; always true.
    bool read(const QJsonObject& json);
    bool operator==(const Scintillator& other) const;
    bool operator!=(const Scintillator& other) const { return !(*this == other); }
    // Leaves the name out, so records that differ only by name hash alike.
    std::size_t hash() const;
};
