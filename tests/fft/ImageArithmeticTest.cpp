#include "FftTestSupport.h"

#include "image/ImageFFT.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <numeric>
#include <optional>
#include <stdexcept>

using ffttest::closeTo;
using ffttest::constantValues;
using ffttest::randomValues;
using ffttest::referenceCircularConvolution;
using ffttest::referenceDft;
using ffttest::SideFloats;
using ffttest::Values;
using tvk::Image;
using tvk::ImageProbe;

namespace {

constexpr int W = 5;
constexpr int H = 4;
constexpr int N = W * H;

using Complex = std::complex<double>;

Complex asComplex(const kiss_fft_cpx& v) { return {v.r, v.i}; }

// Element by element in double precision: the reference the single-precision results are held to.
Values elementWise(const Values& a, const Values& b, const std::function<Complex(Complex, Complex)>& op) {
    Values result(a.size());
    for (std::size_t k = 0; k < a.size(); ++k) {
        const Complex c = op(asComplex(a[k]), asComplex(b[k]));
        result[k] = {static_cast<float>(c.real()), static_cast<float>(c.imag())};
    }
    return result;
}

Image imageIn(const Values& values, bool fftCurrent, bool onGPU) {
    Image image(values, W, H, false, onGPU);
    if (fftCurrent) {
        image.fft();
    }
    return image;
}

// Where an operator leaves the flags: the operands' and the new image's alike.
enum class After { ThisImagesDomain, Spatial, Fourier };

struct OperatorCase {
    const char* name;
    std::function<std::optional<Image>(Image&, Image&)> apply; // the new image, for the operators that make one
    std::function<Values(const Values&, const Values&)> expected;
    After after;
};

std::optional<Image> none() { return std::nullopt; }

Values sum(const Values& a, const Values& b) { return elementWise(a, b, std::plus<Complex>()); }
Values difference(const Values& a, const Values& b) { return elementWise(a, b, std::minus<Complex>()); }
Values product(const Values& a, const Values& b) { return elementWise(a, b, std::multiplies<Complex>()); }
Values quotient(const Values& a, const Values& b) { return elementWise(a, b, std::divides<Complex>()); }
Values convolution(const Values& a, const Values& b) { return referenceCircularConvolution(a, b, W, H); }

const OperatorCase operatorCases[] = {
    {"operator+=", [](Image& a, Image& b) { a += b; return none(); }, sum, After::ThisImagesDomain},
    {"operator-=", [](Image& a, Image& b) { a -= b; return none(); }, difference, After::ThisImagesDomain},
    {"operator*=", [](Image& a, Image& b) { a *= b; return none(); }, product, After::Spatial},
    {"operator/=", [](Image& a, Image& b) { a /= b; return none(); }, quotient, After::Spatial},
    {"operator^=", [](Image& a, Image& b) { a ^= b; return none(); }, convolution, After::Fourier},
    {"operator+", [](Image& a, Image& b) { return std::optional<Image>(a + b); }, sum, After::ThisImagesDomain},
    {"operator-", [](Image& a, Image& b) { return std::optional<Image>(a - b); }, difference, After::ThisImagesDomain},
    {"operator*", [](Image& a, Image& b) { return std::optional<Image>(a * b); }, product, After::Spatial},
    {"operator/", [](Image& a, Image& b) { return std::optional<Image>(a / b); }, quotient, After::Spatial},
};

bool flagAfter(After after, bool thisBefore) {
    return after == After::ThisImagesDomain ? thisBefore : after == After::Fourier;
}

class ImageArithmetic : public ffttest::OnEachSide {};

TEST_P(ImageArithmetic, EachOperatorGivesItsResultAndLeavesTheDomainsOfItsTable) {
    const Values a = randomValues(N, 21);
    const Values b = randomValues(N, 22);
    for (const OperatorCase& c : operatorCases) {
        for (const bool thisBefore : {false, true}) {
            for (const bool otherBefore : {false, true}) {
                SCOPED_TRACE(std::string(c.name) + (thisBefore ? " spectrum" : " spatial") + " with" +
                             (otherBefore ? " spectrum" : " spatial"));
                Image left = imageIn(a, thisBefore, onGPU());
                Image right = imageIn(b, otherBefore, onGPU());
                std::optional<Image> made = c.apply(left, right);

                const bool expectedFlag = flagAfter(c.after, thisBefore);
                EXPECT_EQ(ImageProbe::fftCurrent(left), expectedFlag);
                EXPECT_EQ(ImageProbe::fftCurrent(right), expectedFlag);
                Image& result = made ? *made : left;
                if (made) {
                    EXPECT_EQ(ImageProbe::fftCurrent(*made), expectedFlag);
                    EXPECT_TRUE(closeTo(left.getData(), a, 1e-5)) << "the left operand changed";
                }
                EXPECT_TRUE(closeTo(result.getData(), c.expected(a, b), 1e-5));
                EXPECT_TRUE(closeTo(right.getData(), b, 1e-5)) << "the right operand changed";
            }
        }
    }
}

TEST_P(ImageArithmetic, AnImageCombinedWithItself) {
    const Values a = randomValues(N, 23);
    for (const bool fftCurrent : {false, true}) {
        Image doubled = imageIn(a, fftCurrent, onGPU());
        doubled += doubled;
        EXPECT_TRUE(closeTo(doubled.getData(), sum(a, a), 1e-5));

        Image squared = imageIn(a, fftCurrent, onGPU());
        squared *= squared;
        EXPECT_TRUE(closeTo(squared.getData(), product(a, a), 1e-5));

        Image convolved = imageIn(a, fftCurrent, onGPU());
        convolved ^= convolved;
        EXPECT_TRUE(closeTo(convolved.getData(), convolution(a, a), 1e-5));
    }
}

TEST_P(ImageArithmetic, DivisionByZeroLeavesNotANumberWithoutFailing) {
    const Values a = randomValues(N, 24);
    Values b = randomValues(N, 25);
    b[3] = {0.0f, 0.0f};
    b[N - 1] = {0.0f, 0.0f};
    Image left = imageIn(a, false, onGPU());
    Image right = imageIn(b, false, onGPU());
    EXPECT_NO_THROW(left /= right);
    const Values result = left.getData();
    const Values expected = quotient(a, b);
    for (int k = 0; k < N; ++k) {
        if (k == 3 || k == N - 1) {
            EXPECT_TRUE(std::isnan(result[k].r) && std::isnan(result[k].i)) << k;
        } else {
            EXPECT_NEAR(result[k].r, expected[k].r, 1e-4 * std::abs(asComplex(expected[k])) + 1e-6) << k;
            EXPECT_NEAR(result[k].i, expected[k].i, 1e-4 * std::abs(asComplex(expected[k])) + 1e-6) << k;
        }
    }
}

// The Monte Carlo driver's filter: a transfer function built directly as a real spectrum. A constant H
// scales the image by H; H = 1 is the spectrum of a unit impulse, so the image comes back unchanged.
TEST_P(ImageArithmetic, ProductWithATransferFunctionSpectrumFiltersOnlyThisImage) {
    const Values a = randomValues(N, 26);
    for (const float h : {1.0f, 2.5f, -0.75f}) {
        SCOPED_TRACE(h);
        Image image = imageIn(a, false, onGPU());
        Image transfer(std::vector<float>(N, h), W, H, true, onGPU());
        image ^= transfer;
        EXPECT_TRUE(ImageProbe::fftCurrent(transfer));
        EXPECT_TRUE(closeTo(image.getData(), elementWise(a, a, [h](Complex x, Complex) { return x * double(h); }),
                            1e-5));
        if (!onGPU()) {
            EXPECT_TRUE(closeTo(ImageProbe::spectrum(transfer), constantValues(N, {h, 0.0f}), 0.0));
            EXPECT_TRUE(closeTo(ImageProbe::spatial(transfer), constantValues(N, {0.0f, 0.0f}), 0.0))
                << "the transfer function was transformed";
        }
    }
}

TEST_P(ImageArithmetic, ImageReturnedByValueOwnsItsBuffers) {
    Image a = imageIn(randomValues(N, 27), false, onGPU());
    Image b = imageIn(randomValues(N, 28), false, onGPU());
    Image c = a + b;
    EXPECT_NE(c.getDataPtr(), a.getDataPtr());
    EXPECT_NE(c.getDataPtr(), b.getDataPtr());
    const Values before = c.getData();
    a.fill({0.0f, 0.0f});
    EXPECT_TRUE(closeTo(c.getData(), before, 0.0));
}

TEST_P(ImageArithmetic, RealArraysAndConstantsWorkInTheirDomain) {
    const Values a = randomValues(N, 29);
    std::vector<float> transferFunction(N);
    std::vector<float> weights(N);
    for (int k = 0; k < N; ++k) {
        transferFunction[k] = 1.0f / (1.0f + static_cast<float>(k));
        weights[k] = 0.5f + 0.1f * static_cast<float>(k);
    }
    const SideFloats transfer(transferFunction, onGPU());
    const SideFloats weight(weights, onGPU());

    Values filtered = referenceDft(a, W, H, -1);
    for (int k = 0; k < N; ++k) {
        filtered[k] = {filtered[k].r * transferFunction[k], filtered[k].i * transferFunction[k]};
    }
    filtered = referenceDft(filtered, W, H, +1, true);
    Values weighted = a;
    for (int k = 0; k < N; ++k) {
        weighted[k] = {a[k].r * weights[k], a[k].i * weights[k]};
    }

    const struct {
        const char* name;
        std::function<void(Image&)> apply;
        Values expected;
        bool fftAfter;
    } cases[] = {
        {"operator^= with a transfer function", [&](Image& i) { i ^= transfer.get(); }, filtered, true},
        {"operator*= with weights", [&](Image& i) { i *= weight.get(); }, weighted, false},
        {"operator+= with (a, 0)", [](Image& i) { i += kiss_fft_cpx{0.5f, 0.0f}; },
         elementWise(a, a, [](Complex x, Complex) { return x + 0.5; }), false},
        {"operator+= with (a, b)", [](Image& i) { i += kiss_fft_cpx{-1.0f, 2.0f}; },
         elementWise(a, a, [](Complex x, Complex) { return x + Complex(-1.0, 2.0); }), false},
        {"operator*= with (0, 1)", [](Image& i) { i *= kiss_fft_cpx{0.0f, 1.0f}; },
         elementWise(a, a, [](Complex x, Complex) { return Complex(-x.imag(), x.real()); }), false},
        {"operator*= with (a, b)", [](Image& i) { i *= kiss_fft_cpx{1.5f, -0.5f}; },
         elementWise(a, a, [](Complex x, Complex) { return x * Complex(1.5, -0.5); }), false},
    };
    for (const auto& c : cases) {
        for (const bool fftBefore : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (fftBefore ? " on a spectrum" : " on spatial values"));
            Image image = imageIn(a, fftBefore, onGPU());
            c.apply(image);
            EXPECT_EQ(ImageProbe::fftCurrent(image), c.fftAfter);
            EXPECT_TRUE(closeTo(image.getData(), c.expected, 1e-5));
        }
    }
}

