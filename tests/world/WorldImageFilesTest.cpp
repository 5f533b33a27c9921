// The World's generated image files on disk: the complete-series test on small TIFF and EDF files, the
// presence tests, and the deletion that keeps foreign files, waits for the shared busy flag and leaves a
// projections folder alone while another run holds its lock.

#include "image/EdfImage.h"
#include "image/ImageFileUtils.h"
#include "image/MemoryImageUtils.h"
#include "support/ChildLockHolder.h"
#include "support/FrozenFolder.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "world/OutputFolderLock.h"
#include "world/UnfinishedRun.h"
#include "world/World.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace fs = boost::filesystem;
using namespace std::chrono_literals;
using severity = boost::log::trivial::severity_level;

namespace {

// The tests check only the dimensions of these images, so the pixel values don't matter. Callers
// also write the same path again with another size, as the 100 x 51 case does, and rely on the
// file being replaced.
void writeTiff(const fs::path& file, int width, int height) {
    writeToTiffFile(file, *createMemoryImage(UINT16, width, height, 1));
}

void writeEdf(const fs::path& file, int width, int height) {
    EdfImage image;
    image.width = width;
    image.height = height;
    // The width is widened before the multiplication, so the product is computed in std::size_t
    // and not in int. The buffer has to hold exactly width times height values to match the two
    // fields set above.
    image.data.assign(static_cast<std::size_t>(width) * height, 0.0f);
    image.write(file.string());
}

// Directory iteration has no defined order, so the names are sorted; an expected list must be in
// the same byte order, with capitals before small letters. Sub-folders, links and dot files such
// as the lock file are listed too, by name only, and nothing below a sub-folder is visited.
std::vector<std::string> namesIn(const fs::path& directory) {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool anyMessageStartsWith(const LogCapture& log, severity level, const std::string& start) {
    for (const std::string& message : log.messages(level)) {
        // Searching backwards from position 0 can match only at the very start, which makes this a
        // prefix test. Callers compare prefixes because the rest of a record may hold text they
        // can't predict, such as an exception's message.
        if (message.rfind(start, 0) == 0) {
            return true;
        }
    }
    return false;
}

// GoogleTest builds a new fixture object for each test, so every test starts with its own
// temporary folder and its own World, and a test may change either without restoring it.
class WorldImageFiles : public ::testing::Test {
protected:
    // The tests expect the World to derive its temporary folder from the project folder, as "tmp"
    // inside it, while the other two folders are set one by one. All three exist and are empty
    // when a test body starts, so a test about a missing folder has to point the World elsewhere.
    void SetUp() override {
        world.setDirectories("", (dir / "project").string());
        world.projectionsDirectory = (dir / "project" / "projections").string();
        world.reconstructionDirectory = (dir / "project" / "reconstructions").string();
        fs::create_directories(world.projectionsDirectory);
        fs::create_directories(world.reconstructionDirectory);
        fs::create_directories(temporary());
    }

    // This and the next helper read the World's current setting: once a test reassigns
    // projectionsDirectory or reconstructionDirectory, they return the new folder. temporary() is
    // built from the fixture's own path and does not follow a changed projectDir.
    fs::path projections() const { return world.projectionsDirectory; }
    fs::path reconstructions() const { return world.reconstructionDirectory; }
    fs::path temporary() const { return dir / "project" / "tmp"; }

    // n = 2, Nrefs = 1, Ndarks = 0 on a 100 x 50 detector.
    void useSmallScan() {
        // With these counts a complete series is proj_0000, proj_0001 and ref_0000, each measuring
        // 100 x 50.
        world.n = 2;
        world.Nrefs = 1;
        world.Ndarks = 0;
        world.width = 100;
        world.height = 50;
    }

    // Declared before the World, so it is destroyed after it: the folder outlives the object whose
    // paths point into it.
    TempDir dir;
    World world;
};

} // namespace

// The steps build on one another. Each fault is undone before the next one is introduced, so that
// every false answer has a single cause.
TEST_F(WorldImageFiles, CompleteSeriesOfTheDetectorSizeInTiffOrEdf) {
    useSmallScan();
    writeTiff(projections() / "proj_0000.tif", 100, 50);
    writeEdf(projections() / "proj_0001.edf", 100, 50);
    writeTiff(projections() / "ref_0000.tif", 100, 50);
    writeTiff(projections() / "dark_0000.tif", 7, 7); // no darks asked for: not looked at
    EXPECT_TRUE(world.hasProjectionFiles());

    // The count stays at -3 for the rest of the test, so the 7 x 7 dark image has no part in the
    // later answers.
    world.Ndarks = -3;
    EXPECT_TRUE(world.hasProjectionFiles()) << "a negative count skips its series";

    world.Nrefs = 2;
    EXPECT_FALSE(world.hasProjectionFiles()) << "ref_0001 is missing";
    // Back to one reference before the size check; otherwise the missing ref_0001 would make the
    // next answer false whatever the size of ref_0000.
    world.Nrefs = 1;

    writeTiff(projections() / "ref_0000.tif", 100, 51);
    EXPECT_FALSE(world.hasProjectionFiles()) << "one image is 100 x 51";
    writeTiff(projections() / "ref_0000.tif", 100, 50);

    // Both extensions now exist for index 0. The 3 x 3 file would fail the size check if it were
    // measured, so a true answer shows that the .tif takes precedence; removing the .tif then
    // brings the same 3 x 3 file into play.
    writeEdf(projections() / "proj_0000.edf", 3, 3);
    EXPECT_TRUE(world.hasProjectionFiles()) << "the .tif file is measured, the .edf beside it is not";
    fs::remove(projections() / "proj_0000.tif");
    EXPECT_FALSE(world.hasProjectionFiles()) << "without the .tif, the .edf of the wrong size counts";
}

TEST_F(WorldImageFiles, AnUnreadableImageMakesTheSeriesIncompleteWithAnErrorRecord) {
    useSmallScan();
    // One projection and one reference are asked for, and the reference is good, so the unreadable
    // projection alone decides the answer. The failure to read it must end in a false result and a
    // log record, not in an exception that reaches the caller.
    world.n = 1;
    writeFile(projections() / "proj_0000.tif", "not a TIFF file");
    writeTiff(projections() / "ref_0000.tif", 100, 50);

    const LogCapture log;
    EXPECT_FALSE(world.hasProjectionFiles());
    // The compared text stops after "Exception: " because what follows comes from the failed read
    // and is not fixed here.
    EXPECT_TRUE(anyMessageStartsWith(log, severity::error,
                                     "Failed to get the image size for the file " +
                                         (projections() / "proj_0000.tif").string() + ". Exception: "));
}

TEST_F(WorldImageFiles, NoSeriesWithoutTheFolder) {
    useSmallScan();
    // Ndarks is already 0, so no file at all is required and only the existence of the folder is
    // left to decide. The two changes below take that away, first with a path that doesn't exist
    // and then with an empty one.
    world.n = 0;
    world.Nrefs = 0;
    EXPECT_TRUE(world.hasProjectionFiles()) << "nothing asked for, the folder exists";
    world.projectionsDirectory = (dir / "missing").string();
    EXPECT_FALSE(world.hasProjectionFiles());
    world.projectionsDirectory.clear();
    EXPECT_FALSE(world.hasProjectionFiles());
}

TEST_F(WorldImageFiles, PresenceTestsSeeOnlyTheProjectsOwnImages) {
    EXPECT_FALSE(world.hasProjectionImages());
    EXPECT_FALSE(world.hasReconstructionFiles());
    EXPECT_FALSE(world.hasTemporaryImages());

    // Foreign or out-of-place files: wrong case, foreign names, a sub-folder, a symbolic link, wrong kinds.
    writeFile(projections() / "image.TIF", "x");
    writeFile(projections() / "photo.tif", "x");
    // No test creates "old" beforehand: like several others, this one relies on writeFile making
    // missing parent folders. The name itself is a generated one, so only its place in a
    // sub-folder rules it out.
    writeFile(projections() / "old" / "proj_0000.tif", "x");
    writeFile(dir / "outside.tif", "x");
    // The link has a matching name and its target exists, so the file test must look at the entry
    // itself and not at what it points to.
    fs::create_symlink(dir / "outside.tif", projections() / "proj_0001.tif");
    writeFile(projections() / "meanFlat_4x4.raw", "x"); // generated, but not an extension looked for here
    // The reconstruction and temporary folders are searched for .raw files: here the name fits and
    // the extension doesn't, while notes.raw below is the reverse.
    writeFile(reconstructions() / "rec_2x2x2.edf", "x");
    writeFile(reconstructions() / "notes.raw", "x");
    writeFile(temporary() / "processedProjs_1x1x1.edf", "x");
    EXPECT_FALSE(world.hasProjectionImages());
    EXPECT_FALSE(world.hasReconstructionFiles());
    EXPECT_FALSE(world.hasTemporaryImages());

    // One matching file per folder turns each answer to true, with all the foreign files still
    // beside it. The content is just "x", so presence is judged by name and kind of entry and not
    // by reading an image.
    writeFile(projections() / "proj_0000.edf", "x");
    writeFile(reconstructions() / "slice_3_2x2x1.raw", "x");
    writeFile(temporary() / "meanDark_4x4.raw", "x");
    EXPECT_TRUE(world.hasProjectionImages());
    EXPECT_TRUE(world.hasReconstructionFiles());
    EXPECT_TRUE(world.hasTemporaryImages());

    // A copy is changed so that the fixture's World keeps its project. The temporary folder still
    // holds meanDark_4x4.raw at this point, so the false answer comes from the empty project
    // folder and not from a lack of images.
    World noProject(world);
    noProject.projectDir.clear();
    EXPECT_FALSE(noProject.hasTemporaryImages()) << "no project folder, no temporary folder";
    noProject.projectionsDirectory = (dir / "missing").string();
    EXPECT_FALSE(noProject.hasProjectionImages());
}

TEST_F(WorldImageFiles, DeletionKeepsForeignFilesInTheSameFolder) {
    // Each row pairs a folder with the deletion that serves it. The foreign names are mostly near
    // misses: proj_12.tif has two digits where generated names have four, proj_0000.tif.bak has an
    // extra ending, and meanFlat_100x50.inputs lacks the .raw. What counts as generated depends on
    // the folder: proj_0000.tif goes from the projections but stays among the reconstructions.
    const struct {
        fs::path folder;
        std::vector<std::string> generated;
        std::vector<std::string> foreign;
        bool (World::*remove)(std::chrono::milliseconds);
    } folders[] = {
        {projections(),
         {"proj_0000.tif", "proj_0001.edf", "ref_0000.tif", "dark_0000.tif", "proj_0000_component_001.tif",
          "MCS_scatter_filtered_0000.tif", "attenuation_0000.tif", "meanFlat_100x50.raw", "meanFlat_100x50.raw.inputs",
          "meanDark_100x50.raw.inputs"},
         {"photo.tif", "image.TIF", "proj_0000.tif.bak", "proj_12.tif", "notes.txt", "rec_2x2x2.raw",
          "photo.tif.inputs", "meanFlat_100x50.inputs"},
         &World::removeProjectionImages},
        {reconstructions(),
         {"rec_256x256x128.raw", "slice_64_256x256x1.raw"},
         {"volume.raw", "proj_0000.tif", "rec_256x256x128.txt"},
         &World::removeReconstructionImages},
        {temporary(),
         {"processedProjs_100x50x2.raw", "processedProjs_100x50x2.raw.inputs", "meanDark_100x50.raw"},
         {"scratch.raw", "proj_0000.tif"},
         &World::removeTemporaryImages},
    };
    for (const auto& f : folders) {
        for (const std::string& name : f.generated) {
            writeFile(f.folder / name, "image");
        }
        for (const std::string& name : f.foreign) {
            writeFile(f.folder / name, "keep");
        }
        // The file in the sub-folder has the first generated name of the row, so nothing but its
        // location can save it from deletion.
        writeFile(f.folder / "sub" / f.generated.front(), "keep"); // sub-folders are not visited

        const LogCapture log;
        // A call through a member pointer can't use a default argument, so the wait has to be
        // passed here, although other tests leave it out.
        EXPECT_TRUE((world.*f.remove)(World::busyWaitLimit));
        EXPECT_FALSE(world.isBusy());
        // What must remain is the foreign files plus the "sub" folder. The list is sorted because
        // namesIn returns sorted names, and comparing whole lists catches a file too many as well
        // as one too few.
        std::vector<std::string> expected = f.foreign;
        expected.push_back("sub");
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(namesIn(f.folder), expected) << f.folder;
        EXPECT_TRUE(fs::exists(f.folder / "sub" / f.generated.front()));
        EXPECT_TRUE(anyMessageStartsWith(log, severity::info, "Removing image files in " + f.folder.string()));
    }
}

// A run that rewrites a series deletes what a reconstruction made from the old one (as its ".inputs" file
// says, however it spells the folder), and keeps the series and what was made from other images.
TEST_F(WorldImageFiles, ReconstructionInputsGoOnlyWithTheSeriesTheyWereMadeFrom) {
    const fs::path series = dir / "series";
    const fs::path other = dir / "other";
    // Builds the text of an ".inputs" file that names two images of one folder: the given one with
    // three numbers, and proj_0001.tif beside it, marked missing. The second path is made from the
    // first one's parent, so it has the same spelling of the folder, "." included.
    const auto madeFrom = [](const fs::path& image) {
        return "image 100x50\nflat 2\n" + image.string() + " 800 1700000000000000000 42\n" +
               (image.parent_path() / "proj_0001.tif").string() + " missing\n";
    };
    // The literal order matters: the list is compared with the sorted result of namesIn, so a new
    // name must be inserted at its place in byte order.
    const std::vector<std::string> kept = {"dark_0000.tif",       "meanDark_100x50.raw", "proj_0000.tif",
                                           "rec_2x2x2.raw",       "ref_0000.tif"};
    for (const std::string& name : kept) {
        writeFile(series / name, "keep"); // the dark mean image has no sidecar: no reconstruction reuses it
    }
    writeFile(series / "meanFlat_100x50.raw", "derived");
    // The extra "." makes the recorded path differ as text from the folder given to the deletion,
    // which itself gets a trailing slash below. The two match only if paths are compared by
    // meaning and not character by character.
    writeFile(series / "meanFlat_100x50.raw.inputs", madeFrom(dir / "." / "series" / "ref_0000.tif"));
    writeFile(temporary() / "processedProjs_100x50x2.raw", "derived");
    writeFile(temporary() / "processedProjs_100x50x2.raw.inputs", "width 100\n" + madeFrom(series / "proj_0000.tif"));
    // This pair has the same kind of name as the one above, and its sidecar differs only in naming
    // the folder "other". The x2 pair has to go and the x3 pair has to stay, so the content of the
    // sidecar decides, not the file name.
    writeFile(temporary() / "processedProjs_100x50x3.raw", "from another series");
    writeFile(temporary() / "processedProjs_100x50x3.raw.inputs", "width 100\n" + madeFrom(other / "proj_0000.tif"));
    // The World's own projections folder is not the series passed in. This file has to stay, which
    // shows that the deletion works on the folder in its argument and not on projectionsDirectory.
    writeFile(projections() / "meanFlat_100x50.raw", "another folder's");

    EXPECT_TRUE(world.removeReconstructionInputs(series.string() + "/"));
    EXPECT_FALSE(world.isBusy());
    EXPECT_EQ(namesIn(series), kept);
    EXPECT_EQ(namesIn(temporary()),
              (std::vector<std::string>{"processedProjs_100x50x3.raw", "processedProjs_100x50x3.raw.inputs"}));
    EXPECT_TRUE(fs::exists(projections() / "meanFlat_100x50.raw"));
}

// At the root of the file system, the project's "tmp" would be the system's.
TEST_F(WorldImageFiles, AProjectAtTheRootHasNoTemporaryFolder) {
    World atRoot(world);
    atRoot.projectDir = "/";
    // This has to be an ASSERT: if a folder name came back, the calls below would go on to look
    // into the system's temporary folder.
    ASSERT_EQ(atRoot.imageFolder(ImageFolder::Temporary), "");
    EXPECT_FALSE(atRoot.hasTemporaryImages());
    EXPECT_TRUE(atRoot.imagesToRemove(ImageFolder::Temporary).empty());
    // Another spelling of the root must be recognised as well. For this and the relative folder
    // below only the name is asked for, and no folder is listed.
    atRoot.projectDir = "/.";
    EXPECT_EQ(atRoot.imageFolder(ImageFolder::Temporary), "");
    atRoot.projectDir = ".";
    EXPECT_EQ(atRoot.imageFolder(ImageFolder::Temporary), "./tmp") << "a relative folder is not the root";
}

TEST_F(WorldImageFiles, WhatADeletionWouldRemoveIsExactlyWhatItRemoves) {
    for (const char* name : {"proj_0000.tif", "proj_0007.edf", "ref_0000.tif", "meanFlat_16x12.raw.inputs",
                             "scan_0001.tif", "notes.txt"}) {
        writeFile(projections() / name, "x");
    }
    // The link has a generated name but must appear neither in the listing nor among the deleted
    // files. Once its target is deleted it points nowhere, and namesIn still reports it because it
    // reads the names of the entries without following them.
    fs::create_symlink(projections() / "proj_0000.tif", projections() / "proj_0001.tif");
    // The listing is sorted before the comparison, so the test doesn't depend on the order in
    // which the World finds the files.
    std::vector<std::string> listed = world.imagesToRemove(ImageFolder::Projections);
    std::sort(listed.begin(), listed.end());
    const std::vector<std::string> generated = {(projections() / "meanFlat_16x12.raw.inputs").string(),
                                                (projections() / "proj_0000.tif").string(),
                                                (projections() / "proj_0007.edf").string(),
                                                (projections() / "ref_0000.tif").string()};
    EXPECT_EQ(listed, generated);
    EXPECT_TRUE(world.removeImages(ImageFolder::Projections));
    EXPECT_EQ(namesIn(projections()), (std::vector<std::string>{"notes.txt", "proj_0001.tif", "scan_0001.tif"}));
    EXPECT_TRUE(world.imagesToRemove(ImageFolder::Projections).empty());
}

TEST_F(WorldImageFiles, TheProjectOwnsItsFolderAndWhatLiesInsideIt) {
    const std::string project = world.projectDir;
    // The rows separate a comparison of paths from one of text. "/../measured" begins with the
    // project's path as text but lies outside it, while "/a/../b" comes back inside. Most of these
    // folders are not created, so ownership has to be decided from the path alone.
    const struct {
        std::string folder;
        bool owned;
    } cases[] = {
        {project + "/projections", true},
        {project, true},
        {project + "/", true},
        {project + "/a/../b", true},
        {project + "/../measured", false},
        {(dir / "elsewhere").string(), false},
        {"", false},
    };
    for (const auto& c : cases) {
        world.projectionsDirectory = c.folder;
        EXPECT_EQ(world.ownsImageFolder(ImageFolder::Projections), c.owned) << c.folder;
    }
    // The loop leaves projectionsDirectory empty, which doesn't matter here: the temporary folder
    // depends on projectDir only.
    EXPECT_TRUE(world.ownsImageFolder(ImageFolder::Temporary));
    EXPECT_EQ(world.imageFolder(ImageFolder::Temporary), project + "/tmp");
    World noProject;
    // The folder exists and is the fixture's project, yet this World has no project set, so there
    // is nothing that could own it.
    noProject.projectionsDirectory = project;
    EXPECT_FALSE(noProject.ownsImageFolder(ImageFolder::Projections));
    EXPECT_FALSE(noProject.ownsImageFolder(ImageFolder::Temporary));
}

TEST_F(WorldImageFiles, DeletionNeverFollowsSymbolicLinks) {
    const fs::path elsewhere = dir / "elsewhere";
    writeFile(elsewhere / "proj_0000.tif", "foreign image");
    // Two ways to reach the foreign image: a file link with a generated name, and below it a link
    // to the whole folder, where following it would find a matching proj_0000.tif. Both the target
    // and the links themselves have to stay.
    fs::create_symlink(elsewhere / "proj_0000.tif", projections() / "proj_0000.tif");
    fs::create_directory_symlink(elsewhere, projections() / "linked");

    EXPECT_TRUE(world.removeProjectionImages());
    EXPECT_EQ(readFile(elsewhere / "proj_0000.tif"), "foreign image");
    EXPECT_TRUE(fs::is_symlink(projections() / "proj_0000.tif"));
    EXPECT_TRUE(fs::is_symlink(projections() / "linked"));
}

TEST_F(WorldImageFiles, OverlappingFoldersLoseOnlyTheirOwnKind) {
    // Both output folders and the project folder are one: each deletion takes only its own images.
    world.projectionsDirectory = world.projectDir;
    // With one shared folder, the name patterns are all that keeps the kinds apart. The
    // reconstructions are deleted first, while the projection is still there to be spared, and
    // sample.quil must survive both deletions.
    world.reconstructionDirectory = world.projectDir;
    const fs::path project = world.projectDir;
    writeFile(project / "proj_0000.tif", "x");
    writeFile(project / "rec_2x2x2.raw", "x");
    writeFile(project / "sample.quil", "x");

    EXPECT_TRUE(world.removeReconstructionImages());
    EXPECT_TRUE(fs::exists(project / "proj_0000.tif"));
    EXPECT_FALSE(fs::exists(project / "rec_2x2x2.raw"));
    EXPECT_TRUE(world.removeProjectionImages());
    EXPECT_FALSE(fs::exists(project / "proj_0000.tif"));
    EXPECT_TRUE(fs::exists(project / "sample.quil"));
}

TEST_F(WorldImageFiles, DeletionWaitsForARunThatHoldsTheFlagOnItsCopy) {
    writeFile(projections() / "proj_0000.tif", "being written");
    // Copies of a World share one busy flag, which is what lets a deletion on the original wait
    // for work done on a copy.
    World runCopy(world);
    // A wait of 0 ms succeeds only when the flag is free at once. Without the flag the deletion
    // below would have nothing to wait for, so the test stops here on failure, before any thread
    // exists.
    ASSERT_TRUE(runCopy.acquireBusy(0ms));

    std::thread deletion([this] { EXPECT_TRUE(world.removeProjectionImages(10s)); });
    // The pause can't make a correct deletion fail: if the thread has not started by then, the
    // file exists all the same. Until the join only EXPECT checks may be used, because returning
    // early would destroy a joinable std::thread and terminate the program.
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(fs::exists(projections() / "proj_0000.tif")) << "nothing deleted while the run writes";
    runCopy.setBusy(false);
    deletion.join();

    EXPECT_FALSE(fs::exists(projections() / "proj_0000.tif"));
    // The deletion took the flag after the run let it go, so this also checks that it gave the
    // flag back, as seen through the shared copy.
    EXPECT_FALSE(runCopy.isBusy());
}

TEST_F(WorldImageFiles, DeletionGivesUpAfterItsWaitAndDeletesNothing) {
    writeFile(projections() / "proj_0000.tif", "being written");
    World runCopy(world);
    runCopy.setBusy(true);

    const LogCapture log;
    // Nobody releases the flag here, so the 30 ms run out and the result is false. A deletion that
    // gave up has not taken the flag and must not clear it, or a second writer could start beside
    // the run.
    EXPECT_FALSE(world.removeProjectionImages(30ms));
    EXPECT_TRUE(fs::exists(projections() / "proj_0000.tif"));
    EXPECT_TRUE(runCopy.isBusy()) << "the run's flag is left alone";
    EXPECT_TRUE(anyMessageStartsWith(log, severity::warning, "Image files in " + projections().string()));
}

TEST_F(WorldImageFiles, MissingFoldersAreQuietAndReleaseTheFlag) {
    world.projectionsDirectory = (dir / "missing").string();
    world.reconstructionDirectory.clear();
    // Copied after both folders were changed; only the project folder is emptied in addition, for
    // the temporary case.
    World noProject(world);
    noProject.projectDir.clear();

    const LogCapture log;
    // True here means that nothing stood in the way, not that something was deleted: a missing or
    // empty folder counts as done, and no "Removing" record is written for it.
    EXPECT_TRUE(world.removeProjectionImages());
    EXPECT_TRUE(world.removeReconstructionImages());
    EXPECT_TRUE(noProject.removeTemporaryImages()) << "no project folder: the system's /tmp is not touched";
    EXPECT_FALSE(world.isBusy());
    EXPECT_FALSE(anyMessageStartsWith(log, severity::info, "Removing image files in "));
}

TEST_F(WorldImageFiles, AFolderThatCannotBeListedRaisesAfterReleasingTheFlag) {
    // A regular file stands where a folder is expected. The path exists, so it isn't treated like
    // a missing folder, and the attempt to list it throws.
    writeFile(dir / "not-a-folder", "x");
    world.projectionsDirectory = (dir / "not-a-folder").string();
    EXPECT_THROW(world.removeProjectionImages(), fs::filesystem_error);
    // The flag must be released on the exception's path too; left set, it would make each later
    // deletion wait and then give up. The presence test below passes the same exception on instead
    // of answering false.
    EXPECT_FALSE(world.isBusy());
    EXPECT_THROW(world.hasProjectionImages(), fs::filesystem_error);
}

TEST_F(WorldImageFiles, AFileThatCannotBeDeletedIsLoggedAndLeft) {
    if (geteuid() == 0) {
        GTEST_SKIP() << "running as root: a read-only folder does not stop deletions";
    }
    const fs::path locked = dir / "locked";
    writeFile(locked / "proj_0000.tif", "x");
    world.projectionsDirectory = locked.string();
    // Read and execute rights still allow the folder to be listed and its entries examined, but
    // removing an entry needs write permission on the folder. The deletion therefore finds the
    // image and fails only at the last step.
    fs::permissions(locked, fs::owner_read | fs::owner_exe);

    const LogCapture log;
    // The result is true although the file stays: this call reports only whether it could go
    // ahead, and the failure shows in the log alone. A caller that needs to know what was left
    // uses removeImagesUnderLock.
    EXPECT_TRUE(world.removeProjectionImages());
    // The rights are restored before the checks, so that the temporary folder can be cleaned up. A
    // failed EXPECT doesn't leave the test, so this line is still reached after one.
    fs::permissions(locked, fs::owner_all);
    EXPECT_TRUE(fs::exists(locked / "proj_0000.tif"));
    // The expected reason is taken from the error code and not written out, since the system
    // supplies the wording. Comparing the full list of error records also proves that the failure
    // is logged exactly once.
    const std::string reason =
        boost::system::errc::make_error_code(boost::system::errc::permission_denied).message();
    EXPECT_EQ(log.messages(severity::error),
              std::vector<std::string>{"Error while removing image file \"" + (locked / "proj_0000.tif").string() +
                                       "\": " + reason});
}

TEST_F(WorldImageFiles, ADeletionUnderTheLockTakesAllItsFoldersOrNoneWhileAnotherRunHoldsIt) {
    const fs::path lockFile = projections() / ".QuillonCmd.lock";
    // One image per folder, so the number left tells how many folders were spared: 3 when the lock
    // is refused, 0 when all are cleared, and 1 when only the projections were not asked for.
    const std::vector<fs::path> images = {projections() / "proj_0000.tif", reconstructions() / "rec_2x2x2.raw",
                                          temporary() / "processedProjs_2x2x2.raw"};
    const std::vector<ImageFolder> all = {ImageFolder::Projections, ImageFolder::Reconstructions,
                                          ImageFolder::Temporary};
    // This list leaves the projections out, yet another run's lock on the projections folder still
    // blocks it in the second row. With no lock file there, as in the last row, the deletion goes
    // ahead without making one.
    const std::vector<ImageFolder> fromProjections = {ImageFolder::Reconstructions, ImageFolder::Temporary};
    const struct {
        const char* name;
        std::vector<ImageFolder> folders;
        bool otherRun;
        World::Removal outcome;
        std::size_t left;
        bool lockFile;
    } cases[] = {
        {"another program's run writes", all, true, World::Removal::OtherWriter, 3, true},
        {"another program's run, reconstructions only", fromProjections, true, World::Removal::OtherWriter, 3, true},
        {"no run", all, false, World::Removal::Done, 0, true},
        {"no run, reconstructions only: no lock file made", fromProjections, false, World::Removal::Done, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A deletion that takes the lock leaves the lock file behind, as the third row expects.
        // Without this removal the last row would find that file and could not show that none is
        // made.
        fs::remove(lockFile);
        for (const fs::path& image : images) {
            writeFile(image, "x");
        }
        // The optional holds the other run's lock only in the rows that ask for it. It lives to
        // the end of the iteration, so the lock is still held while the results are checked and is
        // gone before the next row.
        std::optional<ChildLockHolder> other;
        if (c.otherRun) {
            other.emplace(lockFile.string());
        }
        const LogCapture log;
        EXPECT_EQ(world.removeImagesUnderLock(c.folders, World::OutputLock::Take).outcome, c.outcome);
        EXPECT_EQ(static_cast<std::size_t>(std::count_if(images.begin(), images.end(),
                                                         [](const fs::path& image) { return fs::exists(image); })),
                  c.left);
        EXPECT_EQ(fs::exists(lockFile), c.lockFile);
        EXPECT_FALSE(world.isBusy());
        if (c.outcome == World::Removal::OtherWriter) {
            EXPECT_TRUE(anyMessageStartsWith(log, severity::warning,
                                             "Another run is writing into the projections folder " +
                                                 projections().string()));
        }
    }
}

// A folder nobody may change: with the run's lock file already there the lock is taken and each file's
// deletion fails; without it the lock cannot be made, and then nothing at all goes, in any folder, since another
// run could not be excluded. Either way the report names every image that stays.
TEST_F(WorldImageFiles, ADeletionInAFolderThatCannotChangeReportsTheImagesLeft) {
    const fs::path lockFile = projections() / ".QuillonCmd.lock";
    const std::vector<fs::path> images = {projections() / "proj_0000.tif", projections() / "ref_0000.tif",
                                          reconstructions() / "rec_2x2x2.raw"};
    const struct {
        const char* name;
        bool lockFileThere;
        std::vector<std::string> left;
        bool problemGiven;
    } cases[] = {
        {"lock file there: the projections stay, the volume goes", true,
         {images[0].string(), images[1].string()}, false},
        {"no lock file: nothing goes", false, {images[0].string(), images[1].string(), images[2].string()}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(lockFile);
        for (const fs::path& image : images) {
            writeFile(image, "x");
        }
        // The file has to be written before the folder is frozen, since no entry can be added
        // afterwards. Taking the lock then needs only a file that is already there.
        if (c.lockFileThere) {
            writeFile(lockFile, "");
        }
        // These three are declared outside the inner block because the checks run after it, when
        // the folder can be changed again. The next row also needs that, to remove the lock file
        // and rewrite the images.
        std::vector<std::string> left;
        World::RemovalReport report;
        boost::system::error_code refusal;
        {
            const FrozenFolder frozen(projections());
            if (!frozen.frozen()) {
                GTEST_SKIP() << "no folder can be made unchangeable here";
            }
            report = world.removeImagesUnderLock({ImageFolder::Projections, ImageFolder::Reconstructions},
                                                 World::OutputLock::Take);
            // The same forbidden deletion is tried directly to obtain the system's own message. It
            // must happen while the folder is still frozen; the check below makes sure that it was
            // refused.
            fs::remove(images[0], refusal); // what the system says to anyone who tries
        }
        ASSERT_TRUE(refusal);
        // Only the folder whose files could not be deleted has a reason; without the lock nothing was tried.
        std::map<std::string, std::set<std::string>> reasons;
        // The reasons are a set per folder, so two images refused for the same cause give one
        // entry. Without the lock file the map stays empty.
        if (c.lockFileThere) {
            reasons[projections().string()] = {refusal.message()};
        }
        EXPECT_EQ(report.reasons, reasons);
        // What stayed is read from the disk, independently of the report. It follows the order of
        // images, as c.left does, so those two compare unsorted, while the report's own list has
        // no promised order and is sorted first.
        for (const fs::path& image : images) {
            if (fs::exists(image)) {
                left.push_back(image.string());
            }
        }
        EXPECT_EQ(report.outcome, World::Removal::Incomplete);
        std::sort(report.left.begin(), report.left.end());
        std::vector<std::string> expected = c.left;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(report.left, expected);
        EXPECT_EQ(left, c.left) << "the report names exactly what stayed";
        EXPECT_EQ(!report.problem.empty(), c.problemGiven) << report.problem;
        EXPECT_FALSE(world.isBusy());
    }
}

// What a deletion under way says of the images still on disk, per folder: the count a caller set before it
// listed them, then the images it listed (not their sidecars) less those it removed, none too many or too few,
// also when a folder nobody may change keeps them all.
TEST_F(WorldImageFiles, ADeletionsProgressCountsTheImagesStillOnDisk) {
    const std::vector<fs::path> projectionImages = {projections() / "proj_0000.tif", projections() / "ref_0000.tif",
                                                    projections() / "dark_0000.tif",
                                                    projections() / "meanFlat_2x2.raw"};
    // The two sidecars are here to be left out of the counts: each of the other two folders has
    // one image, and the projections have four images and one sidecar.
    const std::vector<fs::path> others = {projections() / "meanFlat_2x2.raw.inputs",
                                          reconstructions() / "rec_2x2x2.raw", temporary() / "processedProjs_2x2x2.raw",
                                          temporary() / "processedProjs_2x2x2.raw.inputs"};
    const struct {
        const char* name;
        bool frozenProjections;
        long projectionsLeft;
    } cases[] = {{"every image goes", false, 0}, {"the projections folder keeps its four images", true, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(projections() / ".QuillonCmd.lock", ""); // the lock can be taken in a frozen folder
        for (const std::vector<fs::path>& files : {projectionImages, others}) {
            for (const fs::path& file : files) {
                writeFile(file, "x");
            }
        }
        World::RemovalProgress progress;
        EXPECT_EQ(progress.imagesLeft(ImageFolder::Projections), -1) << "nothing known before anything is listed";
        // The deletion lists the folder again and has to replace this number, not add to it. A
        // count of 8, or of 5 with the sidecar, would show up in the frozen row, which must end at
        // 4.
        progress.setListed(ImageFolder::Projections, 4); // as a question counted them
        EXPECT_EQ(progress.imagesLeft(ImageFolder::Projections), 4);
        {
            // The optional freezes the folder in one row only, and the block ends the freeze
            // before the next files are written. The lock file above was made earlier for the same
            // reason.
            std::optional<FrozenFolder> frozen;
            if (c.frozenProjections) {
                frozen.emplace(projections());
                if (!frozen->frozen()) {
                    GTEST_SKIP() << "no folder can be made unchangeable here";
                }
            }
            world.removeImagesUnderLock(
                {ImageFolder::Projections, ImageFolder::Reconstructions, ImageFolder::Temporary},
                World::OutputLock::Take, World::busyWaitLimit, &progress);
        }
        const auto onDisk = [](const std::vector<fs::path>& files) {
            return std::count_if(files.begin(), files.end(), [](const fs::path& file) { return fs::exists(file); });
        };
        // The count on disk and the count reported are checked against the same number, so
        // progress can't look right while the files say otherwise. Only the projections are ever
        // frozen, so the other two folders reach 0 in both rows.
        EXPECT_EQ(onDisk(projectionImages), c.projectionsLeft);
        EXPECT_EQ(progress.imagesLeft(ImageFolder::Projections), c.projectionsLeft);
        EXPECT_EQ(progress.imagesLeft(ImageFolder::Reconstructions), 0);
        EXPECT_EQ(progress.imagesLeft(ImageFolder::Temporary), 0) << "the sidecar is no image";
    }
}

TEST_F(WorldImageFiles, ARunClearsTheFolderItLockedAndAnotherWindowOfTheProgramIsAnotherWriter) {
    writeFile(projections() / "proj_0000.tif", "x");
    // This test's own process holds the lock to the end of the test. Asking to take it again is
    // refused even here, so a run that clears its own folder must say HeldByCaller, which is
    // correct only while it really holds the lock.
    const OutputFolderLock run(projections().string());
    EXPECT_EQ(world.removeImagesUnderLock({ImageFolder::Projections}, World::OutputLock::Take).outcome,
              World::Removal::OtherWriter)
        << "locks of one process exclude each other";
    EXPECT_TRUE(fs::exists(projections() / "proj_0000.tif"));
    EXPECT_EQ(world.removeImagesUnderLock({ImageFolder::Projections}, World::OutputLock::HeldByCaller).outcome,
              World::Removal::Done);
    EXPECT_FALSE(fs::exists(projections() / "proj_0000.tif"));
}

TEST_F(WorldImageFiles, ADeletionUnderTheLockWaitsForTheBusyFlagFirst) {
    writeFile(projections() / "proj_0000.tif", "x");
    World runCopy(world);
    runCopy.setBusy(true);
    // The busy flag is taken first and the folder's lock second. A flag that stays held ends in
    // InUse, which a caller can tell from OtherWriter, the answer for a lock held elsewhere.
    EXPECT_EQ(world.removeImagesUnderLock({ImageFolder::Projections}, World::OutputLock::Take, 30ms).outcome,
              World::Removal::InUse);
    EXPECT_TRUE(fs::exists(projections() / "proj_0000.tif"));
    EXPECT_FALSE(fs::exists(projections() / ".QuillonCmd.lock")) << "no lock taken before the flag";
    EXPECT_TRUE(runCopy.isBusy());
}

namespace {

// The folder's record of an unfinished run as its file holds it, read while the folder's lock is held (as the
// next start reads it once the program that held it was killed).
QJsonObject recordIn(const fs::path& folder) {
    // Content that isn't valid JSON gives an empty object, whose values read as an empty string or
    // 0. A damaged record therefore fails the comparisons in the test and doesn't crash it.
    return QJsonDocument::fromJson(QByteArray::fromStdString(readFile(folder / ".unfinishedRun.json"))).object();
}

} // namespace

// A run deletes the previous images it listed and asked about under its own lock: from then on, also while the
// deletion waits for this window's other work, the lock file names a deletion with the images it has left (so
// that another program meeting the folder says what is under way, not that a simulation writes there), and the
// folder's record says that a deletion cuts the series short, with the images of each series it removes, not
// that a run stopped while it computed them. Let go, it deletes them: the run's lock names the run again and the
// record is gone with the images. Stopped (the program quits without waiting), the images and the record stay,
// and the next start reads that a deletion did not finish.
TEST_F(WorldImageFiles, ARunsDeletionOfThePreviousImagesNamesItselfInTheLockAndTheRecord) {
    // The order of the rows helps: the first one empties the folder and removes the record, so the
    // second starts clean, and what the stopped deletion leaves behind disturbs no later row.
    const struct {
        const char* name;
        bool stop;
        World::Removal outcome;
    } cases[] = {{"let go", false, World::Removal::Done}, {"stopped", true, World::Removal::Stopped}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* name : {"proj_0000.tif", "proj_0001.tif", "proj_0002.tif", "ref_0000.tif", "dark_0000.tif",
                                 "MCS_scatter_filtered_0000.tif"}) {
            writeFile(projections() / name, "x");
        }
        // An optional, so that the run can end in the middle of the test: resetting it frees the
        // lock while the remaining checks go on.
        std::optional<OutputFolderLock> run;
        run.emplace(projections().string(), FileLock::Create::IfMissing, OutputFolderUser::DesktopSimulation);
        World::RemovalProgress progress;
        const World::ImageListing listed = world.listImagesToRemove({ImageFolder::Projections}, &progress);
        // Three projections, one reference, one dark and one scatter image make 6. The record
        // below counts only 3, 1 and 1, because the scatter image belongs to none of those series.
        EXPECT_EQ(listed.imagesOf(ImageFolder::Projections), 6);
        World otherWork(world); // this window's other deletion holds the flag
        otherWork.setBusy(true);
        World::RemovalReport report;
        // The thread works on local variables by reference and through pointers, the listing
        // included. All of them must outlive it, and the report may be read only after the join.
        std::thread deletion([&] {
            report = world.removeImagesUnderLock({ImageFolder::Projections}, World::OutputLock::HeldByCaller,
                                                 World::busyWaitLimit, &progress, &listed, &*run);
        });
        // However the test ends (a failure that throws included), the deletion ends before what it uses goes.
        struct Joined {
            std::thread& thread;
            World& otherWork;
            ~Joined() {
                // The flag is released before the join, since the deletion may still be waiting
                // for it. This object is declared last, so it is destroyed before the thread and
                // everything the thread uses; after a normal join only the release has an effect.
                otherWork.setBusy(false);
                if (thread.joinable()) {
                    thread.join();
                }
            }
        } joined{deletion, otherWork};
        const auto named = [this] {
            const OutputFolderHolder holder = outputFolderHolder(projections().string());
            // Both conditions are needed: the lock may already name a deletion while its number of
            // images is still unknown, which is a negative count.
            return holder.user == OutputFolderUser::Deletion && holder.imagesLeft >= 0;
        };
        // The limit only keeps a failure from hanging the test. If it passes without the expected
        // state, the loop just ends and the checks below report what is wrong.
        const auto until = std::chrono::steady_clock::now() + 30s;
        while (!named() && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(5ms);
        }
        EXPECT_EQ(outputFolderHolder(projections().string()).imagesLeft, 6);
        try {
            OutputFolderLock another(projections().string(), FileLock::Create::IfMissing,
                                     OutputFolderUser::CommandLineSimulation);
            // Reached only if the constructor returned, that is, if the second lock was granted.
            // The expected way out is the exception, which has to carry the same holder and count
            // that the lock file shows.
            ADD_FAILURE() << "the folder was free";
        } catch (const OutputFolderInUse& e) {
            EXPECT_EQ(e.holder(), OutputFolderUser::Deletion);
            EXPECT_EQ(e.imagesLeft(), 6);
            EXPECT_EQ(std::string(e.what()),
                      "A deletion of old images by Quillon is under way in the projections folder " +
                          projections().string() + ": at most 6 image(s) left");
        }
        const QJsonObject record = recordIn(projections());
        EXPECT_EQ(record.value("stage").toString(), "deletion");
        EXPECT_EQ(record.value("projections").toInt(), 3);
        EXPECT_EQ(record.value("references").toInt(), 1);
        EXPECT_EQ(record.value("darks").toInt(), 1);
        // When stopping, the flag stays held, so the deletion can't end by getting its turn; it
        // has to notice the request while it waits. In the other row, releasing the flag is all it
        // needs to go on.
        if (c.stop) {
            progress.requestStop();
        } else {
            otherWork.setBusy(false);
        }
        deletion.join();
        EXPECT_EQ(report.outcome, c.outcome);
        EXPECT_EQ(readFile(projections() / ".QuillonCmd.lock"),
                  "Quillon-simulation " + std::to_string(::getpid()) + "\n")
            << "the run's lock names the run again";
        run.reset(); // the run ends (or is killed): the lock is free
        const std::optional<UnfinishedRun> left = unfinishedRunIn(projections().string());
        if (!c.stop) {
            EXPECT_EQ(namesIn(projections()), std::vector<std::string>{".QuillonCmd.lock"})
                << "the record goes with them";
            EXPECT_FALSE(left);
            continue;
        }
        // An ASSERT, because the optional is dereferenced in the next lines.
        ASSERT_TRUE(left);
        EXPECT_EQ(left->stage, RunStage::Deletion);
        EXPECT_EQ(left->projections, 3);
        // The total is 3 + 1 + 1 = 5, one less than the 6 listed, because the scatter image is not
        // counted as part of the series.
        EXPECT_EQ(seriesImagesIn(projections().string()).total(), 5) << "nothing deleted after the stop";
    }
}

// A stop ends the deletion where it is: while it waits for the busy flag, after the file at hand while it lists
// or removes. What it has not deleted stays, and it says Stopped, not that the images were in use.
TEST_F(WorldImageFiles, AStoppedDeletionEndsWhereItIsAndDeletesNothingMore) {
    writeFile(projections() / "proj_0000.tif", "x");
    World otherWork(world);
    otherWork.setBusy(true);
    World::RemovalProgress progress;
    World::RemovalReport report;
    const auto start = std::chrono::steady_clock::now();
    std::thread deletion([&] {
        report = world.removeImagesUnderLock({ImageFolder::Projections}, World::OutputLock::Take, World::busyWaitLimit,
                                             &progress);
    });
    std::this_thread::sleep_for(50ms); // a stop that finds it waiting, or one that comes first: the same end
    progress.requestStop();
    // The join comes first because the thread writes the report. The flag is still held by
    // otherWork here, so a deletion that ignored the stop would go on waiting.
    deletion.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s) << "not kept waiting as long as the flag is held";
    EXPECT_EQ(report.outcome, World::Removal::Stopped);
    EXPECT_TRUE(fs::exists(projections() / "proj_0000.tif"));
    // The flag is now free, so in the second half only the request made in advance can be the
    // reason for Stopped. The listing honours the same request and says so in its own field.
    otherWork.setBusy(false);

    World::RemovalProgress stopped;
    stopped.requestStop();
    EXPECT_TRUE(world.listImagesToRemove({ImageFolder::Projections}, &stopped).stopped);
    EXPECT_EQ(
        world.removeImagesUnderLock({ImageFolder::Projections}, World::OutputLock::Take, World::busyWaitLimit, &stopped)
            .outcome,
        World::Removal::Stopped);
    EXPECT_TRUE(fs::exists(projections() / "proj_0000.tif"));
    // Nothing else holds the flag any more, so this shows that a stopped deletion doesn't leave it
    // set.
    EXPECT_FALSE(world.isBusy());
}
