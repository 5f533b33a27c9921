/*
 * Checks what init puts in a stack of photons and their random states, on the host and on a CUDA
 * device. Host tests compare whole state arrays byte by byte or against a reference generator, so
 * a change in seeding shows up at once. The device tests depend on the machine: one runs only
 * without a GPU, the other only with one.
 */
#include "MCS/processes/ParticleBuilder.h"

#include "support/GpuTest.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <stdexcept>
#include <vector>

namespace {

// The state is taken by value, so drawing here leaves the builder's own state unadvanced and the
// same photon can be drawn from again.
std::vector<float> draws(KissState state, int count) {
    std::vector<float> values;
    for (int i = 0; i < count; ++i) {
        values.push_back(kiss_uniform(state));
    }
    return values;
}

TEST(Particle, DefaultRecordHasNoLastSurface) {
    const Particle particle{};
    EXPECT_EQ(particle.last_volume_id, -1);
    EXPECT_EQ(particle.last_surface_id, -1);
}

TEST(ParticleBuilder, SameSeedGivesTheSameStatesAndDraws) {
    ParticleBuilder a, b, other;
    a.init(1000, 1234u, false);
    b.init(1000, 1234u, false);
    // A seed one higher must already change the states.
    other.init(1000, 1235u, false);
    ASSERT_EQ(a.nb_particles, 1000u);
    EXPECT_EQ(a.seed, 1234u);
    EXPECT_EQ(std::memcmp(a.states, b.states, 1000 * sizeof(KissState)), 0);
    EXPECT_NE(std::memcmp(a.states, other.states, 1000 * sizeof(KissState)), 0);
    for (unsigned i : {0u, 1u, 999u}) {
        EXPECT_EQ(draws(a.states[i], 50), draws(b.states[i], 50));
    }
    // Neighbouring photons draw different sequences.
    EXPECT_NE(draws(a.states[0], 5), draws(a.states[1], 5));
}

TEST(ParticleBuilder, StatesAreTheMersenneTwisterOutputsWithFourLowBitsSet) {
    ParticleBuilder builder;
    builder.init(2000, 5489u, false);
    // 3499211612 is the first output of MT19937 under its default seed 5489.
    EXPECT_EQ(builder.states[0].x, 3499211612u | 1u);
    // One reference output is consumed per photon, in index order. Each of the four words sets a
    // different bit, so none can be zero: r = 0 would give 1, 2, 4 and 8.
    std::mt19937 reference(5489u);
    for (unsigned i = 0; i < builder.nb_particles; ++i) {
        const std::uint32_t r = reference();
        const KissState& s = builder.states[i];
        ASSERT_EQ(s.x, r | 1u) << i;
        ASSERT_EQ(s.y, r | 2u) << i;
        ASSERT_EQ(s.z, r | 4u) << i;
        ASSERT_EQ(s.w, r | 8u) << i;
        ASSERT_EQ(s.c, 0u);
        ASSERT_EQ(s.t, 0u);
        ASSERT_EQ(s.m, 0u);
    }
}

TEST(ParticleBuilder, CpuStackHasNoDeviceArraysAndDefaultPhotons) {
    ParticleBuilder builder;
    builder.init(16, 1u, false);
    EXPECT_NE(builder.particles, nullptr);
    EXPECT_EQ(builder.d_particles, nullptr);
    EXPECT_EQ(builder.d_states, nullptr);
    for (unsigned i = 0; i < 16; ++i) {
        EXPECT_EQ(builder.particles[i].last_volume_id, -1);
        EXPECT_EQ(builder.particles[i].last_surface_id, -1);
    }
}

TEST(ParticleBuilder, ZeroPhotonsAndRebuilding) {
    ParticleBuilder builder;
    builder.init(0, 7u, false);
    EXPECT_EQ(builder.nb_particles, 0u);
    EXPECT_EQ(builder.particles, nullptr);
    EXPECT_EQ(builder.states, nullptr);

    builder.init(10, 7u, false);
    // Initialising again with fewer photons must leave nothing of the first ten: count, seed and
    // states have to equal those of a new builder.
    builder.init(3, 8u, false);
    EXPECT_EQ(builder.nb_particles, 3u);
    EXPECT_EQ(builder.seed, 8u);
    ParticleBuilder fresh;
    fresh.init(3, 8u, false);
    EXPECT_EQ(std::memcmp(builder.states, fresh.states, 3 * sizeof(KissState)), 0);
}

TEST(ParticleBuilder, GpuStackWithoutADeviceIsRefused) {
    if (gpuAvailable()) {
        GTEST_SKIP() << "a CUDA device is present";
    }
    // Reached only without a device; asking for the GPU stack must throw rather than fall back to
    // the host.
    ParticleBuilder builder;
    EXPECT_THROW(builder.init(8, 1u, true), std::runtime_error);
}

TEST(ParticleBuilder, DevicePhotonsRoundTrip) {
    QUILLON_REQUIRE_GPU();
    ParticleBuilder builder;
    builder.init(100, 3u, true);
    ASSERT_NE(builder.d_particles, nullptr);
    ASSERT_NE(builder.d_states, nullptr);
    for (unsigned i = 0; i < 100; ++i) {
        builder.particles[i].energy = static_cast<float>(i);
    }
    builder.copy_particles_cpu2gpu();
    for (unsigned i = 0; i < 100; ++i) {
        // Overwriting the host copy makes the final comparison depend on the device: had either
        // copy done nothing, -1 or another wrong value would remain instead of i.
        builder.particles[i].energy = -1.0f;
    }
    builder.copy_particles_gpu2cpu();
    for (unsigned i = 0; i < 100; ++i) {
        EXPECT_EQ(builder.particles[i].energy, static_cast<float>(i));
    }
}

} // namespace
