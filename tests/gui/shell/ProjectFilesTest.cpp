// Rules of a project folder: autosave names and pruning, project names, the recent list, meshes.

#include "interface/shell/ProjectFiles.h"
#include "mesh/MeshFileCopy.h"

#include "ProjectOpening.h"

#include "support/TempDir.h"
#include "world/ProjectFileHash.h"
#include "world/World.h"

#include <QFileInfo>

#include <boost/filesystem/operations.hpp>

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace fs = boost::filesystem;

namespace {

// Lists the regular files below the folder at any depth, each by its path relative to it, so a
// file in a subfolder counts as "parts/old.stl". Folders themselves are left out: an emptied
// subfolder makes no difference to a comparison. The set sorts the names, so the order in which
// the directory is walked doesn't matter.
std::set<std::string> fileNames(const fs::path& folder) {
    std::set<std::string> names;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
        if (fs::is_regular_file(entry.path())) {
            names.insert(fs::relative(entry.path(), folder).string());
        }
    }
    return names;
}

TEST(ProjectFiles, AutosaveNamesHaveNoLeadingZerosAndPruningKeepsTheLatestThree) {
    EXPECT_EQ(autosaveFileName(QDateTime(QDate(2024, 3, 7), QTime(9, 5, 41))), ".autosave_2024_3_7_9_5_41.quil");
    EXPECT_EQ(autosaveFileName(QDateTime(QDate(2024, 12, 31), QTime(23, 59, 0))), ".autosave_2024_12_31_23_59_0.quil");

    TempDir dir;
    // 30 September sorts after 1 October as text, not by date.
    for (const char* name :
         {".autosave_2024_9_30_10_0_0.quil", ".autosave_2024_10_1_9_0_0.quil", ".autosave_2024_10_2_9_0_0.quil",
          ".autosave_2024_10_3_9_0_0.quil", ".autosave_2024_10_4_9_0_0.quil", "scan.quil", ".autosave_notes.txt"}) {
        writeFile(dir / name, "{}");
    }
    // Opening an autosave marks it open: a pruned autosave's marker goes with it unless a window still holds it.
    writeFile(dir / "..autosave_2024_9_30_10_0_0.quil.lock", "1\n");
    // Has to live until the files are listed below: this held marker is the one expected to
    // outlast its pruned autosave. The marker of 30 September was written by hand, so no window
    // holds it.
    const ProjectOpenMarker stillOpen(q(dir / ".autosave_2024_10_1_9_0_0.quil"));
    pruneAutosaves(q(dir.path()));
    // By date, 2, 3 and 4 October are the latest three. Sorted as text, 9_30 would come last and
    // be kept in place of 10_2. The name ".autosave_notes.txt" stays, as the prefix alone doesn't
    // make a file an autosave.
    EXPECT_EQ(fileNames(dir.path()),
              (std::set<std::string>{".autosave_2024_10_2_9_0_0.quil", ".autosave_2024_10_3_9_0_0.quil",
                                     ".autosave_2024_10_4_9_0_0.quil", "scan.quil", ".autosave_notes.txt",
                                     "..autosave_2024_10_1_9_0_0.quil.lock"}));
}

TEST(ProjectFiles, ProjectNames) {
    // The pairs mark the edges of the rules: ".autosave_" is refused only in lower case, and
    // surrounding blanks don't count, so " . " is refused as "." and "   " as an empty name.
    const struct {
        const char* name;
        const char* problem; // empty: accepted
    } cases[] = {
        {"scan", ""},
        {"Test.Autosave_1", ""},
        {"  beam line ", ""},
        {"test.autosave_1", "A project name containing \".autosave_\" isn't valid."},
        {"", "No project name specified"},
        {"   ", "No project name specified"},
        {"a/b", "A project name can't contain \"/\" or \"\\\", and can't be \".\" or \"..\"."},
        {"a\\b", "A project name can't contain \"/\" or \"\\\", and can't be \".\" or \"..\"."},
        {"..", "A project name can't contain \"/\" or \"\\\", and can't be \".\" or \"..\"."},
        {" . ", "A project name can't contain \"/\" or \"\\\", and can't be \".\" or \"..\"."},
    };
    for (const auto& c : cases) {
        // The quotes make blanks at either end of a name visible in a failure message.
        EXPECT_EQ(projectNameProblem(c.name), c.problem) << '"' << c.name << '"';
    }
}

TEST(ProjectFiles, RecentListPutsTheCurrentProjectFirstAndDropsMissingFiles) {
    TempDir dir;
    const QString a = q(dir / "a.quil");
    const QString b = q(dir / "b.quil");
    // Both files must exist before the first update, since an entry without a file is dropped.
    writeFile(dir / "a.quil", "{}");
    writeFile(dir / "b.quil", "{}");
    QStringList list = updatedRecentProjects(a, {});
    list = updatedRecentProjects(b, list);
    list = updatedRecentProjects(a, list);
    // The list goes from {a} to {b, a} to {a, b}: opening a project again moves its entry to the
    // front and adds no second one.
    EXPECT_EQ(list, (QStringList{a, b}));
    fs::remove(dir / "b.quil");
    EXPECT_EQ(updatedRecentProjects(a, list), QStringList{a});
}

