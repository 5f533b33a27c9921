// Flat-field images simulated by the noise model against the statistics of the detector it models: the
// X-ray photons of each component are Poisson (variance E² F in electrons), the electrons add their own
// Poisson variance, then dark electrons (Poisson) and readout noise (σ²); the gain scales, the averaging
// of an accumulation divides. Every flat-field case runs on a 256 × 256 flat with a fixed host stream; the
// counting draw itself is checked against the Poisson law at means from far below to far above one count.

#include "NoiseFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iomanip>
#include <limits>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

using namespace noisetest;

namespace {

constexpr int side = 256;
constexpr double pixels = static_cast<double>(side) * side;

struct FlatCase {
    std::string name;
    std::vector<SpectrumComponent> components;
    double countsPerElectron;
    double darkCountOffset;        // counts per frame
    double darkElectronPerSeconds; // with one-second frames
    double readoutDeviation;       // electrons
    int accumulation;
    bool averageAccumulation;
};

void PrintTo(const FlatCase& c, std::ostream* os) {
    *os << c.name;
}

// The moments of a pixel of the modelled detector, written from the physics above.
Moments expectedCounts(const FlatCase& c) {
    double signalElectrons = 0.0;
    double photonVariance = 0.0;
    for (const SpectrumComponent& component : c.components) {
        signalElectrons += static_cast<double>(component.detectedXFlux) * component.detectionEfficiency;
        photonVariance += static_cast<double>(component.detectedXFlux) * component.detectionEfficiency *
                          component.detectionEfficiency;
    }
    const double darkElectrons = c.darkElectronPerSeconds * c.accumulation;
    const double divisor = c.averageAccumulation ? c.accumulation : 1.0;
    const double g = c.countsPerElectron;
    const double mean = (g * (signalElectrons + darkElectrons) + c.darkCountOffset * c.accumulation) / divisor;
    const double variance =
        g * g * (photonVariance + signalElectrons + darkElectrons + c.readoutDeviation * c.readoutDeviation) /
        (divisor * divisor);
    return Moments{mean, variance};
}

// The sample mean and variance of n nearly normal values lie within 5 standard errors of the truth.
void expectWithinFiveSigma(const Moments& measured, const Moments& expected) {
    const double meanError = std::sqrt(expected.variance / pixels);
    const double varianceError = expected.variance * std::sqrt(2.0 / (pixels - 1.0));
    EXPECT_NEAR(measured.mean, expected.mean, 5.0 * meanError);
    EXPECT_NEAR(measured.variance, expected.variance, 5.0 * varianceError);
}

const std::vector<FlatCase>& flatCases() {
    static const std::vector<FlatCase> cases = {
        // Two components of different efficiencies: their photon variances E² F add up.
        {"PhotonNoiseAlone",
         {component(300.0f, 5.0f, 0.5f), component(100.0f, 9.0f, 0.5f)},
         0.5,
         0.0,
         0.0,
         0.0,
         1,
         false},
        {"DarkCurrentAndReadoutNoise",
         {component(300.0f, 5.0f, 0.5f), component(100.0f, 9.0f, 0.5f)},
         0.5,
         100.0,
         100.0,
         12.0,
         1,
         false},
        // The components carry the whole accumulation: four frames of 300 and 100 photons.
        {"FourFramesSummed",
         {component(1200.0f, 5.0f, 0.5f), component(400.0f, 9.0f, 0.5f)},
         0.5,
         100.0,
         100.0,
         12.0,
         4,
         false},
        {"FourFramesAveraged",
         {component(1200.0f, 5.0f, 0.5f), component(400.0f, 9.0f, 0.5f)},
         0.5,
         100.0,
         100.0,
         12.0,
         4,
         true},
        // A photon-counting camera behind a thick sample: 0.44 photon per pixel of 1000 electrons each,
        // 0.001 count per electron. A count redrawn until positive would be biased bright here.
        {"PhotonCountingBelowOnePhoton", {component(0.44f, 1000.0f, 0.001f)}, 0.001, 0.0, 0.6, 1.6, 1, false},
        // A dark image: no component, only the sensor.
        {"DarkImage", {}, 2.0, 90.0, 50.0, 6.0, 1, false},
    };
    return cases;
}

NoiseSettings settingsOf(const FlatCase& c) {
    NoiseSettings settings =
        sensorSettings(side, c.countsPerElectron, c.darkCountOffset, c.darkElectronPerSeconds, c.readoutDeviation);
    settings.accumulation = c.accumulation;
    settings.averageAccumulation = c.averageAccumulation;
    return settings;
}

class FlatField : public ::testing::TestWithParam<FlatCase> {};

} // namespace

