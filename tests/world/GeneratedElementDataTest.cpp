// Checks of the element data that tools/resgen generates into <build>/resources, against NIST reference
// values and analytic formulas.

#include "ElementFixture.h"
#include "support/LogCapture.h"
#include "world/CompositeMaterial.h"
#include "world/PeriodicTable.h"

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include <cmath>

namespace fs = boost::filesystem;

namespace {

const fs::path generatedResources(QUILLON_RESOURCES_DIR);

class GeneratedElementData : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(generatedResources / "elements" / "abbr")) {
            GTEST_SKIP() << "no generated element data in " << generatedResources
                         << " (the resources generator does not write the elements folder yet)";
        }
        PeriodicTable::getInstance(false).load(generatedResources.string());
    }
};

} // namespace

TEST_F(GeneratedElementData, HoldsHydrogenToUranium) {
    const PeriodicTable& table = PeriodicTable::getInstance(true);
    EXPECT_EQ(table.getElementNames().size(), 93u);
    EXPECT_EQ(table.atomicNumber("H"), 1);
    EXPECT_EQ(table.atomicNumber("Fe"), 26);
    EXPECT_EQ(table.atomicNumber("U"), 92);
    EXPECT_NEAR(table.weight(26), 0.055845, 1e-5); // kg/mol
    EXPECT_NEAR(table.density(26), 7874, 80);      // kg/m3
}

TEST_F(GeneratedElementData, WaterAttenuationMatchesNist) {
    CompositeMaterial water(false);
    ASSERT_TRUE(water.setFormula("H2O"));
    // NIST X-ray mass attenuation coefficients (XCOM, total with coherent scattering) of liquid water, cm2/g.
    struct Case {
        double energyKeV;
        double muOverRho;
    };
    for (const Case& c : {Case{20, 0.8096}, Case{100, 0.1707}, Case{1000, 0.07072}}) {
        SCOPED_TRACE(c.energyKeV);
        const double mu = water.getMu(wavelengthOfKeV(c.energyKeV)) * 10; // m2/kg to cm2/g
        EXPECT_NEAR(mu / c.muOverRho, 1.0, 0.03);
    }
}

TEST_F(GeneratedElementData, WaterDeltaAt20keVMatchesTheFreeElectronValue) {
    CompositeMaterial water(false);
    ASSERT_TRUE(water.setFormula("H2O"));
    const double lambda = wavelengthOfKeV(20);
    // delta = r_e lambda^2 n_e / (2 pi) for 1 g/cm3 water, 10 electrons per 18.015 g/mol: 5.76e-7. The anomalous
    // dispersion of hydrogen and oxygen changes it by well under 1 % at 20 keV.
    const double electronsPerCubicMetre = 1000.0 / 0.018015 * 10 * 6.02214076e23;
    const double expected = 2.8179403262e-15 * lambda * lambda * electronsPerCubicMetre / (2 * M_PI);
    EXPECT_NEAR(expected, 5.76e-7, 0.01e-7);
    EXPECT_NEAR(water.getDelta(lambda) * 1000 / expected, 1.0, 0.03);
    // beta = mu_photo lambda / (4 pi): water's photoelectric coefficient at 20 keV, about 0.55 cm2/g (NIST
    // XCOM), gives 2.7e-10.
    const double photoelectricPerMetre = 0.55 * 0.1 * 1000; // cm2/g to m2/kg, times 1000 kg/m3
    EXPECT_NEAR(water.getBeta(lambda) * 1000 / (photoelectricPerMetre * lambda / (4 * M_PI)), 1.0, 0.1);
}

TEST_F(GeneratedElementData, EveryLineOfTheBuiltinCatalogueIsAccepted) {
    const fs::path catalogue = generatedResources / "elements" / "predefined_composite.csv";
    if (!fs::exists(catalogue)) {
        GTEST_SKIP() << "no generated catalogue " << catalogue;
    }
    LogCapture log;
    PeriodicTable::getInstance(true).loadCompositeMaterials(catalogue, generatedResources / "no-user-file.csv");
    EXPECT_TRUE(log.messages(boost::log::trivial::warning).empty());
    EXPECT_TRUE(log.messages(boost::log::trivial::error).empty());
    EXPECT_FALSE(PeriodicTable::getInstance(true).getCompositeMaterialNames().empty());
}
