// The watertight ray–triangle test, its plane-distance variant, the 2-D point-in-triangle helpers and the
// hash-based uniform numbers.

#include "renderer/RayTriangle.h"
#include "renderer/HashUniform.h"
#include "renderer/TriangleCoverage.h"

#include <glm/geometric.hpp>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

// The triangle (0,0,1), (2,0,1), (0,2,1) in the plane z = 1.
const glm::vec3 A(0, 0, 1), B(2, 0, 1), C(0, 2, 1);

// One ray against the triangle A, B, C. The expected t counts lengths of direction, so the hit
// point is origin + t * direction; it is compared only when hit is true, and the misses just carry
// 0.
struct RayCase {
    std::string name;
    glm::vec3 origin;
    glm::vec3 direction;
    bool hit;
    float t;
};

} // namespace

// Each expected t can be worked out from the plane z = 1. The unnormalised case starts at z = -1
// and gains 4 per unit of t, so it needs (1 + 1) / 4 = 0.5. The dominant axis x case reaches (-1 +
// 1.5, 0.5, 0.9 + 0.1) = (0.5, 0.5, 1) at t = 1.
TEST(IntersectTriangle, DecidesHitsAndDistancesOfSingleRays) {
    const std::vector<RayCase> cases = {
        {"straight through the inside", {0.5f, 0.5f, 0}, {0, 0, 1}, true, 1.0f},
        {"unnormalised direction: t in its lengths", {0.5f, 0.5f, -1}, {0, 0, 4}, true, 0.5f},
        {"from the far side (back face)", {0.5f, 0.5f, 3}, {0, 0, -1}, true, 2.0f},
        {"oblique", {0, 0, 0}, {0.5f, 0.5f, 1}, true, 1.0f},
        {"origin on the triangle", {0.5f, 0.5f, 1}, {0, 0, 1}, true, 0.0f},
        {"pointing away from the plane", {0.5f, 0.5f, 0}, {0, 0, -1}, false, 0},
        {"beside the triangle", {1.5f, 1.5f, 0}, {0, 0, 1}, false, 0},
        {"parallel to the plane", {0.5f, 0.5f, 0}, {1, 0, 0}, false, 0},
        {"through a vertex", {2, 0, 0}, {0, 0, 1}, true, 1.0f},
        {"dominant axis x", {-1, 0.5f, 0.9f}, {1.5f, 0, 0.1f}, true, 1.0f},
    };
    for (const RayCase& c : cases) {
        SCOPED_TRACE(c.name);
        // No case expects -7, so a reported hit that leaves t unwritten fails the distance check.
        float t = -7;
        EXPECT_EQ(intersectTriangle(c.origin, c.direction, A, B, C, t), c.hit);
        // After a miss the value of t is left unchecked, so this test promises callers nothing
        // about it.
        if (c.hit) {
            EXPECT_NEAR(t, c.t, 1e-6f);
        }
    }
}

TEST(IntersectTriangle, NoRayThroughTheEdgesOrCentreOfAFanSlipsBetweenItsTriangles) {
    // Eight triangles around the centre (0.3, 0.7, 2), rim corners at awkward float positions, a little out of
    // plane but never folded over as seen from the ray origins (no spoke is a silhouette).
    const glm::vec3 centre(0.3f, 0.7f, 2.0f);
    std::vector<glm::vec3> rim;
    for (int k = 0; k < 8; ++k) {
        const float angle = 0.1f + 0.785398f * static_cast<float>(k);
        // The eight corners stand one unit from the centre in x and y, about 45 degrees apart,
        // with z between 1.9 and 2.1.
        rim.emplace_back(centre.x + std::cos(angle), centre.y + std::sin(angle), 2.0f + 0.1f * std::sin(3.0f * angle));
    }
    const std::vector<glm::vec3> origins = {{0, 0, 0}, {0.31f, -2.0f, -1.0f}, {-3.0f, 0.7f, -1.0f}};
    for (const glm::vec3& origin : origins) {
        // Rays aimed at the centre and at points along every spoke (edges shared by two triangles).
        std::vector<glm::vec3> targets{centre};
        for (const glm::vec3& corner : rim) {
            // The fractions stay strictly between 0 and 1, so each target lies inside the fan.
            // Rounding may put it a hair to either side of the spoke, and one of the two
            // neighbouring triangles must still take it.
            for (float f : {0.137f, 0.5f, 0.911f}) {
                targets.push_back(centre + f * (corner - centre));
            }
        }
        for (const glm::vec3& target : targets) {
            int hits = 0;
            for (int k = 0; k < 8; ++k) {
                float t = 0;
                // The modulo closes the fan: triangle 7 joins rim corner 7 to corner 0. Only the
                // hit counts here; t is discarded.
                hits += intersectTriangle(origin, target - origin, centre, rim[k], rim[(k + 1) % 8], t) ? 1 : 0;
            }
            // At least one hit, not exactly one: a ray on a shared edge may count for both
            // neighbours, and one through the centre for several triangles.
            EXPECT_GE(hits, 1) << "ray from " << origin.x << "," << origin.y << "," << origin.z << " towards "
                               << target.x << "," << target.y << "," << target.z;
        }
    }
}

