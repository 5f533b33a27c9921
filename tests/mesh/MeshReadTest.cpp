/*
 * Checks how STL files are read into a mesh: which files are accepted, what text a refusal
 * returns, and what state the mesh is left in. Tests write bytes to a temporary folder, load them,
 * and compare the returned text, empty on success, with the exact message expected. On success the
 * helpers compare indices, corners and the VTK copy with the source facets; on failure they
 * require an unloaded mesh without triangles or vertices. Binary sizes follow from 84 bytes of
 * header and count plus 50 per triangle, so the cube of 12 takes 684.
 */
#include "StlFixtures.h"
#include "mesh/Mesh.h"
#include "support/TempDir.h"

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <vtkCellArray.h>
#include <vtkIdList.h>
#include <vtkNew.h>

#include <cstdlib>
#include <fstream>
#include <limits>
#include <string>
#include <unistd.h>

namespace fs = boost::filesystem;

namespace {

// The reading failure's text: the file, then why in brackets.
std::string failedRead(const fs::path& file, const std::string& why) {
    return "Failed to read data from mesh file : " + file.string() + " (" + why + ")";
}

// Only these two spellings pass; a mixed case such as ".Stl" is refused as well.
const std::string notStl = "only STL files are read: the name must end in .stl or .STL";

// Every facet of the file becomes three consecutive vertices (w = 1) and the triangle of their indices.
void expectMeshOf(const Mesh& mesh, const std::vector<Facet>& facets) {
    // Fatal checks, because the loop below indexes both arrays by the facet count.
    ASSERT_EQ(mesh.triangles.size(), facets.size());
    ASSERT_EQ(mesh.vertices.size(), 3 * facets.size());
    for (std::uint32_t k = 0; k < facets.size(); ++k) {
        // Corners are not shared between triangles: facet 1 uses vertices 3, 4 and 5 even where it
        // touches facet 0.
        EXPECT_EQ(mesh.triangles[k], (MeshTriangle{3 * k, 3 * k + 1, 3 * k + 2})) << "triangle " << k;
        for (std::uint32_t c = 0; c < 3; ++c) {
            EXPECT_EQ(mesh.vertices[3 * k + c], glm::vec4(facets[k][c], 1.0f)) << "facet " << k << " corner " << c;
        }
    }
}

// The VTK copy holds the same points and the same triangles, cell by cell.
void expectPolyDataMatches(const Mesh& mesh) {
    // The loops below rely on these sizes, so a mismatch stops here instead of reading past the
    // vertices.
    ASSERT_NE(mesh.polyData, nullptr);
    ASSERT_EQ(mesh.polyData->GetNumberOfPoints(), static_cast<vtkIdType>(mesh.vertices.size()));
    ASSERT_EQ(mesh.polyData->GetNumberOfPolys(), static_cast<vtkIdType>(mesh.triangles.size()));
    for (vtkIdType i = 0; i < mesh.polyData->GetNumberOfPoints(); ++i) {
        double p[3];
        mesh.polyData->GetPoint(i, p);
        const glm::vec4& v = mesh.vertices[static_cast<std::size_t>(i)];
        // Exact comparison is right here: a float widens to double without loss.
        EXPECT_EQ(p[0], v.x);
        EXPECT_EQ(p[1], v.y);
        EXPECT_EQ(p[2], v.z);
    }
    vtkCellArray* cells = mesh.polyData->GetPolys();
    vtkNew<vtkIdList> corners;
    for (vtkIdType i = 0; i < cells->GetNumberOfCells(); ++i) {
        const MeshTriangle& t = mesh.triangles[static_cast<std::size_t>(i)];
        cells->GetCellAtId(i, corners);
        // Checked before the three ids are read from the list.
        ASSERT_EQ(corners->GetNumberOfIds(), 3);
        for (vtkIdType c = 0; c < 3; ++c) {
            EXPECT_EQ(corners->GetId(c), static_cast<vtkIdType>(t[c]));
        }
    }
}

// Writes bytes to file and loads it into mesh; returns the load's text.
std::string writeAndLoad(Mesh& mesh, const fs::path& file, const std::string& bytes) {
    writeFile(file, bytes);
    return mesh.load(file.string());
}

// The polygon data is left out on purpose: after a failed reload it still holds the last good
// copy.
void expectEmptyAndUnloaded(const Mesh& mesh) {
    EXPECT_FALSE(mesh.loaded);
    EXPECT_TRUE(mesh.triangles.empty());
    EXPECT_TRUE(mesh.vertices.empty());
}

// Runs a test body with the process's working directory set to dir.
class WorkingDirectory {
public:
    // The former folder is saved in the initialiser, before the body changes it; the destructor
    // returns there even when a fatal assertion leaves the test early.
    explicit WorkingDirectory(const fs::path& dir) : previous_(fs::current_path()) { fs::current_path(dir); }
    ~WorkingDirectory() { fs::current_path(previous_); }
    // A copy would restore the folder a second time, at a moment of its own.
    WorkingDirectory(const WorkingDirectory&) = delete;
    WorkingDirectory& operator=(const WorkingDirectory&) = delete;

private:
    fs::path previous_;
};

// One way of writing the same cube. The name becomes part of the test's name, so it may hold only
// letters, digits and underscores.
struct CubeFile {
    const char* name;
    std::string bytes;
};

class CubeFileTest : public testing::TestWithParam<CubeFile> {};

} // namespace

