// What a run finds in its output folder: the images of an earlier run it leaves, and the room of those it
// writes again; and the folder as it found it, left so by a run that did not complete.

#include "renderer/OutputFolder.h"

#include "support/TempDir.h"
#include "world/OutputFolderLock.h"

#include <boost/filesystem/operations.hpp>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <set>
#include <string>
#include <vector>

namespace {

TEST(OutputFolder, OnlyImagesTheRunWritesAgainCountAsReplaced) {
    // An earlier run of 3 projections, 2 references and 1 dark, its projections and references also per
    // component (2 components); files of other names are never counted.
    const std::vector<std::string> earlier = {
        "proj_0000.tif", "proj_0001.tif", "proj_0002.tif", "ref_0000.tif", "ref_0001.tif", "dark_0000.tif",
        "proj_0000_component_000.tif", "proj_0000_component_001.tif", "proj_0002_component_001.tif",
        "ref_0001_component_000.tif", "notes.txt", "rec_0000.tif"};
    TempDir dir;
    for (const std::string& name : earlier) {
        writeFile(dir / name, std::string(10, 'x'));
    }
    struct Case {
        const char* what;
        SeriesOutput output;
        int earlierImages;       // left as they are
        std::uint64_t replaced;  // bytes written again
    };
    const Case cases[] = {
        {"the same run", {{{"proj_", 3}, {"ref_", 2}, {"dark_", 1}}, 2}, 0, 100},
        {"the same series without components: every component image stays",
         {{{"proj_", 3}, {"ref_", 2}, {"dark_", 1}}, 0}, 4, 60},
        {"one component fewer", {{{"proj_", 3}, {"ref_", 2}, {"dark_", 1}}, 1}, 2, 80},
        {"a smaller run with components", {{{"proj_", 1}, {"ref_", 1}, {"dark_", 1}}, 2}, 5, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(countImagesOfEarlierRuns(dir.path().string(), c.output), c.earlierImages);
        EXPECT_EQ(replacedImageBytes(dir.path().string(), c.output), c.replaced);
    }
}

TEST(OutputFolder, DarkImagesHaveNoComponents) {
    const SeriesOutput output{{{"proj_", 2}, {"ref_", 1}, {"dark_", 3}}, 2};
    const std::uint64_t image = 4 * 16 * 12 + 4096;
    EXPECT_EQ(seriesOutputBytes(output, 16, 12), (2 * 3 + 1 * 3 + 3) * image);
}

// What deleting files frees for a folder's images: the bytes of those regular files that share its file system,
// a missing folder judged by its nearest parent; missing files, links and folders count nothing (a link's
// deletion frees no byte of what it names). /dev/shm, where it is another file system, counts none of them.
TEST(OutputFolder, OnlyFilesOnTheFoldersFileSystemCountAsFreedRoom) {
    TempDir dir;
    writeFile(dir / "old" / "proj_0000.tif", std::string(100, 'x'));
    writeFile(dir / "old" / "rec.raw", std::string(30, 'x'));
    boost::filesystem::create_symlink(dir / "old" / "rec.raw", dir / "old" / "link.raw");
    boost::filesystem::create_directories(dir / "old" / "sub");
    const std::vector<std::string> files = {(dir / "old" / "proj_0000.tif").string(), (dir / "old" / "rec.raw").string(),
                                            (dir / "old" / "link.raw").string(), (dir / "old" / "sub").string(),
                                            (dir / "old" / "missing.tif").string()};
    EXPECT_EQ(bytesOnFileSystemOf((dir / "old").string(), files), 130u);
    EXPECT_EQ(bytesOnFileSystemOf((dir / "not" / "made" / "yet").string(), files), 130u);
    EXPECT_EQ(bytesOnFileSystemOf((dir / "old").string(), {}), 0u);
    struct stat shm {}, temporary {};
    if (::stat("/dev/shm", &shm) == 0 && ::stat(dir.path().c_str(), &temporary) == 0 &&
        shm.st_dev != temporary.st_dev) {
        EXPECT_EQ(bytesOnFileSystemOf("/dev/shm", files), 0u);
    }
}

// A run that did not complete leaves its folder as it found it, as far as nothing else was put there: the folders it
// made go while empty, up to the outermost it made; a folder that was there keeps its files and the lock file it
// had; the record of an unfinished run goes when no image of a series is left, and stays beside one.
TEST(OutputFolder, ARunThatDidNotCompleteLeavesItsFolderAsItFoundIt) {
    const struct {
        const char* name;
        std::string folder;                   // the projections folder, under the test's folder
        std::vector<std::string> before;      // files there before the run, relative to the test's folder
        std::vector<std::string> putByTheRun; // files the run leaves there
        std::set<std::string> left;           // the test folder's entries afterwards, all levels
    } cases[] = {
        {"made, two levels", "made/projections", {}, {".unfinishedRun.json"}, {}},
        {"made, a file put there meanwhile",
         "made/projections",
         {},
         {"notes.txt"},
         {"made", "made/projections", "made/projections/notes.txt"}},
        {"there, with a file",
         "projections",
         {"projections/notes.txt"},
         {".unfinishedRun.json"},
         {"projections", "projections/notes.txt"}},
        {"there, with its lock file",
         "projections",
         {"projections/.QuillonCmd.lock"},
         {},
         {"projections", "projections/.QuillonCmd.lock"}},
        {"made, an image of the run left in it",
         "projections",
         {},
         {"proj_0000.tif", ".unfinishedRun.json"},
         {"projections", "projections/proj_0000.tif", "projections/.unfinishedRun.json"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        for (const std::string& file : c.before) {
            writeFile(dir / file, "");
        }
        const std::string folder = (dir / c.folder).string();
        const FolderAsFound found = folderAsFound(folder);
        boost::filesystem::create_directories(folder);
        OutputFolderLock lock(folder, FileLock::Create::IfMissing, OutputFolderUser::DesktopSimulation);
        for (const std::string& file : c.putByTheRun) {
            writeFile(boost::filesystem::path(folder) / file, "x");
        }
        leaveFolderAsFound(folder, found, lock);
        EXPECT_FALSE(lock.held());
        std::set<std::string> left;
        for (boost::filesystem::recursive_directory_iterator it(dir.path()), end; it != end; ++it) {
            left.insert(boost::filesystem::relative(it->path(), dir.path()).string());
        }
        EXPECT_EQ(left, c.left);
    }
}

} // namespace
