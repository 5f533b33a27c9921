#pragma once

#include <QJsonObject>

#include <string>

// One filter placed in the beam.
struct FilterSettings {
    std::string name;     // the filter's material formula, such as "Cu"
    double length = 0.0;  // thickness along the beam, m
    double density = 0.0; // kg/m3

    void write(QJsonObject& json) const;
    // Reads the three keys always (absent: empty or 0); always true.
    bool read(const QJsonObject& json);
    bool operator==(const FilterSettings& other) const;
    bool operator!=(const FilterSettings& other) const { return !(*this == other); }
};
