// Beam qualities of the generated tungsten tables against published radiation qualities. Spectra follow
// the table reading rule; aluminium attenuation and the air energy-absorption coefficients come from
// xraylib. Half-value layers are those of air kerma, as radiation qualities are defined.

#include "TubeTableReader.h"

#include <gtest/gtest.h>
#include <xraylib/xraylib.h>

#include <cmath>
#include <iostream>
#include <stdexcept>
#include <utility>
#include <vector>

namespace {

constexpr std::size_t tenDegrees = 1;      // index of the 10 degree anode angle
constexpr double aluminiumDensity = 2.699; // g/cm³
constexpr double electronCharge = 1.602176634e-19;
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

// Mass energy-absorption coefficient of dry air (cm²/g), from xraylib's NIST composition of air and its
// elemental coefficients.
class AirEnergyAbsorption {
public:
    AirEnergyAbsorption() {
        compoundDataNIST* air = nullptr;
        checked([&](xrl_error** e) {
            air = GetCompoundDataNISTByName("Air, Dry (near sea level)", e);
            return 0.0;
        });
        for (int i = 0; i < air->nElements; ++i)
            parts_.push_back({air->Elements[i], air->massFractions[i]});
        FreeCompoundDataNIST(air);
    }
    double operator()(double energyKev) const {
        double total = 0.0;
        for (const auto& [z, fraction] : parts_)
            total += fraction * checked([&](xrl_error** e) { return CS_Energy(z, energyKev, e); });
        return total;
    }

private:
    std::vector<std::pair<int, double>> parts_;
};

struct Beam {
    std::vector<double> photons;        // per bin, any common scale
    std::vector<double> aluminiumMu;    // 1/mm
    std::vector<double> kermaPerPhoton; // Gy per (photon per m²)

    explicit Beam(std::vector<double> spectrum) : photons(std::move(spectrum)) {
        for (std::size_t k = 0; k < photons.size(); ++k) {
            const double e = k * tableStepKev;
            // xraylib's energy-absorption data start at 1 keV; behind any filter nothing is left below.
            if (e < 1.0 || photons[k] == 0.0) {
                aluminiumMu.push_back(0.0);
                kermaPerPhoton.push_back(0.0);
                continue;
            }
            static const AirEnergyAbsorption airMuEn;
            aluminiumMu.push_back(checked([&](xrl_error** err) { return CS_Total(13, e, err); }) * aluminiumDensity *
                                  0.1);
            const double muEn = airMuEn(e);                          // cm²/g
            kermaPerPhoton.push_back(e * joulesPerKev * muEn * 0.1); // J/kg per photon per m²
        }
    }

    double kerma(double aluminiumMm) const {
        double total = 0.0;
        for (std::size_t k = 0; k < photons.size(); ++k)
            total += photons[k] * std::exp(-aluminiumMu[k] * aluminiumMm) * kermaPerPhoton[k];
        return total;
    }

    // Aluminium thickness (mm) that halves the air kerma behind `filterMm` of aluminium.
    double halfValueLayer(double filterMm) const {
        const double half = 0.5 * kerma(filterMm);
        double lo = 0.0, hi = 100.0;
        for (int i = 0; i < 60; ++i) {
            const double mid = 0.5 * (lo + hi);
            (kerma(filterMm + mid) > half ? lo : hi) = mid;
        }
        return 0.5 * (lo + hi);
    }

    // Aluminium filtration (mm) whose beam has the half-value layer `hvlMm`.
    double filtrationForHalfValueLayer(double hvlMm) const {
        double lo = 0.0, hi = 20.0;
        for (int i = 0; i < 60; ++i) {
            const double mid = 0.5 * (lo + hi);
            (halfValueLayer(mid) < hvlMm ? lo : hi) = mid;
        }
        return 0.5 * (lo + hi);
    }
};

Beam tungstenBeam(double voltageKv) {
    static const TubeTable table(resourcesDir() + "/reflexionTube/Tungsten", reflexionVoltages(), reflexionAngles());
    return Beam(table.photonsPerBin(voltageKv, tenDegrees));
}

// IEC 61267 (2005) radiation qualities: the beam RQR is set up by choosing the tube's filtration so that its
// half-value layer is the stated one; RQA adds the stated aluminium and must then show its half-value layer.
struct Quality {
    const char* name;
    double voltageKv;
    double rqrHvlMm;
    double addedMm;
    double rqaHvlMm;
};

const Quality qualities[] = {{"RQA3", 50, 1.78, 10, 3.8},
                             {"RQA5", 70, 2.58, 21, 6.8},
                             {"RQA7", 90, 3.48, 30, 9.2},
                             {"RQA9", 120, 5.00, 40, 11.6}};

} // namespace

TEST(TubeBeamQuality, TungstenHalfValueLayersMatchTheRqaRadiationQualitiesWithinTenPercent) {
    for (const Quality& q : qualities) {
        const Beam beam = tungstenBeam(q.voltageKv);
        const double tubeFiltration = beam.filtrationForHalfValueLayer(q.rqrHvlMm);
        const double hvl = beam.halfValueLayer(tubeFiltration + q.addedMm);
        std::cout << q.name << ": " << q.voltageKv << " kV, tube filtration " << tubeFiltration
                  << " mm Al for the RQR half-value layer " << q.rqrHvlMm << " mm, + " << q.addedMm
                  << " mm Al: half-value layer " << hvl << " mm Al (published " << q.rqaHvlMm << ")\n";
        // Real tubes reach the RQR qualities with 2.5 to 3.5 mm Al of total filtration; a filtration in
        // that region shows that the anode's self-absorption has the right size.
        EXPECT_GT(tubeFiltration, 2.0) << q.name;
        EXPECT_LT(tubeFiltration, 4.0) << q.name;
        EXPECT_NEAR(hvl, q.rqaHvlMm, 0.1 * q.rqaHvlMm) << q.name;
    }
}

// The output of a diagnostic tungsten tube at 80 kV behind 2.5 mm of aluminium is 50 to 100 µGy per mAs at
// 1 m (radiation protection handbooks give about 90 µGy/mAs between 70 kV and 90 kV with 2 to 3 mm Al).
TEST(TubeBeamQuality, TungstenOutputPerMilliampereAtOneMetreIsOfTheExpectedSize) {
    const Beam beam = tungstenBeam(80);
    const double electronsPerMas = 1e-3 / electronCharge;
    const double gray = beam.kerma(2.5) * electronsPerMas; // per steradian = per m² at 1 m
    double photons = 0.0;
    for (std::size_t k = 0; k < beam.photons.size(); ++k)
        photons += beam.photons[k] * std::exp(-beam.aluminiumMu[k] * 2.5);
    std::cout << "80 kV, 10 degrees, 2.5 mm Al: " << gray * 1e6 << " µGy/mAs at 1 m, "
              << photons * electronsPerMas * 1e-6 << " photons/mm²/mAs at 1 m, half-value layer "
              << beam.halfValueLayer(2.5) << " mm Al\n";
    EXPECT_GT(gray * 1e6, 40.0);
    EXPECT_LT(gray * 1e6, 160.0);
}
