// The photon navigator: free paths, single steps in a small scene (energy cut, world exit, detector entry,
// surface exclusion), the step limit, thread-count independence, the kernel body run on the host, the track
// drawing, and the progress of a pass.

#include "McsRun.h"

#include "MCS/geometry/Vrml.h"
#include "MCS/global/PhotonNavigator.h"
#include "MCS/processes/PhotonEnergyRange.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using mcsrun::RunSetup;
using mcsrun::SimulationRun;

namespace {

struct PathCase {
    float sigma; // 1/mm
    float draw;
    float metres;
};

// A run with a 5 cm water box halfway between source and detector (object 1) and the detector (object 2).
struct WaterBoxRun : SimulationRun {
    explicit WaterBoxRun(const RunSetup& s) : SimulationRun(s) {
        boxIndex = builder.addObject(mcsrun::box(glm::vec3(0.0f, 0.0f, 0.0f), glm::vec3(0.02f, 0.02f, 0.025f)), 0,
                                     water(), glm::vec3(1.0f, 1.0f, 0.0f), 0.5f);
        finish();
    }
    int boxIndex = -1;
};

RunSetup smallSetup(unsigned photons = 2000) {
    RunSetup s;
    s.photons = photons;
    s.aperture = 0.03;
    return s;
}

Particle photonAt(glm::vec3 pos, glm::vec3 dir, float energyMeV, int volume) {
    Particle p{};
    p.energy = energyMeV;
    p.pos = pos;
    p.dir = dir;
    p.status = PARTICLE_ALIVE;
    p.volume_id = static_cast<std::int16_t>(volume);
    return p;
}

bool samePhotons(const ParticleBuilder& a, const std::vector<Particle>& photons, const std::vector<KissState>& states) {
    return std::memcmp(a.particles, photons.data(), photons.size() * sizeof(Particle)) == 0 &&
           std::memcmp(a.states, states.data(), states.size() * sizeof(KissState)) == 0;
}

} // namespace

TEST(PhotonNavigator, FreePathOfAZeroCrossSectionIsInfiniteForEveryDraw) {
    const float largest = 3.4028235e38f;
    const PathCase cases[] = {
        {0.0f, 1.0f, largest}, // -ln(1) / 0 would be 0 / 0
        {0.0f, 0.5f, largest},  {0.0f, 0.0f, largest},
        {0.02f, 1.0f, 0.0f},    {0.02f, std::exp(-1.0f), 1.0f / 0.02f / 1000.0f},
        {0.02f, 0.0f, largest}, // -ln(0) is infinite: the largest float
    };
    for (const PathCase& c : cases) {
        const float d = freePath(c.sigma, c.draw);
        EXPECT_FALSE(std::isnan(d)) << c.sigma << " " << c.draw;
        EXPECT_FLOAT_EQ(d, c.metres) << c.sigma << " " << c.draw;
    }
}

TEST(PhotonNavigator, StepsStopMoveAndCrossAsTheSceneSays) {
    WaterBoxRun run(smallSetup(1));
    const NavigatorScene scene = run.builder.hostScene();
    KissState state = seededKissState(3);
    const glm::vec3 up(0.0f, 0.0f, 1.0f);

    // At the energy cut: stopped where it is, without a draw.
    Particle cut = photonAt(glm::vec3(0.0f, 0.0f, -0.3f), up, 0.01f, 0);
    const KissState before = state;
    EXPECT_EQ(navigatorStep(cut, state, scene).outcome, StepOutcome::None);
    EXPECT_EQ(cut.status, PARTICLE_DEAD);
    EXPECT_EQ(cut.pos, glm::vec3(0.0f, 0.0f, -0.3f));
    EXPECT_EQ(std::memcmp(&before, &state, sizeof state), 0);

    // In the world box (no material): straight to the box's lower z face (5), stopping just short of it.
    Particle entering = photonAt(glm::vec3(0.0f, 0.0f, -0.3f), up, 0.06f, 0);
    EXPECT_EQ(navigatorStep(entering, state, scene).outcome, StepOutcome::Boundary);
    EXPECT_EQ(entering.volume_id, run.boxIndex);
    EXPECT_EQ(entering.last_volume_id, run.boxIndex);
    EXPECT_EQ(entering.last_surface_id, 5);
    EXPECT_NEAR(entering.pos.z, -0.025f - 1e-7f, 1e-7f);
    EXPECT_EQ(entering.status, PARTICLE_ALIVE);

    // Beside the box towards the detector: detected just short of its surface, in the detector object.
    Particle detected = photonAt(glm::vec3(0.025f, 0.0f, 0.1f), up, 0.06f, 0);
    IgnoreSteps none;
    EXPECT_FALSE(navigatePhoton(detected, state, scene, none));
    EXPECT_EQ(detected.status, PARTICLE_DETECTED);
    EXPECT_EQ(detected.volume_id, run.detectorIndex);
    EXPECT_NEAR(detected.pos.z, 0.5f - 1e-7f, 1e-7f);
    EXPECT_EQ(detected.nb_scattering, 0);

    // Backwards out of the world: stopped outside it.
    Particle leaving = photonAt(glm::vec3(0.0f, 0.0f, -0.3f), -up, 0.06f, 0);
    EXPECT_EQ(navigatorStep(leaving, state, scene).outcome, StepOutcome::Boundary);
    EXPECT_EQ(leaving.volume_id, -1);
    EXPECT_EQ(leaving.status, PARTICLE_DEAD);

    // Along a face of the box after crossing it: the face is not found again at distance zero.
    Particle grazing = photonAt(glm::vec3(0.0f, 0.0f, -0.025f), glm::vec3(1.0f, 0.0f, 0.0f), 0.06f, run.boxIndex);
    grazing.last_volume_id = static_cast<std::int16_t>(run.boxIndex);
    grazing.last_surface_id = 5;
    const NavigatorStep step = navigatorStep(grazing, state, scene);
    EXPECT_GT(glm::length(step.to - step.from), 1e-4f);
}

