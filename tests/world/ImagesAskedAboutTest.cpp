// A question about deleting a project's images, the projections among them, holds the projections folder's lock
// from its count to the deletion that answers it: every run of either program is refused meanwhile, naming the
// question; the deletion removes what was counted in the folders it deletes and nothing else, then lets the folder
// go. A folder that did not exist when asked loses nothing that a run wrote there since; a question that deletes
// no projection holds nothing.

#include "world/ImagesAskedAbout.h"
#include "support/TempDir.h"
#include "world/OutputFolderLock.h"
#include "world/World.h"

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace fs = boost::filesystem;

namespace {

class ImagesAskedAboutTest : public ::testing::Test {
protected:
    void SetUp() override {
        world.setDirectories("", (dir / "project").string());
        world.projectionsDirectory = (dir / "project" / "projections").string();
        world.reconstructionDirectory = (dir / "project" / "reconstructions").string();
    }

    fs::path projections() const { return world.projectionsDirectory; }
    fs::path reconstructions() const { return world.reconstructionDirectory; }
    fs::path temporary() const { return dir / "project" / "tmp"; }

    const std::vector<ImageFolder> allFolders = {ImageFolder::Projections, ImageFolder::Reconstructions,
                                                 ImageFolder::Temporary};
    TempDir dir;
    World world;
};

TEST_F(ImagesAskedAboutTest, TheFolderIsHeldFromTheCountToTheDeletionOfWhatWasCounted) {
    const struct {
        const char* name;
        std::vector<ImageFolder> deleted; // none: the answer deletes nothing
    } cases[] = {
        {"every folder deleted", {ImageFolder::Projections, ImageFolder::Reconstructions, ImageFolder::Temporary}},
        {"the reconstructions alone deleted", {ImageFolder::Reconstructions}},
        {"nothing deleted", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<fs::path> counted = {projections() / "proj_0000.tif", projections() / "ref_0000.tif",
                                               reconstructions() / "rec_8x8x8.raw",
                                               temporary() / "processedProjs_8x8x1.raw"};
        for (const fs::path& file : counted) {
            fs::create_directories(file.parent_path());
            writeFile(file, "image");
        }
        auto asked = std::make_unique<ImagesAskedAbout>(world, allFolders);
        EXPECT_TRUE(asked->locked());
        EXPECT_EQ(asked->listing().imagesOf(ImageFolder::Projections), 2);
        EXPECT_EQ(asked->listing().imagesOf(ImageFolder::Temporary), 1);
        try {
            OutputFolderLock run(projections().string(), FileLock::Create::IfMissing,
                                 OutputFolderUser::CommandLineSimulation);
            ADD_FAILURE() << "a run took the folder while the question was up";
        } catch (const OutputFolderInUse& e) {
            EXPECT_EQ(e.holder(), OutputFolderUser::Question);
            EXPECT_EQ(std::string(e.what()), "A question of Quillon about deleting the images in the projections "
                                             "folder " +
                                                 projections().string() +
                                                 " is waiting for its answer in the Quillon window of process " +
                                                 std::to_string(::getpid()));
        }
        // Written after the count (by this program: no other can write there meanwhile): no answer takes it.
        writeFile(projections() / "proj_0001.tif", "image");
        if (c.deleted.empty()) {
            asked->release();
        } else {
            EXPECT_EQ(asked->remove(world, c.deleted).outcome, World::Removal::Done);
        }
        EXPECT_FALSE(outputFolderHeld(projections().string())) << "the folder is free once answered";
        EXPECT_EQ(readFile(projections() / ".QuillonCmd.lock"), "");
        for (const fs::path& file : counted) {
            const ImageFolder folder = file.parent_path() == projections()       ? ImageFolder::Projections
                                       : file.parent_path() == reconstructions() ? ImageFolder::Reconstructions
                                                                                 : ImageFolder::Temporary;
            const bool deleted = std::find(c.deleted.begin(), c.deleted.end(), folder) != c.deleted.end();
            EXPECT_EQ(fs::exists(file), !deleted) << file;
        }
        EXPECT_TRUE(fs::exists(projections() / "proj_0001.tif")) << "not counted, not deleted";
        fs::remove_all(dir / "project");
    }
}

// No folder, no lock (and no lock file made): nothing of it is counted, and a run that makes it and writes there
// after the question keeps its images; the other folders lose what was counted.
TEST_F(ImagesAskedAboutTest, AProjectionsFolderMadeAfterTheQuestionKeepsItsImages) {
    writeFile(reconstructions() / "rec_8x8x8.raw", "image");
    ImagesAskedAbout asked(world, allFolders);
    EXPECT_FALSE(asked.locked());
    EXPECT_FALSE(fs::exists(projections()));
    fs::create_directories(projections());
    writeFile(projections() / "proj_0000.tif", "image");
    EXPECT_EQ(asked.remove(world, allFolders).outcome, World::Removal::Done);
    EXPECT_TRUE(fs::exists(projections() / "proj_0000.tif"));
    EXPECT_FALSE(fs::exists(reconstructions() / "rec_8x8x8.raw"));
}

// A question about the reconstructions and processed images alone holds no folder: a simulation runs while it is
// up, and the answer deletes what was counted, leaving the simulation's images and a reconstruction made since.
TEST_F(ImagesAskedAboutTest, AQuestionThatDeletesNoProjectionHoldsNothing) {
    const std::vector<ImageFolder> asked = {ImageFolder::Reconstructions, ImageFolder::Temporary};
    writeFile(projections() / "proj_0000.tif", "image");
    writeFile(reconstructions() / "rec_8x8x8.raw", "image");
    writeFile(temporary() / "processedProjs_8x8x1.raw", "image");
    ImagesAskedAbout question(world, asked);
    EXPECT_FALSE(question.locked());
    {
        const OutputFolderLock run(projections().string(), FileLock::Create::IfMissing,
                                   OutputFolderUser::CommandLineSimulation);
        EXPECT_TRUE(run.held()) << "a simulation runs while the question is up";
        writeFile(projections() / "proj_0001.tif", "image");
    }
    writeFile(reconstructions() / "rec_16x16x16.raw", "image");
    EXPECT_EQ(question.remove(world, asked).outcome, World::Removal::Done);
    EXPECT_TRUE(fs::exists(projections() / "proj_0000.tif"));
    EXPECT_TRUE(fs::exists(projections() / "proj_0001.tif"));
    EXPECT_TRUE(fs::exists(reconstructions() / "rec_16x16x16.raw")) << "not counted, not deleted";
    EXPECT_FALSE(fs::exists(reconstructions() / "rec_8x8x8.raw"));
    EXPECT_FALSE(fs::exists(temporary() / "processedProjs_8x8x1.raw"));
}

// Another run holding the folder when the question would count: the question cannot hold it, and says who does.
TEST_F(ImagesAskedAboutTest, AFolderHeldByARunCannotBeAskedAbout) {
    fs::create_directories(projections());
    const OutputFolderLock run(projections().string(), FileLock::Create::IfMissing,
                               OutputFolderUser::CommandLineSimulation);
    try {
        ImagesAskedAbout asked(world, allFolders);
        ADD_FAILURE() << "the question held the folder of a run";
    } catch (const OutputFolderInUse& e) {
        EXPECT_EQ(e.holder(), OutputFolderUser::CommandLineSimulation);
    }
}

} // namespace
