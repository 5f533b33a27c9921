#include "world/CompositeMaterial.h"

#include "ElementFixture.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "world/PeriodicTable.h"

#include <QJsonArray>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

using boost::log::trivial::severity_level;

namespace {

double atomicWeight(const std::string& symbol) {
    for (const FixtureElement& e : lightElements()) {
        if (symbol == e.symbol) {
            return e.weight;
        }
    }
    throw std::logic_error("no fixture element " + symbol);
}

// Mass fractions from atom counts: count x weight over the same sum for the whole formula.
std::map<std::string, double> massFractions(const std::vector<std::pair<std::string, double>>& counts) {
    std::map<std::string, double> fractions;
    double total = 0.0;
    for (const auto& [symbol, count] : counts) {
        fractions[symbol] += count * atomicWeight(symbol);
        total += count * atomicWeight(symbol);
    }
    for (auto& entry : fractions) {
        entry.second /= total;
    }
    return fractions;
}

bool anyContains(const std::vector<std::string>& messages, const std::string& part) {
    return std::any_of(messages.begin(), messages.end(),
                       [&](const std::string& m) { return m.find(part) != std::string::npos; });
}

class CompositeMaterialTest : public ::testing::Test {
protected:
    void SetUp() override { loadLightElements(dir.path()); }
    TempDir dir;
};

} // namespace

TEST_F(CompositeMaterialTest, ParsesFormulasIntoMassFractions) {
    struct Case {
        std::string formula;
        std::vector<std::pair<std::string, double>> counts; // empty: rejected
    };
    const std::vector<Case> cases = {
        {"H2O", {{"H", 2}, {"O", 1}}},
        {"OH2", {{"H", 2}, {"O", 1}}},
        {"HOH", {{"H", 2}, {"O", 1}}},
        {"CO", {{"C", 1}, {"O", 1}}}, // carbon and oxygen
        {"Co", {{"Co", 1}}},          // cobalt
        {"SC", {{"S", 1}, {"C", 1}}},
        {"Sc", {{"Sc", 1}}},
        {"HeH", {{"He", 1}, {"H", 1}}},
        {"C6H12O6", {{"C", 6}, {"H", 12}, {"O", 6}}},
        {"Fe2.5O", {{"Fe", 2.5}, {"O", 1}}},
        {"H.5O", {{"H", 0.5}, {"O", 1}}},
        {"H2.O", {{"H", 2}, {"O", 1}}},
        {"NaCl", {{"Na", 1}, {"Cl", 1}}},
        {std::string(maxFormulaLength, 'H'), {{"H", 1024}}},
        // Rejected: a character that is no element token, a count without a number, unknown elements,
        // no weight at all, too long.
        {"co", {}},
        {"2H", {}},
        {"H2 O", {}},
        {"H2O ", {}},
        {"Ca(OH)2", {}},
        {"H2O+", {}},
        {"H2.5.1", {}},
        {"H.", {}},
        {"H" + std::string(400, '9'), {}}, // count out of the range of double
        {"Xx", {}},
        {"Ni", {}}, // a symbol beyond the loaded table
        {"Pu", {}},
        {"Uuo", {}},
        {"", {}},
        {"H0", {}}, // weighs nothing: 0/0 fractions
        {"H0O0", {}},
        {std::string(maxFormulaLength + 1, 'H'), {}},
        {std::string(100000, 'H'), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.formula.substr(0, 40));
        CompositeMaterial material(false);
        const bool accepted = material.setFormula(c.formula);
        ASSERT_EQ(accepted, !c.counts.empty());
        EXPECT_EQ(material.isValid(), accepted);
        EXPECT_EQ(material.getName(), c.formula);
        if (!accepted) {
            EXPECT_TRUE(material.getComposition().empty());
            continue;
        }
        const std::map<std::string, double> expected = massFractions(c.counts);
        const CompositeMaterial::Composition composition = material.getComposition();
        ASSERT_EQ(composition.size(), expected.size());
        auto entry = composition.begin();
        for (const auto& [symbol, fraction] : expected) { // byte order of the symbols
            EXPECT_EQ(entry->first->getSymbol(), symbol);
            EXPECT_NEAR(entry->second, fraction, 1e-15);
            ++entry;
        }
    }
}

