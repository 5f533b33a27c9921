#include "core/RandnKiss.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <set>
#include <utility>

namespace {

// The generator's recurrence written out again on 64-bit words with explicit masking, as a reference that
// shares no code with the header.
struct ReferenceKiss {
    std::uint64_t x, y, z, w, c;

    std::uint32_t next() {
        const std::uint64_t mask = 0xFFFFFFFFull;
        x = (69069ull * x + 1ull) & mask;
        y = (y ^ (y << 13)) & mask;
        y = y ^ (y >> 17);
        y = (y ^ (y << 5)) & mask;
        const std::uint64_t t = ((z >> 2) + (w >> 3) + (c >> 2)) & mask;
        const std::uint64_t m = (2ull * w + z + c) & mask;
        z = w;
        c = t >> 30;
        w = m;
        return static_cast<std::uint32_t>((x + y + w) & mask);
    }
};

KissState kissStateOf(const ReferenceKiss& r) {
    return KissState{static_cast<std::uint32_t>(r.x),
                     static_cast<std::uint32_t>(r.y),
                     static_cast<std::uint32_t>(r.z),
                     static_cast<std::uint32_t>(r.w),
                     static_cast<std::uint32_t>(r.c),
                     0u,
                     0u};
}

bool sameWords(const KissState& a, const KissState& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w && a.c == b.c;
}

const ReferenceKiss fixedState{123456789u, 362436000u, 521288629u, 7654321u, 0u};

// The multiplicative inverse of 69069 modulo 2^32 (Newton's iteration doubles the correct bits each step).
std::uint32_t inverseOf69069() {
    std::uint32_t inverse = 69069u;
    for (int i = 0; i < 5; ++i) {
        inverse *= 2u - 69069u * inverse;
    }
    return inverse;
}

// A state whose next word is 0: y, z, w and c are chosen, x is solved from x' + y' + w' = 0 (mod 2^32).
KissState stateWhoseNextWordIsZero() {
    ReferenceKiss probe{0u, 0x1234567u, 0x89ABCDEu, 0x7654321u, 1u};
    ReferenceKiss advanced = probe;
    advanced.next();
    const std::uint32_t neededX = 0u - static_cast<std::uint32_t>(advanced.y + advanced.w);
    probe.x = (neededX - 1u) * inverseOf69069();
    return kissStateOf(probe);
}

} // namespace

TEST(KissState, WordSequenceFollowsTheRecurrence) {
    ReferenceKiss reference = fixedState;
    KissState state = kissStateOf(fixedState);
    for (int i = 0; i < 10000; ++i) {
        ASSERT_EQ(kissNextWord(state), reference.next()) << "draw " << i;
    }
    EXPECT_TRUE(sameWords(state, kissStateOf(reference)));
}

TEST(KissState, UniformIsTheNearestFloatOfTheWordTimesTwoToTheMinus32) {
    const std::pair<std::uint32_t, float> cases[] = {
        {0u, 0.0f}, // the Monte Carlo draw keeps 0 in its range
        {1u, std::ldexp(1.0f, -32)},
        {0x80000000u, 0.5f},
        {0xFFFFFF7Fu, 1.0f - std::ldexp(1.0f, -24)}, // below the midpoint: the largest float under 1
        {0xFFFFFF80u, 1.0f},                         // the midpoint rounds to even, which is 2^32
        {0xFFFFFFFFu, 1.0f},
    };
    for (const auto& [word, uniform] : cases) {
        EXPECT_EQ(kissWordToUniform(word), uniform) << word;
    }
    KissState state = kissStateOf(fixedState);
    ReferenceKiss reference = fixedState;
    EXPECT_EQ(kissUniform(state), static_cast<float>(std::ldexp(static_cast<double>(reference.next()), -32)));
}

TEST(RandnKiss, ValuesComeInPairsOfOneRadiusAndAngleDrawnFromTwoWords) {
    RandnKiss random(kissStateOf(fixedState));
    ASSERT_FALSE(random.hasSpare);

    ReferenceKiss reference = fixedState;
    for (int pair = 0; pair < 3; ++pair) {
        const double u1 = std::ldexp(static_cast<double>(reference.next()), -32);
        const double u2 = std::ldexp(static_cast<double>(reference.next()), -32);
        const double cosine = random.randn();
        const double sine = random.randn(); // the spare: the generator is not advanced
        EXPECT_TRUE(sameWords(random.state, kissStateOf(reference))) << "pair " << pair;
        // Box–Muller: the pair is the point at radius sqrt(-2 ln u1) and angle 2 pi u2.
        EXPECT_NEAR(cosine * cosine + sine * sine, -2.0 * std::log(u1), 1e-4 * (1.0 - 2.0 * std::log(u1)));
        EXPECT_NEAR(std::remainder(std::atan2(sine, cosine) - 2.0 * M_PI * u2, 2.0 * M_PI), 0.0, 1e-4);
    }
}

