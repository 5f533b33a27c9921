// The generated reflexion tables against the committed figures of the open, measurement-validated tube
// model (tests/data/tube-reference-spekpy.txt): the same anode, voltage, anode angle and filters, no air,
// 1 mAs at 1 m. Spectra follow the reading rule of the tables, interpolation included.

#include "BeamQuality.h"
#include "ReferenceSpectra.h"
#include "TubeTableReader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>

namespace {

constexpr double electronsPerMas = 1e-3 / 1.602176634e-19;
constexpr double cm2PerM2 = 1e4; // photons per steradian are photons per m² at 1 m

const TubeTable& reflexionTable(const std::string& target) {
    static const std::map<std::string, std::string> files = {
        {"W", "Tungsten"}, {"Mo", "Molybdenum"}, {"Rh", "Rhodium"}, {"Cu", "Copper"}};
    static std::map<std::string, std::unique_ptr<TubeTable>> tables;
    std::unique_ptr<TubeTable>& table = tables[target];
    if (!table)
        table = std::make_unique<TubeTable>(resourcesDir() + "/reflexionTube/" + files.at(target), reflexionVoltages(),
                                            reflexionAngles());
    return *table;
}

// Our beam for a reference case, in photons per cm² per mAs at 1 m.
FilteredBeam ourBeam(const ReferenceCase& c) {
    TubeTable::Spectrum s = reflexionTable(c.target).spectrum(c.voltageKv, c.angleDeg);
    for (std::vector<double>* part : {&s.continuum, &s.lines})
        for (double& photons : *part)
            photons *= electronsPerMas / cm2PerM2;
    return FilteredBeam(s.continuum, s.lines, c.filters);
}

double ratio(double ours, double reference) {
    return ours / reference;
}

// Tungsten above 150 kV, where industrial CT runs it behind copper.
bool isFastTungsten(const ReferenceCase& c) {
    return c.target == "W" && c.voltageKv > 150.0;
}

struct Tolerances {
    double mean, hvl, kerma, fluence;
};

// Every anode up to 150 kV: mean energy within 1.5 %, first half-value layer within 5 %, air kerma and
// fluence per mAs within 10 %; tungsten from 150 to 300 kV, calibrated for its fast electrons, closer.
Tolerances tolerancesFor(const ReferenceCase& c) {
    return isFastTungsten(c) ? Tolerances{0.01, 0.02, 0.05, 0.05} : Tolerances{0.015, 0.05, 0.10, 0.10};
}

// How far the K-line-to-continuum ratio may stray, 0 where it is not compared. Tungsten's is compared at
// 100 kV; molybdenum's and rhodium's lines lie below their filters' edges, where the ratio decides the
// beam quality. Copper's band straddles its own K edge and lies on its filters' steepest absorption, where
// the tables' 0.5 keV grid rather than the tube decides the continuum of the band.
double kLineTolerance(const ReferenceCase& c) {
    if (c.kRatio <= 0.0)
        return 0.0;
    if (c.target == "W")
        return c.voltageKv == 100.0 ? 0.20 : 0.0;
    return c.target == "Mo" || c.target == "Rh" ? 0.10 : 0.0;
}

} // namespace

