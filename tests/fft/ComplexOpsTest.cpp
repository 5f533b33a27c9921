#include "image/ImageFFTComplex.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

struct BinaryCase {
    const char* name;
    kiss_fft_cpx (*op)(const kiss_fft_cpx&, const kiss_fft_cpx&);
    kiss_fft_cpx a;
    kiss_fft_cpx b;
    kiss_fft_cpx expected;
};

kiss_fft_cpx add(const kiss_fft_cpx& a, const kiss_fft_cpx& b) { return a + b; }
kiss_fft_cpx sub(const kiss_fft_cpx& a, const kiss_fft_cpx& b) { return a - b; }
kiss_fft_cpx mul(const kiss_fft_cpx& a, const kiss_fft_cpx& b) { return a * b; }
kiss_fft_cpx div(const kiss_fft_cpx& a, const kiss_fft_cpx& b) { return a / b; }

TEST(HostComplexOperators, FollowComplexArithmeticWithTheLeftOperandFirst) {
    const BinaryCase cases[] = {
        {"+", add, {1, 2}, {3, -4}, {4, -2}},
        {"-", sub, {1, 2}, {3, -4}, {-2, 6}},
        {"*", mul, {1, 2}, {3, -4}, {11, 2}},
        {"*", mul, {2, 3}, {0, 1}, {-3, 2}}, // multiplying by i turns (x, y) into (-y, x)
        {"/", div, {1, 2}, {3, -4}, {-0.2f, 0.4f}},
        {"/", div, {11, 2}, {3, -4}, {1, 2}}, // undoes the product above
        {"/", div, {-3, 2}, {0, 1}, {2, 3}},
        {"/", div, {7, -1}, {2, 0}, {3.5f, -0.5f}},
    };
    for (const BinaryCase& c : cases) {
        const kiss_fft_cpx result = c.op(c.a, c.b);
        EXPECT_FLOAT_EQ(result.r, c.expected.r) << "(" << c.a.r << ", " << c.a.i << ") " << c.name;
        EXPECT_FLOAT_EQ(result.i, c.expected.i) << "(" << c.a.r << ", " << c.a.i << ") " << c.name;
    }
}

TEST(HostComplexOperators, DivisionByZeroGivesTheIeeeResult) {
    const kiss_fft_cpx byZero = kiss_fft_cpx{1, 2} / kiss_fft_cpx{0, 0};
    EXPECT_TRUE(std::isnan(byZero.r));
    EXPECT_TRUE(std::isnan(byZero.i));
    // |b|² underflows to zero although b does not: infinite parts.
    const kiss_fft_cpx underflow = kiss_fft_cpx{1, 0} / kiss_fft_cpx{1e-30f, 0};
    EXPECT_TRUE(std::isinf(underflow.r));
}

TEST(ComplexElementFunctions, ScaleAndNormaliseActOnBothParts) {
    const kiss_fft_cpx v{3, -6};
    const kiss_fft_cpx scaled = tvk::complexScale(v, 0.5f);
    EXPECT_EQ(scaled.r, 1.5f);
    EXPECT_EQ(scaled.i, -3.0f);
    const kiss_fft_cpx unchanged = tvk::complexScale(v, 1.0f);
    EXPECT_EQ(unchanged.r, 3.0f);
    EXPECT_EQ(unchanged.i, -6.0f);
    // A true division: 5 times the float reciprocal of 3 would give 1.66666675.
    const kiss_fft_cpx normalised = tvk::complexNormalise(kiss_fft_cpx{5, -6}, 3.0f);
    EXPECT_EQ(normalised.r, 1.66666663f);
    EXPECT_EQ(normalised.i, -2.0f);
    const kiss_fft_cpx inf = tvk::complexNormalise(v, 0.0f);
    EXPECT_EQ(inf.r, std::numeric_limits<float>::infinity());
}

} // namespace

// Code in the FFT image's namespace finds the operators through the argument's (global) namespace.
namespace tvk {
namespace {
TEST(HostComplexOperators, AreFoundFromInsideTheImageNamespace) {
    const kiss_fft_cpx a{1, 1};
    const kiss_fft_cpx b = a * a + a - a / a;
    EXPECT_FLOAT_EQ(b.r, 0.0f);
    EXPECT_FLOAT_EQ(b.i, 3.0f);
}
} // namespace
} // namespace tvk
