// Filter transmission, scintillator absorption and light collection against independent references:
// xraylib's total attenuation coefficients (Beer–Lambert) and the solid angle of the lens aperture.

#include "SpectrumFixtures.h"
#include "renderer/Spectrum.h"
#include "world/Detector.h"
#include "world/FilterSettings.h"

#include <gtest/gtest.h>
#include <xraylib/xraylib.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Grid energies (eV) away from absorption edges; index 0 is the first grid point, which carries no signal.
const std::vector<float> energies = {10000, 20000, 50000, 100000};

// Total mass attenuation coefficient (cm²/g) from xraylib.
double xraylibMassAttenuation(const std::string& compound, double energyEv) {
    xrl_error* error = nullptr;
    const double value = CS_Total_CP(compound.c_str(), energyEv / 1000, &error);
    if (error != nullptr) {
        const std::string message = error->message;
        xrl_error_free(error);
        throw std::runtime_error("xraylib: " + message);
    }
    return value;
}

// exp(−μ/ρ · ρ · L) with ρ in kg/m³ and L in m.
double beerLambertTransmission(const std::string& compound, double density, double length, double energyEv) {
    return std::exp(-xraylibMassAttenuation(compound, energyEv) * (density / 1000) * (length * 100));
}

Spectrum onGrid() {
    Spectrum spectrum;
    spectrum.energies = energies;
    spectrum.sourceSpectrum.assign(energies.size(), 1.0f);
    return spectrum;
}

class SpectrumPhysics : public ::testing::Test {
protected:
    void SetUp() override { loadGeneratedPeriodicTable(); }
};

} // namespace

TEST_F(SpectrumPhysics, FiltersTransmitWhatTheirAttenuationPredicts) {
    const FilterSettings water{"H2O", 1e-3, 1000};
    const FilterSettings aluminium{"Al", 2e-3, 2699};
    const struct {
        const char* name;
        std::vector<FilterSettings> filters;
    } cases[] = {{"1 mm water", {water}}, {"2 mm aluminium", {aluminium}}, {"both", {water, aluminium}}, {"none", {}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Spectrum spectrum = onGrid();
        spectrum.computeFilterTransmission(c.filters);
        ASSERT_EQ(spectrum.filterTransmission.size(), energies.size());
        for (std::size_t i = 1; i < energies.size(); ++i) {
            double expected = 1;
            for (const FilterSettings& filter : c.filters) {
                expected *= beerLambertTransmission(filter.name, filter.density, filter.length, energies[i]);
            }
            EXPECT_NEAR(spectrum.filterTransmission[i] / expected, 1.0, 1e-3) << energies[i] << " eV";
        }
    }
}

TEST_F(SpectrumPhysics, AScintillatorAbsorbsWhatBeerLambertPredicts) {
    Detector detector;
    detector.scintillator.formula = "CsI";
    detector.scintillator.density = 4510;
    detector.scintillator.gain = 54;
    detector.thickness = 150e-6;
    Spectrum spectrum = onGrid();
    spectrum.scintillatorGain = static_cast<float>(detector.scintillator.gain);
    spectrum.computeFilterTransmission(std::vector<FilterSettings>{});
    spectrum.computeScintillatorAbsorption(detector);

    // The detected spectrum of one photon per bin: the absorbed fraction × 54 optical photons per keV.
    const std::vector<float> detected = spectrum.getDetectedSpectrum();
    for (std::size_t i = 1; i < energies.size(); ++i) {
        const double absorbed = 1 - beerLambertTransmission("CsI", 4510, 150e-6, energies[i]);
        EXPECT_NEAR(detected[i] / (absorbed * 54 * energies[i] / 1000), 1.0, 1e-3) << energies[i] << " eV";
    }
}

TEST_F(SpectrumPhysics, UnknownMaterialsAreRefusedRatherThanTransparent) {
    Spectrum spectrum = onGrid();
    EXPECT_THROW(spectrum.computeFilterTransmission({{"not a formula", 1e-3, 1000}}), std::invalid_argument);
    Detector detector;
    detector.scintillator.formula = "not a formula";
    EXPECT_THROW(spectrum.computeScintillatorAbsorption(detector), std::invalid_argument);
}

TEST(LightCollection, IsTheLensTransmissionTimesTheApertureShareOfIsotropicLight) {
    const struct {
        bool directCoupling;
        double numericalAperture, refractiveIndex;
        double expected;
    } cases[] = {
        {true, 0.4, 1.79, 0.4},
        // Cone of half-angle θ = asin(NA / n) holds (1 − cos θ) / 2 of the sphere: NA 0.6, n 1 gives 0.1.
        {false, 0.6, 1.0, 0.4 * 0.1},
        // A cone reaching the lens plane collects the half-space facing it, not more.
        {false, 1.0, 1.0, 0.4 * 0.5},
        {false, 1.2, 1.0, 0.4 * 0.5},
    };
    for (const auto& c : cases) {
        Detector detector;
        detector.lens.directCoupling = c.directCoupling;
        detector.lens.transmission = 0.4;
        detector.lens.numericalAperture = c.numericalAperture;
        detector.scintillator.refractiveIndex = c.refractiveIndex;
        EXPECT_NEAR(lightCollectionFactor(detector), c.expected, 1e-7) << c.numericalAperture;
    }
}
