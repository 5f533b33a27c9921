#pragma once

#include <QJsonObject>

#include <cstddef>
#include <string>

// The optics between scintillator and camera, or direct coupling for a flat panel. Only the numerical
// aperture enters the light collection; Fnumber records how the user entered the aperture (0: as a
// numerical aperture).
struct Lens {
    std::string name;
    double numericalAperture = 0.4;
    double Fnumber = 0;
    double magnification = 1;
    double transmission = 0.4; // with direct coupling: the scintillator-to-sensor coupling efficiency
    bool directCoupling = true;

    void setNumericalAperture(double aperture);
    // Sets the F-number N and the numerical aperture 1 / (2 N).
    void setFnumber(double n);
    double getNumericalAperture() const { return numericalAperture; }
    // 1 / (2 x numerical aperture), the inverse of setFnumber.
    double getEquivalentFnumber() const;

    void write(QJsonObject& json) const;
    // Reads the keys present, taking the aperture and the F-number as stored; always true.
    bool read(const QJsonObject& json);
    // Fnumber is not compared (nor hashed): it only records how the aperture was entered.
    bool operator==(const Lens& other) const;
    bool operator!=(const Lens& other) const { return !(*this == other); }
    std::size_t hash() const;
};