namespace {

// A material-less box child of the world (half-edges 1, 1.5 and 2 cm), axis-aligned or turned by 30° about z,
// so that photons cross it without interacting.
struct EmptyBoxRun : SimulationRun {
    EmptyBoxRun(ObjectType kind) : SimulationRun(smallSetup(1)) {
        const float a = 30.0f * 3.14159265f / 180.0f;
        if (kind == ObjectType::Obb) {
            rotation = glm::mat3(glm::vec3(std::cos(a), std::sin(a), 0.0f), glm::vec3(-std::sin(a), std::cos(a), 0.0f),
                                 glm::vec3(0.0f, 0.0f, 1.0f));
        }
        std::shared_ptr<BaseObject> box;
        if (kind == ObjectType::Obb) {
            box = makeObject<Obb>(false);
        } else {
            box = makeObject<Aabb>(false);
        }
        box->rotation = rotation;
        box->inverse_rotation = glm::transpose(rotation);
        box->bounds_min = -halfEdges;
        box->bounds_max = halfEdges;
        boxIndex = builder.addObject(box, 0, -1, glm::vec3(1.0f), 0.5f);
        finish();
    }
    glm::vec3 world(glm::vec3 local) const { return rotation * local; }

    glm::mat3 rotation{1.0f};
    glm::vec3 halfEdges{0.01f, 0.015f, 0.02f};
    int boxIndex = -1;
};

} // namespace

