// The simulation builder: scene and configuration errors, what a CPU pass writes (images only on request,
// the phase-space file block by block), thread count, and the CPU-mode releases.

#include "McsRun.h"

#include "core/ThreadTeam.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include <omp.h>

#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

using mcsrun::RunSetup;
using mcsrun::SimulationRun;

namespace {

// Exercises a SimulationBuilder in two ways: directly, for the object tree, the process flags and
// the releases, and through a SimulationRun, for whole CPU passes whose output goes to a temporary
// folder. A pass test sets up the run, adds its objects, calls finish(), points the output at the
// folder and only then calls pass(). What a pass should have written is worked out from the run's
// own particle stack, so no photon count is fixed in the tests. Error texts are compared whole, so
// rewording one in the builder means changing it here too.
const char* const kNotAnAabb =
    "SimulationBuilder::addObject: First added object should a Aabb, because this is the world bounding box.";
const char* const kBadParent =
    "SimulationBuilder::addObject: Parent index isn't the index of an existing added object.";

// One addObject call and its outcome. Without the world box the object is the first one added, and
// the parent index then makes no difference to the result: a sphere is refused with parent 0 as
// with -1, and a box is accepted even with 7.
struct AddCase {
    const char* name;
    bool withWorld; // the world box is added first
    bool aabb;      // the added object is an Aabb (else a sphere)
    int parent;
    const char* error; // null: accepted
};

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        result.push_back(line);
    }
    return result;
}

// Counts over the stack as the latest pass left it. The next pass replaces its contents, so a
// count needed later has to be taken before that pass.
unsigned detectedPhotons(const SimulationRun& run) {
    unsigned count = 0;
    const ParticleBuilder& stack = *run.builder.particle_builder;
    for (unsigned i = 0; i < stack.nb_particles; ++i) {
        count += stack.particles[i].status == PARTICLE_DETECTED ? 1 : 0;
    }
    return count;
}

RunSetup smallSetup() {
    RunSetup s;
    s.photons = 500;
    s.pixels = 16;
    return s;
}

} // namespace

TEST(SimulationBuilder, AddObjectChecksTheWorldBoxAndTheParent) {
    // With the world added there is one object, so 0 is the only valid parent; 1 is the first
    // index past the end and -1 lies just below the range.
    const AddCase cases[] = {
        {"a sphere first, valid parent", false, false, 0, kNotAnAabb},
        {"a sphere first, no parent", false, false, -1, kNotAnAabb},
        {"the world box, any parent", false, true, 7, nullptr},
        {"parent -1", true, true, -1, kBadParent},
        {"parent = number of objects", true, true, 1, kBadParent},
        {"parent 0", true, false, 0, nullptr},
    };
    for (const AddCase& c : cases) {
        SimulationBuilder builder;
        if (c.withWorld) {
            builder.addObject(mcsrun::box(glm::vec3(0.0f), glm::vec3(1.0f)), 0, -1, glm::vec3(1.0f), 0.9f);
        }
        // Taken after the world is added, so it is 0 or 1. An accepted object must get this number
        // as its index, and a refused one must leave the sizes at it.
        const std::size_t before = builder.objects.size();
        std::shared_ptr<BaseObject> object;
        if (c.aabb) {
            object = mcsrun::box(glm::vec3(0.0f), glm::vec3(0.5f));
        } else {
            object = makeObject<Sphere>(false);
        }
        if (c.error == nullptr) {
            // Material 3 and transparency 0.25 differ from the world's 0 and 0.9, so the back()
            // checks below can't pass on the world's entries.
            EXPECT_EQ(builder.addObject(object, c.parent, 3, glm::vec3(0.5f), 0.25f), static_cast<int>(before))
                << c.name;
            // The first object becomes the root: the 7 passed for it is dropped and its parent
            // reads -1.
            EXPECT_EQ(object->parent, c.withWorld ? c.parent : -1) << c.name;
            if (c.withWorld) {
                ASSERT_EQ(builder.objects[0]->nb_children, 1) << c.name;
                EXPECT_EQ(builder.objects[0]->children[0], 1) << c.name;
            }
            EXPECT_EQ(builder.object_materials.back(), 3) << c.name;
            EXPECT_EQ(builder.object_transparencies.back(), 0.25f) << c.name;
        } else {
            try {
                builder.addObject(object, c.parent, 3, glm::vec3(0.5f), 0.25f);
                ADD_FAILURE() << c.name << ": accepted";
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), c.error) << c.name;
            }
            // A refusal must come before anything is stored. Objects, materials and transparencies
            // are parallel lists, so an entry left in one of them would shift the indices of later
            // objects.
            EXPECT_EQ(builder.objects.size(), before) << c.name;
            EXPECT_EQ(builder.object_materials.size(), before) << c.name;
            if (c.withWorld) {
                EXPECT_EQ(builder.objects[0]->nb_children, 0) << c.name;
            }
        }
        builder.freeGlobalParameters();
    }
}

