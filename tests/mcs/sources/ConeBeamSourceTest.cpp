/*
 * Checks a cone-beam photon source from its setters to the photons it writes into a
 * ParticleBuilder. Exact comparisons cover stored values, rotation, table search and refused
 * spectra, while sampled directions and energies are held against their distributions with
 * Kolmogorov–Smirnov and χ² limits. Each builder carries its own random states, which a pass
 * advances, so equal seeds give equal photons and a second pass gives new ones. Spectra go in as
 * electronvolts and fluxes, and are kept as MeV and cumulative values. The device tests run the
 * same draws through the GPU path, which needs the particles copied back before they are read.
 */
#include "MCS/sources/ConeBeamSource.h"

#include "renderer/Spectrum.h"
#include "support/GpuTest.h"
#include "world/FilterSettings.h"
#include "world/PeriodicTable.h"

#include <glm/geometric.hpp>
#include <glm/gtc/constants.hpp>
#include <glm/mat3x3.hpp>
#include <gtest/gtest.h>

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr unsigned photonCount = 100000;

// The fixed seed makes the statistical tests repeatable: the same code draws the same photons on
// each run. The false flag goes with host-only use; the device comparison passes true instead.
std::shared_ptr<ParticleBuilder> stack(unsigned count, unsigned seed = 20240611u) {
    auto builder = std::make_shared<ParticleBuilder>();
    builder->init(count, seed, false);
    return builder;
}

// Kolmogorov–Smirnov distance between the samples and a continuous distribution function.
double ksDistance(std::vector<double> samples, const std::function<double(double)>& cdf) {
    std::sort(samples.begin(), samples.end());
    const double n = static_cast<double>(samples.size());
    double distance = 0.0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double f = cdf(samples[i]);
        // The empirical distribution jumps from i/n to (i+1)/n at each sample, so the gap is
        // measured on both sides of the step. For samples 0.1 and 0.4 of a uniform variable the
        // gaps are 0.1 and 0.4, then 0.1 and 0.6, so the distance is 0.6.
        distance = std::max({distance, std::abs(f - i / n), std::abs((i + 1) / n - f)});
    }
    return distance;
}

// sqrt(n) D exceeds 3 with probability 2 exp(-18) ≈ 3e-8: far beyond 5 σ.
double ksLimit(std::size_t n) {
    // For 100000 photons the limit is about 0.0095.
    return 3.0 / std::sqrt(static_cast<double>(n));
}

// Pearson χ² of observed counts against expected probabilities, bins of fewer than 20 expected photons
// merged into their neighbour.
struct ChiSquare {
    double value = 0.0;
    // Stays at -1 when too few photons are expected to form even one group; chiSquareLimit needs
    // at least 1.
    int degreesOfFreedom = -1;
};

// Both vectors are read by the same index, so probabilities needs an entry for each one in
// observed. With a total of 100 and probabilities 0.1, 0.15, 0.7 and 0.05, the first two bins
// merge to 25 expected, the third stands alone at 70, and the remaining 5 joins it: two groups,
// one degree of freedom.
ChiSquare chiSquare(const std::vector<double>& observed, const std::vector<double>& probabilities, double total) {
    std::vector<double> groupObserved, groupExpected;
    double o = 0.0, e = 0.0;
    for (std::size_t i = 0; i < observed.size(); ++i) {
        o += observed[i];
        e += probabilities[i] * total;
        // The statistic follows the χ² distribution only approximately, and poorly where few
        // counts are expected, hence the threshold on the expected count. Grouping by the observed
        // count instead would bias the result.
        if (e >= 20.0) {
            groupObserved.push_back(o);
            groupExpected.push_back(e);
            o = e = 0.0;
        }
    }
    // What is left at the end (the empty bins above a tube's voltage, say) joins the last group.
    if (!groupObserved.empty()) {
        // Dropping the remainder would hide photons found in bins that should be empty, and the
        // two totals would no longer match.
        groupObserved.back() += o;
        groupExpected.back() += e;
    }
    ChiSquare result;
    for (std::size_t k = 0; k < groupObserved.size(); ++k) {
        const double d = groupObserved[k] - groupExpected[k];
        // Every group expects at least 20 photons, so the divisor cannot be zero.
        result.value += d * d / groupExpected[k];
    }
    // One degree is lost because the observed and expected counts share the same total.
    result.degreesOfFreedom = static_cast<int>(groupObserved.size()) - 1;
    return result;
}