// The expected distances are (1 - z) / direction.z: from z = 3 with a unit step that is -2, and
// from z = 0 with a step of 0.5 it is 2. A caller therefore has to test the sign and the
// triangle's bounds itself.
TEST(IntersectTrianglePlane, GivesTheDistanceToThePlaneEvenBesideOrBehind) {
    EXPECT_NEAR(intersectTrianglePlane({5, 5, 0}, {0, 0, 1}, A, B, C), 1.0f, 1e-6f);    // beside the triangle
    EXPECT_NEAR(intersectTrianglePlane({5, 5, 3}, {0, 0, 1}, A, B, C), -2.0f, 1e-6f);   // plane behind
    EXPECT_NEAR(intersectTrianglePlane({0, 0, 0}, {0, 0, 0.5f}, A, B, C), 2.0f, 1e-6f); // unnormalised
    // A parallel ray has no distance to the plane. Infinity and NaN both pass, so callers should
    // test with isfinite rather than compare with one particular value.
    EXPECT_FALSE(std::isfinite(intersectTrianglePlane({0.5f, 0.5f, 0}, {1, 0, 0}, A, B, C)));
}

TEST(PointInTriangle, CountsEdgesAndVerticesAsInsideForBothWindings) {
    const glm::vec2 a(0, 0), b(4, 0), c(0, 4);
    struct Case {
        glm::vec2 p;
        bool inside;
    };
    // The long edge is x + y = 4, so (2, 2) lies on it and counts as inside, while (3, 3), with a
    // sum of 6, is beyond it.
    for (const Case& k : {Case{{1, 1}, true}, Case{{2, 0}, true}, Case{{0, 0}, true}, Case{{2, 2}, true},
                          Case{{3, 3}, false}, Case{{-0.1f, 1}, false}}) {
        EXPECT_EQ(pointInTriangle(k.p, a, b, c), k.inside) << k.p.x << "," << k.p.y;
        EXPECT_EQ(pointInTriangle(k.p, a, c, b), k.inside) << k.p.x << "," << k.p.y;
    }
    // The value is twice the signed area: legs of 4 and 4 give 16, and swapping two vertices flips
    // the sign. Code that relies on the sign depends on the vertex order.
    EXPECT_FLOAT_EQ(edgeSign(a, b, c), 16.0f);
    EXPECT_FLOAT_EQ(edgeSign(a, c, b), -16.0f);
}

TEST(FixedPointTriangle, RoundsVerticesToTheNearestStepHalvesAwayFromZero) {
    // These values catch shortcuts such as floor(v + 0.5f): 0.49999997f + 0.5f rounds to 1 in
    // float and would give 1 instead of 0. For halves the direction matters: -2.5 must give -3.
    for (float v :
         {0.0f, 0.49999997f, 0.5f, -0.5f, 1.5f, -2.5f, 2.4999998f, -0.50000006f, 123456.5f, -5e8f, 536870911.0f}) {
        EXPECT_EQ(FixedPointTriangle::nearestInteger(v), std::llround(v)) << v;
    }
}