TEST(SimulationBuilder, ProcessesMaterialsAndCpuReleases) {
    SimulationBuilder builder;
    LogCapture log;
    // The flags are numbered 0 to 2, so 3 is the first unknown process. It is reported by a
    // warning, not an exception, and sets no flag.
    builder.addProcess(3);
    EXPECT_FALSE(builder.h_parameters.processes[0] || builder.h_parameters.processes[1] ||
                 builder.h_parameters.processes[2]);
    EXPECT_EQ(log.messages(boost::log::trivial::warning), std::vector<std::string>{"Unknown process!!\n"});
    builder.addProcess(2);
    EXPECT_TRUE(builder.h_parameters.processes[2]);
    EXPECT_FALSE(builder.h_parameters.processes[0]);

    SimulationRun run(smallSetup());
    // Each call registers water again under a new index, so a scene that wants one shared material
    // has to keep the returned value.
    EXPECT_NE(run.water(), run.water());

    builder.copyParametersToGpu(); // CPU mode: nothing
    EXPECT_EQ(builder.d_parameters.processes, nullptr);
    EXPECT_EQ(builder.d_parameters.cs_nb_bins, 1000u);
    // A second capture starts here so that info messages logged during the set-up above stay out
    // of the exact list compared below.
    LogCapture releases;
    builder.freeMaterialsTables();
    EXPECT_EQ(releases.messages(boost::log::trivial::info), std::vector<std::string>{"Deleting CPU materials tables"});
    builder.freeGlobalParameters();
    EXPECT_EQ(builder.h_parameters.processes, nullptr);
}

TEST(SimulationBuilder, CpuPassWritesImagesOnlyWhenAskedAndResolvesTheThreadCount) {
    RunSetup s = smallSetup();
    // -1 asks for the default team size; the resolved number is read back from nb_threads after
    // the pass.
    s.threads = -1;
    SimulationRun run(s);
    run.finish();
    TempDir dir;
    run.detector->output_dir = dir.path().string();
    run.pass();
    EXPECT_EQ(run.builder.nb_threads, defaultTeamSize());
    EXPECT_TRUE(boost::filesystem::is_empty(dir.path()));

    // The flag is looked at in every pass, so it can be switched on between two passes of the same
    // run.
    run.builder.save_detector_images = true;
    run.pass();
    for (const char* name : {"MCS_direct.tif", "MCS_scatter.tif", "MCS_total.tif"}) {
        EXPECT_TRUE(boost::filesystem::is_regular_file(dir / name)) << name;
    }
}

TEST(SimulationBuilder, PhaseSpaceGrowsByOneBlockOfDetectedPhotonsPerPass) {
    RunSetup s = smallSetup();
    SimulationRun run(s);
    // The second vector holds half sizes, so this is a 1 cm x 1 cm x 4 cm block of water around
    // the origin. It stops some of the photons, which the check that fewer lines than photons are
    // written relies on.
    run.builder.addObject(mcsrun::box(glm::vec3(0.0f), glm::vec3(0.005f, 0.005f, 0.02f)), 0, run.water(),
                          glm::vec3(1.0f), 0.5f);
    run.finish();
    TempDir dir;
    run.builder.phase_space_path = (dir / "phasespace.csv").string();
    run.builder.save_phase_space = true;
    run.pass();
    const unsigned first = detectedPhotons(run);
    const std::vector<std::string> once = lines(readFile(dir / "phasespace.csv"));
    ASSERT_EQ(once.size(), first);
    ASSERT_LT(first, s.photons); // the stopped photons write nothing
    run.pass();
    const std::vector<std::string> twice = lines(readFile(dir / "phasespace.csv"));
    ASSERT_EQ(twice.size(), first + detectedPhotons(run));
    // The first block must be unchanged at the head of the file: a pass appends and doesn't
    // rewrite.
    EXPECT_EQ(std::vector<std::string>(twice.begin(), twice.begin() + first), once);

    // Position, direction, energy: seven numbers; the detected photons sit on the detector's surface.
    const ParticleBuilder& stack = *run.builder.particle_builder;
    // The second block starts right after the first. Its lines follow the order of the stack, with
    // stopped photons left out, so one running index pairs the two.
    std::size_t line = first;
    for (unsigned i = 0; i < stack.nb_particles; ++i) {
        const Particle& p = stack.particles[i];
        if (p.status != PARTICLE_DETECTED) {
            continue;
        }
        // The lines are compared as text, so the file has to use the default stream format, six
        // significant digits.
        std::ostringstream expected;
        expected << p.pos.x << ',' << p.pos.y << ',' << p.pos.z << ',' << p.dir.x << ',' << p.dir.y << ',' << p.dir.z
                 << ',' << p.energy;
        ASSERT_EQ(twice[line++], expected.str());
    }
    EXPECT_EQ(std::count(twice[0].begin(), twice[0].end(), ','), 6);
}

TEST(SimulationBuilder, PhaseSpaceFileThatCannotBeOpenedOrWrittenIsReportedWithItsPath) {
    SimulationRun run(smallSetup());
    run.finish();
    TempDir dir;
    // A symbolic link put at its name, which would have the photons appended to the file it names.
    writeFile(dir / "notes.txt", "the user's notes");
    boost::filesystem::create_symlink(dir / "notes.txt", dir / "linked.csv");
    // A folder that does not exist (cannot be opened), a device that refuses every write, the link.
    for (const std::string path : {(dir / "missing-folder" / "phasespace.csv").string(), std::string("/dev/full"),
                                   (dir / "linked.csv").string()}) {
        // The same run takes all three paths in turn, so a pass that throws must leave it fit for
        // another pass.
        run.builder.phase_space_path = path;
        run.builder.save_phase_space = true;
        try {
            // /dev/full opens without error and fails only when data reaches it, which for a
            // buffered stream can be as late as the flush or close. Checking the open alone would
            // miss it.
            run.pass();
            ADD_FAILURE() << path << ": no error";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
        }
    }
    // An error alone isn't enough for the link: the file it points to must not have gained a
    // single line.
    EXPECT_EQ(readFile(dir / "notes.txt"), "the user's notes");
}