// The χ² value exceeded with probability about 3e-7 (5 σ), by the Wilson–Hilferty approximation.
double chiSquareLimit(int k) {
    // For k = 2, a is 1/9 and the limit is 2 × (1 - 0.111 + 1.667)³, about 33.4. A k of 0 would
    // divide by zero.
    const double z = 5.0;
    const double a = 2.0 / (9.0 * k);
    return k * std::pow(1.0 - a + z * std::sqrt(a), 3.0);
}

// Counts of photons per table entry, found by exact energy match.
std::vector<double> energyCounts(const ParticleBuilder& builder, const std::vector<float>& energiesMeV) {
    std::vector<double> counts(energiesMeV.size(), 0.0);
    for (unsigned i = 0; i < builder.nb_particles; ++i) {
        // Exact equality works only while a photon carries an unmodified table value and toMeV
        // rounds as the source does. Where an energy occurs twice in the table, its photons all
        // count for the first entry.
        const auto it = std::find(energiesMeV.begin(), energiesMeV.end(), builder.particles[i].energy);
        // An unknown energy is reported but does not end the loop; that photon is left out of the
        // counts.
        EXPECT_NE(it, energiesMeV.end()) << builder.particles[i].energy;
        if (it != energiesMeV.end()) {
            counts[it - energiesMeV.begin()] += 1.0;
        }
    }
    return counts;
}

std::vector<float> toMeV(const std::vector<float>& electronVolts) {
    std::vector<float> mev;
    for (float e : electronVolts) {
        // The product is formed in double and rounded to float once. Another order of rounding
        // could differ in the last bit and break the exact match in energyCounts.
        mev.push_back(static_cast<float>(e * 1e-6));
    }
    return mev;
}

// Turns fluxes into the probabilities chiSquare expects: 1, 2 and 5 become 0.125, 0.25 and 0.625.
// The sum must not be zero.
std::vector<double> shares(const std::vector<float>& fluxes) {
    double total = 0.0;
    for (float f : fluxes) {
        total += f;
    }
    std::vector<double> p;
    for (float f : fluxes) {
        p.push_back(f / total);
    }
    return p;
}

TEST(ConeBeamSource, Defaults) {
    const ConeBeamSource source;
    EXPECT_EQ(source.name, "Source01");
    EXPECT_EQ(source.id, 0);
    EXPECT_EQ(source.direction, glm::vec3(0.0f));
    EXPECT_EQ(source.aperture, 458.3662109375);
    // The size is asserted before the entries are indexed, so a wrong size ends the test instead
    // of reading past the table.
    ASSERT_EQ(source.spectrum.size, 1u);
    EXPECT_EQ(source.spectrum.energies[0], 0.06f);
    EXPECT_EQ(source.spectrum.cdf[0], 1.0f);
    // A new source has only its host table; the device one stays empty until a GPU pass needs it.
    EXPECT_EQ(source.d_spectrum.energies, nullptr);
    EXPECT_EQ(source.d_spectrum.size, 0u);
}

TEST(ConeBeamSource, SettersStoreTheirValues) {
    ConeBeamSource source;
    source.set_position(1.0f, 2.0f, 3.0f);
    source.set_direction(0.1f, 0.2f, 0.3f);
    source.set_aperture(0.25);
    source.set_id(4);
    source.set_name("coneBeam");
    EXPECT_EQ(source.position, glm::vec3(1.0f, 2.0f, 3.0f));
    EXPECT_EQ(source.direction, glm::vec3(0.1f, 0.2f, 0.3f));
    EXPECT_EQ(source.aperture, 0.25);
    EXPECT_EQ(source.id, 4);
    EXPECT_EQ(source.name, "coneBeam");
}

