// The record a run leaves in its projections folder until its images are whole: read back once no run holds
// the folder (a run killed while it held it included) while images of a series are there, and never while a
// run writes, after the images went, or from a record that cannot be read; removed with the images it was
// about.

#include "world/UnfinishedRun.h"
#include "support/ChildLockHolder.h"
#include "support/TempDir.h"
#include "world/ImageType.h"
#include "world/OutputFolderLock.h"
#include "world/World.h"

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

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
                             "proj_7.edf", "notes.txt"}) {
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
    const std::optional<UnfinishedRun> left = unfinishedRunIn(folder.string());
    ASSERT_TRUE(left);
    EXPECT_EQ(left->program, OutputFolderUser::DesktopSimulation);
    EXPECT_EQ(left->stage, RunStage::MonteCarlo);
    EXPECT_EQ(left->projections, 106);
    EXPECT_EQ(left->references, 10);
    EXPECT_EQ(left->darks, 5);
    EXPECT_TRUE(left->scatter);
    EXPECT_FALSE(left->kept);

    run.kept = true;
    ASSERT_TRUE(markUnfinishedRun(folder.string(), run));
    EXPECT_TRUE(unfinishedRunIn(folder.string())->kept);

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

    writeFile(folder / "proj_0000.tif", "image");
    for (const char* text : {"not JSON", R"({"program": "Quillon", "stage": "rendering"})",
                             R"({"program": "Quillon-preview", "stage": "render"})"}) {
        SCOPED_TRACE(text);
        writeFile(record, text);
        EXPECT_FALSE(unfinishedRunIn(folder.string()));
    }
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