// A photon leaves a box through each of its faces, and through a face adjacent to the one it came in by,
// into the world, and goes on out of the world (or into the detector): it is never put back into the box.
TEST(PhotonNavigator, PhotonsLeaveABoxThroughEveryFace) {
    struct Exit {
        int face;           // 1 to 6: lower x, upper x, lower y, upper y, lower z, upper z
        glm::vec3 localDir; // from the centre; tilted, so that the photon does not fly along an axis
    };
    const Exit exits[] = {{1, {-1.0f, 0.1f, 0.2f}}, {2, {1.0f, -0.2f, 0.1f}},  {3, {0.1f, -1.0f, 0.2f}},
                          {4, {0.2f, 1.0f, -0.1f}}, {5, {0.1f, -0.2f, -1.0f}}, {6, {-0.2f, 0.1f, 1.0f}}};
    for (const ObjectType kind : {ObjectType::Aabb, ObjectType::Obb}) {
        EmptyBoxRun run(kind);
        const NavigatorScene scene = run.builder.hostScene();
        KissState state = seededKissState(5);
        for (const Exit& e : exits) {
            SCOPED_TRACE("kind " + std::to_string(int(kind)) + ", face " + std::to_string(e.face));
            Particle photon =
                photonAt(glm::vec3(0.0f), glm::normalize(run.world(e.localDir)), 0.06f, run.boxIndex);
            ASSERT_EQ(navigatorStep(photon, state, scene).outcome, StepOutcome::Boundary);
            EXPECT_EQ(photon.volume_id, 0);
            EXPECT_EQ(photon.last_volume_id, run.boxIndex);
            EXPECT_EQ(photon.last_surface_id, e.face);
            const int axis = (e.face - 1) / 2;
            const glm::vec3 local = glm::transpose(run.rotation) * photon.pos;
            EXPECT_NEAR(std::abs(local[axis]), run.halfEdges[axis] - 1e-7f, 5e-8f) << "a push-back inside the face";
            for (int step = 0; step < 3 && photon.status == PARTICLE_ALIVE; ++step) {
                navigatorStep(photon, state, scene);
                ASSERT_NE(photon.volume_id, run.boxIndex) << "put back into the box it left";
            }
            EXPECT_NE(photon.status, PARTICLE_ALIVE);
            EXPECT_TRUE(photon.volume_id == -1 || photon.status == PARTICLE_DETECTED);
        }

        // In through lower x, out through the adjacent upper y, without interacting on the way.
        SCOPED_TRACE("adjacent faces");
        const glm::vec3 start = run.world({-0.02f, -0.005f, 0.001f});
        Particle photon = photonAt(start, glm::normalize(run.world({1.0f, 1.0f, 0.0f})), 0.06f, 0);
        ASSERT_EQ(navigatorStep(photon, state, scene).outcome, StepOutcome::Boundary);
        ASSERT_EQ(photon.volume_id, run.boxIndex);
        EXPECT_EQ(photon.last_surface_id, 1);
        ASSERT_EQ(navigatorStep(photon, state, scene).outcome, StepOutcome::Boundary);
        EXPECT_EQ(photon.volume_id, 0);
        EXPECT_EQ(photon.last_surface_id, 4);
        EXPECT_NEAR((glm::transpose(run.rotation) * photon.pos).y, 0.015f - 1e-7f, 5e-8f);
        EXPECT_LT(glm::length(photon.pos), 0.1f) << "left at the face, not moved to the end of the world";
    }
}

namespace {

// A run with a water slab (a mesh, 8 cm square across the beam, `half` thick on either side of z = centre
// along it) below the world box, or no sample when half is 0.
struct SlabRun : SimulationRun {
    SlabRun(const RunSetup& s, float centre, float half) : SimulationRun(s) {
        material = water();
        if (half > 0) {
            builder.addObject(
                mcsrun::boxOfKind(ObjectType::Meshed, glm::vec3(0.0f, 0.0f, centre), glm::vec3(0.04f, 0.04f, half)), 0,
                material, glm::vec3(1.0f, 1.0f, 0.0f), 0.5f);
        }
        finish();
        pass();
    }
    mcsrun::Detected detected() const { return mcsrun::countDetected(*builder.particle_builder); }
    int material = -1;
};

} // namespace

// The detector records every photon that reaches its plane, from within a sample too: what lies beyond the
// detector changes nothing, and a slab across the detector plane attenuates as its part before the plane
// does (as the projection, which counts only the stretch of a ray before the detector).
TEST(PhotonNavigator, TheDetectorRecordsWhatReachesItsPlaneFromWithinASample) {
    const RunSetup s = smallSetup(20000);
    const float d1 = static_cast<float>(s.objectDetector);
    const SlabRun open(s, 0.0f, 0.0f);
    const SlabRun beyond(s, d1 + 0.03f, 0.02f);
    const SlabRun across(s, d1, 0.02f);         // 2 cm before the detector, 2 cm beyond
    const SlabRun before(s, d1 - 0.01f, 0.01f); // the same 2 cm before it, nothing beyond

    EXPECT_EQ(beyond.detector->getDirectImage(), open.detector->getDirectImage());
    EXPECT_EQ(beyond.detector->getScatterImage(), open.detector->getScatterImage());

    const double all = open.detected().direct;
    ASSERT_GT(all, 0.99 * s.photons) << "the cone lies within the detector";
    const double mu = mcsrun::totalAttenuationPerMm(across.builder.cs_builder.h_cs_table,
                                                    static_cast<unsigned>(across.material), 0.06f);
    const mcsrun::Detected a = across.detected();
    const mcsrun::Detected b = before.detected();
    EXPECT_NEAR(a.direct / all, std::exp(-mu * 20.0), 0.015); // four standard deviations
    EXPECT_NEAR(a.direct, b.direct, 0.002 * b.direct);
    EXPECT_NEAR(a.scattered, b.scattered, 0.02 * b.scattered + 10);
}