TEST_P(FlatField, CountsHaveTheMeanAndVarianceOfTheDetectorModel) {
    const FlatCase& c = GetParam();
    Noise noise;
    noise.init(settingsOf(c), false, c.components);
    seedHostGenerator(noise, 20240611u);

    const Moments measured = momentsOf(simulateFlat(noise, side, side, false));
    const Moments expected = expectedCounts(c);
    expectWithinFiveSigma(measured, expected);
}

TEST_P(FlatField, ReportedCountNoiseIsTheMeasuredStandardDeviation) {
    const FlatCase& c = GetParam();
    Noise noise;
    noise.init(settingsOf(c), false, c.components);
    seedHostGenerator(noise, 77u);

    const double measured = std::sqrt(momentsOf(simulateFlat(noise, side, side, false)).variance);
    EXPECT_NEAR(noise.countNoise, measured, 0.05 * measured);
}

INSTANTIATE_TEST_SUITE_P(Noise, FlatField, ::testing::ValuesIn(flatCases()),
                         [](const ::testing::TestParamInfo<FlatCase>& info) { return info.param.name; });

// The blur averages neighbouring pixels' photon noise: its variance falls by the sum of the squares of
// the point-spread function, and the reported figure follows. A Gaussian PSF of 3 pixels FWHM keeps about
// 5 % of the photon variance, which dominates this detector.
TEST(FlatFieldBlur, ReportedCountNoiseIncludesTheBlurReduction) {
    NoiseSettings settings = sensorSettings(side, 0.5, 100.0, 0.0, 5.0);
    settings.mtf.setModel(1, {3.0});
    const std::vector<SpectrumComponent> components = {component(400.0f, 20.0f, 0.5f)};
    Noise noise;
    noise.init(settings, false, components);
    seedHostGenerator(noise, 5u);

    const std::vector<float> transfer = settings.mtf.getMTFImage(side, side, 1.0, 1.0);
    const double measured = std::sqrt(momentsOf(simulateFlat(noise, side, side, false, transfer.data())).variance);
    EXPECT_NEAR(noise.countNoise, measured, 0.05 * measured);
    // Without the reduction the photon term alone would give 0.5 × 20 × sqrt(400) = 200 counts.
    EXPECT_LT(measured, 0.5 * 200.0);
}

