/*
 * Exercises the registry of meshes by name and the search that turns a mesh name into a file. The
 * registry is one instance for the whole process, so the fixture empties it before and after each
 * of its tests. Registering a name only creates an unloaded mesh; loading is a separate call on
 * the mesh itself. The folders given to a reset are where names are later looked up, which the
 * last tests check with real files, a linked folder and the search function called directly.
 */
#include "mesh/MeshManager.h"
#include "StlFixtures.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include <stdexcept>

namespace fs = boost::filesystem;
using boost::log::trivial::severity_level;

namespace {

// Names left by one test would make another's addMesh throw, so the shared manager is reset on
// both sides of each test.
class MeshManagerTest : public testing::Test {
protected:
    void SetUp() override { manager.reset("", ""); }
    void TearDown() override { manager.reset("", ""); }

    MeshManager& manager = MeshManager::getInstance();
};

// The file must exist, as canonical throws otherwise. Links are resolved here too, so the
// comparison holds even when the temporary folder is reached through one.
std::string realFile(const fs::path& file) { return fs::canonical(file).string(); }

} // namespace

TEST_F(MeshManagerTest, IsOneInstanceStartingWithoutMeshes) {
    EXPECT_EQ(&MeshManager::getInstance(), &manager);
    EXPECT_TRUE(manager.getMeshFiles().empty());
    EXPECT_FALSE(manager.contains("a.stl"));
    // An unknown name gives a null pointer, not an exception.
    EXPECT_EQ(manager.getMesh("a.stl"), nullptr);
}

TEST_F(MeshManagerTest, RegistersOneSharedMeshPerNameAsWritten) {
    // Registering reads nothing: no file of this name is made here, and the mesh comes back
    // without data.
    const MeshPtr mesh = manager.addMesh("mesh.stl");
    ASSERT_NE(mesh, nullptr);
    EXPECT_FALSE(mesh->loaded);
    EXPECT_TRUE(mesh->vertices.empty());
    EXPECT_EQ(mesh->polyData, nullptr);
    EXPECT_TRUE(manager.contains("mesh.stl"));
    EXPECT_EQ(manager.getMesh("mesh.stl"), mesh);

    EXPECT_FALSE(manager.contains("./mesh.stl")) << "names are not normalised";
    const MeshPtr dotted = manager.addMesh("./mesh.stl");
    EXPECT_NE(dotted, mesh);
}

TEST_F(MeshManagerTest, RefusesANameRegisteredAlready) {
    const MeshPtr first = manager.addMesh("part.stl");
    // Starts after the first registration, so the first error captured is the refusal's.
    LogCapture capture;
    try {
        manager.addMesh("part.stl");
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Mesh already exists into mesh manager database part.stl");
    }
    EXPECT_EQ(capture.messages(severity_level::error).front(), "Mesh already exists into mesh manager database part.stl");
    // The refusal must not replace the mesh registered first.
    EXPECT_EQ(manager.getMesh("part.stl"), first);
}

TEST_F(MeshManagerTest, ResetForgetsNamesButHeldMeshesKeepTheirData) {
    TempDir dir;
    writeFile(dir / "cube.stl", binaryStl(unitCube()));
    const MeshPtr held = manager.addMesh("cube.stl");
    // The path given to load is independent of the registered name.
    ASSERT_EQ(held->load((dir / "cube.stl").string()), "");
    manager.addMesh("other.stl");

    // Neither folder is created here: a reset only has to record the paths.
    manager.reset("/p/data", "/r/meshes");
    EXPECT_EQ(manager.dataDir, "/p/data");
    EXPECT_EQ(manager.meshesDir, "/r/meshes");
    EXPECT_FALSE(manager.contains("cube.stl"));
    EXPECT_FALSE(manager.contains("other.stl"));
    EXPECT_TRUE(manager.getMeshFiles().empty());
    // The registry drops its reference, but the shared pointer held here keeps the mesh and its 12
    // triangles alive.
    EXPECT_TRUE(held->loaded);
    EXPECT_EQ(held->triangles.size(), 12u);

    const MeshPtr again = manager.addMesh("cube.stl");
    // The old mesh is still held, so its address cannot be reused and differing pointers do prove
    // a new mesh.
    EXPECT_NE(again, held);
    EXPECT_FALSE(again->loaded);
}

