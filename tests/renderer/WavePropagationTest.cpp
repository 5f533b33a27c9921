#include "renderer/WavePropagation.h"

#include "FresnelReference.h"
#include "support/GpuTest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Values = std::vector<kiss_fft_cpx>;

constexpr double wavelength = 1e-10; // 12.4 keV
constexpr double pixelSize = 1e-6;

Values randomWave(int count, unsigned seed) {
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> amplitude(0.0f, 1.0f);
    std::uniform_real_distribution<float> phase(-3.14159f, 3.14159f);
    Values values(static_cast<std::size_t>(count));
    for (auto& v : values) {
        const std::complex<float> c = std::polar(amplitude(generator), phase(generator));
        v = {c.real(), c.imag()};
    }
    return values;
}

double totalIntensity(const Values& wave) {
    double sum = 0.0;
    for (const auto& v : wave) {
        sum += static_cast<double>(v.r) * v.r + static_cast<double>(v.i) * v.i;
    }
    return sum;
}

TEST(PropagateWave, UniformWaveKeepsItsIntensityEverywhere) {
    struct Case {
        kiss_fft_cpx value;
        double d0, d1;
    };
    const Case cases[] = {
        {{1.0f, 0.0f}, 0.1, 0.5},  // amplitude 1, phase 0: intensity 1
        {{0.0f, -0.5f}, 1.0, 1.0}, // any constant phase: |a|²
        {{0.6f, 0.8f}, 0.02, 2.0}, // strong magnification
        {{1.0f, 0.0f}, 0.5, 0.0},  // no distance at all
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("d0 " + std::to_string(c.d0) + " d1 " + std::to_string(c.d1));
        tvk::Image wave(Values(20 * 15, c.value), 20, 15, false, false);
        propagateWave(wave, c.d0, c.d1, wavelength, pixelSize, 2 * pixelSize);
        const float expected = c.value.r * c.value.r + c.value.i * c.value.i;
        for (const auto& v : wave.getData()) {
            ASSERT_NEAR(v.r, expected, 1e-5);
            ASSERT_EQ(v.i, 0.0f);
        }
    }
}

// The propagator only turns the phases of the spectrum, so by Parseval's theorem the intensity summed over
// the detector is that of the wave before propagation.
TEST(PropagateWave, ConservesTheTotalIntensity) {
    const int width = 128;
    const int height = 96;
    const Values before = randomWave(width * height, 7);
    tvk::Image wave(before, width, height, false, false);
    propagateWave(wave, 0.05, 0.3, wavelength, pixelSize, pixelSize);
    const Values after = wave.getData();
    double sum = 0.0;
    for (const auto& v : after) {
        EXPECT_EQ(v.i, 0.0f);
        sum += v.r;
    }
    const double expected = totalIntensity(before);
    EXPECT_NEAR(sum / expected, 1.0, 1e-5);
}

// The intensity behind a straight edge lit by a point source, against the analytic pattern. By the Fresnel
// scaling theorem the pattern on the detector at d1 is the plane-wave pattern at z = d0·d1/(d0 + d1)
// magnified by M = (d0 + d1)/d0: the fringes lie at detector positions x = M·w·√(λz/2), w the reduced
// coordinate of the Fresnel integrals. The wave is sampled on the detector grid, as the renderer's mesh
// projection samples the magnified sample.
struct EdgeCase {
    double magnification;
    double phaseStep; // 0 for an opaque edge, else the phase of the transmitting side (rad)
};

std::string edgeCaseName(const testing::TestParamInfo<EdgeCase>& info) {
    return std::string(info.param.phaseStep == 0.0 ? "Opaque" : "Phase") + "EdgeAtMagnification" +
           std::to_string(static_cast<int>(info.param.magnification));
}

class EdgePattern : public testing::TestWithParam<EdgeCase> {};