TEST(PhotonNavigator, PhotonsInFlightAtTheStepLimitAreCountedInOneWarning) {
    RunSetup s = smallSetup(3000);
    WaterBoxRun run(s);
    run.builder.h_parameters.max_steps = 2; // world, box: no photon can reach the detector behind the box
    LogCapture log;
    run.pass();
    unsigned inFlight = 0;
    for (unsigned i = 0; i < s.photons; ++i) {
        inFlight += run.builder.particle_builder->particles[i].status == PARTICLE_ALIVE ? 1 : 0;
    }
    EXPECT_GT(inFlight, 0u);
    EXPECT_EQ(run.builder.photonsAtStepLimit(), inFlight);
    unsigned warnings = 0;
    for (const std::string& message : log.messages(boost::log::trivial::warning)) {
        if (message.find("max number of steps") != std::string::npos) {
            ++warnings;
            EXPECT_NE(message.find(std::to_string(inFlight) + " particles"), std::string::npos) << message;
        }
    }
    EXPECT_EQ(warnings, 1u);
    // Photons in flight reach neither image.
    double total = 0;
    for (const float v : run.detector->getDirectImage()) {
        total += v;
    }
    for (const float v : run.detector->getScatterImage()) {
        total += v;
    }
    double detected = 0;
    for (unsigned i = 0; i < s.photons; ++i) {
        detected += run.builder.particle_builder->particles[i].status == PARTICLE_DETECTED ? 1 : 0;
    }
    EXPECT_EQ(total > 0, detected > 0);
}

TEST(PhotonNavigator, OneOrFourThreadsAndTheKernelBodyGiveTheSamePhotons) {
    RunSetup one = smallSetup(4000);
    one.threads = 1;
    WaterBoxRun single(one);
    single.pass();
    RunSetup four = one;
    four.threads = 4;
    WaterBoxRun parallel(four);
    parallel.pass();
    const ParticleBuilder& a = *single.builder.particle_builder;
    const ParticleBuilder& b = *parallel.builder.particle_builder;
    ASSERT_TRUE(samePhotons(a, std::vector<Particle>(b.particles, b.particles + b.nb_particles),
                            std::vector<KissState>(b.states, b.states + b.nb_particles)));
    const std::vector<float> directA = single.detector->getDirectImage(), directB = parallel.detector->getDirectImage();
    const std::vector<float> scatterA = single.detector->getScatterImage(),
                             scatterB = parallel.detector->getScatterImage();
    for (std::size_t i = 0; i < directA.size(); ++i) {
        ASSERT_NEAR(directA[i], directB[i], 1e-5f * std::abs(directA[i])) << i;
        ASSERT_NEAR(scatterA[i], scatterB[i], 1e-5f * std::abs(scatterA[i])) << i;
    }

    // The kernel body, photon by photon on the host, from the same primaries as the first run.
    WaterBoxRun hosted(one);
    ParticleBuilder& stack = *hosted.builder.particle_builder;
    hosted.builder.source->cpu_generate_primaries(hosted.builder.particle_builder);
    stopPhotonsAboveCrossSectionTable(stack.particles, stack.nb_particles, hosted.builder.cs_builder.h_cs_table);
    const NavigatorScene scene = hosted.builder.hostScene();
    unsigned inFlight = 0;
    for (unsigned id = 0; id < stack.nb_particles + 5; ++id) { // threads past the last photon do nothing
        photonNavigatorThread(id, stack.particles, stack.states, stack.nb_particles, scene, &inFlight);
    }
    EXPECT_EQ(inFlight, single.builder.photonsAtStepLimit());
    for (unsigned i = 0; i < stack.nb_particles; ++i) {
        ASSERT_EQ(std::memcmp(&stack.particles[i], &a.particles[i], sizeof(Particle)), 0) << "photon " << i;
        ASSERT_EQ(std::memcmp(&stack.states[i], &a.states[i], sizeof(KissState)), 0) << "photon " << i;
    }
}

