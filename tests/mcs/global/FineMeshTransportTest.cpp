// Passes through a finely meshed sample: the regular octree the cells are chosen for changes no photon but
// makes the pass many times faster, and a pass stops with the photons under way once its cancel flag is set,
// binning nothing.

#include "McsRun.h"

#include "MCS/geometry/Meshed.h"
#include "MCS/global/PhotonNavigator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <time.h>
#include <future>
#include <string>
#include <vector>

using mcsrun::RunSetup;
using mcsrun::SimulationRun;

namespace {

// ---- cell counts ----

// The octree regularOctreeCells sizes, its build's progress kept off the test's output.
void buildSizedOctree(Meshed& mesh) {
    const glm::uvec3 n = mesh.regularOctreeCells();
    testing::internal::CaptureStdout();
    mesh.build_regular_octree(n.x, n.y, n.z);
    testing::internal::GetCapturedStdout();
}

struct CellCase {
    const char* name;
    std::vector<glm::vec3> vertices;
    double maxEntriesPerCell; // mean triangles listed per non-empty cell, at most: a few dozen
};

// A flat square of n × n quads in the plane z = 0 (millimetres).
std::vector<glm::vec3> flatGrid(int n, float size) {
    std::vector<glm::vec3> v;
    const float h = size / static_cast<float>(n);
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            const glm::vec3 a(i * h, j * h, 0.0f);
            v.insert(v.end(), {a, a + glm::vec3(h, 0, 0), a + glm::vec3(h, h, 0)});
            v.insert(v.end(), {a, a + glm::vec3(h, h, 0), a + glm::vec3(0, h, 0)});
        }
    }
    return v;
}

// A 200k-triangle torus 1 cm across and one triangle 10 m away (millimetres): cells small enough for the torus would
// number 10¹², so the memory bound decides.
std::vector<glm::vec3> farApartDetail() {
    std::vector<glm::vec3> v = mcsrun::torusVertices(4.0f, 1.0f, 317, 317);
    v.insert(v.end(), {glm::vec3(1e4f), glm::vec3(1e4f + 1.0f, 1e4f, 1e4f), glm::vec3(1e4f, 1e4f + 1.0f, 1e4f)});
    return v;
}

std::vector<CellCase> cellCases() {
    return {
        {"cylinder of 64 triangles", mcsrun::cylinderVertices(40.0f, 100.0f, 16, 1), 64.0},
        {"torus of 2048 triangles", mcsrun::torusVertices(20.0f, 8.0f, 32, 32), 48.0},
        {"torus of 200978 triangles", mcsrun::torusVertices(20.0f, 8.0f, 317, 317), 48.0},
        {"flat square of 20000 triangles", flatGrid(100, 50.0f), 48.0},
        {"far apart detail", farApartDetail(), 1e9},
    };
}

TEST(OctreeCells, CellsListAFewDozenTrianglesWithinTheMemoryBound) {
    for (const CellCase& c : cellCases()) {
        SCOPED_TRACE(c.name);
        auto mesh = makeObject<Meshed>(false);
        mesh->setTriangles(c.vertices);
        const glm::uvec3 n = mesh->regularOctreeCells();
        EXPECT_LE(static_cast<double>(n.x) * n.y * n.z, maxRegularOctreeCells);
        for (int a = 0; a < 3; ++a) {
            EXPECT_GE(n[a], 1u);
            EXPECT_LE(n[a], static_cast<unsigned>(maxRegularOctreeAxisCells));
        }
        buildSizedOctree(*mesh);
        const int cells = static_cast<int>(n.x * n.y * n.z);
        const int occupied = static_cast<int>(
            std::count_if(mesh->octree_counts, mesh->octree_counts + cells, [](int count) { return count > 0; }));
        const double perCell = static_cast<double>(mesh->octree_list_size) / occupied;
        EXPECT_LE(perCell, c.maxEntriesPerCell) << n.x << " x " << n.y << " x " << n.z;
        EXPECT_GE(perCell, 2.0) << "cells much finer than the triangles only lengthen the walk";
        // Each triangle sits in a few cells, not in dozens: the list stays a small multiple of the mesh.
        EXPECT_LE(mesh->octree_list_size, 6 * (mesh->nb_vertices / 3)) << n.x << " x " << n.y << " x " << n.z;
    }
    auto flat = makeObject<Meshed>(false);
    flat->setTriangles(flatGrid(100, 50.0f));
    EXPECT_EQ(flat->regularOctreeCells().z, 1u) << "one cell across a flat mesh";
    auto empty = makeObject<Meshed>(false);
    empty->setTriangles({});
    EXPECT_EQ(empty->regularOctreeCells(), glm::uvec3(1));
}

