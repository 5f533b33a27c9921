#include "FftTestSupport.h"

#include "image/ImageFFT.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

using ffttest::closeTo;
using ffttest::constantValues;
using ffttest::randomValues;
using ffttest::referenceDft;
using ffttest::Values;
using tvk::Image;
using tvk::ImageProbe;

namespace {

constexpr int W = 4;
constexpr int H = 3;
constexpr int N = W * H;

enum class Writes { Nothing, SpatialReal, SpatialImaginary, AllSpatial, Spectrum };
enum class Runs { None, Forward, Inverse };

struct DomainCase {
    const char* operation;
    std::function<void(Image&)> apply;
    Writes writes;
    bool fftBefore;
    bool fftAfter;
    Runs transform;
};

// The planted state is inconsistent on purpose: spatial (1, 1) everywhere, spectrum 0. A forward transform
// then shows as (N, N) at frequency 0, an inverse one as zeros in the spatial part the operation kept.
TEST(DomainRule, EachOperationLeavesTheFlagAndRunsTheTransformOfItsTable) {
    const std::vector<float> fives(N, 5.0f);
    const Values complexFives = constantValues(N, {5.0f, 5.0f});
    const DomainCase cases[] = {
        {"getDataPtr", [](Image& i) { i.getDataPtr(); }, Writes::Nothing, false, false, Runs::None},
        {"getDataPtr", [](Image& i) { i.getDataPtr(); }, Writes::Nothing, true, false, Runs::Inverse},
        {"getFFTPtr", [](Image& i) { i.getFFTPtr(); }, Writes::Nothing, false, true, Runs::Forward},
        {"getFFTPtr", [](Image& i) { i.getFFTPtr(); }, Writes::Nothing, true, true, Runs::None},
        {"ensureFFT", [](Image& i) { i.ensureFFT(); }, Writes::Nothing, false, true, Runs::Forward},
        {"ensureFFT", [](Image& i) { i.ensureFFT(); }, Writes::Nothing, true, true, Runs::None},
        {"fft", [](Image& i) { i.fft(); }, Writes::Nothing, false, true, Runs::Forward},
        {"fft", [](Image& i) { i.fft(); }, Writes::Nothing, true, true, Runs::Forward},
        {"ifft", [](Image& i) { i.ifft(); }, Writes::Nothing, false, false, Runs::Inverse},
        {"ifft", [](Image& i) { i.ifft(); }, Writes::Nothing, true, false, Runs::Inverse},
        {"getData", [](Image& i) { i.getData(); }, Writes::Nothing, false, false, Runs::None},
        {"getData", [](Image& i) { i.getData(); }, Writes::Nothing, true, false, Runs::Inverse},
        {"getReal", [](Image& i) { i.getReal(); }, Writes::Nothing, true, false, Runs::Inverse},
        {"getImaginary", [](Image& i) { i.getImaginary(); }, Writes::Nothing, true, false, Runs::Inverse},
        {"getModulus", [](Image& i) { i.getModulus(); }, Writes::Nothing, false, false, Runs::None},
        {"getModulus", [](Image& i) { i.getModulus(); }, Writes::Nothing, true, false, Runs::Inverse},
        {"getFFT", [](Image& i) { i.getFFT(); }, Writes::Nothing, false, true, Runs::Forward},
        {"getFFT", [](Image& i) { i.getFFT(); }, Writes::Nothing, true, true, Runs::None},
        {"fill", [](Image& i) { i.fill({5.0f, 5.0f}); }, Writes::AllSpatial, true, false, Runs::None},
        {"setIm complex", [&](Image& i) { i.setIm(complexFives); }, Writes::AllSpatial, true, false, Runs::None},
        {"setIm real", [&](Image& i) { i.setIm(fives); }, Writes::AllSpatial, true, false, Runs::None},
        {"setReal", [&](Image& i) { i.setReal(fives); }, Writes::SpatialReal, false, false, Runs::None},
        {"setReal", [&](Image& i) { i.setReal(fives); }, Writes::SpatialReal, true, false, Runs::Inverse},
        {"setImaginary", [&](Image& i) { i.setImaginary(fives); }, Writes::SpatialImaginary, false, false, Runs::None},
        {"setImaginary", [&](Image& i) { i.setImaginary(fives); }, Writes::SpatialImaginary, true, false, Runs::Inverse},
        {"setFFT complex", [&](Image& i) { i.setFFT(complexFives); }, Writes::Spectrum, false, true, Runs::None},
        {"setFFT real", [&](Image& i) { i.setFFT(fives); }, Writes::Spectrum, false, true, Runs::None},
        {"setFFT real", [&](Image& i) { i.setFFT(fives); }, Writes::Spectrum, true, true, Runs::None},
    };
    for (const DomainCase& c : cases) {
        SCOPED_TRACE(std::string(c.operation) + (c.fftBefore ? ", spectrum current" : ", spatial current"));
        Image image(W, H, false, false);
        ImageProbe::plant(image, constantValues(N, {1.0f, 1.0f}), constantValues(N, {0.0f, 0.0f}), c.fftBefore);
        c.apply(image);
        EXPECT_EQ(ImageProbe::fftCurrent(image), c.fftAfter);

        const Values spatial = ImageProbe::spatial(image);
        const Values spectrum = ImageProbe::spectrum(image);
        if (c.writes != Writes::Spectrum) {
            EXPECT_EQ(spectrum[0].r == N, c.transform == Runs::Forward) << "spectrum[0].r = " << spectrum[0].r;
        }
        if (c.writes != Writes::AllSpatial) {
            const kiss_fft_cpx kept = spatial[N - 1];
            const bool keptPartZero = c.writes == Writes::SpatialReal        ? kept.i == 0.0f
                                      : c.writes == Writes::SpatialImaginary ? kept.r == 0.0f
                                                                             : kept.r == 0.0f && kept.i == 0.0f;
            EXPECT_EQ(keptPartZero, c.transform == Runs::Inverse);
        }
    }
}

TEST(ImageSetters, RefuseAVectorOfAnotherSizeAndLeaveTheImageUnchanged) {
    const struct {
        const char* message;
        std::function<void(Image&, std::size_t)> apply;
    } setters[] = {
        {"setIm: Image sizes are different.", [](Image& i, std::size_t n) { i.setIm(Values(n)); }},
        {"setIm: Image sizes are different.", [](Image& i, std::size_t n) { i.setIm(std::vector<float>(n)); }},
        {"setReal: Image sizes are different.", [](Image& i, std::size_t n) { i.setReal(std::vector<float>(n)); }},
        {"setImaginary: Image sizes are different.",
         [](Image& i, std::size_t n) { i.setImaginary(std::vector<float>(n)); }},
        {"setFFT: Image sizes are different.", [](Image& i, std::size_t n) { i.setFFT(Values(n)); }},
        {"setFFT: Image sizes are different.", [](Image& i, std::size_t n) { i.setFFT(std::vector<float>(n)); }},
    };
    const Values spatial = randomValues(N, 1);
    const Values spectrum = randomValues(N, 2);
    for (const auto& setter : setters) {
        for (const std::size_t count : {std::size_t{N - 1}, std::size_t{N + 1}, std::size_t{0}}) {
            for (const bool fftCurrent : {false, true}) {
                SCOPED_TRACE(std::string(setter.message) + " with " + std::to_string(count) + " values");
                Image image(W, H, false, false);
                ImageProbe::plant(image, spatial, spectrum, fftCurrent);
                try {
                    setter.apply(image, count);
                    ADD_FAILURE() << "accepted";
                } catch (const std::invalid_argument& e) {
                    EXPECT_STREQ(e.what(), setter.message);
                }
                EXPECT_EQ(ImageProbe::fftCurrent(image), fftCurrent);
                EXPECT_TRUE(closeTo(ImageProbe::spatial(image), spatial, 0.0));
                EXPECT_TRUE(closeTo(ImageProbe::spectrum(image), spectrum, 0.0));
            }
        }
    }
}

TEST(ImageSetters, ConstructorsFromValuesRaiseTheSettersFailure) {
    EXPECT_THROW(Image(Values(N - 1), W, H, false, false), std::invalid_argument);
    EXPECT_THROW(Image(std::vector<float>(N + 1), W, H, true, false), std::invalid_argument);
    try {
        Image image(std::vector<float>(5), W, H, true, false);
        ADD_FAILURE() << "accepted";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "setFFT: Image sizes are different.");
    }
}