TEST(RandnKiss, AZeroWordGivesAFiniteValueWhileTheUniformDrawKeepsZero) {
    KissState uniformState = stateWhoseNextWordIsZero();
    EXPECT_EQ(kissUniform(uniformState), 0.0f);

    RandnKiss random(stateWhoseNextWordIsZero());
    const float first = random.randn();
    const float second = random.randn();
    // The zero counts as 2^-32: the radius is at most sqrt(-2 ln 2^-32).
    const float largest = std::sqrt(64.0f * std::log(2.0f));
    EXPECT_TRUE(std::isfinite(first) && std::isfinite(second)) << first << " " << second;
    EXPECT_LE(std::hypot(first, second), largest * 1.0001f);
}

TEST(RandnKiss, SeedingDependsOnlyOnSeedPlusIndex) {
    const std::pair<std::uint32_t, std::uint32_t> cases[] = {
        {0u, 0u}, {7u, 3u}, {0xFFFFFFFFu, 2u}, {123456u, 0xFFFFFF00u}};
    for (const auto& [seed, index] : cases) {
        RandnKiss byIndex(KissState{});
        RandnKiss bySum(KissState{});
        byIndex.seedFromIndex(seed, index);
        bySum.seedFromIndex(seed + index, 0u);
        EXPECT_TRUE(sameWords(byIndex.state, bySum.state)) << seed << " + " << index;
        EXPECT_EQ(byIndex.state.c, 0u);
        // x, y, z and w carry their low bit so that none is ever zero.
        EXPECT_EQ(byIndex.state.x & 1u, 1u);
        EXPECT_EQ(byIndex.state.y & 2u, 2u);
        EXPECT_EQ(byIndex.state.z & 4u, 4u);
        EXPECT_EQ(byIndex.state.w & 8u, 8u);
    }
}

TEST(RandnKiss, EveryPixelOfARunGetsItsOwnStreamAndSeedingEmptiesTheSpare) {
    const std::uint32_t seed = 0xC0FFEEu;
    std::set<std::pair<std::uint32_t, std::uint32_t>> states;
    std::set<float> firstValues;
    constexpr std::uint32_t pixels = 1u << 16;
    for (std::uint32_t index = 0; index < pixels; ++index) {
        RandnKiss random(KissState{});
        random.randn(); // leaves a spare behind
        random.seedFromIndex(seed, index);
        ASSERT_FALSE(random.hasSpare);
        states.insert({random.state.x, random.state.y});
        firstValues.insert(random.randn());
    }
    EXPECT_EQ(states.size(), pixels);
    // Distinct streams, not only distinct states: almost all first values differ.
    EXPECT_GT(firstValues.size(), pixels * 99 / 100);
}

TEST(RandnKiss, DrawsStandardNormalValues) {
    RandnKiss random(KissState{});
    random.seedFromIndex(20240601u, 0u);
    constexpr int n = 100000;
    double sum = 0.0;
    double sumOfSquares = 0.0;
    int withinOneSigma = 0;
    for (int i = 0; i < n; ++i) {
        const double v = random.randn();
        ASSERT_TRUE(std::isfinite(v));
        sum += v;
        sumOfSquares += v * v;
        withinOneSigma += std::fabs(v) < 1.0 ? 1 : 0;
    }
    const double mean = sum / n;
    const double variance = sumOfSquares / n - mean * mean;
    // Standard errors for n = 1e5: mean 0.0032, variance sqrt(2/n) = 0.0045, P(|v|<1) 0.0015; bounds of
    // about six standard errors.
    EXPECT_NEAR(mean, 0.0, 0.02);
    EXPECT_NEAR(variance, 1.0, 0.027);
    EXPECT_NEAR(static_cast<double>(withinOneSigma) / n, 0.682689, 0.009);
}

TEST(RandnKiss, DefaultConstructionReadsFreshEntropyEachTime) {
    const RandnKiss a;
    const RandnKiss b;
    EXPECT_FALSE(a.hasSpare);
    EXPECT_FALSE(sameWords(a.state, b.state)); // equal with probability 2^-32
    EXPECT_EQ(a.state.c, 0u);
    EXPECT_EQ(a.state.x | 1u, a.state.x);
    EXPECT_EQ(a.state.w | 8u, a.state.w);
}
