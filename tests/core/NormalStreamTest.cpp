#include "core/NormalStream.h"
#include "core/RandnKiss.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

// The block generator takes the words of one KISS stream in RandnKiss's order, so value k of both is the
// same draw; only the vector logarithm, sine and cosine round differently (a few units in the last place).
// 1000 values cross several blocks; seeding again starts over and drops what was left of a block.
TEST(NormalStream, GivesTheValuesOfRandnKissInTheirOrder) {
    for (const unsigned seed : {1u, 20240601u}) {
        RandnKiss reference(KissState{});
        reference.seedFromIndex(seed, 7u);
        NormalStream stream;
        stream.randn(); // a block in progress, dropped by the seeding below
        stream.seedFromIndex(seed, 7u);
        for (int k = 0; k < 1000; ++k) {
            const float expected = reference.randn();
            ASSERT_NEAR(stream.randn(), expected, 1e-5f * (1.0f + std::fabs(expected))) << seed << ", value " << k;
        }
    }
}

// The radius uniform of a zero word is 1, not 0: the value is a finite 0 rather than an infinity.
TEST(NormalStream, BoxMullerPairsOfTheExtremeUniformsAreFinite) {
    const float radius[] = {1.0f, 2.3283064e-10f, 0.5f};
    const float angle[] = {0.0f, 0.25f, 1.0f};
    float values[6];
    boxMullerPairs(radius, angle, 3, values);
    EXPECT_NEAR(values[0], 0.0f, 1e-6f);
    EXPECT_NEAR(values[1], 0.0f, 1e-6f);
    const float r = std::sqrt(-2.0f * std::log(2.3283064e-10f)); // sqrt(64 ln 2)
    EXPECT_NEAR(values[2], 0.0f, 1e-4f * r);
    EXPECT_NEAR(values[3], r, 1e-5f * r);
    EXPECT_NEAR(values[4], std::sqrt(2.0f * std::log(2.0f)), 1e-5f);
    EXPECT_NEAR(values[5], 0.0f, 1e-5f);
}

// A run of words handed out at once is the run word() gives, wherever it starts in a block of normal values
// (a spent block is refilled first either way), and the stream goes on the same afterwards.
TEST(NormalStream, ARunOfWordsIsTheWordsOneByOne) {
    for (const int normalsBefore : {0, 5, 256}) {
        NormalStream one;
        one.seedFromIndex(99u, 3u);
        for (int k = 0; k < normalsBefore; ++k) {
            one.randn();
        }
        NormalStream run = one;
        std::vector<std::uint32_t> expected;
        for (int k = 0; k < 40; ++k) {
            expected.push_back(one.word());
        }
        std::vector<std::uint32_t> words;
        run.forEachWord(40, [&words](int k, std::uint32_t word) {
            EXPECT_EQ(k, static_cast<int>(words.size()));
            words.push_back(word);
        });
        EXPECT_EQ(words, expected) << normalsBefore;
        EXPECT_EQ(run.randn(), one.randn()) << normalsBefore;
        EXPECT_EQ(run.word(), one.word()) << normalsBefore;
    }
}
