#include "world/Element.h"

#include "core/ErrorReporting.h"
#include "world/PeriodicTable.h"

#include <functional>
#include <stdexcept>
#include <utility>

Element::Element(std::string symbol) : symbol(std::move(symbol)) {}

int Element::getZ() const {
    return PeriodicTable::getInstance(true).atomicNumber(symbol);
}

double Element::getWeight() const {
    const PeriodicTable& table = PeriodicTable::getInstance(true);
    return table.weight(table.atomicNumber(symbol));
}

double Element::getDelta(double wavelength) const {
    return PeriodicTable::getInstance(true).spectrum(symbol, wavelength).deltaPerDensity;
}

double Element::getBeta(double wavelength) const {
    return PeriodicTable::getInstance(true).spectrum(symbol, wavelength).betaPerDensity;
}

double Element::getMu(double wavelength) const {
    return PeriodicTable::getInstance(true).spectrum(symbol, wavelength).muTotal;
}

double Element::getDensity() const {
    const PeriodicTable& table = PeriodicTable::getInstance(true);
    const int Z = table.atomicNumber(symbol);
    return Z < 0 ? -1.0 : table.density(Z);
}

void Element::write(QJsonObject& json) const {
    json["type"] = "atom";
    json["name"] = QString::fromStdString(symbol);
}

void Element::read(const QJsonObject& json) {
    if (json["type"].toString().toStdString() != "atom") {
        THROW_WITH_STACKTRACE(std::invalid_argument, "Can't read json, type==atom expected");
    }
    symbol = json["name"].toString().toStdString();
    if (PeriodicTable::getInstance(true).atomicNumber(symbol) == -1) {
        THROW_WITH_STACKTRACE(std::invalid_argument, "Can't read json, atom name is not founded");
    }
}

std::size_t Element::hash() const {
    return std::hash<std::string>{}(symbol);
}