// Rotation angles about x, y and z in radians, with the direction that +x is expected to turn
// into.
struct AxisCase {
    glm::vec3 angles;
    glm::vec3 axis;
};

class RotationMatrixTest : public ::testing::TestWithParam<AxisCase> {};

TEST_P(RotationMatrixTest, FirstColumnIsTheConeAxis) {
    ConeBeamSource source;
    source.set_direction(GetParam().angles.x, GetParam().angles.y, GetParam().angles.z);
    const glm::mat3 r = source.get_rotation_matrix();
    for (int k = 0; k < 3; ++k) {
        // GLM stores matrices by column, so r[0] is the image of +x. The tolerance is needed
        // because the cosine of a float π/2 is not exactly zero.
        EXPECT_NEAR(r[0][k], GetParam().axis[k], 1e-6f);
    }
    // A rotation: R Rᵀ = I.
    const glm::mat3 identity = r * glm::transpose(r);
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            EXPECT_NEAR(identity[i][j], i == j ? 1.0f : 0.0f, 1e-6f);
        }
    }
}

const float halfPi = glm::half_pi<float>();

// The fourth case fixes the order of the turns: z takes +x to +y, then x takes +y to +z. With x
// first, +x would stay put and the z turn would end at +y.
INSTANTIATE_TEST_SUITE_P(Orientations, RotationMatrixTest,
                         ::testing::Values(AxisCase{{0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}},     // all angles 0: +x
                                           AxisCase{{0.0f, -halfPi, 0.0f}, {0.0f, 0.0f, 1.0f}},  // the driver's: +z
                                           AxisCase{{0.0f, 0.0f, halfPi}, {0.0f, 1.0f, 0.0f}},   // about z: +y
                                           AxisCase{{halfPi, 0.0f, halfPi}, {0.0f, 0.0f, 1.0f}}, // z first, then x
                                           AxisCase{{0.0f, halfPi, 0.0f}, {0.0f, 0.0f, -1.0f}}));

// The aperture is the half-angle in radians between the axis and the edge of the cone.
struct ConeCase {
    double aperture;
    glm::vec3 angles;
};

class ConeDirectionsTest : public ::testing::TestWithParam<ConeCase> {};

// cos θ uniform on [cos a, 1] and φ uniform on [0, 2π) about the axis: uniform in solid angle.
TEST_P(ConeDirectionsTest, UniformInSolidAngleInsideTheCone) {
    const ConeCase& c = GetParam();
    ConeBeamSource source;
    source.set_position(0.5f, -1.0f, 2.0f);
    source.set_direction(c.angles.x, c.angles.y, c.angles.z);
    source.set_aperture(c.aperture);
    auto builder = stack(photonCount);
    source.cpu_generate_primaries(builder);

    const glm::mat3 r = source.get_rotation_matrix();
    // The transpose of a rotation is its inverse, so it brings the cone axis back to +x and
    // local.x becomes cos θ.
    const glm::mat3 toSourceFrame = glm::transpose(r);
    const double cosAperture = std::cos(c.aperture);
    std::vector<double> cosTheta, phi;
    for (unsigned i = 0; i < builder->nb_particles; ++i) {
        const Particle& p = builder->particles[i];
        ASSERT_NEAR(glm::length(p.dir), 1.0f, 1e-5f);
        const glm::vec3 local = toSourceFrame * p.dir;
        // The slack absorbs float rounding in the direction and the rotation. It has to stay small
        // against 1 - cos a, which is only 0.0002 for the narrowest cone.
        ASSERT_GE(local.x, cosAperture - 1e-5) << "outside the cone: photon " << i;
        cosTheta.push_back(local.x);
        double angle = std::atan2(local.y, local.z);
        // atan2 returns values from -π to π, so negative angles are moved up by a full turn: -π/2
        // becomes 3π/2. Where φ starts does not matter for a uniform angle.
        phi.push_back(angle < 0.0 ? angle + 2.0 * M_PI : angle);
    }
    const double limit = ksLimit(builder->nb_particles);
    // The clamp keeps the distribution function within 0 and 1 for samples that rounding has
    // pushed just past either end.
    EXPECT_LT(
        ksDistance(cosTheta, [&](double x) { return std::clamp((x - cosAperture) / (1.0 - cosAperture), 0.0, 1.0); }),
        limit);
    EXPECT_LT(ksDistance(phi, [](double x) { return x / (2.0 * M_PI); }), limit);
}