// The counting draw behind every photon, electron and dark-electron count, with both kinds of generator
// (the host's stream and a GPU pixel's state, run on the host): mean and variance of a Poisson law, zeros
// as often as e^-mean, whole counts below the normal law's limit, never negative. Enough draws that the
// tolerances (1 % of the mean, 3 % of the variance) are at least 4 standard errors: at least 10^6, and
// 1.6 × 10^5 expected counts in all. The means run from far below one count to far above, through the
// limit (16) and the tables' grid (eighths of a count): on grid means, just below them, and between.
namespace {

struct CountSample {
    Moments moments;
    double zeros = 0.0;    // share of the draws that are 0
    float smallest = 0.0f; // least draw
    bool wholeCounts = true;
};

template <class Generator> CountSample countSample(float mean, Generator& generator, long draws) {
    double sum = 0.0;
    double squares = 0.0;
    long zeros = 0;
    CountSample sample;
    sample.smallest = std::numeric_limits<float>::max();
    for (long i = 0; i < draws; ++i) {
        const float value = drawCount(mean, generator, hostPoissonTable());
        sample.smallest = std::min(sample.smallest, value);
        sample.wholeCounts = sample.wholeCounts && value == std::floor(value);
        zeros += value == 0.0f ? 1 : 0;
        sum += value;
        squares += static_cast<double>(value) * value;
    }
    const double average = sum / static_cast<double>(draws);
    sample.moments = Moments{average, (squares - sum * average) / static_cast<double>(draws - 1)};
    sample.zeros = static_cast<double>(zeros) / static_cast<double>(draws);
    return sample;
}

// A test name of a mean: "Mean0_125", "Mean1e_06".
std::string meanName(const ::testing::TestParamInfo<float>& info) {
    std::ostringstream text;
    text << std::setprecision(8) << info.param;
    std::string name = text.str();
    for (char& c : name) {
        c = c == '.' || c == '-' || c == '+' ? '_' : c;
    }
    return "Mean" + name;
}

class CountDraw : public ::testing::TestWithParam<float> {};

} // namespace