// Writing one part while the spectrum is current keeps the other part of the current state, not of the
// stale spatial buffer.
TEST(ImageSetters, WritingOnePartAfterASpectralChangeKeepsTheOtherPartOfTheCurrentState) {
    const Values values = randomValues(N, 4);
    std::vector<float> halves(N, 0.5f);
    Image image(values, W, H, false, false);
    image ^= halves.data(); // the spectrum is current; the spatial buffer still holds `values`
    image.setReal(std::vector<float>(N, 7.0f));
    const Values data = image.getData();
    for (int k = 0; k < N; ++k) {
        EXPECT_FLOAT_EQ(data[k].r, 7.0f);
        EXPECT_NEAR(data[k].i, 0.5f * values[k].i, 1e-6) << k;
    }

    Image other(values, W, H, false, false);
    other ^= halves.data();
    other.setImaginary(std::vector<float>(N, -3.0f));
    const Values otherData = other.getData();
    for (int k = 0; k < N; ++k) {
        EXPECT_NEAR(otherData[k].r, 0.5f * values[k].r, 1e-6) << k;
        EXPECT_FLOAT_EQ(otherData[k].i, -3.0f);
    }
}

class DataAccess : public ffttest::OnEachSide {};

TEST_P(DataAccess, RealValuesComeInWithImaginaryPartsExactlyZero) {
    std::vector<float> real(N);
    for (int k = 0; k < N; ++k) {
        real[k] = 0.25f * static_cast<float>(k) - 1.0f;
    }
    Image image(W, H, onGPU(), false);
    image.setIm(randomValues(N, 9)); // leftovers the real setter must clear
    image.setIm(real);
    EXPECT_EQ(image.getReal(), real);
    EXPECT_EQ(image.getImaginary(), std::vector<float>(N, 0.0f));

    image.setFFT(randomValues(N, 10));
    image.setFFT(real);
    const Values spectrum = image.getFFT();
    for (int k = 0; k < N; ++k) {
        EXPECT_EQ(spectrum[k].r, real[k]);
        EXPECT_EQ(spectrum[k].i, 0.0f);
    }
}