// ---- a pass through a fine mesh ----

// The cone just covers the torus, and the panel, 5 cm behind it, catches much of what the torus scatters.
RunSetup fineMeshSetup(unsigned photons) {
    RunSetup s;
    s.sourceObject = 0.5;
    s.objectDetector = 0.05;
    s.pixels = 64;
    s.pixelSize = 2e-3f;
    s.aperture = std::atan(0.03 / 0.5);
    s.photons = photons;
    s.threads = 2;
    s.seed = 11;
    return s;
}

// Adds a water torus 5.6 cm across, seen edge-on from the source, of 2 × 317² = 200978 triangles, with or
// without its octree, and finishes the run's scene.
void addFineTorus(SimulationRun& run, bool octree) {
    auto mesh = mcsrun::torus(glm::vec3(0.0f), 0.02f, 0.008f, 317, 317);
    if (octree) {
        buildSizedOctree(*mesh);
    }
    run.builder.addObject(mesh, 0, run.water(), glm::vec3(1.0f), 0.5f);
    run.finish();
}

struct PassResult {
    double cpuSeconds = 0;
    mcsrun::Detected detected;
    std::vector<Particle> photons;
    std::vector<float> direct;
    std::vector<float> scatter;
};

// CPU time of the calling thread: with one navigator thread, the pass's transport runs there, while the
// idle OpenMP threads of earlier regions, spinning for a while, do not count.
double threadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

PassResult fineMeshPass(bool octree, unsigned photons) {
    RunSetup setup = fineMeshSetup(photons);
    setup.threads = 1;
    SimulationRun run(setup);
    addFineTorus(run, octree);
    const double start = threadCpuSeconds();
    run.pass();
    PassResult result;
    result.cpuSeconds = threadCpuSeconds() - start;
    const ParticleBuilder& stack = *run.builder.particle_builder;
    result.detected = mcsrun::countDetected(stack);
    result.photons.assign(stack.particles, stack.particles + stack.nb_particles);
    result.direct = run.detector->getDirectImage();
    result.scatter = run.detector->getScatterImage();
    return result;
}

bool sameEnd(const Particle& a, const Particle& b) {
    return a.status == b.status && a.nb_scattering == b.nb_scattering && a.energy == b.energy && a.pos == b.pos;
}

// Two counts of the same expectation agree within four standard deviations.
void expectSameWithinStatistics(double a, double b, const std::string& what) {
    EXPECT_LE(std::abs(a - b), 4.0 * std::sqrt(a + b) + 1.0) << what << ": " << a << " and " << b;
}