TEST_P(CountDraw, HasThePoissonMeanVarianceAndZerosAndIsNeverNegative) {
    const float mean = GetParam();
    const long draws = std::max(1000000L, static_cast<long>(1.6e5 / mean));
    NormalStream host;
    host.seedFromIndex(20261215u, 0u);
    RandnKiss device(KissState{0u, 0u, 0u, 0u, 0u, 0u, 0u});
    device.seedFromIndex(20261215u, 1u);
    // P(0) = e^-mean, within 5 binomial standard errors.
    const double zeroShare = std::exp(-static_cast<double>(mean));
    const double zeroError = 5.0 * std::sqrt(zeroShare * (1.0 - zeroShare) / static_cast<double>(draws)) + 1e-7;
    for (const bool onHost : {true, false}) {
        SCOPED_TRACE(onHost ? "host stream" : "pixel state");
        const CountSample sample = onHost ? countSample(mean, host, draws) : countSample(mean, device, draws);
        EXPECT_NEAR(sample.moments.mean, mean, 0.01 * mean);
        EXPECT_NEAR(sample.moments.variance, mean, 0.03 * mean);
        EXPECT_GE(sample.smallest, 0.0f);
        EXPECT_NEAR(sample.zeros, zeroShare, zeroError);
        if (mean < poissonDrawLimit) {
            EXPECT_TRUE(sample.wholeCounts);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Noise, CountDraw,
                         ::testing::Values(0.01f, 0.1f, 0.1249999f, 0.125f, 0.44f, 0.5f, 1.0f, 1.0625f, 3.0f, 4.0f,
                                           7.875f, 10.0f, 15.0f, 15.875f, 15.999999f, 16.0f, 100.0f, 1e4f),
                         meanName);

// The exact draw is a function of one 32-bit word. Words spread evenly over their range (2^20 of them, one
// every 2^12) then give each count's share of the Poisson law to about 2^-20, with no statistical noise at
// all: the law's probabilities, mean, variance and P(0) = e^-mean are checked to a few parts in 10^6.
namespace {

class ExactDraw : public ::testing::TestWithParam<float> {};

} // namespace

TEST_P(ExactDraw, EvenlySpreadWordsGiveThePoissonLaw) {
    const double mean = GetParam();
    constexpr std::uint32_t wordCount = 1u << 20;
    constexpr std::uint32_t spacing = 1u << 12;
    std::vector<double> shares(100, 0.0);
    for (std::uint32_t i = 0; i < wordCount; ++i) {
        const float count = poissonCount(GetParam(), i * spacing + spacing / 2, hostPoissonTable());
        ASSERT_EQ(count, std::floor(count));
        ASSERT_GE(count, 0.0f);
        ASSERT_LT(count, static_cast<float>(shares.size()));
        shares[static_cast<std::size_t>(count)] += 1.0 / wordCount;
    }
    double probability = std::exp(-mean);
    double drawnMean = 0.0;
    double drawnSquares = 0.0;
    for (std::size_t k = 0; k < shares.size(); ++k) {
        EXPECT_NEAR(shares[k], probability, 4e-6) << "count " << k;
        drawnMean += shares[k] * static_cast<double>(k);
        drawnSquares += shares[k] * static_cast<double>(k) * static_cast<double>(k);
        probability *= mean / static_cast<double>(k + 1);
    }
    EXPECT_NEAR(drawnMean, mean, 2e-5 * (1.0 + mean));
    EXPECT_NEAR(drawnSquares - drawnMean * drawnMean, mean, 2e-5 * (1.0 + mean));
}

INSTANTIATE_TEST_SUITE_P(Noise, ExactDraw,
                         ::testing::Values(1e-6f, 0.01f, 0.0625f, 0.1249999f, 0.125f, 0.5f, 1.0f, 1.06f, 4.0f, 7.875f,
                                           7.9375f, 15.0f, 15.875f, 15.999999f),
                         meanName);

// Every grid mean's table holds its whole law: thresholds that never fall, the last words 0xFFFFFFFF (the
// tail search stops within the row), and guide counts within the row.
TEST(PoissonTables, EveryRowHoldsItsWholeLaw) {
    const PoissonTable& table = hostPoissonTable();
    for (int j = 0; j < poissonGridMeans; ++j) {
        const std::uint32_t* row = table.thresholds + static_cast<std::size_t>(j) * poissonTableWords;
        const std::uint8_t* guide = table.guide + static_cast<std::size_t>(j) * poissonGuideEntries;
        EXPECT_EQ(row[0], 0xFFFFFFFFu) << j;
        EXPECT_TRUE(std::is_sorted(row + 1, row + poissonTableWords)) << j;
        EXPECT_EQ(row[poissonTableWords - 1], 0xFFFFFFFFu) << j;
        for (int b = 0; b < poissonGuideEntries; ++b) {
            EXPECT_LT((guide[b] & poissonGuideCountMask) + 1, poissonTableWords) << j << " " << b;
        }
    }
}

// The guide's one comparison (and the search where it marks a top byte) finds for every word the number of
// thresholds below it, as a plain scan of the row does: so every count keeps its share of the words, the law. The
// words that can go wrong are those at the edges: the first and last word of every top byte, and every threshold
// with its neighbours; the others in between, a word in every 2^18.
TEST(PoissonTables, TheGuideFindsTheCountOfEveryWord) {
    const PoissonTable& table = hostPoissonTable();
    long searched = 0;
    for (int j = 0; j < poissonGridMeans; ++j) {
        const std::uint32_t* row = table.thresholds + static_cast<std::size_t>(j) * poissonTableWords;
        const std::uint8_t* guide = table.guide + static_cast<std::size_t>(j) * poissonGuideEntries;
        std::vector<std::uint32_t> words;
        for (std::uint32_t b = 0; b < static_cast<std::uint32_t>(poissonGuideEntries); ++b) {
            words.push_back(b << 24);
            words.push_back((b << 24) | 0xFFFFFFu);
        }
        for (int k = 1; k < poissonTableWords; ++k) {
            for (const std::uint32_t step : {0xFFFFFFFFu, 0u, 1u}) { // the threshold's neighbours, wrapping
                words.push_back(row[k] + step);
            }
        }
        for (std::uint64_t w = 0x20000; w <= 0xFFFFFFFFu; w += 0x40000) {
            words.push_back(static_cast<std::uint32_t>(w));
        }
        for (const std::uint32_t word : words) {
            int expected = 0;
            while (word > row[expected + 1]) {
                ++expected;
            }
            const std::uint8_t entry = guide[word >> 24];
            searched += (entry & poissonGuideSearch) != 0 ? 1 : 0;
            ASSERT_EQ(gridCount(word, row + 1, entry), expected) << "grid mean " << j << ", word " << word;
        }
    }
    EXPECT_GT(searched, 0); // the far tails' top bytes take the search
}

// The host's runs of exact draws (Noise::addDetectedElectrons, the renderer's path: chunks of pixels, their
// table rows fetched ahead, a word each) against the Poisson law: per mean, the counts of 2^18 pixels binned
// and set beside the law's probabilities by a chi-square test (bins of fewer than 5 expected counts pooled with
// the tail), at means off the grid of eighths, on it, and just below a grid mean, side by side in every chunk.
// The bound is the chi-square's point of probability 1e-6 (the Wilson–Hilferty approximation at z = 4.75): a
// fixed stream passes it or not at every run.
TEST(ExactDraw, HostRunsFollowThePoissonLawByChiSquare) {
    const std::vector<float> means = {0.03f, 0.3f, 1.0f, 1.1249999f, 2.7f, 6.06f, 9.5f, 12.49f, 15.9f};
    constexpr std::size_t perMean = std::size_t{1} << 18;
    const std::size_t pixels = perMean * means.size();
    std::vector<float> intensity(pixels);
    for (std::size_t i = 0; i < pixels; ++i) {
        intensity[i] = means[i % means.size()];
    }
    Noise noise;
    noise.init(sensorSettings(static_cast<int>(pixels), 1.0, 0.0, 0.0, 0.0), false, {component(1.0f, 1.0f, 1.0f)});
    seedHostGenerator(noise, 20261218u);
    std::vector<float> electrons(pixels, 0.0f);
    noise.addDetectedElectrons(0, intensity.data(), 1, pixels, electrons.data());

    for (std::size_t m = 0; m < means.size(); ++m) {
        const double mean = means[m];
        SCOPED_TRACE("mean " + std::to_string(mean));
        std::vector<double> observed(64, 0.0);
        double sum = 0.0;
        double squares = 0.0;
        for (std::size_t i = m; i < pixels; i += means.size()) {
            const float count = electrons[i];
            ASSERT_EQ(count, std::floor(count));
            ASSERT_GE(count, 0.0f);
            ASSERT_LT(count, static_cast<float>(observed.size()));
            observed[static_cast<std::size_t>(count)] += 1.0;
            sum += count;
            squares += static_cast<double>(count) * count;
        }
        const double n = static_cast<double>(perMean);
        // Bins from the lowest count on, each closed once it expects 5 draws; the rest of the law is the last.
        double chiSquare = 0.0;
        int bins = 0;
        double expectedBin = 0.0;
        double observedBin = 0.0;
        double probability = std::exp(-mean);
        double below = 0.0;
        for (std::size_t k = 0; k < observed.size(); ++k) {
            expectedBin += n * probability;
            observedBin += observed[k];
            below += probability;
            probability *= mean / static_cast<double>(k + 1);
            const double rest = n * (1.0 - below);
            if (expectedBin >= 5.0 && rest >= 5.0) {
                chiSquare += (observedBin - expectedBin) * (observedBin - expectedBin) / expectedBin;
                ++bins;
                expectedBin = 0.0;
                observedBin = 0.0;
            }
        }
        const double restExpected = expectedBin + n * (1.0 - below);
        chiSquare += (observedBin - restExpected) * (observedBin - restExpected) / restExpected;
        ++bins;
        const double freedom = bins - 1;
        const double spread = std::sqrt(2.0 / (9.0 * freedom));
        const double bound = freedom * std::pow(1.0 - 2.0 / (9.0 * freedom) + 4.75 * spread, 3.0);
        EXPECT_LT(chiSquare, bound) << bins << " bins";
        // The mean and the variance within 5 standard errors (the variance's is about mean·sqrt(2/n) and more
        // for small means: (mean + 2·mean²)/n).
        const double average = sum / n;
        const double variance = (squares - sum * average) / (n - 1.0);
        EXPECT_NEAR(average, mean, 5.0 * std::sqrt(mean / n));
        EXPECT_NEAR(variance, mean, 5.0 * std::sqrt((mean + 2.0 * mean * mean) / n));
    }
}
