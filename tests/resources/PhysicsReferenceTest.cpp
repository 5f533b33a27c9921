// The generated element tables read back and compared with independent references: NIST mass attenuation
// coefficients (J. H. Hubbell and S. M. Seltzer, NIST X-ray mass attenuation coefficients, NISTIR 5632,
// total with coherent scattering), the refractive-index decrement of water, and xraylib's Rayleigh cross
// section for the Monte Carlo file.

#include "ResourceReaders.h"

#include <gtest/gtest.h>
#include <xraylib/xraylib.h>

#include <cmath>
#include <map>
#include <string>

namespace {

// Mass attenuation of a formula: the mass-fraction-weighted sum over its elements.
double totalAttenuation(const std::string& formula, double energyKeV) {
    static const std::map<std::string, int> atomicNumbers = {{"H", 1}, {"O", 8}, {"Al", 13}, {"Fe", 26}, {"Pb", 82}};
    double sum = 0;
    for (const auto& [symbol, fraction] : massFractions(formula)) {
        sum += fraction * totalAttenuationAt(atomicNumbers.at(symbol), energyKeV);
    }
    return sum;
}

} // namespace

TEST(PhysicsReference, MassAttenuationMatchesNistWithinThreePercent) {
    struct Case {
        const char* formula;
        double energyKeV;
        double nist; // cm²/g
    };
    const Case cases[] = {
        {"Fe", 10, 170.6},  {"Al", 30, 1.128},     {"H2O", 20, 0.810},     {"H2O", 60, 0.2059},
        // Above the text tables: the binary rows, pair production included.
        {"H2O", 10000, 0.02219}, {"Pb", 1000, 0.07102}, {"Pb", 2000, 0.04606}, {"Pb", 10000, 0.04972},
    };
    for (const Case& c : cases) {
        const double mu = totalAttenuation(c.formula, c.energyKeV);
        EXPECT_NEAR(mu / c.nist, 1.0, 0.03) << c.formula << " at " << c.energyKeV << " keV: " << mu;
    }
}

TEST(PhysicsReference, RefractiveDecrementOfWaterAt20KeV) {
    // delta = rho * sum_i w_i (lambda² r_e N_A / A_i) f1_i / (2 pi), with the constants the periodic table
    // uses (SI: lambda in m, A in kg/mol, rho in kg/m³). About 5.76e-7 for water at 1 g/cm³.
    const double energyKeV = 20;
    const double lambda = 1.9864456832693028e-25 / (energyKeV * 1000 * 1.60217657e-19);
    const double k = lambda * lambda * 2.817940326727e-15 * 6.0221412927e23;
    const std::vector<double> weights = atomicWeights();
    double deltaPerDensity = 0;
    for (const auto& [Z, symbol] : std::map<int, std::string>{{1, "H"}, {8, "O"}}) {
        const double f1 = opticalRowAt(Z, energyKeV)[1];
        deltaPerDensity += massFractions("H2O").at(symbol) * k / (weights[Z] * 1e-3) * f1 / 6.283185307179586;
    }
    EXPECT_NEAR(deltaPerDensity * 1000 / 5.76e-7, 1.0, 0.03) << deltaPerDensity * 1000;
}

TEST(PhysicsReference, RayleighCrossSectionOfOxygenAt50KeVMatchesXraylib) {
    // Oxygen's block of the cross-section file follows the 7 elements before it (point counts of the
    // file layout), as pairs (E in MeV, barn/atom); interpolated log-log like the Monte Carlo engine.
    const std::vector<float> values = floats(resourcesFolder() / "elements" / "Rayleigh" / "cs");
    const int pointsBeforeOxygen = 362 + 330 + 504 + 480 + 606 + 634 + 656;
    const int oxygenPoints = 649;
    const double energyMeV = 0.05;
    double interpolated = 0;
    for (int i = 0; i + 1 < oxygenPoints; ++i) {
        const std::size_t k = 2 * (pointsBeforeOxygen + i);
        const double e0 = values[k], s0 = values[k + 1], e1 = values[k + 2], s1 = values[k + 3];
        if (e0 <= energyMeV && energyMeV <= e1) {
            interpolated = s0 * std::pow(s1 / s0, std::log(energyMeV / e0) / std::log(e1 / e0));
        }
    }
    const double reference = CSb_Rayl(8, 50.0, nullptr);
    EXPECT_NEAR(interpolated / reference, 1.0, 0.01) << interpolated << " barn against " << reference;
}