TEST(FixedPointTriangle, CoveredColumnsOfEachRowAreThePixelsAllThreeEdgesHold) {
    // Every row's columns against the edge functions evaluated pixel by pixel: small, thin, degenerate,
    // upright and far-off triangles of both orientations, with both step sizes the rasterisers use.
    std::mt19937 random(75);
    std::uniform_real_distribution<float> near(-3.0f, 40.0f);
    // At 32 steps per pixel a coordinate of 2e6 is 6.4e7 steps, and the product of two of those is
    // about 4e15, so these triangles need edge arithmetic in 64 bits.
    std::uniform_real_distribution<float> far(-2.0e6f, 2.0e6f);
    std::vector<std::array<glm::vec2, 3>> triangles = {
        {{{5, 5}, {5, 5}, {5, 5}}},                     // a point
        {{{1, 1}, {30, 30}, {15.5f, 15.5f}}},           // a segment
        {{{10, 0}, {10, 37}, {10.03125f, 20}}},         // upright sliver on a column
        {{{0, 10}, {37, 10}, {20, 10.5f}}},             // flat sliver on a row
        {{{-1e6f, -1e6f}, {1e6f, 3}, {7, 1e6f}}},       // far beyond the rectangle on every side
        {{{2.5f, 2.5f}, {20.5f, 2.5f}, {2.5f, 20.5f}}}, // corners on pixel centres
    };
    for (int i = 0; i < 400; ++i) {
        // Every tenth triangle gets a far x on its first vertex and a far y on its second; the
        // third vertex stays near, so its long edges can still cross the tested rectangle.
        auto& distribution = i % 10 == 0 ? far : near;
        triangles.push_back({{{distribution(random), near(random)},
                              {near(random), distribution(random)},
                              {near(random), near(random)}}});
    }
    // Both ranges are half-open: columns 0 to 36 and rows -2 to 34. The negative rows check that
    // nothing assumes y starts at zero.
    const std::int64_t x0 = 0, x1 = 37, y0 = -2, y1 = 35;
    // The step size changes how vertices round: 10.03125 is 160.5 in sixteenths, a half, but
    // exactly 321 in thirty-seconds.
    for (const std::int64_t steps : {16, 32}) {
        for (const auto& screen : triangles) {
            const FixedPointTriangle fixed(screen, steps);
            for (std::int64_t y = y0; y < y1; ++y) {
                std::vector<std::int64_t> expected;
                for (std::int64_t x = x0; x < x1; ++x) {
                    bool inside = true;
                    for (const FixedPointEdge& edge : fixed.edges) {
                        // Pixel (x, y) is sampled at (steps * x, steps * y), so pixel 3 sits at 48
                        // for 16 steps. The comparison is strict: a value of 0 is outside.
                        inside = inside && edge.at(steps * x, steps * y) > 0;
                    }
                    if (inside) {
                        expected.push_back(x);
                    }
                }
                std::vector<std::int64_t> visited;
                fixed.forEachCoveredPixel(x0, x1, y, y + 1,
                                          [&](std::int64_t x, std::int64_t) { visited.push_back(x); });
                const auto [first, end] = fixed.coveredColumns(y, x0, x1);
                // Comparing whole lists also checks the order, left to right without repeats.
                // ASSERT stops at the first bad row, whose message names the triangle, instead of
                // reporting thousands.
                ASSERT_EQ(visited, expected) << "steps " << steps << ", row " << y << ", triangle (" << screen[0].x
                                             << ", " << screen[0].y << ") (" << screen[1].x << ", " << screen[1].y
                                             << ") (" << screen[2].x << ", " << screen[2].y << ")";
                // For a row without covered pixels this demands end equal to first; an end below
                // first would fail.
                ASSERT_EQ(end - first, static_cast<std::int64_t>(expected.size()));
            }
        }
    }
}

TEST(HashUniform, FollowsThePixelHashAndStaysInTheClosedUnitInterval) {
    // Reference values of the three multiply–xorshift rounds, computed independently.
    EXPECT_EQ(pixelHash(0u), 0x67b2772fu);
    EXPECT_EQ(pixelHash(1u), 0x08fcaab9u);
    EXPECT_EQ(pixelHash(12345u), 0xe41122bfu);
    EXPECT_EQ(pixelHash(0xffffffffu), 0xc846935bu);

    std::uint32_t state = 7;
    const float expected[] = {0.01580110751092434f, 0.4796684980392456f, 0.6010563969612122f};
    const std::uint32_t states[] = {0x040b8a95u, 0x7acb8dc5u, 0x99ded486u};
    for (int i = 0; i < 3; ++i) {
        // Exact equality is intended, so a change in the conversion to float shows too. The number
        // is the new state as a fraction of 2^32: 0x040b8a95 is 67865237, and 67865237 /
        // 4294967296 is about 0.0158.
        EXPECT_EQ(hashUniform(state), expected[i]);
        EXPECT_EQ(state, states[i]);
    }
    double sum = 0;
    for (int i = 0; i < 100000; ++i) {
        const float u = hashUniform(state);
        ASSERT_GE(u, 0.0f);
        // 1.0 itself is allowed: a float keeps 24 significant bits, so states close to 0xffffffff
        // round up to it. Code that scales the number to an index must handle that end.
        ASSERT_LE(u, 1.0f);
        sum += u;
    }
    // The mean of 100000 uniform numbers has a standard error of 0.289 / sqrt(100000), about
    // 0.0009, so the tolerance is over five of those. The fixed starting state makes the result
    // repeatable.
    EXPECT_NEAR(sum / 100000, 0.5, 0.005);
}