TEST(ProjectFiles, MeshCopyOntoItselfKeepsTheMeshAndOnlyFormerMeshesAreRemoved) {
    TempDir dir;
    const fs::path data = dir / "project" / "data";
    fs::create_directories(data / "parts");
    writeFile(data / "cube.stl", "solid cube");
    writeFile(dir / "elsewhere.stl", "solid elsewhere");
    // Save As into the same folder: the mesh is already its own target.
    EXPECT_EQ(copyMeshIntoFolder(data / "cube.stl", data), fs::path("cube.stl"));
    // The same file under another spelling: comparing the path texts alone would not show that
    // source and target are one.
    EXPECT_EQ(copyMeshIntoFolder(dir / "project" / "." / "data" / "cube.stl", data), fs::path("cube.stl"));
    EXPECT_EQ(copyMeshIntoFolder(dir / "elsewhere.stl", data), fs::path("elsewhere.stl"));
    EXPECT_EQ(readFile(data / "cube.stl"), "solid cube");
    EXPECT_EQ(readFile(data / "elsewhere.stl"), "solid elsewhere");

    writeFile(data / "parts" / "old.stl", "solid old");
    writeFile(data / "foreign.stl", "solid foreign");
    writeFile(data / "UPPER.STL", "solid upper");
    writeFile(data / "notes.txt", "notes");
    writeFile(dir / "outside.stl", "solid outside");
    // After the folder come the meshes used formerly, then those still in use. Only parts/old.stl
    // is in the first list alone and inside the folder, so only it goes. cube.stl is in both,
    // spelled differently, and stays; foreign.stl, UPPER.STL and elsewhere.stl are in neither.
    removeUnusedMeshes(
        data.string(),
        {(data / "cube.stl").string(), (dir / "project/data/./parts/old.stl").string(), (dir / "outside.stl").string()},
        {(dir / "project" / "data" / ".." / "data" / "cube.stl").string()});
    EXPECT_EQ(fileNames(data),
              (std::set<std::string>{"cube.stl", "elsewhere.stl", "foreign.stl", "UPPER.STL", "notes.txt"}));
    // The listing above covers only the data folder, so the former mesh outside it is checked by
    // itself.
    EXPECT_TRUE(fs::exists(dir / "outside.stl"));
}


// Whether a save would replace changes made elsewhere since the window read the file.
TEST(ProjectFiles, AProjectFileChangedOnDiskIsToldFromOneSavedAgainWithTheSameProject) {
    TempDir dir;
    const fs::path file = dir / "scan.quil";
    World world;
    world.setDirectories(QUILLON_RESOURCES_DIR, dir.path().string());
    std::string problem;
    ASSERT_TRUE(saveProjectFile(world, file, problem)) << problem;
    const ProjectFileState read = ProjectFileState::of(q(file));
    ASSERT_TRUE(read.exists);
    // The hand-edited case below rests on this: the saved file's hash fits its content until the
    // edit.
    ASSERT_TRUE(read.hashMatchesContent);
    const std::string content = readFile(file);

    const struct {
        const char* name;
        // A plain function pointer takes only lambdas without captures, so the file, the world and
        // the content are passed in.
        void (*change)(const fs::path& file, const World& world, const std::string& content);
        bool changed;
    } cases[] = {
        {"untouched", [](const fs::path&, const World&, const std::string&) {}, false},
        {"the same project saved again later",
         [](const fs::path& f, const World& w, const std::string&) {
             std::string ignored;
             saveProjectFile(w, f, ignored);
             // Moves the time on by five seconds, so that it differs even when both saves fall
             // within one second: a newer time alone is no change.
             fs::last_write_time(f, fs::last_write_time(f) + 5);
         },
         false},
        {"another project saved over it",
         [](const fs::path& f, const World& w, const std::string&) {
             World other = w;
             other.width = w.width + 1;
             std::string ignored;
             saveProjectFile(other, f, ignored);
         },
         true},
        {"edited by hand, the hash left as it was",
         [](const fs::path& f, const World&, const std::string& c) {
             std::string edited = c;
             const std::string key = "\"n\": ";
             // Puts a digit in front of the value, so that 4 would become 14, and leaves the
             // stored hash alone. The key must match the saved text exactly, with its blank after
             // the colon.
             edited.insert(edited.find(key) + key.size(), "1");
             writeFile(f, edited);
         },
         true},
        {"deleted: a save replaces nothing", [](const fs::path& f, const World&, const std::string&) { fs::remove(f); },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the same content, as the one before may have altered or removed
        // the file. The state is recorded after this write, so the write itself doesn't count as a
        // change.
        writeFile(file, content);
        const ProjectFileState recorded = ProjectFileState::of(q(file));
        c.change(file, world, content);
        EXPECT_EQ(ProjectFileState::of(q(file)).changedSince(recorded), c.changed);
    }
}

} // namespace