// A cube has 8 distinct corners, but 36 vertices are expected, because each of the 12 triangles
// brings its own three.
TEST_P(CubeFileTest, GivesTwelveTrianglesOverThirtySixVerticesAndTheirPolyData) {
    TempDir dir;
    const fs::path file = dir / "cube.stl";
    writeFile(file, GetParam().bytes);
    Mesh mesh;
    EXPECT_EQ(mesh.load(file.string()), "");
    EXPECT_TRUE(mesh.loaded);
    expectMeshOf(mesh, unitCube());
    expectPolyDataMatches(mesh);
}

// Each binary file here is 684 bytes long, exactly what its count of 12 calls for, whatever its
// header text looks like. The lambda names the tests after the format instead of an index.
INSTANTIATE_TEST_SUITE_P(
    Formats, CubeFileTest,
    testing::Values(CubeFile{"ascii", asciiStl(unitCube())}, CubeFile{"asciiCrLf", asciiStl(unitCube(), "\r\n")},
                    CubeFile{"binary", binaryStl(unitCube())},
                    // Binary headers that start like ASCII files: the second line decides.
                    CubeFile{"binarySolidHeaderNoLineBreak", binaryStl(unitCube(), "solid cube exported")},
                    CubeFile{"binarySolidHeaderThenEndsolid", binaryStl(unitCube(), "solid cube\nendsolid")},
                    CubeFile{"binaryCapitalSolid", binaryStl(unitCube(), "SOLID cube\nfacet")},
                    CubeFile{"binarySolidPrefixedToken", binaryStl(unitCube(), "solidworks\nfacet")}),
    [](const testing::TestParamInfo<CubeFile>& info) { return std::string(info.param.name); });