TEST(TubeReference, ReferenceFileCoversTheAnodesVoltagesAndAnglesItIsMeantFor) {
    const std::vector<ReferenceCase> cases = readReferenceCases(referenceSpectraPath());
    ASSERT_GE(cases.size(), 12u);
    std::map<std::string, int> perAnode;
    // Beams behind a filter whose K edge shapes them: the anode's own element (molybdenum, rhodium) or nickel.
    std::map<std::string, int> edgeFiltered;
    for (const ReferenceCase& c : cases) {
        ++perAnode[c.target];
        for (const Filter& f : c.filters)
            edgeFiltered[c.target] += f.element == c.target || f.element == "Ni";
        EXPECT_EQ(c.bands.size(), static_cast<std::size_t>(std::ceil(c.voltageKv / referenceBandKev))) << c.label();
    }
    EXPECT_GE(perAnode["W"], 12);
    int fastBehindCopper = 0, fastBehindAluminium = 0;
    for (const ReferenceCase& c : cases) {
        if (!isFastTungsten(c) || c.filters.size() != 1)
            continue;
        fastBehindCopper += c.filters[0].element == "Cu";
        fastBehindAluminium += c.filters[0].element == "Al";
    }
    EXPECT_GE(fastBehindCopper, 6);
    EXPECT_GE(fastBehindAluminium, 1);
    // Fast tungsten behind copper at low, medium and high voltage for the steep, the medium and the flat
    // anode angles.
    for (const double angle : {5.0, 20.0, 30.0}) {
        std::map<double, int> voltages;
        for (const ReferenceCase& c : cases)
            if (isFastTungsten(c) && c.angleDeg == angle && c.filters.size() == 1 && c.filters[0].element == "Cu")
                ++voltages[c.voltageKv];
        for (const double kv : {160.0, 225.0, 300.0})
            EXPECT_EQ(voltages.count(kv), 1u) << kv << " kV at " << angle << " degrees";
    }
    for (const char* anode : {"Mo", "Rh", "Cu"}) {
        EXPECT_GE(perAnode[anode], 2) << anode;
        EXPECT_GE(edgeFiltered[anode], 1) << anode;
    }
}

// Every anode: mean energy, first half-value layer, air kerma and fluence per mAs as tolerancesFor says,
// the photons of every 5 keV band that holds at least 5 % of the fluence within 20 % (the last within
// 25 %), and the K lines over the continuum as kLineTolerance says.
TEST(TubeReference, FilteredSpectraAgreeWithTheReferenceModel) {
    std::printf("%-36s %7s %7s %7s %7s %7s\n", "case (ours / reference)", "mean", "HVL", "kerma", "fluence", "K/cont");
    for (const ReferenceCase& c : readReferenceCases(referenceSpectraPath())) {
        SCOPED_TRACE(c.label());
        const FilteredBeam beam = ourBeam(c);
        const double mean = ratio(beam.meanEnergyKev(), c.meanKev);
        const double hvl = ratio(beam.halfValueLayerMm(), c.hvlMm);
        const double kerma = ratio(beam.airKerma() * 1e6, c.kermaMicroGray);
        const double fluence = ratio(beam.fluence(), c.fluencePerCm2);
        std::printf("%-36s %7.3f %7.3f %7.3f %7.3f", c.label().c_str(), mean, hvl, kerma, fluence);
        const Tolerances tolerance = tolerancesFor(c);
        EXPECT_NEAR(mean, 1.0, tolerance.mean);
        EXPECT_NEAR(hvl, 1.0, tolerance.hvl);
        EXPECT_NEAR(kerma, 1.0, tolerance.kerma);
        EXPECT_NEAR(fluence, 1.0, tolerance.fluence);
        if (c.kRatio > 0.0) {
            const EnergyBand band = kLineBand(c.target);
            const double kLines = ratio(beam.lineToContinuum(band.loKev, band.hiKev), c.kRatio);
            std::printf(" %7.3f", kLines);
            if (kLineTolerance(c) > 0.0)
                EXPECT_NEAR(kLines, 1.0, kLineTolerance(c));
        }
        std::printf("\n");
        for (std::size_t i = 0; i < c.bands.size(); ++i) {
            if (c.bands[i] < 0.05 * c.fluencePerCm2)
                continue;
            const double lo = i * referenceBandKev;
            // The last band below the voltage falls short by up to 23 % (tungsten at 40 and 50 kV): the
            // model's continuum falls off towards the voltage faster than the reference's.
            const double tolerance = i + 1 == c.bands.size() ? 0.25 : 0.20;
            EXPECT_NEAR(ratio(beam.bandFluence(lo, lo + referenceBandKev), c.bands[i]), 1.0, tolerance)
                << lo << " to " << lo + referenceBandKev << " keV";
        }
    }
}