// The narrow cone keeps 1 - cos θ below the 0.001 at which coneTheta changes form, and its three
// non-zero angles exercise the full rotation. An aperture of 2 has a negative cosine, about
// -0.416, so that cone reaches behind the source.
INSTANTIATE_TEST_SUITE_P(Apertures, ConeDirectionsTest,
                         ::testing::Values(ConeCase{0.3, {0.0f, -halfPi, 0.0f}}, ConeCase{0.02, {0.4f, -1.1f, 0.7f}},
                                           ConeCase{2.0, {0.0f, 0.0f, 0.0f}}));

TEST(ConeBeamSource, PhotonsStartAtThePointInFlightInTheWorldBox) {
    ConeBeamSource source;
    source.set_position(0.0f, 0.0f, -0.25f);
    source.set_direction(0.0f, -halfPi, 0.0f);
    source.set_aperture(0.0);
    auto builder = stack(1000);
    source.cpu_generate_primaries(builder);
    for (unsigned i = 0; i < builder->nb_particles; ++i) {
        const Particle& p = builder->particles[i];
        // The position is compared exactly, since each photon starts at the point itself with no
        // offset or rounding.
        ASSERT_EQ(p.pos, glm::vec3(0.0f, 0.0f, -0.25f));
        // An aperture of 0: every photon flies along the axis.
        ASSERT_NEAR(p.dir.x, 0.0f, 1e-6f);
        ASSERT_NEAR(p.dir.y, 0.0f, 1e-6f);
        ASSERT_NEAR(p.dir.z, 1.0f, 1e-6f);
        ASSERT_EQ(p.energy, 0.06f); // the one-entry default table
        ASSERT_EQ(p.nb_scattering, 0);
        ASSERT_EQ(p.volume_id, 0);
        ASSERT_EQ(p.status, PARTICLE_ALIVE);
        ASSERT_EQ(p.last_volume_id, -1);
        ASSERT_EQ(p.last_surface_id, -1);
    }
}

TEST(ConeBeamSource, SamePhotonsWhateverTheThreadCountAndPassesContinueTheStreams) {
    ConeBeamSource source;
    source.set_aperture(0.5);
    source.set_energySpectrum({20e3f, 40e3f, 60e3f}, {1.0f, 1.0f, 1.0f});
    auto a = stack(5000), b = stack(5000);
    source.cpu_generate_primaries(a);
    const int threads = omp_get_max_threads();
    // The first pass used the default thread count and this one uses a single thread. The setting
    // outlives the test, so the old value is put back before the checks.
    omp_set_num_threads(1);
    source.cpu_generate_primaries(b);
    omp_set_num_threads(threads);
    // A byte comparison lets no last-bit difference through, so the photons may depend on the seed
    // and their index but not on how the loop is shared out.
    EXPECT_EQ(std::memcmp(a->particles, b->particles, 5000 * sizeof(Particle)), 0);

    // The next pass overwrites the builder's particles, so the first ones are copied out
    // beforehand.
    std::vector<Particle> first(a->particles, a->particles + 5000);
    source.cpu_generate_primaries(a);
    EXPECT_NE(std::memcmp(first.data(), a->particles, 5000 * sizeof(Particle)), 0);
}

TEST(ConeBeamSource, ZeroPhotonsIsAPassThatDoesNothing) {
    ConeBeamSource source;
    auto builder = stack(0);
    EXPECT_NO_THROW(source.cpu_generate_primaries(builder));
    // This runs on machines without a GPU too, where ten photons are refused with an exception; a
    // count of zero must therefore return before a device is needed.
    EXPECT_NO_THROW(source.gpu_generate_primaries(builder, 256));
}