TEST_F(CompositeMaterialTest, RejectedFormulasAreReportedAsWarnings) {
    struct Case {
        std::string formula;
        std::vector<std::string> warnings;
    };
    const std::vector<Case> cases = {
        {"", {"Invalid formula "}},
        {"co", {"can't parse element formula: co", "Invalid formula co"}},
        {"H.", {"Invalid formula H."}},
        {"H0", {"element formula has no positive total weight: H0", "Invalid formula H0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.formula);
        LogCapture log;
        CompositeMaterial(false).setFormula(c.formula);
        EXPECT_EQ(log.messages(severity_level::warning), c.warnings);
    }

    // An overlong formula is named by its start and length, not copied whole into the log.
    LogCapture log;
    CompositeMaterial(false).setFormula(std::string(100000, 'O'));
    const auto warnings = log.messages(severity_level::warning);
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_TRUE(anyContains(warnings, "longer than 1024 characters"));
    for (const std::string& w : warnings) {
        EXPECT_LT(w.size(), 200u) << w;
    }
}

TEST_F(CompositeMaterialTest, AFailedFormulaKeepsTheLastCompositionButIsNotValid) {
    CompositeMaterial material(true);
    EXPECT_EQ(material.getName(), "H");
    EXPECT_TRUE(material.isValid());
    EXPECT_TRUE(material.getMassFractions().empty());
    EXPECT_EQ(material.getWeight(), 0.0);
    EXPECT_EQ(material.getMu(1e-10), 0.0);

    ASSERT_TRUE(material.setFormula("H2O"));
    EXPECT_EQ(material.getFriendlyName(), "H2O"); // an empty friendly name takes the formula
    EXPECT_FALSE(material.setFormula("H2O(l)"));
    EXPECT_FALSE(material.isValid());
    EXPECT_EQ(material.getName(), "H2O(l)");
    EXPECT_EQ(material.getFriendlyName(), "H2O");
    EXPECT_EQ(material.getAtomicNumbers(), (std::vector<int>{1, 8}));
}

TEST_F(CompositeMaterialTest, OpticalQuantitiesAreMassFractionWeightedSums) {
    CompositeMaterial water(false);
    ASSERT_TRUE(water.setFormula("H2O"));
    const double lambda = wavelengthOfKeV(10.0);
    const double aH = atomicWeight("H");
    const double aO = atomicWeight("O");
    const double molarMass = 2 * aH + aO; // g/mol

    // The fixture's elements have muTotal = Z m2/kg at 10 keV.
    EXPECT_NEAR(water.getMu(lambda), (2 * aH * 1 + aO * 8) / molarMass, 1e-14);
    // Mean atomic weight weighted by mass fraction, in kg/mol.
    EXPECT_NEAR(water.getWeight(), (2 * aH * aH + aO * aO) / molarMass * 0.001, 1e-17);
    // With f1 = Z the weighted sum is the free-electron delta: r_e lambda^2 n_e / (2 pi), 10 electrons a
    // molecule; beta uses f2 = Z / 10.
    const double electronsPerKilogram = 10 * 6.02214076e23 / (molarMass * 0.001);
    const double freeElectronDelta = 2.8179403262e-15 * lambda * lambda * electronsPerKilogram / (2 * M_PI);
    EXPECT_NEAR(water.getDelta(lambda) / freeElectronDelta, 1.0, 1e-6);
    EXPECT_NEAR(water.getBeta(lambda) / freeElectronDelta, 0.1, 1e-7);
}

TEST_F(CompositeMaterialTest, JsonFormRoundTripsAndChecksItsType) {
    CompositeMaterial written(true);
    written.setFriendlyName("Heavy salt");
    ASSERT_TRUE(written.setFormula("NaCl2"));
    QJsonObject json;
    written.write(json);
    EXPECT_EQ(json["type"], "composed");
    EXPECT_EQ(json["name"], "NaCl2");
    EXPECT_EQ(json["composition"].toArray().size(), 2);

    CompositeMaterial read(false);
    read.read(json);
    EXPECT_EQ(read.getName(), "NaCl2");
    EXPECT_EQ(read.getFriendlyName(), "Heavy salt");
    EXPECT_TRUE(read.isUserDefinition());
    EXPECT_EQ(read.getAtomicNumbers(), written.getAtomicNumbers());
    EXPECT_EQ(read.getMassFractions(), written.getMassFractions());
    EXPECT_EQ(read.hash(), written.hash());

    // Absent keys: the friendly name is the name, the material is builtin; entries are kept as given.
    CompositeMaterial sparse(true);
    sparse.read(QJsonObject{{"type", "composed"},
                            {"name", "mix"},
                            {"composition", QJsonArray{QJsonObject{{"name", "O"}, {"massFraction", 3.0}},
                                                       QJsonObject{{"name", "O"}, {"massFraction", 1.0}}, 5}}});
    EXPECT_EQ(sparse.getFriendlyName(), "mix");
    EXPECT_TRUE(sparse.isBuiltin());
    EXPECT_EQ(sparse.getMassFractions(), (std::vector<double>{3.0, 1.0, 0.0}));
    EXPECT_EQ(sparse.getAtomicNumbers(), (std::vector<int>{8, 8, -1}));

    LogCapture log;
    try {
        sparse.read(QJsonObject{{"type", "atom"}, {"name", "O"}});
        ADD_FAILURE() << "no exception";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Can't read json, type==composed expected , instead type=\"atom\"");
    }
    EXPECT_EQ(sparse.getName(), "mix");
    EXPECT_EQ(sparse.getMassFractions().size(), 3u);
}

TEST_F(CompositeMaterialTest, HashCoversTheFriendlyNameAndTheComposition) {
    auto make = [](const std::string& friendlyName, const std::string& formula, double density) {
        auto material = std::make_shared<CompositeMaterial>(false);
        material->setFriendlyName(friendlyName);
        material->setFormula(formula);
        material->setDensity(density);
        return material;
    };
    const auto water = make("Water", "H2O", 1000);
    EXPECT_EQ(water->hash(), make("Water", "OH2", 997)->hash()); // name and density are not hashed
    EXPECT_NE(water->hash(), make("Ice", "H2O", 1000)->hash());
    EXPECT_NE(water->hash(), make("Water", "H2O2", 1000)->hash());

    CompositeMaterial positiveZero(false);
    CompositeMaterial negativeZero(false);
    positiveZero.addElement(std::make_shared<Element>("O"), 0.0);
    negativeZero.addElement(std::make_shared<Element>("O"), -0.0);
    EXPECT_EQ(positiveZero.hash(), negativeZero.hash());
}

TEST_F(CompositeMaterialTest, MassFractionsCanBeGivenAndNormalised) {
    CompositeMaterial material(true);
    material.addElement(std::make_shared<Element>("C"), 3.0);
    material.addElement(std::make_shared<Element>("O"), 1.0);
    material.normalizeMassFractions();
    EXPECT_EQ(material.getMassFractions(), (std::vector<double>{0.75, 0.25}));
    material.clearComposition();
    EXPECT_TRUE(material.getComposition().empty());
}
