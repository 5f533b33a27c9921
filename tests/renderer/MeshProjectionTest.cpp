// The mesh projection: coverage of the detector grid, interval pairing and sub-component claims, threads,
// cancellation and input checks.

#include "ViewFixtures.h"

#include "renderer/MeshProjection.h"
#include "renderer/ProjectionScreen.h"

#include "support/LogCapture.h"

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

const glm::mat4 identity(1.0f);
// Scene units are pixels: P = Q = parallel is a parallel beam along −z whose pixel (x, y) is the scene point
// (x, y, ·), whose detector is the plane z = 0 and whose distances are measured from it.
const glm::mat4 parallel(glm::scale(identity, glm::vec3(1.0f, 1.0f, -1.0f)));

std::vector<ProjectionScreen> screens(std::size_t count, int width, int height) {
    std::vector<ProjectionScreen> result;
    for (std::size_t i = 0; i < count; ++i) {
        result.emplace_back(width, height);
    }
    return result;
}

std::size_t hitsAt(const HitLists& hits, int x, int y) {
    return hits[static_cast<std::size_t>(x + y * hits.width())].size();
}

glm::vec3 at(float x, float y, float z = 3.0f) {
    return {x, y, z};
}

struct CoverageCase {
    std::string name;
    Mesh mesh;
};

} // namespace

TEST(MeshCoverage, TrianglesSharingEdgesOrAVertexThroughPixelCentresCoverEachPixelOnce) {
    // The square (1, 1)–(7, 7) cut along its diagonal through the centres (2, 2) … (6, 6), and cut into eight
    // triangles around the centre (4, 4) whose spokes run along rows, columns and diagonals of centres.
    // Windings are mixed on purpose.
    const std::vector<CoverageCase> cases = {
        {"two triangles", meshOf({{at(1, 1), at(7, 1), at(7, 7)}, {at(1, 1), at(1, 7), at(7, 7)}})},
        {"eight-triangle fan", meshOf({{at(4, 4), at(7, 4), at(7, 7)},
                                       {at(4, 4), at(4, 7), at(7, 7)},
                                       {at(4, 4), at(4, 7), at(1, 7)},
                                       {at(4, 4), at(1, 4), at(1, 7)},
                                       {at(4, 4), at(1, 1), at(1, 4)},
                                       {at(4, 4), at(4, 1), at(1, 1)},
                                       {at(4, 4), at(7, 1), at(4, 1)},
                                       {at(4, 4), at(7, 4), at(7, 1)}})},
    };
    for (const CoverageCase& c : cases) {
        SCOPED_TRACE(c.name);
        HitLists hits(9, 9);
        rasterizeMeshHits(c.mesh, identity, parallel, hits, 1);
        // Inside the square exactly once; on its outline at most once (the fill rule decides).
        for (int y = 0; y < 9; ++y) {
            for (int x = 0; x < 9; ++x) {
                const bool inside = x > 1 && x < 7 && y > 1 && y < 7;
                EXPECT_LE(hitsAt(hits, x, y), 1u) << x << ", " << y;
                if (inside) {
                    EXPECT_EQ(hitsAt(hits, x, y), 1u) << x << ", " << y;
                }
            }
        }
    }
}

TEST(MeshCoverage, EveryRayCrossesAClosedMeshAnEvenNumberOfTimes) {
    const Mesh sphere = resourceMesh("sphere_d1mm.stl");
    const Mesh cube = resourceMesh("cube_1mm.stl");
    const TestView views[] = {coneBeamView(0.02, 0.02, 128, 128, 16e-6), parallelBeamView(1.0, 0.02, 128, 128, 8e-6)};
    for (const TestView& view : views) {
        for (const Mesh* mesh : {&sphere, &cube}) {
            const glm::mat4 modelView(glm::rotate(placement(0.001), 0.7, glm::dvec3(1, 2, 3)));
            HitLists hits(view.width, view.height);
            rasterizeMeshHits(*mesh, modelView, view.projection, hits, 3);
            std::size_t odd = 0;
            for (std::size_t p = 0; p < hits.size(); ++p) {
                odd += hits[p].size() % 2;
            }
            EXPECT_EQ(odd, 0u) << (view.perspective ? "cone" : "parallel") << " beam, " << mesh->triangles.size()
                               << " triangles";
            EXPECT_GT(hits.hitCount(), 1000u);
        }
    }
}

TEST(MeshCoverage, TrianglesBeyondTheDetectorAddNothingAndPartlyVisibleOnesOnlyTheirVisiblePart) {
    HitLists hits(8, 8);
    const Mesh beyond = meshOf({{at(-20, 2), at(-10, 2), at(-10, 6)}, // left
                                {at(12, 1), at(30, 1), at(30, 7)},    // right
                                {at(2, -9), at(6, -9), at(4, -2)},    // above
                                {at(2, 10), at(6, 10), at(4, 40)}});  // below
    rasterizeMeshHits(beyond, identity, parallel, hits, 2);
    EXPECT_EQ(hits.hitCount(), 0u);

    const Mesh straddling = meshOf({{at(-100, -100, 5), at(300, -100, 5), at(-100, 300, 5)}});
    rasterizeMeshHits(straddling, identity, parallel, hits, 1);
    EXPECT_EQ(hits.hitCount(), 64u);   // every pixel once
    EXPECT_FLOAT_EQ(hits[9][0], 0.0f); // measured from the plane of the mesh's first corner: the triangle's own
}

