#pragma once

// One chemical element inside a composite material, known by its symbol alone: every answer is looked up in
// the loaded periodic table on each call, so one element serves any wavelength and any thread.

#include <QJsonObject>

#include <cstddef>
#include <string>

class Element {
public:
    explicit Element(std::string symbol = "H");
    virtual ~Element() = default;

    virtual int getZ() const;         // -1 when the periodic table does not know the symbol
    virtual double getWeight() const; // kg/mol
    // Per unit density at a wavelength in metres: multiply by a density in kg/m3.
    virtual double getDelta(double wavelength) const; // m3/kg
    virtual double getBeta(double wavelength) const;  // m3/kg
    virtual double getMu(double wavelength) const;    // total mass attenuation, m2/kg
    virtual void write(QJsonObject& json) const;
    virtual void read(const QJsonObject& json);
    virtual std::size_t hash() const;

    double getDensity() const; // kg/m3, -1 for an unknown symbol
    const std::string& getSymbol() const { return symbol; }

private:
    std::string symbol;
};