// The same seed through the same 200k-triangle mesh, once testing every triangle at each boundary search,
// once walking the octree: the same direct and scatter images, and the walk at least 20 times faster. (The
// full test costs about a millisecond per search here, the walk microseconds: the true ratio is in the
// hundreds, so the bound holds under any load.)
TEST(FineMesh, OctreeGivesTheSameImagesManyTimesFaster) {
    constexpr unsigned photons = 250;
    const PassResult walked = fineMeshPass(true, photons);
    const PassResult full = fineMeshPass(false, photons);

    const mcsrun::Detected& a = walked.detected;
    const mcsrun::Detected& b = full.detected;
    ASSERT_GT(a.direct, 100) << "photons reach the detector through and around the torus";
    ASSERT_GT(a.scattered, 3) << "the torus scatters";
    expectSameWithinStatistics(a.direct, b.direct, "direct photons");
    expectSameWithinStatistics(a.scattered, b.scattered, "scattered photons");
    // The walk finds the triangle the full test finds, so the photons themselves should end alike.
    int same = 0;
    for (unsigned i = 0; i < photons; ++i) {
        same += sameEnd(walked.photons[i], full.photons[i]) ? 1 : 0;
    }
    EXPECT_GE(same, static_cast<int>(0.99 * photons));
    const double directSum = mcsrun::imageSum(full.direct);
    const double scatterSum = mcsrun::imageSum(full.scatter);
    EXPECT_NEAR(mcsrun::imageSum(walked.direct), directSum, 4.0 * directSum / std::sqrt(b.direct));
    EXPECT_NEAR(mcsrun::imageSum(walked.scatter), scatterSum, 4.0 * scatterSum / std::sqrt(b.scattered));

    const double speedUp = full.cpuSeconds / walked.cpuSeconds;
    RecordProperty("octree_speed_up", std::to_string(speedUp));
    EXPECT_GE(speedUp, 20.0) << "CPU seconds: " << full.cpuSeconds << " without, " << walked.cpuSeconds << " with";
}

// A long pass stopped as soon as it first reports progress (the flag set from the reporting navigator
// thread): each thread ends with the block of photons it has under way, so the pass navigates at most a block
// per thread beyond the count reported; it says the pass was cancelled, bins none of its photons, and leaves
// the other photons as they were. (How many seconds the blocks take is the machine's business.)
TEST(FineMesh, CancelFlagStopsAPassWithTheBlocksUnderWay) {
    const RunSetup setup = fineMeshSetup(400000);
    SimulationRun run(setup);
    addFineTorus(run, true);

    std::atomic<bool> cancel{false};
    std::vector<std::uint64_t> reported;
    run.builder.pass_control.cancel = &cancel;
    run.builder.pass_control.progress = [&](std::uint64_t done, std::uint64_t total) {
        EXPECT_EQ(total, 400000u);
        cancel = true;
        reported.push_back(done);
    };
    std::future<void> pass = std::async(std::launch::async, [&] { run.pass(); });
    ASSERT_EQ(pass.wait_for(std::chrono::seconds(240)), std::future_status::ready);
    pass.get();

    EXPECT_TRUE(run.builder.passCancelled());
    EXPECT_EQ(mcsrun::imageSum(run.detector->getDirectImage()), 0.0) << "a cancelled pass bins nothing";
    EXPECT_EQ(mcsrun::imageSum(run.detector->getScatterImage()), 0.0);
    ASSERT_FALSE(reported.empty());
    EXPECT_TRUE(std::is_sorted(reported.begin(), reported.end()));
    const ParticleBuilder& stack = *run.builder.particle_builder;
    unsigned untouched = 0;
    for (unsigned i = 0; i < stack.nb_particles; ++i) {
        untouched += stack.particles[i].status == PARTICLE_ALIVE && stack.particles[i].volume_id == 0 ? 1 : 0;
    }
    // The blocks under way when the flag was set, and those a thread had begun while the reporting thread
    // read the count and set the flag: a few per thread at the very most.
    EXPECT_GT(untouched, 100000u) << "the pass ended long before its last photons";
    const std::uint64_t navigated = stack.nb_particles - untouched;
    EXPECT_LE(navigated, reported.front() + 3u * static_cast<unsigned>(setup.threads) * navigatorCheckInterval)
        << "first report at " << reported.front() << " photons";

    // The flag cleared, the next pass runs to its end and reports its advance more than once.
    cancel = false;
    reported.clear();
    run.builder.pass_control.progress = [&](std::uint64_t done, std::uint64_t) { reported.push_back(done); };
    run.builder.h_parameters.max_steps = 1; // a short pass: every photon takes one step
    run.pass();
    EXPECT_FALSE(run.builder.passCancelled());
    EXPECT_GT(reported.size(), 1u);
    EXPECT_EQ(reported.back(), 400000u);
}

} // namespace
