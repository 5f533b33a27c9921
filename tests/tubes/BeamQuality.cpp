#include "BeamQuality.h"

#include <xraylib/xraylib.h>

#include <cmath>
#include <iterator>
#include <stdexcept>

namespace {

constexpr double binKev = 0.5;
constexpr double joulesPerKev = 1.602176634e-16;

template <class Call> double checked(Call call) {
    xrl_error* error = nullptr;
    const double value = call(&error);
    if (error != nullptr) {
        const std::string message = error->message;
        xrl_error_free(error);
        throw std::runtime_error("xraylib: " + message);
    }
    return value;
}

// Energy (MeV) and μen/ρ (cm²/g) of dry air, NISTIR 5632 table 4; the argon K edge appears twice.
struct AirPoint {
    double mev, muEn;
};
constexpr AirPoint nistAir[] = {
    {1.00000e-03, 3.599e+03}, {1.50000e-03, 1.188e+03}, {2.00000e-03, 5.262e+02}, {3.00000e-03, 1.614e+02},
    {3.20290e-03, 1.330e+02}, {3.20290e-03, 1.460e+02}, {4.00000e-03, 7.636e+01}, {5.00000e-03, 3.931e+01},
    {6.00000e-03, 2.270e+01}, {8.00000e-03, 9.446e+00}, {1.00000e-02, 4.742e+00}, {1.50000e-02, 1.334e+00},
    {2.00000e-02, 5.389e-01}, {3.00000e-02, 1.537e-01}, {4.00000e-02, 6.833e-02}, {5.00000e-02, 4.098e-02},
    {6.00000e-02, 3.041e-02}, {8.00000e-02, 2.407e-02}, {1.00000e-01, 2.325e-02}, {1.50000e-01, 2.496e-02},
    {2.00000e-01, 2.672e-02}, {3.00000e-01, 2.872e-02}, {4.00000e-01, 2.949e-02}, {5.00000e-01, 2.966e-02},
    {6.00000e-01, 2.953e-02}, {8.00000e-01, 2.882e-02}, {1.00000e+00, 2.789e-02}};

double energyOf(std::size_t k) {
    return static_cast<double>(k) * binKev;
}

} // namespace

double airMassEnergyAbsorption(double energyKev) {
    const double mev = energyKev * 1e-3;
    if (mev < nistAir[0].mev || mev > std::prev(std::end(nistAir))->mev)
        throw std::out_of_range("air energy absorption outside 1 keV to 1 MeV");
    // The last segment that starts at or below the energy, so that the edge takes its upper value.
    std::size_t i = 0;
    while (i + 2 < std::size(nistAir) && nistAir[i + 1].mev <= mev)
        ++i;
    const AirPoint lo = nistAir[i], hi = nistAir[i + 1];
    const double t = std::log(mev / lo.mev) / std::log(hi.mev / lo.mev);
    return std::exp(std::log(lo.muEn) + t * std::log(hi.muEn / lo.muEn));
}

FilteredBeam::FilteredBeam(std::vector<double> continuum, std::vector<double> lines, const std::vector<Filter>& filters)
    : continuum_(std::move(continuum)), lines_(std::move(lines)), aluminiumMuPerMm_(continuum_.size(), 0.0) {
    for (std::size_t k = 0; k < continuum_.size(); ++k) {
        const double e = energyOf(k);
        // Nothing below 2 keV passes the filters of a tube beam (xraylib's data of some elements start
        // just above 1 keV); empty bins need no coefficients.
        if (e < 2.0 || continuum_[k] + lines_[k] == 0.0) {
            continuum_[k] = lines_[k] = 0.0;
            continue;
        }
        double opticalDepth = 0.0;
        for (const Filter& f : filters) {
            const int z = checked([&](xrl_error** err) { return SymbolToAtomicNumber(f.element.c_str(), err); });
            const double density = checked([&](xrl_error** err) { return ElementDensity(z, err); });
            opticalDepth += checked([&](xrl_error** err) { return CS_Total(z, e, err); }) * density * 0.1 * f.mm;
        }
        const double transmission = std::exp(-opticalDepth);
        continuum_[k] *= transmission;
        lines_[k] *= transmission;
        aluminiumMuPerMm_[k] = checked([&](xrl_error** err) { return CS_Total(13, e, err); }) *
                               checked([&](xrl_error** err) { return ElementDensity(13, err); }) * 0.1;
    }
}

double FilteredBeam::fluence() const {
    return bandFluence(0.0, energyOf(continuum_.size()));
}

double FilteredBeam::meanEnergyKev() const {
    double n = 0.0, ne = 0.0;
    for (std::size_t k = 0; k < continuum_.size(); ++k) {
        n += continuum_[k] + lines_[k];
        ne += (continuum_[k] + lines_[k]) * energyOf(k);
    }
    return ne / n;
}

double FilteredBeam::bandFluence(double loKev, double hiKev) const {
    double total = 0.0;
    for (std::size_t k = 0; k < continuum_.size(); ++k)
        if (energyOf(k) >= loKev && energyOf(k) < hiKev)
            total += continuum_[k] + lines_[k];
    return total;
}

double FilteredBeam::lineToContinuum(double loKev, double hiKev) const {
    double lines = 0.0, continuum = 0.0;
    for (std::size_t k = 0; k < continuum_.size(); ++k) {
        if (energyOf(k) >= loKev && energyOf(k) <= hiKev) {
            lines += lines_[k];
            continuum += continuum_[k];
        }
    }
    return lines / continuum;
}

double FilteredBeam::airKerma(double extraAluminiumMm) const {
    double total = 0.0;
    for (std::size_t k = 0; k < continuum_.size(); ++k) {
        const double photons = continuum_[k] + lines_[k];
        if (photons > 0.0)
            total += photons * std::exp(-aluminiumMuPerMm_[k] * extraAluminiumMm) * energyOf(k) * joulesPerKev *
                     airMassEnergyAbsorption(energyOf(k)) * 1e3;
    }
    return total;
}

double FilteredBeam::halfValueLayerMm() const {
    const double half = 0.5 * airKerma();
    double lo = 0.0, hi = 100.0;
    for (int i = 0; i < 60; ++i) {
        const double mid = 0.5 * (lo + hi);
        (airKerma(mid) > half ? lo : hi) = mid;
    }
    return 0.5 * (lo + hi);
}