TEST(AsciiStl, ReadsOnlyVertexLinesUntilTheEndOfTheFile) {
    // A "solid" line followed by a "facet" line makes the file count as ASCII; the vertex lines of
    // most cases follow it.
    const std::string head = "solid part\nfacet normal 0 0 1\n";
    struct Case {
        const char* what;
        std::string text;
        std::size_t triangles;
        std::vector<glm::vec4> firstVertices;
    };
    // Seven vertex lines give 7 / 3 = 2 triangles, and the seventh stays as a vertex that no
    // triangle uses. A token that does not start with a number, such as "abc", reads as 0, while
    // "1.5e-3mm" gives 0.0015. The vertices listed are only the first ones to compare.
    const Case cases[] = {
        {"seven vertex lines leave one unpaired",
         head + "vertex 1 0 0\nvertex 2 0 0\nvertex 3 0 0\nvertex 4 0 0\n"
                "vertex 5 0 0\nvertex 6 0 0\nvertex 7 0 0\n",
         2,
         {{1, 0, 0, 1}, {2, 0, 0, 1}}},
        {"blank lines and lines of spaces",
         head + "\n   \n\t\nvertex 1 2 3\n \r\nvertex 4 5 6\n\nvertex 7 8 9\n",
         1,
         {{1, 2, 3, 1}, {4, 5, 6, 1}, {7, 8, 9, 1}}},
        // (Beyond single precision a coordinate would be infinite, and the file is refused: see below.)
        {"numbers are read from the start of their token",
         head + "vertex 1.5e-3mm abc -2\nvertex +.5 1e30 -1e30\n",
         0,
         {{0.0015f, 0, -2, 1}, {0.5f, 1e30f, -1e30f, 1}}},
        {"other cases and keywords are not vertices", head + "VERTEX 1 1 1\nVertex 1 1 1\nvertices 1 1 1\n", 0, {}},
        {"an end of solid does not stop reading",
         asciiStl(unitCube()) + asciiStl(unitCube()),
         24,
         {{0, 0, 0, 1}, {0, 1, 0, 1}}},
        {"facets without vertices", head + "outer loop\nendloop\nendfacet\nendsolid part\n", 0, {}},
        {"a degenerate facet is kept", head + "vertex 1 1 1\nvertex 1 1 1\nvertex 1 1 1\n", 1, {{1, 1, 1, 1}}},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Mesh mesh;
        ASSERT_EQ(writeAndLoad(mesh, dir / "part.stl", c.text), "");
        EXPECT_EQ(mesh.triangles.size(), c.triangles);
        // At most two vertices can be left over. The subtraction is unsigned, so too few vertices
        // would wrap to a huge number and fail as well.
        EXPECT_LE(mesh.vertices.size() - 3 * mesh.triangles.size(), 2u);
        // Keeps the loop below within the vertices.
        ASSERT_GE(mesh.vertices.size(), c.firstVertices.size());
        for (std::size_t i = 0; i < c.firstVertices.size(); ++i) {
            EXPECT_EQ(mesh.vertices[i], c.firstVertices[i]) << "vertex " << i;
        }
        // Leftover vertices are points of the VTK copy too, since the number of points is compared
        // with all vertices.
        expectPolyDataMatches(mesh);
    }
}

TEST(AsciiStl, RefusesAVertexWithoutThreeCoordinates) {
    TempDir dir;
    Mesh mesh;
    EXPECT_EQ(writeAndLoad(mesh, dir / "cut.stl", "solid cut\nfacet normal 0 0 1\nvertex 1 2 3\nvertex 1 2\n"),
              failedRead(dir / "cut.stl", "line 4 holds a vertex without its three coordinates"));
    expectEmptyAndUnloaded(mesh);
}

TEST(BinaryStl, EmptyAndDegenerateFilesLoad) {
    const std::vector<Facet> degenerate = {{glm::vec3(2, 2, 2), glm::vec3(2, 2, 2), glm::vec3(2, 2, 2)}};
    TempDir dir;
    // A file with no facets is a success: the mesh is loaded, with polygon data holding no points.
    // Only the flag tells it from a failed load.
    for (const auto& facets : {std::vector<Facet>{}, degenerate}) {
        Mesh mesh;
        ASSERT_EQ(writeAndLoad(mesh, dir / "part.stl", binaryStl(facets)), "");
        EXPECT_TRUE(mesh.loaded);
        expectMeshOf(mesh, facets);
        expectPolyDataMatches(mesh);
    }
}

