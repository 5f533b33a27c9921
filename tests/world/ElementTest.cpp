#include "world/Element.h"

#include "ElementFixture.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "world/PeriodicTable.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

class ElementTest : public ::testing::Test {
protected:
    void SetUp() override { loadLightElements(dir.path()); }
    TempDir dir;
};

TEST_F(ElementTest, AnswersFromThePeriodicTable) {
    const Element iron("Fe");
    const double lambda = wavelengthOfKeV(10.0);
    EXPECT_EQ(iron.getZ(), 26);
    EXPECT_DOUBLE_EQ(iron.getWeight(), 0.055845);
    EXPECT_DOUBLE_EQ(iron.getDensity(), 7874.0);
    // The fixture gives element Z at 10 keV: muTotal = Z, f1 = Z, f2 = Z / 10.
    EXPECT_DOUBLE_EQ(iron.getMu(lambda), 26.0);
    const PeriodicTable::Data row = PeriodicTable::getInstance(true).spectrum(26, lambda);
    EXPECT_EQ(iron.getDelta(lambda), row.deltaPerDensity);
    EXPECT_EQ(iron.getBeta(lambda), row.betaPerDensity);
    EXPECT_NEAR(iron.getDelta(lambda) / iron.getBeta(lambda), 10.0, 1e-12);

    QJsonObject json;
    iron.write(json);
    EXPECT_EQ(json, (QJsonObject{{"type", "atom"}, {"name", "Fe"}}));

    EXPECT_EQ(Element().getSymbol(), "H");
    EXPECT_EQ(Element("O").hash(), Element("O").hash());
    EXPECT_NE(Element("O").hash(), Element("Fe").hash());
}

TEST_F(ElementTest, AnUnknownSymbolHasNoAtomicNumberAndNoData) {
    const Element unknown("Xx");
    EXPECT_EQ(unknown.getZ(), -1);
    EXPECT_EQ(unknown.getDensity(), -1.0);
    EXPECT_THROW(unknown.getWeight(), std::out_of_range);
    EXPECT_THROW(unknown.getMu(1e-10), std::invalid_argument);
}

TEST_F(ElementTest, ReadChecksTheTypeAndTheSymbol) {
    struct Case {
        QJsonObject json;
        const char* error; // nullptr: read succeeds
        const char* symbolAfter;
    };
    const Case cases[] = {
        {{{"type", "atom"}, {"name", "O"}}, nullptr, "O"},
        {{{"type", "atom"}, {"name", "Oxygen"}}, nullptr, "Oxygen"}, // a name stands for the symbol
        {{{"type", "composed"}, {"name", "O"}}, "Can't read json, type==atom expected", "Fe"},
        {{{"name", "O"}}, "Can't read json, type==atom expected", "Fe"},
        {{{"type", "atom"}, {"name", "Xx"}}, "Can't read json, atom name is not founded", "Xx"},
        {{{"type", "atom"}}, "Can't read json, atom name is not founded", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.symbolAfter);
        Element element("Fe");
        LogCapture log;
        if (c.error == nullptr) {
            EXPECT_NO_THROW(element.read(c.json));
            EXPECT_EQ(element.getZ(), 8);
        } else {
            try {
                element.read(c.json);
                ADD_FAILURE() << "no exception";
            } catch (const std::invalid_argument& e) {
                EXPECT_STREQ(e.what(), c.error);
            }
            const auto errors = log.messages(boost::log::trivial::error);
            ASSERT_FALSE(errors.empty());
            EXPECT_EQ(errors.front(), c.error);
        }
        EXPECT_EQ(element.getSymbol(), c.symbolAfter);
    }
}
