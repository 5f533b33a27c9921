#include "world/Lens.h"

#include "core/HashCombine.h"
#include "world/JsonFields.h"

void Lens::setNumericalAperture(double aperture) {
    numericalAperture = aperture;
    Fnumber = 0;
}

void Lens::setFnumber(double n) {
    Fnumber = n;
    numericalAperture = 1.0 / (2.0 * n);
}

double Lens::getEquivalentFnumber() const { return 1.0 / (2.0 * numericalAperture); }

void Lens::write(QJsonObject& json) const {
    json["name"] = toJson(name);
    json["numericalAperture"] = numericalAperture;
    json["Fnumber"] = Fnumber;
    json["magnification"] = magnification;
    json["transmission"] = transmission;
    json["directCoupling"] = directCoupling;
}

bool Lens::read(const QJsonObject& json) {
    readIfPresent(json, "name", name);
    readIfPresent(json, "numericalAperture", numericalAperture);
    readIfPresent(json, "Fnumber", Fnumber);
    readIfPresent(json, "magnification", magnification);
    readIfPresent(json, "transmission", transmission);
    readIfPresent(json, "directCoupling", directCoupling);
    return true;
}

bool Lens::operator==(const Lens& other) const {
    return name == other.name && numericalAperture == other.numericalAperture &&
           magnification == other.magnification && transmission == other.transmission &&
           directCoupling == other.directCoupling;
}

std::size_t Lens::hash() const {
    std::size_t seed = std::hash<std::string>{}(name);
    hashCombine(seed, numericalAperture);
    hashCombine(seed, magnification);
    hashCombine(seed, transmission);
    hashCombine(seed, static_cast<int>(directCoupling));
    return seed;
}
