#include "MCS/global/global.h"

#include <gtest/gtest.h>

namespace {

struct JetCase {
    float value;
    glm::vec3 colour;
};

class JetColourTest : public ::testing::TestWithParam<JetCase> {};

TEST_P(JetColourTest, RampOverTheTrackEnergyRange) {
    const JetCase& c = GetParam();
    const glm::vec3 colour = jetColour(c.value, 0.0f, 0.1f);
    EXPECT_NEAR(colour.r, c.colour.r, 1e-5f);
    EXPECT_NEAR(colour.g, c.colour.g, 1e-5f);
    EXPECT_NEAR(colour.b, c.colour.b, 1e-5f);
}

INSTANTIATE_TEST_SUITE_P(Bands, JetColourTest,
                         ::testing::Values(JetCase{0.0f, {0.0f, 0.0f, 1.0f}},    // bottom: blue
                                           JetCase{-1.0f, {0.0f, 0.0f, 1.0f}},   // clamped below
                                           JetCase{0.0125f, {0.0f, 0.5f, 1.0f}}, // first band
                                           JetCase{0.025f, {0.0f, 1.0f, 1.0f}},  // cyan
                                           JetCase{0.05f, {0.0f, 1.0f, 0.0f}},   // middle: green
                                           JetCase{0.0625f, {0.5f, 1.0f, 0.0f}}, // third band
                                           JetCase{0.075f, {1.0f, 1.0f, 0.0f}},  // yellow
                                           JetCase{0.1f, {1.0f, 0.0f, 0.0f}},    // top: red
                                           JetCase{5.0f, {1.0f, 0.0f, 0.0f}}));  // clamped above

TEST(JetColour, EmptyRangeIsRedNotNan) {
    const glm::vec3 colour = jetColour(1.0f, 1.0f, 1.0f);
    EXPECT_EQ(colour, glm::vec3(1.0f, 0.0f, 0.0f));
}

TEST(MakeVec3, BuildsAndCopies) {
    EXPECT_EQ(make_vec3(1.0f, 2.0f, 3.0f), glm::vec3(1.0f, 2.0f, 3.0f));
    EXPECT_EQ(make_vec3(glm::vec3(4.0f, 5.0f, 6.0f)), glm::vec3(4.0f, 5.0f, 6.0f));
}

} // namespace