// A box reaching behind the source (the source outside it): its triangles across the source plane are cut to
// their part in front, so every ray still crosses the box an even number of times and measures its chord.
TEST(MeshCoverage, TrianglesReachingBehindTheSourceCountTheirPartInFront) {
    const Mesh cube = resourceMesh("cube_1mm.stl");
    const TestView view = coneBeamView(0.05, 0.05, 65, 65, 1e-4);
    // x from 0.55 mm to 20.55 mm, y ±2 cm, z from 1 cm behind the source to 2 cm in front of it: the rays
    // towards columns 60 and up enter through the face x = 0.55 mm and leave through z = −3 cm; behind the
    // source each ray runs at negative x, outside the box.
    const glm::dmat4 model =
        glm::scale(glm::translate(glm::dmat4(1.0), glm::dvec3(0.01055, 0.0, -0.045)), glm::dvec3(0.02, 0.04, 0.03));
    LogCapture log;
    HitLists hits(view.width, view.height);
    rasterizeMeshHits(cube, glm::mat4(model), view.projection, hits, 1);
    EXPECT_TRUE(log.messages(boost::log::trivial::warning).empty());

    ProjectedComponent component;
    component.body.meshes = {&cube};
    component.body.model = glm::mat4(model);
    component.body.density = 1;
    std::vector<ProjectionScreen> out = screens(1, view.width, view.height);
    projectObjects({component}, identity, view.projection, out, 1);
    const ConvexSolid solid(cube, model);
    int crossed = 0;
    for (int y = 0; y < view.height; ++y) {
        for (int x = 0; x < view.width; ++x) {
            EXPECT_EQ(hitsAt(hits, x, y) % 2, 0u) << x << ", " << y;
            glm::dvec3 origin, direction;
            view.pixelRay(x, y, origin, direction);
            const double chord = solid.chord(origin, direction);
            crossed += chord > 0 ? 1 : 0;
            EXPECT_NEAR(out[0].values[static_cast<std::size_t>(x + y * view.width)], chord, 1e-6) << x << ", " << y;
        }
    }
    EXPECT_GT(crossed, 4 * 65);
}

// A mesh that holds the source is cut at the source plane and every ray starts inside it: its part in front
// of the source counts the stretch of each ray from the source to where the ray leaves it, through the face
// ahead or a side face, also with the source on its back face, and a sub-component that holds the source too
// claims its own stretch. On one and on three threads.
TEST(MeshProjection, AMeshHoldingTheSourceCountsEachRayFromTheSourceToItsExit) {
    const Mesh cube = resourceMesh("cube_1mm.stl");
    const double d0 = 0.05;
    const TestView view = coneBeamView(d0, 0.05, 33, 33, 1e-4);
    const auto box = [](const glm::dvec3& centre, const glm::dvec3& edges) {
        return glm::scale(glm::translate(glm::dmat4(1.0), centre), edges);
    };
    const glm::dvec3 fourMillimetres(0.004);
    const glm::dmat4 none(1.0);
    struct SourceCase {
        const char* name;
        glm::dmat4 component;
        glm::dmat4 sub; // placed only when withSub
        bool withSub;
        bool sideExits; // many rays leave through a side face
    };
    const SourceCase cases[] = {
        {"the source at the centre", box({0, 0, -d0}, fourMillimetres), none, false, false},
        // x from −0.02 mm to 3.98 mm, z from 1 mm behind the source to 19 mm in front of it: rays towards
        // the columns left of the centre leave through the face x = −0.02 mm, the others through the front.
        {"rays leaving through a side face", box({0.00198, 0, -d0 + 0.009}, {0.004, 0.004, 0.02}), none, false, true},
        {"the source on the back face", box({0, 0, -d0 + 0.002}, fourMillimetres), none, false, false},
        {"a sub-component holding the source too", box({0, 0, -d0}, fourMillimetres),
         box({0, 0, -d0 + 0.0005}, glm::dvec3(0.002)), true, false},
    };
    for (const SourceCase& c : cases) {
        ProjectedComponent component;
        component.body.meshes = {&cube};
        component.body.model = glm::mat4(c.component);
        component.body.density = 1;
        if (c.withSub) {
            component.subComponents.resize(1);
            component.subComponents[0].meshes = {&cube};
            component.subComponents[0].model = glm::mat4(c.sub);
            component.subComponents[0].density = 1;
        }
        const ConvexSolid body(cube, c.component);
        const ConvexSolid sub(cube, c.sub);
        for (const int threads : {1, 3}) {
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(threads) + " threads");
            std::vector<ProjectionScreen> out = screens(2, view.width, view.height);
            projectObjects({component}, identity, view.projection, out, threads);
            int sideExits = 0;
            for (int y = 0; y < view.height; ++y) {
                for (int x = 0; x < view.width; ++x) {
                    glm::dvec3 origin, direction;
                    view.pixelRay(x, y, origin, direction);
                    const double whole = body.chord(origin, direction, 0.0);
                    const double claimed = c.withSub ? sub.chord(origin, direction, 0.0) : 0.0;
                    const std::size_t p = static_cast<std::size_t>(x + y * view.width);
                    ASSERT_NEAR(out[0].values[p], whole - claimed, 1e-6) << x << ", " << y;
                    ASSERT_NEAR(out[1].values[p], claimed, 1e-6) << x << ", " << y;
                    sideExits += whole < 0.0189 ? 1 : 0;
                }
            }
            if (c.sideExits) {
                EXPECT_GT(sideExits, 10 * view.height);
            }
        }
    }
}