TEST(ConeTheta, SmallAngleFormBelowOneThousandth) {
    // The largest float under the threshold, so the two forms are tested on neighbouring values.
    // For small q, rounding in 1 - q costs the arc cosine its precision, while sqrt(2q) keeps it.
    const float below = std::nextafter(0.001f, 0.0f);
    EXPECT_EQ(coneTheta(below), std::sqrt(below) * 1.4142135f);
    EXPECT_EQ(coneTheta(0.001f), std::acos(1.0f - 0.001f));
    EXPECT_EQ(coneTheta(0.0f), 0.0f);
    // Both forms agree where they meet.
    EXPECT_NEAR(coneTheta(below), coneTheta(0.001f), 1e-5f); // the forms differ by θ q / 12
}

struct SearchCase {
    std::vector<float> array;
    float x;
    int start;
    int expected;
};

class BinarySearchTest : public ::testing::TestWithParam<SearchCase> {};

TEST_P(BinarySearchTest, FirstIndexNotBelowX) {
    const SearchCase& c = GetParam();
    // The result may equal the array size, so a caller has to bound it before using it as an
    // index.
    EXPECT_EQ(binary_search(c.x, c.array.data(), static_cast<int>(c.array.size()), c.start), c.expected);
}

// For 0.21 the entry 0.2 is below and 0.5 is not, which gives index 1. The last case has three
// equal entries and must return the first of them.
INSTANTIATE_TEST_SUITE_P(Cases, BinarySearchTest,
                         ::testing::Values(SearchCase{{0.2f, 0.5f, 1.0f}, 0.0f, 0, 0},
                                           SearchCase{{0.2f, 0.5f, 1.0f}, 0.2f, 0, 0}, // equal counts as found
                                           SearchCase{{0.2f, 0.5f, 1.0f}, 0.21f, 0, 1},
                                           SearchCase{{0.2f, 0.5f, 1.0f}, 1.0f, 0, 2},
                                           SearchCase{{0.2f, 0.5f, 0.99f}, 1.0f, 0, 3}, // all below: size
                                           SearchCase{{0.2f, 0.5f, 1.0f}, 0.0f, 2, 2},  // from start on
                                           SearchCase{{0.2f, 0.5f, 1.0f}, 0.0f, 3, 3},  // start >= size
                                           SearchCase{{0.2f, 0.2f, 0.2f, 1.0f}, 0.2f, 0, 0}));

TEST(ConeBeamSource, DrawsAboveTheLastCumulativeValueTakeTheLastEnergy) {
    // A table whose last cumulative value stops short of 1: a tenth of the draws find no entry.
    std::vector<float> energies{0.03f, 0.05f}, cdf{0.5f, 0.9f};
    // The table only points into the two vectors, so they must outlive it. Filling it by hand
    // bypasses set_energySpectrum, which ends its tables at exactly 1.
    ConeBeamSource::Spectrum table;
    table.energies = energies.data();
    table.cdf = cdf.data();
    table.size = 2;
    auto builder = stack(10000);
    int last = 0;
    for (unsigned i = 0; i < builder->nb_particles; ++i) {
        cone_beam_source_primary_generator(builder->particles[i], builder->states[i], glm::vec3(0.0f), glm::mat3(1.0f),
                                           0.1f, table, 0);
        ASSERT_TRUE(builder->particles[i].energy == 0.03f || builder->particles[i].energy == 0.05f);
        last += builder->particles[i].energy == 0.05f;
    }
    // Draws from 0.5 to 0.9 take the second energy by search and those above 0.9 by the fallback,
    // 0.4 + 0.1 = 0.5 in all. The tolerance is five standard deviations, 0.025, tight enough to
    // notice the missing tenth.
    EXPECT_NEAR(last / 10000.0, 0.5, 5.0 * std::sqrt(0.25 / 10000.0));
}