TEST_P(DataAccess, PartsAreSetAndReadElementByElementUpToTheLast) {
    const Values values = randomValues(N, 6);
    std::vector<float> imaginary(N);
    for (int k = 0; k < N; ++k) {
        imaginary[k] = 10.0f + static_cast<float>(k);
    }
    Image image(values, W, H, false, onGPU());
    image.setImaginary(imaginary);
    EXPECT_EQ(image.getImaginary(), imaginary);
    const std::vector<float> real = image.getReal();
    for (int k = 0; k < N; ++k) {
        EXPECT_EQ(real[k], values[k].r) << k;
    }
    image.setReal(std::vector<float>(N, -2.0f));
    EXPECT_EQ(image.getReal(), std::vector<float>(N, -2.0f));
    EXPECT_EQ(image.getImaginary(), imaginary);
}

TEST_P(DataAccess, FillThenReadInEitherDomain) {
    Image image(W, H, onGPU(), true);
    image.fill({1.0f, 0.0f});
    EXPECT_TRUE(closeTo(image.getData(), constantValues(N, {1.0f, 0.0f}), 0.0));
    Values spectrum = constantValues(N, {0.0f, 0.0f});
    spectrum[0] = {static_cast<float>(N), 0.0f};
    EXPECT_TRUE(closeTo(image.getFFT(), spectrum, 1e-6));
    EXPECT_TRUE(ImageProbe::fftCurrent(image));
}

TEST_P(DataAccess, ModulusIsReadFromTheSpatialValues) {
    Image image(W, H, onGPU(), false);
    image.fill({3.0f, 4.0f});
    image.fft();
    EXPECT_EQ(image.getModulus(), std::vector<float>(N, 5.0f));
    EXPECT_FALSE(ImageProbe::fftCurrent(image));
}

// The renderer's noise set-up: a 31 × 31 transfer function given as a real spectrum.
TEST_P(DataAccess, RealSpectrumIsBroughtBackDividedByTheElementCount) {
    const int side = 31;
    std::vector<float> spectrum(side * side, 0.0f);
    spectrum[0] = 961.0f;
    spectrum[1] = 961.0f * 2.0f;
    Image image(spectrum, side, side, true, onGPU());
    EXPECT_TRUE(ImageProbe::fftCurrent(image));
    Values asComplex(spectrum.size());
    for (std::size_t k = 0; k < spectrum.size(); ++k) {
        asComplex[k] = {spectrum[k], 0.0f};
    }
    EXPECT_TRUE(closeTo(image.getData(), referenceDft(asComplex, side, side, +1, true), 1e-6));
    EXPECT_FALSE(ImageProbe::fftCurrent(image));
}

QUILLON_INSTANTIATE_ON_EACH_SIDE(DataAccess);

} // namespace