TEST_P(EdgePattern, FollowsTheFresnelIntegrals) {
    const EdgeCase c = GetParam();
    const double d1 = 1.0;
    // A source 10⁹ d1 away stands for a parallel beam (M = 1).
    const double d0 = c.magnification == 1.0 ? 1e9 * d1 : d1 / (c.magnification - 1.0);
    const double magnification = (d0 + d1) / d0;
    const double z = d0 * d1 / (d0 + d1);

    // A band of width/2 pixels through a row-periodic grid: the left edge lies between pixels edge − 1 and
    // edge; the right one is far enough away for its fringes to be negligible at the left one.
    const int width = 8192;
    const int height = 4;
    const int edge = width / 4;
    const std::complex<double> inside = c.phaseStep == 0.0 ? 1.0 : std::polar(1.0, c.phaseStep);
    const std::complex<double> outside = c.phaseStep == 0.0 ? 0.0 : 1.0;
    Values values(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::complex<double> t = x >= edge && x < edge + width / 2 ? inside : outside;
            values[static_cast<std::size_t>(y) * width + x] = {static_cast<float>(t.real()),
                                                               static_cast<float>(t.imag())};
        }
    }
    tvk::Image wave(values, width, height, false, false);
    propagateWave(wave, d0, d1, wavelength, pixelSize, pixelSize);
    const std::vector<float> intensity = wave.getReal();

    // Compared over |w| ≤ 4: the main fringe and the next ones on the lit side, the decay on the other.
    const double wPerPixel = pixelSize / magnification * std::sqrt(2.0 / (wavelength * z));
    const int reach = static_cast<int>(4.0 / wPerPixel);
    for (int y = 0; y < height; ++y) {
        for (int x = edge - reach; x <= edge + reach; ++x) {
            const double w = (x - (edge - 0.5)) * wPerPixel;
            const double expected = std::norm(outside + (inside - outside) * fresnel::halfPlaneField(w));
            const double error = std::abs(intensity[static_cast<std::size_t>(y) * width + x] - expected);
            ASSERT_LT(error, 0.03) << "pixel " << x - edge << " from the edge, w = " << w;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Magnifications, EdgePattern,
                         testing::Values(EdgeCase{1.0, 0.0}, EdgeCase{2.0, 0.0}, EdgeCase{10.0, 0.0},
                                         EdgeCase{1.0, 1.0}, EdgeCase{2.0, 1.0}, EdgeCase{10.0, 1.0}),
                         edgeCaseName);

// The reference itself, against tabulated values of the Fresnel integrals (Abramowitz and Stegun, table 7.7).
TEST(FresnelReference, MatchesTabulatedIntegrals) {
    struct Case {
        double w, c, s;
    };
    const Case cases[] = {{0.5, 0.49234423, 0.06473243},
                          {1.0, 0.77989340, 0.43825915},
                          {2.0, 0.48825340, 0.34341568},
                          {-1.0, -0.77989340, -0.43825915}};
    for (const Case& c : cases) {
        const std::complex<double> f = fresnel::integral(c.w);
        EXPECT_NEAR(f.real(), c.c, 1e-7) << "w = " << c.w;
        EXPECT_NEAR(f.imag(), c.s, 1e-7) << "w = " << c.w;
    }
    EXPECT_NEAR(std::abs(fresnel::halfPlaneField(60.0) - 1.0), 0.0, 0.01);
    EXPECT_NEAR(std::abs(fresnel::halfPlaneField(-60.0)), 0.0, 0.01);
}

TEST(PropagateWave, RejectsAGeometryWithoutMeaning) {
    struct Case {
        const char* what;
        double d0, d1, lambda, px, py;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {"source on the sample", 0.0, 0.5, wavelength, pixelSize, pixelSize},
        {"detector before the sample", 0.1, -0.5, wavelength, pixelSize, pixelSize},
        {"no wavelength", 0.1, 0.5, 0.0, pixelSize, pixelSize},
        {"no pixel width", 0.1, 0.5, wavelength, 0.0, pixelSize},
        {"negative pixel height", 0.1, 0.5, wavelength, pixelSize, -pixelSize},
        {"unknown distance", nan, 0.5, wavelength, pixelSize, pixelSize},
        {"infinite distance", 0.1, HUGE_VAL, wavelength, pixelSize, pixelSize},
    };
    for (const Case& c : cases) {
        tvk::Image wave(Values(16, {1.0f, 0.0f}), 4, 4, false, false);
        EXPECT_THROW(propagateWave(wave, c.d0, c.d1, c.lambda, c.px, c.py), std::invalid_argument) << c.what;
    }
}

// The weights folded into the propagation give what weighting the propagated intensity afterwards gives, on a
// one-buffer image as on a two-buffer one, and on the GPU where there is one.
TEST(PropagateWave, WeightsActAsAWeightingOfTheIntensityAfterwards) {
    const int width = 48;
    const int height = 40; // more rows than one block of the transform's row pass
    const Values before = randomWave(width * height, 13);
    std::vector<float> weights(before.size());
    for (std::size_t k = 0; k < weights.size(); ++k) {
        weights[k] = 0.5f + static_cast<float>(k % 7) * 0.25f;
    }
    tvk::Image reference(before, width, height, false, false);
    propagateWave(reference, 0.05, 0.5, wavelength, pixelSize, pixelSize);
    reference *= weights.data();
    const Values expected = reference.getData();

    tvk::Image twoBuffers(before, width, height, false, false);
    tvk::Image oneBuffer = tvk::Image::inPlace(width, height);
    oneBuffer.setIm(before);
    for (tvk::Image* wave : {&twoBuffers, &oneBuffer}) {
        propagateWave(*wave, 0.05, 0.5, wavelength, pixelSize, pixelSize, "propagateWave", weights.data());
        const Values actual = wave->getData();
        for (std::size_t k = 0; k < expected.size(); ++k) {
            ASSERT_NEAR(actual[k].r, expected[k].r, 1e-6f * std::max(1.0f, expected[k].r)) << "element " << k;
            ASSERT_EQ(actual[k].i, 0.0f);
        }
    }
}

TEST(PropagateWave, GpuAgreesWithHost) {
    QUILLON_REQUIRE_GPU();
    const int width = 96;
    const int height = 64;
    const Values before = randomWave(width * height, 11);
    tvk::Image onHost(before, width, height, false, false);
    tvk::Image onDevice(before, width, height, false, true);
    propagateWave(onHost, 0.05, 0.5, wavelength, pixelSize, 1.5 * pixelSize);
    propagateWave(onDevice, 0.05, 0.5, wavelength, pixelSize, 1.5 * pixelSize);
    const Values expected = onHost.getData();
    const Values actual = onDevice.getData();
    for (std::size_t k = 0; k < expected.size(); ++k) {
        ASSERT_NEAR(actual[k].r, expected[k].r, 1e-4f * std::max(1.0f, expected[k].r)) << "element " << k;
        ASSERT_EQ(actual[k].i, 0.0f);
    }
}

} // namespace