TEST(MeshCoverage, TrianglesWithACornerThatIsNotAPointAreSkippedWithAWarning) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Mesh mesh = meshOf({{at(1, 1), at(7, 1), at(7, 7)}, {at(1, 1), at(nan, 7), at(7, 7)}});
    LogCapture log;
    HitLists hits(9, 9);
    rasterizeMeshHits(mesh, identity, parallel, hits, 1);
    EXPECT_GT(hits.hitCount(), 0u);
    EXPECT_EQ(log.messages(boost::log::trivial::warning),
              std::vector<std::string>{
                  "1 of 2 mesh triangles were not projected: a corner has no finite position in the view"});
}

namespace {

struct IntervalCase {
    std::string name;
    std::vector<float> componentHits;
    struct Claim {
        float a, b;
        int owner;
    };
    std::vector<Claim> claims;
    std::vector<PathInterval> expected;
};

} // namespace

TEST(PathIntervals, PairTheComponentHitsAndHandOutTheClaimedStretches) {
    const std::vector<IntervalCase> cases = {
        {"pairs, odd last hit ignored", {0, 2, 4, 6, 9}, {}, {{0, 2, 0}, {4, 6, 0}}},
        {"one hit: no interval", {3}, {{0, 9, 1}}, {}},
        {"inside", {0, 4}, {{1, 3, 1}}, {{0, 1, 0}, {1, 3, 1}, {3, 4, 0}}},
        {"from the start", {0, 4}, {{0, 3, 1}}, {{0, 3, 1}, {3, 4, 0}}},
        {"up to the end", {0, 4}, {{1, 4, 1}}, {{0, 1, 0}, {1, 4, 1}}},
        {"sticking out before", {0, 4}, {{-2, 1, 1}}, {{0, 1, 1}, {1, 4, 0}}},
        {"sticking out after", {0, 4}, {{3, 7, 1}}, {{0, 3, 0}, {3, 4, 1}}},
        {"in a gap", {0, 2, 4, 6}, {{2.5f, 3.5f, 1}}, {{0, 2, 0}, {4, 6, 0}}},
        {"beyond the last interval", {0, 2}, {{3, 5, 1}}, {{0, 2, 0}}},
        {"across a gap", {0, 2, 4, 6}, {{1, 5, 1}}, {{0, 1, 0}, {1, 2, 1}, {4, 5, 1}, {5, 6, 0}}},
        {"overlap: the earlier keeps it",
         {0, 4},
         {{1, 3, 1}, {2, 3.5f, 2}},
         {{0, 1, 0}, {1, 3, 1}, {3, 3.5f, 2}, {3.5f, 4, 0}}},
        {"inside an earlier claim", {0, 4}, {{1, 3, 1}, {1.5f, 2.5f, 2}}, {{0, 1, 0}, {1, 3, 1}, {3, 4, 0}}},
        {"two pairs of one sub-component",
         {0, 10},
         {{1, 2, 1}, {5, 6, 1}},
         {{0, 1, 0}, {1, 2, 1}, {2, 5, 0}, {5, 6, 1}, {6, 10, 0}}},
    };
    for (const IntervalCase& c : cases) {
        SCOPED_TRACE(c.name);
        HitLists hits(1, 1);
        for (float h : c.componentHits) {
            hits.append(std::size_t{0}, h);
        }
        PathIntervals intervals;
        intervals.pairHits(hits[0]);
        for (const IntervalCase::Claim& claim : c.claims) {
            intervals.claim(claim.a, claim.b, claim.owner);
        }
        EXPECT_EQ(intervals.intervals(), c.expected);
    }
}