TEST(ConeBeamSource, ThreeLineSpectrumFollowsItsDistribution) {
    const std::vector<float> energies{30e3f, 60e3f, 90e3f}, fluxes{1.0f, 2.0f, 5.0f};
    ConeBeamSource source;
    source.set_energySpectrum(energies, fluxes);
    ASSERT_EQ(source.spectrum.size, 3u);
    EXPECT_EQ(source.spectrum.energies[1], 0.06f);
    EXPECT_FLOAT_EQ(source.spectrum.cdf[0], 0.125f);
    EXPECT_FLOAT_EQ(source.spectrum.cdf[1], 0.375f);
    // The last value is compared exactly because a sum that rounds to just under 1 would leave
    // some draws without an entry.
    EXPECT_EQ(source.spectrum.cdf[2], 1.0f);

    auto builder = stack(photonCount);
    source.cpu_generate_primaries(builder);
    const ChiSquare chi = chiSquare(energyCounts(*builder, toMeV(energies)), shares(fluxes), photonCount);
    // The expected counts are 12500, 25000 and 62500, so no bins merge and three groups leave two
    // degrees of freedom.
    EXPECT_EQ(chi.degreesOfFreedom, 2);
    EXPECT_LT(chi.value, chiSquareLimit(chi.degreesOfFreedom));
}

TEST(ConeBeamSource, FilteredTubeSpectrumFollowsItsDistribution) {
    PeriodicTable::getInstance(false).load(QUILLON_RESOURCES_DIR);
    Spectrum tube;
    tube.initTubeSource(TubeKind::Reflexion, QUILLON_RESOURCES_DIR, "Tungsten", 80000, 12, 100, 1.0);
    FilterSettings aluminium;
    aluminium.name = "Al";
    aluminium.length = 1e-3;
    aluminium.density = 2699;
    tube.computeFilterTransmission({aluminium});
    const std::vector<float> fluxes = tube.getFilteredSourceSpectrum();
    // Energies and fluxes are paired by index, and the source refuses vectors of different
    // lengths.
    ASSERT_EQ(fluxes.size(), tube.energies.size());
    ConeBeamSource source;
    source.set_energySpectrum(tube.energies, fluxes);

    auto builder = stack(photonCount);
    source.cpu_generate_primaries(builder);
    const ChiSquare chi = chiSquare(energyCounts(*builder, toMeV(tube.energies)), shares(fluxes), photonCount);
    // Guards the check itself: if most bins merged into a few groups, the χ² test could pass
    // without resolving the shape of the spectrum.
    EXPECT_GT(chi.degreesOfFreedom, 50);
    EXPECT_LT(chi.value, chiSquareLimit(chi.degreesOfFreedom));
}

struct BadSpectrum {
    const char* what;
    std::vector<float> energies;
    std::vector<float> fluxes;
    bool invalidArgument; // else std::runtime_error
    std::string message;
};

class BadSpectrumTest : public ::testing::TestWithParam<BadSpectrum> {};

TEST_P(BadSpectrumTest, IsRefusedAndThePreviousTableStays) {
    const BadSpectrum& c = GetParam();
    ConeBeamSource source;
    // A valid table goes in first, with cumulative values 1/4 and 1, so that there is something a
    // refused call could damage.
    source.set_energySpectrum({10e3f, 20e3f}, {1.0f, 3.0f});
    try {
        source.set_energySpectrum(c.energies, c.fluxes);
        FAIL() << c.what << ": no exception";
    } catch (const std::invalid_argument& e) {
        // std::invalid_argument derives from std::logic_error, not from std::runtime_error, so
        // each handler sees only its own kind and the flag tells which was expected.
        EXPECT_TRUE(c.invalidArgument) << c.what;
        EXPECT_EQ(e.what(), c.message);
    } catch (const std::runtime_error& e) {
        EXPECT_FALSE(c.invalidArgument) << c.what;
        EXPECT_EQ(e.what(), c.message);
    }
    // The old table survives only if the input is checked in full before anything is replaced.
    ASSERT_EQ(source.spectrum.size, 2u);
    EXPECT_EQ(source.spectrum.energies[1], 0.02f);
    EXPECT_EQ(source.spectrum.cdf[0], 0.25f);
    EXPECT_EQ(source.spectrum.cdf[1], 1.0f);
}

