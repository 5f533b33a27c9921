// The record a run leaves in its projections folder until its images are whole: read back once no run holds
// the folder (judged by its lock, a run killed while it held it included) while images of a series are there,
// and never while a run writes or after the images went; a record that cannot be read comes back with the
// reason; removed with the images it was about.

#include "world/UnfinishedRun.h"
#include "support/ChildLockHolder.h"
#include "support/TempDir.h"
#include "world/ImageType.h"
#include "world/OutputFolderLock.h"
#include "world/World.h"

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>

namespace fs = boost::filesystem;

namespace {

TEST(UnfinishedRun, IsSaidWhileNoRunHoldsTheFolderAndImagesOfItsSeriesAreThere) {
    TempDir dir;
    const fs::path folder = dir / "projections";
    fs::create_directories(folder);
    World world;
    world.n = 106;
    world.Nrefs = 10;
    world.Ndarks = 5;
    world.scatterSimulationEnabled = true;
    UnfinishedRun run = UnfinishedRun::of(OutputFolderUser::DesktopSimulation, world);
    run.stage = RunStage::MonteCarlo;
    ASSERT_TRUE(markUnfinishedRun(folder.string(), run));
    EXPECT_FALSE(unfinishedRunIn(folder.string())) << "no image of its series: nothing is left to say";

    for (const char* name : {"proj_0000.tif", "proj_0105.tif", "ref_0000.tif", "MCS_scatter_filtered_0000.tif",
                             "proj_7.edf", "notes.txt", "proj_.tif", "ref_00x1.tif", "dark_0001.tif.inputs",
                             "preview_proj_0000.tif"}) {
        writeFile(folder / name, "image");
    }
    const SeriesImages found = seriesImagesIn(folder.string());
    EXPECT_EQ(found.projections, 2);
    EXPECT_EQ(found.references, 1);
    EXPECT_EQ(found.darks, 0);

    const std::string lockFile = (folder / ".QuillonCmd.lock").string();
    {
        const OutputFolderLock writing(folder.string(), FileLock::Create::IfMissing,
                                       OutputFolderUser::CommandLineSimulation);
        EXPECT_FALSE(unfinishedRunIn(folder.string())) << "a run under way writes there";
    }
    {
        // What a kill -9 leaves: the lock free, the lock file naming a process that has ended.
        ChildLockHolder killed(lockFile);
        const pid_t pid = killed.pid();
        killed.kill();
        writeFile(lockFile, "Quillon-simulation " + std::to_string(pid) + "\n");
    }
    ASSERT_TRUE(unfinishedRunIn(folder.string()));
    // Process ids come round again: the killed run's may be a running program's by now. The lock says no run
    // holds the folder.
    writeFile(lockFile, "Quillon-simulation " + std::to_string(::getpid()) + "\n");
    const std::optional<UnfinishedRun> left = unfinishedRunIn(folder.string());
    ASSERT_TRUE(left);
    EXPECT_TRUE(left->unreadable.empty());
    EXPECT_EQ(left->program, OutputFolderUser::DesktopSimulation);
    EXPECT_EQ(left->stage, RunStage::MonteCarlo);
    EXPECT_EQ(left->projections, 106);
    EXPECT_EQ(left->references, 10);
    EXPECT_EQ(left->darks, 5);
    EXPECT_TRUE(left->scatter);
    EXPECT_FALSE(left->kept);

    {
        // A question about the images holds the folder while it is up: to others a run may be writing there, to
        // the question the record is as it is, and its answer is acted on under the same lock.
        const OutputFolderLock question(folder.string(), FileLock::Create::IfMissing, OutputFolderUser::Question);
        EXPECT_FALSE(unfinishedRunIn(folder.string()));
        const std::optional<UnfinishedRun> asked = unfinishedRunUnderOwnLock(folder.string());
        ASSERT_TRUE(asked);
        EXPECT_EQ(asked->stage, RunStage::MonteCarlo);
        EXPECT_EQ(asked->projections, 106);
        EXPECT_FALSE(keepUnfinishedRun(folder.string(), *asked)) << "the lock is the question's";
        ASSERT_TRUE(keepUnfinishedRunUnderOwnLock(folder.string(), *asked));
    }
    EXPECT_TRUE(unfinishedRunIn(folder.string())->kept);
    ASSERT_TRUE(keepUnfinishedRun(folder.string(), *left));
    EXPECT_TRUE(unfinishedRunIn(folder.string())->kept);
    run.kept = true;

    // Gone with the images it was about, and only then; a run that holds the folder writes its own.
    const fs::path record = folder / ".unfinishedRun.json";
    clearUnfinishedRunWithoutImages(folder.string());
    EXPECT_TRUE(fs::exists(record)) << "its images are there";
    for (const char* name : {"proj_0000.tif", "proj_0105.tif", "ref_0000.tif"}) {
        fs::remove(folder / name);
    }
    {
        const OutputFolderLock writing(folder.string(), FileLock::Create::IfMissing,
                                       OutputFolderUser::DesktopSimulation);
        clearUnfinishedRunWithoutImages(folder.string());
        EXPECT_TRUE(fs::exists(record)) << "a run holds the folder";
    }
    clearUnfinishedRunWithoutImages(folder.string());
    EXPECT_FALSE(fs::exists(record));

    ASSERT_TRUE(markUnfinishedRun(folder.string(), run));
    clearUnfinishedRun(folder.string());
    EXPECT_FALSE(fs::exists(record));
    clearUnfinishedRun(folder.string()); // none: nothing to do
}

// A record that cannot be read is not passed over in silence: it comes back with the reason, while images of a
// series are there and no run holds the folder, and keeping its images removes it (nothing in it can be kept).
TEST(UnfinishedRun, ARecordThatCannotBeReadComesBackWithTheReasonAndGoesWhenItsImagesAreKept) {
    TempDir dir;
    const fs::path folder = dir / "projections";
    const fs::path record = folder / ".unfinishedRun.json";
    fs::create_directories(folder);
    writeFile(folder / "proj_0000.tif", "image");
    writeFile(dir / "elsewhere.json", R"({"program": "Quillon", "stage": "render"})");
    const struct {
        const char* name;
        std::function<void()> place;
        std::string reason;
    } cases[] = {
        {"not JSON", [&] { writeFile(record, "not JSON"); }, "not valid JSON (illegal value at offset 1)"},
        {"JSON but no object", [&] { writeFile(record, "[1, 2]"); }, "not a JSON object"},
        {"an unknown stage", [&] { writeFile(record, R"({"program": "Quillon", "stage": "rendering"})"); },
         "unknown stage \"rendering\""},
        {"an unknown program", [&] { writeFile(record, R"({"program": "Quillon-preview", "stage": "render"})"); },
         "unknown program \"Quillon-preview\""},
        {"a link to a record elsewhere", [&] { fs::create_symlink(dir / "elsewhere.json", record); },
         "it is not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.place();
        const std::optional<UnfinishedRun> run = unfinishedRunIn(folder.string());
        ASSERT_TRUE(run);
        EXPECT_EQ(run->unreadable, c.reason);
        EXPECT_FALSE(run->ended());
        {
            const OutputFolderLock writing(folder.string(), FileLock::Create::IfMissing,
                                           OutputFolderUser::CommandLineSimulation);
            EXPECT_FALSE(unfinishedRunIn(folder.string())) << "a run under way writes there";
            EXPECT_FALSE(keepUnfinishedRun(folder.string(), *run));
        }
        ASSERT_TRUE(keepUnfinishedRun(folder.string(), *run));
        EXPECT_FALSE(fs::exists(fs::symlink_status(record)));
        EXPECT_EQ(readFile(dir / "elsewhere.json"), R"({"program": "Quillon", "stage": "render"})");
    }
}

// The record is written as the images are: a symbolic link put at its name is replaced by the record, and the
// file it named is left as it was.
TEST(UnfinishedRun, TheRecordReplacesALinkAtItsNameAndNeverWritesThroughIt) {
    TempDir dir;
    const fs::path folder = dir / "projections";
    fs::create_directories(folder);
    const fs::path victim = dir / "notes.txt";
    writeFile(victim, "the user's notes");
    fs::create_symlink(victim, folder / ".unfinishedRun.json");
    World world;
    ASSERT_TRUE(markUnfinishedRun(folder.string(), UnfinishedRun::of(OutputFolderUser::DesktopSimulation, world)));
    EXPECT_EQ(readFile(victim), "the user's notes");
    EXPECT_EQ(fs::symlink_status(folder / ".unfinishedRun.json").type(), fs::regular_file);
    writeFile(folder / "proj_0000.tif", "image");
    const std::optional<UnfinishedRun> run = unfinishedRunIn(folder.string());
    ASSERT_TRUE(run);
    EXPECT_TRUE(run->unreadable.empty());
    EXPECT_EQ(run->projections, world.n);
}

TEST(UnfinishedRun, ARunOfOneProjectionWritesNoReferenceOrDarkImageAndQuillonCmdNoScatter) {
    World world;
    world.n = 1;
    world.Nrefs = 30;
    world.Ndarks = 30;
    world.scatterSimulationEnabled = true;
    const UnfinishedRun one = UnfinishedRun::of(OutputFolderUser::DesktopSimulation, world);
    EXPECT_EQ(one.projections, 1);
    EXPECT_EQ(one.references, 0);
    EXPECT_EQ(one.darks, 0);
    EXPECT_EQ(one.stage, RunStage::Render);
    // QuillonCmd's single image of another kind: a dark image is its series' one image.
    world.imageType = DARK_IMAGE;
    const UnfinishedRun dark = UnfinishedRun::of(OutputFolderUser::CommandLineSimulation, world);
    EXPECT_EQ(dark.projections, 0);
    EXPECT_EQ(dark.darks, 1);
    world.imageType = PROJECTION_IMAGE;
    world.n = 90;
    const UnfinishedRun command = UnfinishedRun::of(OutputFolderUser::CommandLineSimulation, world);
    EXPECT_EQ(command.references, 30);
    EXPECT_FALSE(command.scatter) << "QuillonCmd adds no scatter";
}

} // namespace