// Fewer bytes than a triangle after the last facet are padding; a triangle's worth or more means a count that
// is wrong, and reading to it would lose triangles in silence.
TEST(BinaryStl, IgnoresPaddingShorterThanATriangleAfterTheLastFacet) {
    const std::string cube = binaryStl(unitCube());
    TempDir dir;
    // The shortest and the longest padding allowed: a 50th byte would make room for another
    // triangle.
    for (const std::string& padding : {std::string(1, '\0'), std::string(49, '\0')}) {
        Mesh mesh;
        ASSERT_EQ(writeAndLoad(mesh, dir / "padded.stl", cube + padding), "") << padding.size() << " bytes";
        expectMeshOf(mesh, unitCube());
    }
}

TEST(BinaryStl, RefusesAFileLongerThanItsCountByATriangleSayingWhy) {
    const std::string cube = binaryStl(unitCube());
    std::vector<Facet> twoCubes = unitCube();
    for (const Facet& facet : unitCube()) {
        // The second cube is moved by 2 along x, clear of the first.
        twoCubes.push_back(
            {facet[0] + glm::vec3(2, 0, 0), facet[1] + glm::vec3(2, 0, 0), facet[2] + glm::vec3(2, 0, 0)});
    }
    const std::string lost = ": the count is wrong or the file is damaged, and triangles would be lost";
    struct Case {
        const char* what;
        std::string bytes;
        std::string why; // before `lost`
    };
    // The surplus is divided by 50 and rounded down: (1284 - 684) / 50 = 12, and 80 / 50 = 1,
    // which also takes the singular "triangle". A count of 0 gets no exception: (684 - 84) / 50 =
    // 12 triangles would be lost.
    const Case cases[] = {
        {"count of 12, twenty-four facets", binaryStlWithCount(twoCubes, 12),
         "the file holds 1284 bytes, room for 12 more triangles than its header's count of 12 (684 bytes, 84 + 50 "
         "per triangle)"},
        {"count of 12, one facet more", cube + cube.substr(84, 50),
         "the file holds 734 bytes, room for 1 more triangle than its header's count of 12 (684 bytes, 84 + 50 per "
         "triangle)"},
        {"count of 12, 80 bytes more", cube + std::string(80, '\0'),
         "the file holds 764 bytes, room for 1 more triangle than its header's count of 12 (684 bytes, 84 + 50 per "
         "triangle)"},
        {"count of 0, twelve facets", binaryStlWithCount(unitCube(), 0),
         "the file holds 684 bytes, room for 12 more triangles than its header's count of 0 (84 bytes, 84 + 50 per "
         "triangle)"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Mesh mesh;
        EXPECT_EQ(writeAndLoad(mesh, dir / "long.stl", c.bytes), failedRead(dir / "long.stl", c.why + lost));
        expectEmptyAndUnloaded(mesh);
    }
}

// Each refusal says why: the user must know whether the file is damaged, too large or no STL at all.
TEST(BinaryStl, RefusesAFileShorterThanItsCountSayingWhy) {
    const std::string cube = binaryStl(unitCube());
    const std::string truncated = "it is truncated, or not an STL file";
    struct Case {
        const char* what;
        std::string bytes;
        std::string why;
    };
    // The cases follow the checks: no bytes at all, fewer than the 84 needed to hold a count, then
    // a count the file cannot cover. Eleven facets give 84 + 550 = 634 bytes against 684. A count
    // of 100000000 needs 5000000084 bytes, more than 32 bits can hold, so the sum must be made in
    // 64. One triangle above that limit is refused for the count itself, not for the file's
    // length.
    const Case cases[] = {
        {"empty file", "", "the file is empty"},
        {"shorter than the header", cube.substr(0, 83),
         "the file holds 83 bytes: it is neither an ASCII STL (a \"solid\" line, then \"facet\" lines) nor a binary "
         "one, whose header alone takes 84 bytes"},
        {"count of 12, eleven facets", cube.substr(0, 84 + 50 * 11),
         "the file holds 634 bytes, fewer than the 684 that its header's count of 12 triangles needs (84 + 50 per "
         "triangle): " +
             truncated},
        {"last facet one byte short", cube.substr(0, cube.size() - 1),
         "the file holds 683 bytes, fewer than the 684 that its header's count of 12 triangles needs (84 + 50 per "
         "triangle): " +
             truncated},
        {"count of 13, twelve facets", binaryStlWithCount(unitCube(), 13),
         "the file holds 684 bytes, fewer than the 734 that its header's count of 13 triangles needs (84 + 50 per "
         "triangle): " +
             truncated},
        {"count of 1e8 on a small file", binaryStlWithCount(unitCube(), 100000000),
         "the file holds 684 bytes, fewer than the 5000000084 that its header's count of 100000000 triangles needs "
         "(84 + 50 per triangle): " +
             truncated},
        {"count above 1e8", binaryStlWithCount(unitCube(), 100000001),
         "its header announces 100000001 triangles, more than the 100000000 a binary STL may hold"},
        {"largest count", binaryStlWithCount(unitCube(), 0xffffffffu),
         "its header announces 4294967295 triangles, more than the 100000000 a binary STL may hold"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Mesh mesh;
        EXPECT_EQ(writeAndLoad(mesh, dir / "bad.stl", c.bytes), failedRead(dir / "bad.stl", c.why));
        expectEmptyAndUnloaded(mesh);
        // The mesh is new in each round, so there is no earlier polygon data to keep.
        EXPECT_EQ(mesh.polyData, nullptr);
    }
}

namespace {

// The resident set of this process now, in bytes.
std::uint64_t residentBytesNow() {
    // The numbers are in pages: total size first, then the resident part, which is why the first
    // is read and dropped. If the file cannot be read, both stay 0.
    std::ifstream statm("/proc/self/statm");
    std::uint64_t size = 0, resident = 0;
    statm >> size >> resident;
    return resident * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

} // namespace

// An ASCII file announces no count: it is read no further once its triangles pass the memory available (here
// some 4 MB under QUILLON_MEMORY_LIMIT), naming the file and the line reached; a small file still loads. It used
// to be read to its end whatever it held.
TEST(AsciiStl, IsReadNoFurtherThanTheMemoryAvailable) {
    TempDir dir;
    std::string large = "solid large\nfacet normal 0 0 1\n";
    constexpr int triangles = 200000; // 25.6 MB once read, at 128 bytes a triangle
    for (int k = 0; k < triangles; ++k) {
        large += "vertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\n";
    }
    writeFile(dir / "large.stl", large);
    writeFile(dir / "cube.stl", asciiStl(unitCube()));
    // Each load under a limit 4 MB above the resident set as it stands.
    const auto loadUnderLimit = [](Mesh& mesh, const fs::path& file) {
        // Measured afresh before each load, because the resident set changes between them and
        // already includes the large text held by this test. The shift gives 4 MiB, 4194304 bytes.
        const std::string limit = std::to_string(residentBytesNow() + (std::uint64_t{4} << 20));
        setenv("QUILLON_MEMORY_LIMIT", limit.c_str(), 1);
        const std::string text = mesh.load(file.string());
        // Removed at once, or later loads in this process would run under the limit too.
        unsetenv("QUILLON_MEMORY_LIMIT");
        return text;
    };
    Mesh mesh;
    const std::string refused = loadUnderLimit(mesh, dir / "large.stl");
    Mesh cube;
    // Loaded after the refusal, which shows that a small file is not affected by the earlier one.
    const std::string small = loadUnderLimit(cube, dir / "cube.stl");

    const std::string lead = "Failed to read data from mesh file : " + (dir / "large.stl").string() + " (its first ";
    // Searching backwards from position 0 can only match at the start, so this tests the prefix.
    // The amounts of memory vary from run to run, so only the fixed parts of the message are
    // compared.
    EXPECT_EQ(refused.rfind(lead, 0), 0u) << refused;
    EXPECT_NE(refused.find(" of memory once read, more than the "), std::string::npos) << refused;
    EXPECT_NE(refused.find(" available now: it was read no further)"), std::string::npos) << refused;
    // Stopped long before the end: the line it reached lies within the first quarter of the file.
    const std::size_t at = refused.find(", up to line ");
    // Must be fatal: adding 13 to npos would wrap round and parse some other part of the message.
    ASSERT_NE(at, std::string::npos) << refused;
    // The searched text is 13 characters long, so the number starts right after it. At 128 bytes a
    // triangle, 4 MiB covers 32768 triangles or about 98,000 vertex lines, well below the bound of
    // 150,000 out of some 600,000.
    EXPECT_LT(std::stoull(refused.substr(at + 13)), 3u * triangles / 4) << refused;
    expectEmptyAndUnloaded(mesh);
    EXPECT_EQ(small, "");
    EXPECT_EQ(cube.triangles.size(), 12u);
}

// A count the file holds is weighed against the memory available before anything is reserved: 128 bytes a
// triangle once read (indices, corners and their VTK copy).
TEST(BinaryStl, ACountIsWeighedAgainstTheMemoryAvailableBeforeAnythingIsReserved) {
    struct Case {
        std::uint32_t count;
        std::uint64_t fileSize;
        std::uint64_t available; // 0: not known
        std::string problem;
    };
    // The need is the count times 128 bytes: 100000000 triangles take 12.8 GB, with a GB of
    // 1000000000 bytes. A need equal to what is available passes, as 12 * 128 = 1536 shows. With 0
    // the memory check is skipped, but the length of the file is still checked, as the last case
    // shows.
    const Case cases[] = {
        {100000000, 5000000084, 3700000000,
         "its 100000000 triangles need 12.8 GB of memory once read, more than the 3.7 GB available now"},
        {100000000, 5000000084, 12800000000, ""},
        {100000000, 5000000084, 0, ""},
        {1000000, 50000084, 100000000,
         "its 1000000 triangles need 0.128 GB of memory once read, more than the 0.1 GB available now"},
        {12, 684, 1536, ""},
        {0, 84, 1, ""},
        {13, 684, 0,
         "the file holds 684 bytes, fewer than the 734 that its header's count of 13 triangles needs "
         "(84 + 50 per triangle): it is truncated, or not an STL file"},
    };
    for (const Case& c : cases) {
        // Called on plain numbers, so sizes of several gigabytes are covered without such a file.
        EXPECT_EQ(Mesh::binaryCountProblem(c.count, c.fileSize, c.available), c.problem) << c.count << " triangles";
    }
}

// A corner at infinity or NaN would make its triangles vanish from every image: the file is refused, naming
// the first such triangle.
TEST(MeshLoad, RefusesCornersThatAreNotFiniteNamingTheTriangle) {
    std::vector<Facet> cube = unitCube();
    std::vector<Facet> nanCorner = cube;
    // Facet index 1 is the second facet, which the message calls triangle 2, counting from 1.
    nanCorner[1][2].y = std::numeric_limits<float>::quiet_NaN();
    std::string text = asciiStl(cube);
    const std::string secondFacet = "vertex 1 1 0";
    // The search starts at the end of the first facet, so the line found belongs to a later one;
    // the message expected below requires it to be in the second.
    const std::size_t at = text.find(secondFacet, text.find("endfacet"));
    ASSERT_NE(at, std::string::npos);
    struct Case {
        const char* what;
        std::string bytes;
    };
    std::string infinite = text;
    // The largest float is about 3.4e38, so 1e39 becomes infinity. The position found in the text
    // is valid in this copy and the next, as both start out equal to it.
    infinite.replace(at, secondFacet.size(), "vertex 1 1e39 0"); // beyond single precision
    std::string notANumber = text;
    notANumber.replace(at, secondFacet.size(), "vertex nan 1 0");
    const Case cases[] = {
        {"binary NaN", binaryStl(nanCorner)}, {"text beyond single precision", infinite}, {"text NaN", notANumber}};
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Mesh mesh;
        EXPECT_EQ(writeAndLoad(mesh, dir / "bad.stl", c.bytes),
                  failedRead(dir / "bad.stl", "triangle 2 has a corner whose coordinates are not all finite numbers"));
        expectEmptyAndUnloaded(mesh);
    }
}

// A file exactly as long as its binary count says is binary whatever its header's text; a header that
// starts like a text file is classified without reading the whole file when no line break follows.
TEST(BinaryStl, IsClassifiedFromTheCountAndAShortLookAtTheText) {
    TempDir dir;
    Mesh mesh;
    // Both header lines look like ASCII here, but the 684 bytes match the count of 12, and that
    // decides.
    ASSERT_EQ(writeAndLoad(mesh, dir / "textlike.stl", binaryStl(unitCube(), "solid cube\nfacet normal")), "");
    expectMeshOf(mesh, unitCube());

    // 8 GiB of zeros on disk, announcing 0xFFFFFFF0 facets: refused after a bounded look, not read byte by byte.
    writeFile(dir / "sparse.stl", binaryStlWithCount({}, 0xFFFFFFF0u).replace(0, 5, "solid"));
    // Growing the file keeps the header and count already written and adds only zeros. At 8 GiB it
    // is still far from the roughly 215 GB that its count would need, so the length does not
    // settle that it is binary. The cast keeps the shift from overflowing an int.
    boost::filesystem::resize_file(dir / "sparse.stl", std::uintmax_t(8) << 30);
    // The mesh still holds the cube from the load above, so the check below also shows that a
    // failed load clears it.
    EXPECT_EQ(mesh.load((dir / "sparse.stl").string()),
              failedRead(dir / "sparse.stl",
                         "its header announces 4294967280 triangles, more than the 100000000 a binary STL may hold"));
    expectEmptyAndUnloaded(mesh);
}

TEST(MeshLoad, ChecksThatTheFileOpensThenItsExtension) {
    TempDir dir;
    const std::string cube = binaryStl(unitCube());
    // All five files hold the same valid cube, so the name alone decides the outcome.
    for (const char* name : {"cube.stl", "cube.STL", "cube.Stl", "cube.obj", "cube.stl.bak"}) {
        writeFile(dir / name, cube);
    }
    fs::create_directories(dir / "folder.stl");
    // Nothing ever opens the other end of this pipe, so a plain blocking open for reading would
    // hang the test.
    ASSERT_EQ(::mkfifo((dir / "fifo.stl").c_str(), 0600), 0);
    // A device that yields zeros without end: reading it to the end would never finish.
    fs::create_symlink("/dev/zero", dir / "zero.stl");
    struct Case {
        fs::path file;
        std::string expected;
    };
    // "absent.obj" has both faults and reports that it can't be opened, which fixes the order of
    // the two checks. Folders, pipes and devices give that same message despite their valid
    // extension.
    const Case cases[] = {
        {dir / "cube.stl", ""},
        {dir / "cube.STL", ""},
        {dir / "cube.Stl", failedRead(dir / "cube.Stl", notStl)},
        {dir / "cube.obj", failedRead(dir / "cube.obj", notStl)},
        {dir / "cube.stl.bak", failedRead(dir / "cube.stl.bak", notStl)},
        {dir / "absent.obj", "Can't open mesh file " + (dir / "absent.obj").string()},
        {dir / "absent.stl", "Can't open mesh file " + (dir / "absent.stl").string()},
        {dir / "folder.stl", "Can't open mesh file " + (dir / "folder.stl").string()},
        {dir / "fifo.stl", "Can't open mesh file " + (dir / "fifo.stl").string()}, // and no wait for a writer
        {dir / "zero.stl", "Can't open mesh file " + (dir / "zero.stl").string()}, // a link to a device
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.string());
        Mesh mesh;
        EXPECT_EQ(mesh.load(c.file.string()), c.expected);
        // The flag must agree with the text: loaded exactly when the text is empty.
        EXPECT_EQ(mesh.loaded, c.expected.empty());
        EXPECT_EQ(mesh.triangles.size(), c.expected.empty() ? 12u : 0u);
    }
}

TEST(MeshLoad, APathWithoutAnyDotIsItsOwnExtension) {
    TempDir dir;
    writeFile(dir / "stl", asciiStl(unitCube()));
    writeFile(dir / "cube", asciiStl(unitCube()));
    // The bare names below are found only from inside the folder; a full path might contain a dot
    // elsewhere. Declared after the temporary folder, this is destroyed first, so the process has
    // left the folder before it goes.
    WorkingDirectory inside(dir.path());
    Mesh mesh;
    // With no dot to cut at, the whole path is taken as the extension, so "stl" passes and "cube"
    // does not.
    EXPECT_EQ(mesh.load("stl"), "");
    EXPECT_EQ(mesh.triangles.size(), 12u);
    EXPECT_EQ(mesh.load("cube"), failedRead("cube", notStl));
}

TEST(MeshLoad, AFailedReloadKeepsTheLastPolyDataAndASuccessfulOneReplacesIt) {
    TempDir dir;
    writeFile(dir / "cube.stl", binaryStl(unitCube()));
    writeFile(dir / "bad.stl", binaryStlWithCount(unitCube(), 13));
    writeFile(dir / "one.stl", binaryStl({unitCube().front()}));
    Mesh mesh;
    ASSERT_EQ(mesh.load((dir / "cube.stl").string()), "");
    // A second reference, so the first polygon data outlives its replacement and can be compared
    // with it.
    const vtkSmartPointer<vtkPolyData> first = mesh.polyData;

    EXPECT_EQ(mesh.load((dir / "bad.stl").string()),
              failedRead(dir / "bad.stl", "the file holds 684 bytes, fewer than the 734 that its header's count of 13 "
                                          "triangles needs (84 + 50 per triangle): it is truncated, or not an STL "
                                          "file"));
    expectEmptyAndUnloaded(mesh);
    // Unlike the triangles and vertices, the polygon data survives a failed load, so after a
    // failure it may describe an earlier file.
    EXPECT_EQ(mesh.polyData, first);

    ASSERT_EQ(mesh.load((dir / "one.stl").string()), "");
    EXPECT_TRUE(mesh.loaded);
    // A successful load must build a new object; refilling the old one would change it under
    // anyone who still holds it.
    EXPECT_NE(mesh.polyData, first);
    EXPECT_EQ(mesh.polyData->GetNumberOfPolys(), 1);
    EXPECT_EQ(first->GetNumberOfPolys(), 12) << "a holder of the former polygon data sees it unchanged";
}

TEST(MeshLoad, ALargeMeshGetsTheSamePolyDataFromTheParallelFill) {
    std::vector<Facet> facets;
    for (int copy = 0; copy < 2500; ++copy) { // 30,000 facets: enough for a thread team
        // Taken by value, since the corners are moved in place.
        for (Facet f : unitCube()) {
            for (glm::vec3& corner : f) {
                // The shifts are whole numbers along x and halves along y (copy % 7 gives 0 to 3),
                // which a float holds exactly, so the comparisons below can be exact. Each copy
                // lies elsewhere, so blocks written in the wrong order would show.
                corner += glm::vec3(static_cast<float>(copy), 0.5f * static_cast<float>(copy % 7), 0);
            }
            facets.push_back(f);
        }
    }
    TempDir dir;
    Mesh mesh;
    ASSERT_EQ(writeAndLoad(mesh, dir / "many.stl", binaryStl(facets)), "");
    expectMeshOf(mesh, facets);
    // Cell by cell, so a triangle placed out of order by the fill fails even when the totals are
    // right.
    expectPolyDataMatches(mesh);
}