const float nan = std::numeric_limits<float>::quiet_NaN();
const float inf = std::numeric_limits<float>::infinity();

// The negative case sums to +1, so a check of the sum alone would accept it. NaN compares false
// with everything, so tests for negative or zero miss it and finiteness needs its own check. Cases
// are named by index because GoogleTest does not allow the spaces in the descriptions.
INSTANTIATE_TEST_SUITE_P(
    Tables, BadSpectrumTest,
    ::testing::Values(
        BadSpectrum{"empty", {}, {}, false, "ERROR in set_energySpectrum. Spectrum has size 0."},
        BadSpectrum{"lengths",
                    {1e3f, 2e3f},
                    {1.0f},
                    false,
                    "ERROR in set_energySpectrum. Energies and fluxes vectors have diffrent sizes."},
        BadSpectrum{
            "all zero", {1e3f, 2e3f}, {0.0f, 0.0f}, true, "ERROR in set_energySpectrum. the fluxes sum to zero."},
        BadSpectrum{"negative", {1e3f, 2e3f}, {2.0f, -1.0f}, true, "ERROR in set_energySpectrum. a flux is negative."},
        BadSpectrum{
            "not a number", {1e3f, 2e3f}, {nan, 1.0f}, true, "ERROR in set_energySpectrum. a flux is not finite."},
        BadSpectrum{"infinite", {1e3f, 2e3f}, {1.0f, inf}, true, "ERROR in set_energySpectrum. a flux is not finite."}),
    [](const ::testing::TestParamInfo<BadSpectrum>& info) { return "case" + std::to_string(info.index); });

// Device photons against the host's: the same draws give the same photons, up to the device's own sine,
// cosine and arc cosine.
TEST(ConeBeamSourceGpu, MatchesTheCpuPathAndUploadsANewTable) {
    QUILLON_REQUIRE_GPU();
    ConeBeamSource source;
    source.set_direction(0.0f, -halfPi, 0.0f);
    source.set_aperture(0.4);
    source.set_energySpectrum({20e3f, 40e3f, 60e3f}, {1.0f, 2.0f, 3.0f});

    auto host = stack(10000, 99u);
    auto device = std::make_shared<ParticleBuilder>();
    // Seed and count match the host builder's, so photon i is drawn from the same random stream on
    // both sides.
    device->init(10000, 99u, true);
    source.cpu_generate_primaries(host);
    source.gpu_generate_primaries(device, 256);
    device->copy_particles_gpu2cpu();
    for (unsigned i = 0; i < 10000; ++i) {
        const Particle& h = host->particles[i];
        const Particle& d = device->particles[i];
        // Energies are copied from the table and must agree exactly, whereas directions pass
        // through trigonometric functions and get a tolerance.
        ASSERT_EQ(d.energy, h.energy) << i;
        ASSERT_NEAR(glm::length(d.dir - h.dir), 0.0f, 1e-5f) << i;
        ASSERT_EQ(d.pos, h.pos);
        ASSERT_EQ(d.status, PARTICLE_ALIVE);
        ASSERT_EQ(d.last_surface_id, -1);
    }

    source.set_energySpectrum({70e3f}, {1.0f});
    // A new table discards the device copy at once, and the null pointer makes the next GPU pass
    // upload again. With a stale copy, the photons below would still carry 0.02, 0.04 or 0.06.
    EXPECT_EQ(source.d_spectrum.energies, nullptr);
    source.gpu_generate_primaries(device, 128);
    device->copy_particles_gpu2cpu();
    for (unsigned i = 0; i < 10000; ++i) {
        ASSERT_EQ(device->particles[i].energy, 0.07f);
    }
}

TEST(ConeBeamSourceGpu, WithoutADeviceTheGpuPassIsRefused) {
    if (gpuAvailable()) {
        GTEST_SKIP() << "a CUDA device is present";
    }
    ConeBeamSource source;
    // The count is above zero so that the pass really needs a device; it must throw rather than
    // fall back to the host.
    EXPECT_THROW(source.gpu_generate_primaries(stack(10), 64), std::runtime_error);
}

} // namespace
