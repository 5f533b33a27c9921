#include "RandnKissGpu.h"

#include "support/GpuTest.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(RandnKissGpu, DeviceStreamsMatchTheHostStreams) {
    QUILLON_REQUIRE_GPU();
    constexpr std::uint32_t seed = 0xBADC0DEu;
    constexpr int streams = 1000;
    constexpr int draws = 64;
    std::vector<RandnKiss> seeded;
    std::vector<std::uint32_t> words;
    std::vector<float> normals;
    ASSERT_TRUE(drawRandnKissOnGpu(seed, streams, draws, seeded, words, normals));

    for (int i = 0; i < streams; ++i) {
        RandnKiss host(KissState{});
        host.seedFromIndex(seed, static_cast<std::uint32_t>(i));
        const KissState& device = seeded[i].state;
        ASSERT_TRUE(device.x == host.state.x && device.y == host.state.y && device.z == host.state.z &&
                    device.w == host.state.w && device.c == host.state.c && !seeded[i].hasSpare)
            << "stream " << i;
        KissState wordsState = host.state;
        for (int d = 0; d < draws; ++d) {
            ASSERT_EQ(words[i * draws + d], kissNextWord(wordsState)) << "stream " << i << ", draw " << d;
            // Integer arithmetic is identical; the device's logf, sinf and cosf may differ by an ulp or two.
            const float expected = host.randn();
            ASSERT_NEAR(normals[i * draws + d], expected, 1e-5f * (1.0f + std::fabs(expected)))
                << "stream " << i << ", draw " << d;
        }
    }
}