namespace {

// A cube of the given edge centred on (16, 16, centreZ), in the pixel-unit scene of a 32 × 32 screen.
struct Block {
    float centreZ;
    float edge;
    double density;
};

struct ClaimCase {
    std::string name;
    Block component;
    std::vector<Block> subComponents;
    std::vector<float> expected; // path length at the centre pixel, component first
};

ProjectedObject blockObject(const Mesh& cube, const Block& block) {
    ProjectedObject object;
    object.meshes = {&cube};
    object.model = glm::mat4(placement(block.edge, glm::dvec3(16, 16, block.centreZ)));
    object.density = block.density;
    return object;
}

} // namespace

TEST(MeshProjection, SubComponentsClaimWhatLiesInsideTheirParent) {
    const Mesh cube = resourceMesh("cube_1mm.stl");
    // The component spans z = 16 … 24 on the centre pixel's ray.
    const std::vector<ClaimCase> cases = {
        {"alone", {20, 8, 1}, {}, {8}},
        {"inside", {20, 8, 1}, {{20, 4, 1}}, {4, 4}},
        {"hole of density 0", {20, 8, 1}, {{20, 4, 0}}, {4, 0}},
        {"sticking out", {20, 8, 1}, {{24, 4, 1}}, {6, 2}},
        {"wholly outside", {20, 8, 1}, {{40, 4, 1}}, {8, 0}},
        {"overlapping: the earlier keeps the overlap", {20, 8, 1}, {{19, 4, 1}, {21, 4, 1}}, {2, 4, 2}},
        {"component of density 0", {20, 8, 0}, {{20, 4, 1}}, {0, 4}},
    };
    for (const ClaimCase& c : cases) {
        SCOPED_TRACE(c.name);
        ProjectedComponent component;
        component.body = blockObject(cube, c.component);
        for (const Block& sub : c.subComponents) {
            component.subComponents.push_back(blockObject(cube, sub));
        }
        std::vector<ProjectionScreen> out = screens(c.expected.size(), 32, 32);
        projectObjects({component}, identity, parallel, out, 1);
        for (std::size_t j = 0; j < c.expected.size(); ++j) {
            EXPECT_NEAR(out[j].values[16 + 16 * 32], c.expected[j], 1e-5f) << "screen " << j;
        }
    }
}

// Only the stretch of a ray between the source and the detector reaches the image: a cube across the
// detector plane counts only its part before it, one beyond it nothing, and a sub-component claims only what
// lies before the plane.
TEST(MeshProjection, OnlyTheStretchBeforeTheDetectorPlaneHasLength) {
    const Mesh cube = resourceMesh("cube_1mm.stl");
    const double d1 = 0.02;
    struct PlaneCase {
        const char* name;
        double centre;    // of the component's 4 mm cube along the beam, metres
        double subCentre; // of a 1 mm (2 mm when across the plane) sub-component cube; 0: none
        double subEdge;
        float expected; // path length at the centre pixel, metres
        float expectedSub;
    };
    const PlaneCase cases[] = {
        {"before the plane", 0.0, 0, 0, 0.004f, 0},
        {"across the plane", d1, 0, 0, 0.002f, 0},
        {"mostly beyond", d1 + 0.001, 0, 0, 0.001f, 0},
        {"wholly beyond", d1 + 0.003, 0, 0, 0, 0},
        {"a sub-component beyond the plane", d1, d1 + 0.001, 0.001, 0.002f, 0},
        {"a sub-component across the plane", d1, d1 - 0.0005, 0.002, 0.0005f, 0.0015f},
    };
    const TestView views[] = {coneBeamView(0.05, d1, 33, 33, 1e-4), parallelBeamView(1.0, d1, 33, 33, 1e-4)};
    for (const TestView& view : views) {
        for (const PlaneCase& c : cases) {
            SCOPED_TRACE(std::string(view.perspective ? "cone beam, " : "parallel beam, ") + c.name);
            ProjectedComponent component;
            component.body.meshes = {&cube};
            component.body.model = glm::mat4(placement(0.004, glm::dvec3(0, 0, c.centre)));
            component.body.density = 1;
            if (c.subCentre != 0) {
                component.subComponents.resize(1);
                component.subComponents[0].meshes = {&cube};
                component.subComponents[0].model = glm::mat4(placement(c.subEdge, glm::dvec3(0, 0, c.subCentre)));
                component.subComponents[0].density = 1;
            }
            std::vector<ProjectionScreen> out = screens(2, view.width, view.height);
            projectObjects({component}, identity, view.projection, out, 1);
            EXPECT_NEAR(out[0].values[16 + 16 * 33], c.expected, 1e-6f);
            EXPECT_NEAR(out[1].values[16 + 16 * 33], c.expectedSub, 1e-6f);
        }
    }
}

