#include "support/LogCapture.h"
#include "world/CompositeMaterial.h"
#include "world/Element.h"
#include "world/PeriodicTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

TEST(UnloadedPeriodicTable, RefusesEveryLookupUntilLoaded) {
    LogCapture log;
    try {
        PeriodicTable::getInstance(true);
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "PeriodicTable::getInstance: Can't get a periodic table instance while it wasn't "
                               "loaded. You should call the PeriodicTable::load method before.");
    }
    EXPECT_NO_THROW(PeriodicTable::getInstance(false));
    EXPECT_THROW(Element("Fe").getZ(), std::runtime_error);
    EXPECT_THROW(Element("Fe").getMu(1e-10), std::runtime_error);

    // A formula cannot be weighed without the table: the material says so instead of throwing.
    CompositeMaterial material(false);
    EXPECT_FALSE(material.setFormula("H2O"));
    const auto warnings = log.messages(boost::log::trivial::warning);
    EXPECT_NE(std::find(warnings.begin(), warnings.end(), "Invalid formula H2O"), warnings.end());
}