TEST_P(ImageArithmetic, PassingOnlyFrequencyZeroLeavesTheMeanEverywhere) {
    const Values a = randomValues(N, 30);
    std::vector<float> lowPass(N, 0.0f);
    lowPass[0] = 1.0f;
    const SideFloats transfer(lowPass, onGPU());
    Image image = imageIn(a, false, onGPU());
    image ^= transfer.get();
    const kiss_fft_cpx mean = std::accumulate(a.begin(), a.end(), kiss_fft_cpx{0.0f, 0.0f}) / kiss_fft_cpx{static_cast<float>(N), 0.0f};
    EXPECT_TRUE(closeTo(image.getData(), constantValues(N, mean), 1e-5));
}

QUILLON_INSTANTIATE_ON_EACH_SIDE(ImageArithmetic);

TEST(ImageArithmeticChecks, ImagesOfAnotherShapeAreRefusedBeforeAnythingChanges) {
    const Values a = randomValues(8, 31);
    const Values spectrumA = randomValues(8, 32);
    for (const OperatorCase& c : operatorCases) {
        for (const auto& otherShape : {std::pair<int, int>{2, 4}, std::pair<int, int>{4, 3}}) {
            SCOPED_TRACE(std::string(c.name) + " against " + std::to_string(otherShape.first) + " x " +
                         std::to_string(otherShape.second));
            Image left(4, 2, false, false);
            ImageProbe::plant(left, a, spectrumA, false);
            Image right(otherShape.first, otherShape.second, false, true);
            try {
                c.apply(left, right);
                ADD_FAILURE() << "accepted";
            } catch (const std::invalid_argument& e) {
                EXPECT_EQ(std::string(e.what()), std::string(c.name) + ": Image sizes are different.");
            }
            EXPECT_FALSE(ImageProbe::fftCurrent(left));
            EXPECT_TRUE(ImageProbe::fftCurrent(right));
            EXPECT_TRUE(closeTo(ImageProbe::spatial(left), a, 0.0));
            EXPECT_TRUE(closeTo(ImageProbe::spectrum(left), spectrumA, 0.0));
        }
    }
}

TEST(ImageArithmeticChecks, AHostImageAndAGpuImageAreRefusedSizeFirst) {
    QUILLON_REQUIRE_GPU();
    for (const OperatorCase& c : operatorCases) {
        SCOPED_TRACE(c.name);
        Image host(4, 2, false, false);
        Image gpu(4, 2, true, false);
        Image otherShape(2, 4, true, false);
        const struct {
            Image* left;
            Image* right;
            std::string message;
        } pairs[] = {{&host, &gpu, ": Image are not on the same device (GPU and host)"},
                     {&gpu, &host, ": Image are not on the same device (GPU and host)"},
                     {&host, &otherShape, ": Image sizes are different."}};
        for (const auto& pair : pairs) {
            try {
                c.apply(*pair.left, *pair.right);
                ADD_FAILURE() << "accepted";
            } catch (const std::invalid_argument& e) {
                EXPECT_EQ(std::string(e.what()), std::string(c.name) + pair.message);
            }
        }
    }
}

} // namespace