TEST_F(MeshManagerTest, MeshFilesAreTheResolvedCanonicalFilesInNameOrder) {
    TempDir dir;
    const fs::path data = dir / "project" / "data";
    const fs::path meshes = dir / "resources" / "meshes";
    for (const fs::path& file : {data / "a.stl", data / "b.stl", data / "both.stl", meshes / "both.stl",
                                 meshes / "library.stl", dir / "elsewhere" / "own.stl"}) {
        // Empty files are enough, since names are resolved and nothing is loaded.
        writeFile(file, "");
    }
    // The project is opened through a link: the data folder reached through it is the same folder.
    fs::create_directory_symlink(dir / "project", dir / "link");
    // The manager sees the data folder through the link, while the expected paths go through the
    // real folder; they match only if links are resolved.
    manager.reset((dir / "link" / "data").string(), meshes.string());
    const fs::path absolute = dir / "elsewhere" / "own.stl";
    for (const fs::path& name : {fs::path("b.stl"), fs::path("a.stl"), fs::path("./a.stl"), fs::path("both.stl"),
                                 fs::path("library.stl"), absolute}) {
        // Added out of order, so the sorted result cannot come from insertion order.
        manager.addMesh(name);
    }
    // Name order, element by element: "./a.stl" < "/..." < "a.stl" < "b.stl" < "both.stl" < "library.stl".
    const std::vector<std::string> expected = {realFile(data / "a.stl"),      realFile(absolute),
                                               realFile(data / "a.stl"),      realFile(data / "b.stl"),
                                               realFile(data / "both.stl"),   realFile(meshes / "library.stl")};
    // "a.stl" and "./a.stl" are two names for one file, which is therefore listed twice.
    EXPECT_EQ(manager.getMeshFiles(), expected);
}

TEST(ResolveMeshFile, PrefersTheDataFolderThenTheMeshesFolderThenTheProjectFolder) {
    TempDir dir;
    const fs::path data = dir / "data";
    const fs::path meshes = dir / "meshes";
    writeFile(data / "a.stl", "");
    writeFile(data / "both.stl", "");
    writeFile(meshes / "both.stl", "");
    writeFile(meshes / "library.stl", "");
    writeFile(data / "sub" / "c.stl", "");
    writeFile(dir / "beside.stl", "");        // in the project folder itself
    writeFile(fs::current_path() / "cwd.stl", ""); // where the process runs: never looked at
    // A file nested in the data folder under the absolute name's own path must not be picked.
    const fs::path absolute = dir / "elsewhere" / "own.stl";
    // Joining the data folder with an absolute name by mistake would find this file. The absolute
    // file itself is not created.
    writeFile(data / absolute.relative_path(), "");
    struct Case {
        fs::path name;
        fs::path expected;
    };
    // The project folder is the parent of the data folder. A name found nowhere falls back to the
    // data folder, so the caller still gets a path to report, and "./a.stl" keeps its dot. An
    // absolute name comes back as it is, even though no such file exists.
    const Case cases[] = {
        {"a.stl", data / "a.stl"},
        {"./a.stl", data / "./a.stl"},
        {"both.stl", data / "both.stl"},
        {"library.stl", meshes / "library.stl"},
        {"sub/c.stl", data / "sub/c.stl"},
        {"beside.stl", dir / "beside.stl"},
        {"nowhere.stl", data / "nowhere.stl"},
        {"cwd.stl", data / "cwd.stl"},
        {absolute, absolute},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(resolveMeshFile(c.name, data, meshes), c.expected) << c.name;
    }
    // This file lies in the process's own folder, outside the temporary one, so it is removed by
    // hand.
    fs::remove(fs::current_path() / "cwd.stl");
    // The order of the places is the order of preference.
    EXPECT_EQ(meshFilePlaces("x.stl", data, meshes),
              (std::vector<fs::path>{data / "x.stl", meshes / "x.stl", dir / "x.stl"}));
    EXPECT_EQ(meshFilePlaces(absolute, data, meshes), std::vector<fs::path>{absolute});
    EXPECT_EQ(resolveMeshFile("a.stl", "", ""), "a.stl") << "before the first reset";
}