// The search for the sample in the views tells a mesh between the source and the detector from one that
// reaches beyond either plane, and one wholly beyond the detector or behind the source from one in view; a
// mesh that holds the whole beam is in view although none of its faces lies between the planes.
TEST(MeshProjection, TheViewSearchTellsWhereAMeshLiesAlongTheBeam) {
    const Mesh cube = resourceMesh("cube_1mm.stl");
    const std::vector<float> bounds = cube.getBoundingBox(glm::mat4(1.0f));
    const double d0 = 0.05, d1 = 0.02;
    struct AlongCase {
        const char* name;
        double centre;    // of the cube, metres
        double edge;      // metres
        bool parallelToo; // a parallel beam has no source plane
        bool reaches;
        bool leaves;
    };
    const AlongCase cases[] = {
        {"between source and detector", 0.0, 0.004, true, true, false},
        {"across the detector plane", d1, 0.004, true, true, true},
        {"beyond the detector", d1 + 0.003, 0.004, true, false, true},
        {"far beyond the detector", 5.0, 0.004, true, false, true},
        {"across the source plane", -d0, 0.004, false, true, true},
        {"behind the source", -d0 - 0.003, 0.004, false, false, true},
        {"holding the whole beam", 0.0, 1.0, true, true, true},
    };
    const TestView views[] = {coneBeamView(d0, d1, 33, 33, 1e-4), parallelBeamView(1.0, d1, 33, 33, 1e-4)};
    for (const TestView& view : views) {
        for (const AlongCase& c : cases) {
            if (!view.perspective && !c.parallelToo) {
                continue;
            }
            SCOPED_TRACE(std::string(view.perspective ? "cone beam, " : "parallel beam, ") + c.name);
            const glm::mat4 model(placement(c.edge, glm::dvec3(0, 0, c.centre)));
            EXPECT_EQ(meshReachesDetector(cube, bounds, model, view.projection, view.width, view.height), c.reaches);
            EXPECT_EQ(meshLeavesBeam(cube, bounds, model, view.projection), c.leaves);
        }
    }
    // A cube beyond the detector whose face lies exactly in the detector plane (every figure a power of two,
    // so that the face's depth is exactly the plane's): nothing of it lies before the detector.
    const TestView cone = coneBeamView(0.0625, 0.0625, 33, 33, 1e-4);
    const glm::mat4 touching(placement(0.0078125, glm::dvec3(0, 0, 0.0625 + 0.00390625)));
    EXPECT_FALSE(meshReachesDetector(cube, bounds, touching, cone.projection, cone.width, cone.height));
    EXPECT_TRUE(meshLeavesBeam(cube, bounds, touching, cone.projection));
}