TEST(PhotonNavigator, DrawsEveryMovingStepIntoTheCallbacksAndTheTrackFile) {
    RunSetup s = smallSetup(300);
    WaterBoxRun run(s);
    std::mutex mutex;
    std::vector<glm::vec3> pointColours;
    unsigned segments = 0;
    run.builder.setDrawPointCallback([&](glm::vec3, glm::vec3 colour) {
        std::lock_guard<std::mutex> lock(mutex);
        pointColours.push_back(colour);
    });
    run.builder.setDrawSegmentCallback([&](glm::vec3, glm::vec3, glm::vec3) {
        std::lock_guard<std::mutex> lock(mutex);
        ++segments;
    });
    TempDir dir;
    FILE* tracks = nullptr;
    exportVrml(&tracks, (dir / "tracks.wrl").string());
    run.builder.run(&tracks);
    VRML::close(&tracks);

    unsigned detected = 0;
    for (unsigned i = 0; i < s.photons; ++i) {
        detected += run.builder.particle_builder->particles[i].status == PARTICLE_DETECTED ? 1 : 0;
    }
    unsigned yellow = 0, ends = 0;
    for (const glm::vec3& c : pointColours) {
        (c == glm::vec3(1.0f, 1.0f, 0.0f) ? yellow : ends) += 1;
    }
    EXPECT_GT(detected, 0u);
    EXPECT_EQ(yellow, detected);        // one yellow point where each detected photon entered the detector
    EXPECT_EQ(ends, segments);          // every moving step ends in one coloured point
    EXPECT_GE(segments, 2 * s.photons); // at least into the box and out of it
    const std::string text = readFile(dir / "tracks.wrl");
    EXPECT_NE(text.find("PointSet"), std::string::npos);
    EXPECT_NE(text.find("IndexedLineSet"), std::string::npos);
}

// Blocks added while the first report is being made, each from a thread of its own that the report waits for:
// a thread finding the sink busy never waits for it, and what it asked for is reported before the reporting
// thread goes back to its photons. The last block of a pass, above all, is always reported.
TEST(PassProgress, BlocksAddedWhileAReportIsMadeAreReportedByTheReportingThread) {
    struct Case {
        const char* name;
        std::uint64_t total;
        std::uint64_t first;                       // the block whose report runs the others
        std::vector<std::uint64_t> duringTheFirst; // one thread each, in turn, during that report
        std::vector<std::uint64_t> after;          // from the test's thread once it has returned
        std::vector<std::uint64_t> reports;
    };
    const Case cases[] = {
        {"the last block during the first report", 100, 50, {50}, {}, {50, 100}},
        {"the last block during the first report, which is the last hundredth's", 1000, 990, {10}, {}, {990, 1000}},
        {"a block within the hundredth reported asks for nothing", 1000, 300, {5, 695}, {}, {300, 1000}},
        {"two requests meanwhile make one report of the count now", 1000, 300, {100, 100}, {500}, {300, 500, 1000}},
        {"blocks that pass no hundredth report nothing until the total", 1000, 5, {}, {3, 992}, {1000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PassControl control;
        std::vector<std::uint64_t> reports;
        std::atomic<int> inside{0};
        bool firstReport = true;
        std::unique_ptr<PassProgress> progress;
        control.progress = [&](std::uint64_t done, std::uint64_t total) {
            EXPECT_EQ(++inside, 1) << "one report at a time";
            EXPECT_EQ(total, c.total);
            reports.push_back(done);
            if (firstReport) {
                firstReport = false;
                for (const std::uint64_t photons : c.duringTheFirst) {
                    std::thread other([&] { progress->add(photons); });
                    other.join();
                }
            }
            --inside;
        };
        progress = std::make_unique<PassProgress>(control, c.total);
        progress->add(c.first);
        for (const std::uint64_t photons : c.after) {
            progress->add(photons);
        }
        EXPECT_EQ(reports, c.reports);
    }
}

// Whole passes on several threads with a sink that takes its time: the reports never overlap, each is at
// least a hundredth past the one before, and the last is the pass's total, for any thread count and a last
// block shorter than the others.
TEST(PassProgress, EveryPassEndsWithTheReportOfItsTotal) {
    for (const int threads : {1, 3, 8}) {
        SCOPED_TRACE(threads);
        RunSetup s = smallSetup(24 * navigatorCheckInterval + 37);
        s.threads = threads;
        WaterBoxRun run(s);
        std::vector<std::uint64_t> reports;
        std::atomic<int> inside{0};
        run.builder.pass_control.progress = [&](std::uint64_t done, std::uint64_t total) {
            EXPECT_EQ(++inside, 1) << "one report at a time";
            EXPECT_EQ(total, s.photons);
            reports.push_back(done);
            for (int i = 0; i < 100; ++i) {
                std::this_thread::yield(); // the other threads finish blocks meanwhile
            }
            --inside;
        };
        for (int pass = 0; pass < 2; ++pass) {
            reports.clear();
            run.pass();
            ASSERT_FALSE(reports.empty());
            EXPECT_EQ(reports.back(), s.photons);
            for (std::size_t k = 1; k < reports.size(); ++k) {
                EXPECT_GT(reports[k] * 100 / s.photons, reports[k - 1] * 100 / s.photons) << reports[k];
            }
        }
    }
}
