// The project's scatter limit as the engine's one-byte setting.

#include "MCS/global/GlobalSimulationParameters.h"

#include <gtest/gtest.h>

#include <stdexcept>

TEST(SimulationParameters, MaxScatterIsKeptOnlyWhenItFitsOneSignedByte) {
    for (const int kept : {-1, 0, 1, 2, 127}) {
        EXPECT_EQ(maxScatteringFromSetting(kept), kept);
    }
    // 200 would wrap to -56 (no limit) and 256 to 0 (no limit): refused, as is anything below -1.
    for (const int refused : {128, 200, 255, 256, 1000, -2, -56}) {
        EXPECT_THROW(maxScatteringFromSetting(refused), std::invalid_argument) << refused;
    }
}