// A mesh's corners are never merged: its image on the detector's plane is found from its distinct vertices, each
// once, and is the image of all its vertices to the bit, in a cone beam and a parallel one, wholly before the source
// or reaching behind it (no image). A zero of either sign is a vertex of its own.
TEST(MeshProjection, TheDistinctVerticesOfAMeshGiveItsImageToTheBit) {
    Mesh sphere = resourceMesh("sphere_d1mm.stl");
    sphere.vertices.push_back(glm::vec4(0.0f, -0.0f, 0.25f, 1.0f));
    sphere.vertices.push_back(glm::vec4(-0.0f, 0.0f, 0.25f, 1.0f));
    sphere.vertices.push_back(sphere.vertices.front());
    const std::vector<glm::vec4> distinct = distinctPoints(sphere.vertices);
    ASSERT_LT(distinct.size(), sphere.vertices.size() / 3);
    // Each first met, in the order met, and none twice.
    std::vector<glm::vec4> firsts;
    for (const glm::vec4& v : sphere.vertices) {
        const auto same = [&v](const glm::vec4& w) { return std::memcmp(&v, &w, sizeof v) == 0; };
        if (std::none_of(firsts.begin(), firsts.end(), same)) {
            firsts.push_back(v);
        }
    }
    ASSERT_EQ(distinct.size(), firsts.size());
    EXPECT_EQ(std::memcmp(distinct.data(), firsts.data(), distinct.size() * sizeof(glm::vec4)), 0);

    const double d0 = 0.05, d1 = 0.02;
    const struct {
        const char* what;
        TestView view;
        double edge;
        glm::dvec3 centre;
        bool imaged;
    } cases[] = {
        {"cone beam, in the middle", coneBeamView(d0, d1, 33, 33, 1e-4), 0.004, {0, 0, 0}, true},
        {"cone beam, across the border", coneBeamView(d0, d1, 33, 33, 1e-4), 0.004, {0.0011, -0.0007, 0.001}, true},
        {"cone beam, behind the source", coneBeamView(d0, d1, 33, 33, 1e-4), 0.004, {0, 0, -d0}, false},
        {"parallel beam, across the border", parallelBeamView(1.0, d1, 33, 33, 1e-4), 0.004, {0.0013, 0, 0}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const glm::mat4 model(placement(c.edge, c.centre));
        const glm::mat4 projection(c.view.projection);
        glm::vec2 low, high, distinctLow, distinctHigh;
        ASSERT_EQ(meshImage(sphere, model, projection, low, high), c.imaged);
        ASSERT_EQ(pointsImage(distinct, model, projection, distinctLow, distinctHigh), c.imaged);
        if (c.imaged) {
            EXPECT_EQ(std::memcmp(&low, &distinctLow, sizeof low), 0);
            EXPECT_EQ(std::memcmp(&high, &distinctHigh, sizeof high), 0);
        }
    }
}

TEST(MeshProjection, FillsOneScreenPerObjectInComponentOrder) {
    const Mesh cube = resourceMesh("cube_1mm.stl");
    const Mesh open = meshOf({{at(0, 0, 2), at(31, 0, 2), at(0, 31, 2)}});
    const ObjectSample* const tags[] = {reinterpret_cast<const ObjectSample*>(0x10),
                                        reinterpret_cast<const ObjectSample*>(0x20),
                                        reinterpret_cast<const ObjectSample*>(0x30)};
    std::vector<ProjectedComponent> components(2);
    components[0].body = blockObject(cube, {20, 8, 1});
    components[0].body.object = tags[0];
    components[0].subComponents.push_back(blockObject(cube, {20, 2, 1}));
    components[0].subComponents[0].object = tags[1];
    components[1].body.meshes = {&open}; // a single open triangle: hits, but no interval
    components[1].body.density = 1;
    components[1].body.object = tags[2];
    ASSERT_EQ(projectedObjectCount(components), 3u);

    std::vector<ProjectionScreen> out = screens(3, 32, 32);
    projectObjects(components, identity, parallel, out, 2);
    for (std::size_t j = 0; j < 3; ++j) {
        EXPECT_EQ(out[j].object, tags[j]);
    }
    EXPECT_NEAR(out[0].values[16 + 16 * 32], 6.0f, 1e-5f);
    EXPECT_NEAR(out[1].values[16 + 16 * 32], 2.0f, 1e-5f);
    EXPECT_EQ(out[2].hits[5 + 5 * 32].toVector(), std::vector<float>{0.0f}); // the triangle is its own origin
    EXPECT_EQ(out[2].values, std::vector<float>(32 * 32, 0.0f));
}

TEST(MeshProjection, OneAndEightThreadsGiveTheSameLengthsAndSortedHitLists) {
    const Mesh sphere = resourceMesh("sphere_d1mm.stl");
    const Mesh cube = resourceMesh("cube_1mm.stl");
    const TestView view = coneBeamView(0.05, 0.05, 160, 120, 12e-6);
    const glm::mat4 scene = glm::rotate(identity, 0.4f, glm::vec3(0, 1, 0));
    ProjectedComponent component;
    component.body.meshes = {&sphere, &cube}; // two meshes: overlapping shells of one object
    component.body.model = glm::mat4(placement(0.001));
    component.body.density = 1;
    ProjectedObject inclusion;
    inclusion.meshes = {&sphere};
    inclusion.model = glm::mat4(placement(0.0004, glm::dvec3(1e-4, 0, 2e-4)));
    inclusion.density = 2;
    component.subComponents = {inclusion};

    std::vector<ProjectionScreen> single = screens(2, view.width, view.height);
    std::vector<ProjectionScreen> eight = screens(2, view.width, view.height);
    projectObjects({component}, scene, view.projection, single, 1);
    projectObjects({component}, scene, view.projection, eight, 8);
    for (std::size_t j = 0; j < 2; ++j) {
        SCOPED_TRACE(j);
        EXPECT_EQ(single[j].values, eight[j].values);
        EXPECT_GT(single[j].hits.hitCount(), 1000u);
        for (std::size_t p = 0; p < single[j].hits.size(); ++p) {
            const std::vector<float> expected = single[j].hits[p].toVector();
            ASSERT_EQ(eight[j].hits[p].toVector(), expected) << "pixel " << p;
            ASSERT_TRUE(std::is_sorted(expected.begin(), expected.end())) << "pixel " << p;
        }
    }
}

TEST(MeshProjection, CountedHitsOfEveryRowAreTheHitsTheRasterisationAppends) {
    // Cone and parallel beams; a sample in the field, one reaching past the screen's edges on every side,
    // one beside the screen, and two meshes of one object; the screen taller than the sample.
    const Mesh sphere = resourceMesh("sphere_d1mm.stl");
    const Mesh cube = resourceMesh("cube_1mm.stl");
    struct CountCase {
        const char* name;
        TestView view;
        std::vector<const Mesh*> meshes;
        glm::dmat4 model;
    };
    const glm::mat4 scene = glm::rotate(identity, 0.7f, glm::vec3(0.2f, 1, 0.1f));
    const CountCase cases[] = {
        {"cone beam, in the field", coneBeamView(0.05, 0.05, 160, 400, 12e-6), {&sphere}, placement(0.001)},
        {"cone beam, past every edge",
         coneBeamView(0.05, 0.05, 64, 48, 12e-6),
         {&sphere, &cube},
         placement(0.001, glm::dvec3(2e-5, -1e-5, 0))},
        {"parallel beam, two meshes",
         parallelBeamView(1.0, 0.02, 90, 70, 15e-6),
         {&sphere, &cube},
         placement(0.0008, glm::dvec3(1e-4, 0, 0))},
        {"beside the screen",
         parallelBeamView(1.0, 0.02, 32, 32, 15e-6),
         {&sphere},
         placement(0.001, glm::dvec3(0.01, 0, 0))},
        {"cone beam, holding the source: one hit more in every pixel",
         coneBeamView(0.05, 0.05, 40, 30, 12e-6),
         {&cube},
         glm::inverse(glm::dmat4(scene)) * placement(0.004, glm::dvec3(0, 0, -0.05))},
    };
    for (const CountCase& c : cases) {
        SCOPED_TRACE(c.name);
        ProjectedObject object;
        object.meshes = c.meshes;
        object.model = glm::mat4(c.model);
        HitLists hits(c.view.width, c.view.height);
        for (const Mesh* mesh : c.meshes) {
            rasterizeMeshHits(*mesh, scene * object.model, c.view.projection, hits, 1);
        }
        const RowHitCounts counts = countObjectHits(object, scene, c.view.projection, c.view.width, c.view.height);
        const RowHitCounts bounds = rowHitBounds(object, scene, c.view.projection, c.view.width, c.view.height);
        const auto rowOf = [](const RowHitCounts& rows, std::int64_t y) {
            const std::int64_t k = y - rows.firstRow;
            return k >= 0 && k < static_cast<std::int64_t>(rows.rows.size()) ? rows.rows[static_cast<std::size_t>(k)]
                                                                             : std::uint64_t{0};
        };
        std::size_t counted = 0;
        for (std::int64_t y = 0; y < c.view.height; ++y) {
            const std::uint64_t row = rowOf(counts, y);
            // The projection reserves each row's list to its bound: never fewer hits than it appends.
            ASSERT_GE(rowOf(bounds, y), row) << "row " << y;
            HitLists::RowReader reader = hits.row(y);
            std::size_t appended = 0;
            for (std::int64_t x = 0; x < c.view.width; ++x) {
                appended += reader.at(x).size();
            }
            ASSERT_EQ(row, appended) << "row " << y;
            counted += row;
        }
        // Rows outside the screen hold nothing, and the counters cover little more than the rows reached.
        for (std::size_t k = 0; k < counts.rows.size(); ++k) {
            const std::int64_t y = counts.firstRow + static_cast<std::int64_t>(k);
            if (y < 0 || y >= c.view.height) {
                EXPECT_EQ(counts.rows[k], 0u) << "row " << y;
            }
        }
        EXPECT_EQ(counted, hits.hitCount());
        EXPECT_LE(counts.rows.size(), static_cast<std::size_t>(c.view.height));
        EXPECT_LE(bounds.rows.size(), static_cast<std::size_t>(c.view.height));
    }
}

TEST(MeshProjection, BandsOfRowsAddUpToTheirBudgetARowAboveItStandingAlone) {
    const struct {
        const char* what;
        std::vector<std::uint64_t> bounds;
        std::uint64_t budget;
        std::vector<std::int64_t> starts;
    } cases[] = {
        {"all in one", {3, 0, 4, 2}, 9, {0, 4}},
        {"cut where the next row would pass", {3, 0, 4, 2}, 7, {0, 3, 4}},
        {"a row above the budget alone", {1, 10, 1, 1}, 4, {0, 1, 2, 4}},
        {"empty rows join their neighbours", {0, 0, 5, 0, 0, 5, 0}, 5, {0, 5, 7}},
        {"no hits at all: one band", {0, 0, 0}, 1, {0, 3}},
        {"no rows", {}, 1, {0, 0}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(hitBands(c.bounds, c.budget), c.starts) << c.what;
    }
    // In bands, a thread holds at most hitBandBytes of lists; on several threads each takes a few bands.
    const std::uint64_t bandHits = hitBandBytes / sizeof(HitLists::Hit);
    EXPECT_EQ(hitBandBudget(HitStorage::Bands, 100 * bandHits, 1), bandHits);
    EXPECT_EQ(hitBandBudget(HitStorage::Bands, 1000, 1), 1000u);
    EXPECT_EQ(hitBandBudget(HitStorage::Bands, 1600, 4), 100u);
    EXPECT_EQ(hitBandBudget(HitStorage::Kept, 100 * bandHits, 1), 100 * bandHits);
    EXPECT_EQ(hitBandBudget(HitStorage::Kept, 1600, 4), 100u);
}

// A view whose hit lists need several bands (a sphere with an inclusion filling most of a 1200 x 1100 screen: some
// four million hits as the projection bounds them, a band holding one million): the path lengths in bands, on one
// thread or four, are those of the lists kept whole, and the bands leave no list behind. On one thread the first band
// (a band and a half) is rasterised with the survey, its rows narrowing as the lists outgrow it, wherever the
// triangles' order puts their hits: the sphere's triangles are also taken in reverse order, and in an order that
// visits the rows from both ends alternately.
TEST(MeshProjection, BandsOfRowsGiveTheLengthsOfTheWholeLists) {
    Mesh sphere = resourceMesh("sphere_d1mm.stl");
    std::vector<MeshTriangle> inFileOrder = sphere.triangles;
    for (const std::string order : {"file order", "reverse order", "from both ends"}) {
        SCOPED_TRACE(order);
        sphere.triangles = inFileOrder;
        if (order == "reverse order") {
            std::reverse(sphere.triangles.begin(), sphere.triangles.end());
        } else if (order == "from both ends") {
            for (std::size_t k = 0; k < inFileOrder.size(); ++k) {
                sphere.triangles[k] = k % 2 == 0 ? inFileOrder[k / 2] : inFileOrder[inFileOrder.size() - 1 - k / 2];
            }
        }
        const TestView view = coneBeamView(0.05, 0.05, 1200, 1100, 1.9e-6);
        const glm::mat4 scene = glm::rotate(identity, 0.3f, glm::vec3(0, 1, 0));
        ProjectedComponent component;
        component.body.meshes = {&sphere};
        component.body.model = glm::mat4(placement(0.001));
        component.body.density = 1;
        ProjectedObject inclusion;
        inclusion.meshes = {&sphere};
        inclusion.model = glm::mat4(placement(0.0004, glm::dvec3(1e-4, 5e-5, 0)));
        inclusion.density = 2;
        component.subComponents = {inclusion};
        ProjectedObject object;
        object.meshes = component.body.meshes;
        object.model = component.body.model;
        const RowHitCounts bounds = rowHitBounds(object, scene, view.projection, view.width, view.height);
        std::uint64_t total = 0;
        for (const std::uint64_t row : bounds.rows) {
            total += row;
        }
        ASSERT_GT(total, 3 * firstBandBytes / sizeof(HitLists::Hit) / 2) << "the view needs several bands";

        std::vector<ProjectionScreen> kept = screens(2, view.width, view.height);
        projectObjects({component}, scene, view.projection, kept, 1);
        for (const int threads : {1, 4}) {
            SCOPED_TRACE(threads);
            std::vector<ProjectionScreen> banded = screens(2, view.width, view.height);
            projectObjects({component}, scene, view.projection, banded, threads, {}, HitStorage::Bands);
            for (std::size_t j = 0; j < 2; ++j) {
                EXPECT_EQ(banded[j].values, kept[j].values) << "screen " << j;
                EXPECT_EQ(banded[j].hits.hitCount(), 0u) << "screen " << j;
                EXPECT_EQ(banded[j].hits.memoryBytes(), HitLists(view.width, view.height).memoryBytes())
                    << "screen " << j << ": no storage left in the lists";
            }
        }
        EXPECT_GT(kept[0].hits.hitCount() + kept[1].hits.hitCount(), firstBandBytes / sizeof(HitLists::Hit))
            << "the lists outgrow the first band";
    }
}

TEST(MeshProjection, CancellationStopsTheRasterisationAndSkipsLaterComponents) {
    const Mesh sphere = resourceMesh("sphere_d1mm.stl");
    const TestView view = parallelBeamView(1.0, 0.05, 64, 64, 20e-6);
    ProjectedComponent component;
    component.body.meshes = {&sphere};
    component.body.model = glm::mat4(placement(0.001));
    component.body.density = 1;

    std::vector<ProjectionScreen> full = screens(1, 64, 64);
    projectObjects({component}, identity, view.projection, full, 1);

    // Set while the first component is rasterised: the thread stops after its first 999 triangles, and
    // the second component is skipped.
    int polls = 0;
    const CancelCheck cancelledOnceRunning = [&polls] { return polls++ > 0; };
    std::vector<ProjectionScreen> cut = screens(2, 64, 64);
    projectObjects({component, component}, identity, view.projection, cut, 1, cancelledOnceRunning);
    EXPECT_GT(cut[0].hits.hitCount(), 0u);
    EXPECT_LT(cut[0].hits.hitCount(), full[0].hits.hitCount() / 4);
    EXPECT_EQ(cut[1].hits.hitCount(), 0u);

    // Set before the projection: nothing at all is touched.
    std::vector<ProjectionScreen> none = screens(1, 64, 64);
    projectObjects({component}, identity, view.projection, none, 4, [] { return true; });
    EXPECT_EQ(none[0].hits.hitCount(), 0u);
    EXPECT_EQ(none[0].object, nullptr);
}

TEST(MeshProjection, RefusesTooFewScreensOrScreensOfDifferentSizesWithinAComponent) {
    ProjectedComponent component;
    component.subComponents.resize(1);
    std::vector<ProjectionScreen> one = screens(1, 8, 8);
    EXPECT_THROW(projectObjects({component}, identity, parallel, one, 1), std::invalid_argument);
    std::vector<ProjectionScreen> mixed;
    mixed.emplace_back(8, 8);
    mixed.emplace_back(8, 9);
    EXPECT_THROW(projectObjects({component}, identity, parallel, mixed, 1), std::invalid_argument);
}
