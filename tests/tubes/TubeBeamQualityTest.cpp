// Beam qualities of the generated tungsten tables against published radiation qualities. Spectra follow
// the table reading rule; half-value layers are those of air kerma, as radiation qualities are defined, with
// NIST's energy-absorption coefficients of air (BeamQuality.h).

#include "BeamQuality.h"
#include "TubeTableReader.h"

#include <gtest/gtest.h>

#include <iostream>
#include <vector>

namespace {

constexpr std::size_t tenDegrees = 1; // index of the 10 degree anode angle
constexpr double electronCharge = 1.602176634e-19;

std::vector<double> tungstenPhotons(double voltageKv) {
    static const TubeTable table(resourcesDir() + "/reflexionTube/Tungsten", reflexionVoltages(), reflexionAngles());
    return table.photonsPerBin(voltageKv, tenDegrees);
}

FilteredBeam behindAluminium(const std::vector<double>& photons, double mm) {
    return FilteredBeam(photons, std::vector<double>(photons.size(), 0.0), {{"Al", mm}});
}

// Aluminium filtration (mm) whose beam has the half-value layer `hvlMm`.
double filtrationForHalfValueLayer(const std::vector<double>& photons, double hvlMm) {
    double lo = 0.0, hi = 20.0;
    for (int i = 0; i < 40; ++i) {
        const double mid = 0.5 * (lo + hi);
        (behindAluminium(photons, mid).halfValueLayerMm() < hvlMm ? lo : hi) = mid;
    }
    return 0.5 * (lo + hi);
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

TEST(TubeBeamQuality, TungstenHalfValueLayersMatchTheRqaRadiationQualitiesWithinFivePercent) {
    for (const Quality& q : qualities) {
        const std::vector<double> photons = tungstenPhotons(q.voltageKv);
        const double tubeFiltration = filtrationForHalfValueLayer(photons, q.rqrHvlMm);
        const double hvl = behindAluminium(photons, tubeFiltration + q.addedMm).halfValueLayerMm();
        std::cout << q.name << ": " << q.voltageKv << " kV, tube filtration " << tubeFiltration
                  << " mm Al for the RQR half-value layer " << q.rqrHvlMm << " mm, + " << q.addedMm
                  << " mm Al: half-value layer " << hvl << " mm Al (published " << q.rqaHvlMm << ")\n";
        // Real tubes reach the RQR qualities with 2.5 to 3.5 mm Al of total filtration; a filtration in
        // that region shows that the anode's self-absorption has the right size.
        EXPECT_GT(tubeFiltration, 2.0) << q.name;
        EXPECT_LT(tubeFiltration, 4.0) << q.name;
        EXPECT_NEAR(hvl, q.rqaHvlMm, 0.05 * q.rqaHvlMm) << q.name;
    }
}

// The output of a diagnostic tungsten tube at 80 kV behind 2.5 mm of aluminium is 50 to 100 µGy per mAs at
// 1 m (radiation protection handbooks give about 90 µGy/mAs between 70 kV and 90 kV with 2 to 3 mm Al).
TEST(TubeBeamQuality, TungstenOutputPerMilliampereAtOneMetreIsOfTheExpectedSize) {
    const FilteredBeam beam = behindAluminium(tungstenPhotons(80), 2.5);
    const double electronsPerMas = 1e-3 / electronCharge;
    // Photons per steradian are photons per m² at 1 m; the kerma is per photon per cm².
    const double gray = beam.airKerma() * electronsPerMas * 1e-4;
    std::cout << "80 kV, 10 degrees, 2.5 mm Al: " << gray * 1e6 << " µGy/mAs at 1 m, "
              << beam.fluence() * electronsPerMas * 1e-6 << " photons/mm²/mAs at 1 m, half-value layer "
              << beam.halfValueLayerMm() << " mm Al\n";
    EXPECT_GT(gray * 1e6, 40.0);
    EXPECT_LT(gray * 1e6, 160.0);
}
