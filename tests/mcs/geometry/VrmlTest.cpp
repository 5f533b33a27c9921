// The VRML export: the exact text of each shape, the file's life cycle and its errors.

#include "MCS/geometry/Vrml.h"
#include "GeometryFixtures.h"
#include "MCS/sources/ConeBeamSource.h"
#include "support/TempDir.h"

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

// Both the prefix that `exported` strips and the whole content expected of a file closed without
// any drawing, so exportVrml itself must supply this text before the first shape.
const std::string header = "#VRML V2.0 utf8\n# Exported from Quillon\n";

// Exports what draw writes into a fresh file and returns the text after the header.
template <class Draw> std::string exported(Draw draw) {
    // Each call gets its own folder and file, so a test can call this several times, as WireBox
    // does, without one export's text reaching the next.
    TempDir folder;
    const std::string path = (folder / "scene.wrl").string();
    FILE* file = nullptr;
    exportVrml(&file, path);
    draw(&file);
    // Closing has to come before reading: the file does not exist under its final name until then,
    // as VrmlPaths checks. Closing also resets the caller's handle to null, hence the address of
    // the pointer rather than the pointer itself.
    VRML::close(&file);
    EXPECT_EQ(file, nullptr);
    const std::string text = readFile(path);
    // This check does not stop the test. If the text is shorter than the header, the substr on the
    // return line throws std::out_of_range, which still fails the calling test.
    EXPECT_EQ(text.substr(0, header.size()), header);
    return text.substr(header.size());
}

// A solid box is written as a translation plus a size. The translation is the object's position,
// and the size is the difference of the bounds on each axis: 0.5 - (-0.5) = 1, 1 - (-1) = 2 and
// 1.5 - (-1.5) = 3. The bounds are relative to the position, so neither corner appears in the
// text.
TEST(Vrml, SolidBox) {
    auto box = makeObject<Aabb>(false);
    box->position = {1, 2, 3};
    box->bounds_min = {-0.5f, -1, -1.5f};
    box->bounds_max = {0.5f, 1, 1.5f};
    const std::string text = exported([&](FILE** f) { VRML::drawObject(f, box, false, {1, 1, 1}, 0.9f); });
    EXPECT_EQ(text, "\n# AABB\n"
                    "Transform {\n"
                    "  translation 1.000000 2.000000 3.000000\n"
                    "  children [\n"
                    "    Shape {\n"
                    "      appearance Appearance {\n"
                    "        material Material {\n"
                    "          diffuseColor 1.000000 1.000000 1.000000\n"
                    "          transparency 0.900000\n"
                    "        }\n"
                    "      }\n"
                    "      geometry Box {\n"
                    "        size 1.000000 2.000000 3.000000\n"
                    "      }\n"
                    "    }\n"
                    "  ]\n"
                    "}\n");
}

// The frame of a box from the origin to (1, 3, 2). Points 0 to 3 go round the face at y = 0 and
// points 4 to 7 repeat that round at y = 3. The index list draws the two closed loops, then the
// four edges joining point i to point i + 4; -1 ends each line. That makes six lines, hence six
// entries in colorIndex, all picking the single colour because colorPerVertex is FALSE.
const std::string wireBox = "Shape {\n"
                            "  geometry IndexedLineSet {\n"
                            "    coord Coordinate {\n"
                            "      point [\n"
                            "        0.000000 0.000000 0.000000,\n"
                            "        1.000000 0.000000 0.000000,\n"
                            "        1.000000 0.000000 2.000000,\n"
                            "        0.000000 0.000000 2.000000,\n"
                            "        0.000000 3.000000 0.000000,\n"
                            "        1.000000 3.000000 0.000000,\n"
                            "        1.000000 3.000000 2.000000,\n"
                            "        0.000000 3.000000 2.000000,\n"
                            "      ]\n"
                            "    }\n"
                            "    coordIndex [\n"
                            "      0, 1, 2, 3, 0, -1,\n"
                            "      4, 5, 6, 7, 4, -1,\n"
                            "      0, 4, -1,\n"
                            "      1, 5, -1,\n"
                            "      2, 6, -1,\n"
                            "      3, 7, -1,\n"
                            "    ]\n"
                            "    color Color {\n"
                            "      color [0.000000 1.000000 0.000000]\n"
                            "    }\n"
                            "    colorIndex [0, 0, 0, 0, 0, 0]\n"
                            "    colorPerVertex FALSE\n"
                            "  }\n"
                            "}\n";

// Two routes must give the same frame: drawObject in wireframe mode, which adds only the heading,
// and drawWireBox called directly with the corners. The transparency of 0.5 passed to drawObject
// leaves no trace in the text. The test sets no lower bound or position, so the first route also
// relies on a new Aabb having its lower corner at the origin.
TEST(Vrml, WireBox) {
    auto box = makeObject<Aabb>(false);
    box->bounds_max = {1, 3, 2};
    EXPECT_EQ(exported([&](FILE** f) { VRML::drawObject(f, box, true, {0, 1, 0}, 0.5f); }), "\n# AABB\n" + wireBox);
    EXPECT_EQ(exported([&](FILE** f) { VRML::drawWireBox(f, {0, 0, 0}, {1, 3, 2}, {0, 1, 0}); }), wireBox);
}

// The wireframe flag is true here, yet the text has the same solid form a filled shape gets, with
// its material and transparency. The coordinates and radius are exact binary fractions, so six
// decimals print them without rounding.
TEST(Vrml, SphereIsSolidEvenInWireframe) {
    auto sphere = makeObject<Sphere>(false);
    sphere->position = {0.25f, -1, 0};
    sphere->radius = 0.125f;
    const std::string text = exported([&](FILE** f) { VRML::drawObject(f, sphere, true, {1, 1, 0}, 0.5f); });
    EXPECT_EQ(text, "\n# Sphere\n"
                    "Transform {\n"
                    "  translation 0.250000 -1.000000 0.000000\n"
                    "  children [\n"
                    "    Shape {\n"
                    "      appearance Appearance {\n"
                    "        material Material {\n"
                    "          diffuseColor 1.000000 1.000000 0.000000\n"
                    "          transparency 0.500000\n"
                    "        }\n"
                    "      }\n"
                    "      geometry Sphere {\n"
                    "        radius 0.125000\n"
                    "      }\n"
                    "    }\n"
                    "  ]\n"
                    "}\n");
}

// Two triangles, rotated by 90° about z and shifted: the points are written posed, in vertex order.
const std::string twoTriangleMesh = "\n# Mesh\n"
                                    "Shape {\n"
                                    "  appearance Appearance {\n"
                                    "    material Material {\n"
                                    "      diffuseColor 1.000000 1.000000 0.000000\n"
                                    "      transparency 0.500000\n"
                                    "    }\n"
                                    "  }\n"
                                    "  geometry IndexedFaceSet {\n"
                                    "    coord Coordinate {\n"
                                    "      point [\n"
                                    "        10.000000 0.000000 0.000000,\n"
                                    "        10.000000 1.000000 0.000000,\n"
                                    "        9.000000 0.000000 0.000000,\n"
                                    "        10.000000 0.000000 1.000000,\n"
                                    "        10.000000 2.000000 1.000000,\n"
                                    "        8.000000 0.000000 1.000000,\n"
                                    "      ]\n"
                                    "    }\n"
                                    "    coordIndex [\n"
                                    "      0, 1, 2, -1,\n"
                                    "      3, 4, 5, -1,\n"
                                    "    ]\n"
                                    "  }\n"
                                    "}\n";

std::shared_ptr<Meshed> twoTriangles() {
    // glm takes columns, so these are the images of the axes: x goes to +y and y goes to -x. With
    // the shift of 10 along x, vertex (1, 0, 0) becomes (10, 1, 0) and (0, 2, 1) becomes (8, 0,
    // 1), as listed in twoTriangleMesh.
    const glm::mat3 quarterTurn(glm::vec3(0, 1, 0), glm::vec3(-1, 0, 0), glm::vec3(0, 0, 1));
    return fixtures::makeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {2, 0, 1}, {0, 2, 1}}, quarterTurn,
                              {10, 0, 0});
}

// No octree is built here, so the text must end with the face set. The wireframe flag changes
// nothing for a mesh, just as for a sphere.
TEST(Vrml, MeshIsSolidEvenInWireframe) {
    auto mesh = twoTriangles();
    EXPECT_EQ(exported([&](FILE** f) { VRML::drawObject(f, mesh, true, {1, 1, 0}, 0.5f); }), twoTriangleMesh);
}

// With a regular octree the mesh is followed by its local bounding box in blue and one red box per cell that
// lists triangles, cells in z, y, x order. The mesh spans x and y from 0 to 2 and z from 0 to 1; of its
// 4 × 4 × 1 cells, the three beyond x + y = 2 hold no triangle.
TEST(Vrml, MeshWithOctreeShowsItsNonEmptyCells) {
    auto mesh = twoTriangles();
    // Building the octree prints to standard output; the capture keeps that off the test's log,
    // and the captured text is dropped. Each capture must be ended by GetCapturedStdout before
    // another can start.
    testing::internal::CaptureStdout();
    // Over a local extent of 2 × 2 × 1 this gives cells of 0.5 × 0.5 × 1, the step used for the
    // expected corners below.
    mesh->build_regular_octree(4, 4, 1);
    testing::internal::GetCapturedStdout();
    const std::string text = exported([&](FILE** f) { VRML::drawObject(f, mesh, false, {1, 1, 0}, 0.5f); });
    // Fatal on purpose: cutting the mesh text off below needs a string at least that long, and the
    // box checks mean nothing if the mesh part differs.
    ASSERT_EQ(text.substr(0, twoTriangleMesh.size()), twoTriangleMesh);

    // Each box: its first corner and its colour.
    std::vector<std::string> corners;
    std::vector<std::string> colours;
    const std::string boxes = text.substr(twoTriangleMesh.size());
    // Every wire box holds one "point [" list, so each match is one box. Searching on from at + 1
    // moves past the current match, and npos ends the loop.
    for (std::size_t at = boxes.find("point [\n"); at != std::string::npos; at = boxes.find("point [\n", at + 1)) {
        // The first 8 is the length of the search text including its line break, the second the
        // spaces before the first point. The corner then runs up to the first comma, since its
        // three numbers are separated by spaces only.
        const std::size_t start = at + 8 + 8; // the line break and the indentation of the first point
        corners.push_back(boxes.substr(start, boxes.find(',', start) - start));
        // The 7 skips "color [" itself. Neither "color Color {" nor "colorIndex [" contains that
        // text, so the match is the colour list of the same box.
        const std::size_t colour = boxes.find("color [", at) + 7;
        colours.push_back(boxes.substr(colour, boxes.find(']', colour) - colour));
    }
    // The blue bounding box comes first. It and the cells are in the mesh's local frame, so its
    // corner is the origin although the posed mesh lies around x = 8 to 10.
    std::vector<std::string> expectedCorners = {"0.000000 0.000000 0.000000"};
    std::vector<std::string> expectedColours = {"0.000000 0.000000 1.000000"};
    for (int iy = 0; iy < 4; ++iy) {
        for (int ix = 0; ix < 4; ++ix) {
            // Cells whose indices add up to exactly 4 count as occupied although they only touch
            // the slanted edge: cell (1, 3) starts at (0.5, 1.5), a point on x + y = 2. Only (2,
            // 3), (3, 2) and (3, 3) drop out, leaving 13 red boxes after the blue one.
            if (ix + iy <= 4) {
                char corner[64];
                std::snprintf(corner, sizeof(corner), "%f %f %f", 0.5 * ix, 0.5 * iy, 0.0);
                expectedCorners.push_back(corner);
                expectedColours.push_back("1.000000 0.000000 0.000000");
            }
        }
    }
    // Comparing whole vectors also fixes the number of boxes and their order, not just the set of
    // corners.
    EXPECT_EQ(corners, expectedCorners);
    EXPECT_EQ(colours, expectedColours);
}

TEST(Vrml, OrientedBoxWritesItsInverseRotationRowByRow) {
    auto box = makeObject<Obb>(false);
    // Nine different values, not a real rotation, so that a transposed matrix would change the
    // text. The constructor takes columns; the export must give 1, 2, 3 as the first row. For a
    // true rotation, the rows of the inverse are the columns of the rotation.
    box->inverse_rotation = glm::mat3(glm::vec3(1, 4, 7), glm::vec3(2, 5, 8), glm::vec3(3, 6, 9)); // rows 123...
    box->position = {0.5f, 0.25f, 0.125f};
    box->bounds_min = {-1, -1, -1};
    box->bounds_max = {1, 2, 3};
    const std::string text = exported([&](FILE** f) { VRML::drawObject(f, box, false, {0, 0, 1}, 0.25f); });
    EXPECT_EQ(text, "\n# OBB\n"
                    "MatrixTransform {\n"
                    "  matrix 1.000000, 2.000000, 3.000000, 0, 4.000000, 5.000000, 6.000000, 0, 7.000000, 8.000000, "
                    "9.000000, 0, 0.500000, 0.250000, 0.125000, 1\n"
                    "  children [\n"
                    "    Shape {\n"
                    "      appearance Appearance {\n"
                    "        material Material {\n"
                    "          diffuseColor 0.000000 0.000000 1.000000\n"
                    "          transparency 0.250000\n"
                    "        }\n"
                    "      }\n"
                    "      geometry Box {\n"
                    "        size 2.000000 3.000000 4.000000\n"
                    "      }\n"
                    "    }\n"
                    "  ]\n"
                    "}\n");
    FILE* file = nullptr;
    TempDir folder;
    exportVrml(&file, (folder / "obb.wrl").string());
    // The handle is open and valid, so the refusal concerns the wireframe mode itself. It is a
    // runtime_error, a different branch of the standard exceptions from the invalid_argument that
    // a null handle raises. The export stays open after the throw, so the test still has to close
    // it.
    EXPECT_THROW(VRML::drawObject(&file, box, true, {0, 0, 1}, 0.25f), std::runtime_error);
    VRML::close(&file);
}

// Two shapes in one file show how they join: the point ends with an extra line break and the
// segment's heading starts with another, leaving two blank lines between them. The segment has a
// colour per end, so colorPerVertex is TRUE and colorIndex names both.
TEST(Vrml, PointAndSegment) {
    const std::string text = exported([](FILE** f) {
        VRML::drawPoint(f, {1, 2, 3}, {0, 1, 1});
        VRML::drawSegment(f, {0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {0, 0, 1});
    });
    EXPECT_EQ(text, "\n# Point\n"
                    "Shape {\n"
                    "  geometry PointSet {\n"
                    "    coord Coordinate {\n"
                    "      point [ 1.000000 2.000000 3.000000 ]\n"
                    "    }\n"
                    "    color Color {\n"
                    "      color [ 0.000000 1.000000 1.000000 ]\n"
                    "    }\n"
                    "  }\n"
                    "}\n\n"
                    "\n# Segment\n"
                    "Shape {\n"
                    "  geometry IndexedLineSet {\n"
                    "    coord Coordinate {\n"
                    "      point [\n"
                    "        0.000000 0.000000 0.000000,\n"
                    "        1.000000 0.000000 0.000000,\n"
                    "      ]\n"
                    "    }\n"
                    "    coordIndex [0, 1, -1]\n"
                    "    color Color {\n"
                    "      color [1.000000 0.000000 0.000000 ,0.000000 0.000000 1.000000]\n"
                    "    }\n"
                    "    colorIndex [0, 1]\n"
                    "    colorPerVertex TRUE\n"
                    "  }\n"
                    "}\n");
}

// The source point in yellow and a unit segment along its cone axis (+x with no rotation).
TEST(Vrml, Source) {
    // The segment's far end is the position plus one unit in x: (0, 0.5, -2) becomes (1, 0.5, -2).
    // Unlike drawPoint and drawSegment, the colour here has one decimal, and neither part gets a
    // heading of its own.
    auto source = std::make_shared<ConeBeamSource>();
    source->set_position(0.0f, 0.5f, -2.0f);
    EXPECT_EQ(exported([&](FILE** f) { VRML::drawSource(f, source); }), "\n# Source\n"
                                                                        "Shape {\n"
                                                                        "  geometry PointSet {\n"
                                                                        "    coord Coordinate {\n"
                                                                        "      point [ 0.000000 0.500000 -2.000000 ]\n"
                                                                        "    }\n"
                                                                        "    color Color {\n"
                                                                        "      color [ 1.0 1.0 0.0 ]\n"
                                                                        "    }\n"
                                                                        "  }\n"
                                                                        "}\n\n"
                                                                        "Shape {\n"
                                                                        "  geometry IndexedLineSet {\n"
                                                                        "    coord Coordinate {\n"
                                                                        "      point [\n"
                                                                        "        0.000000 0.500000 -2.000000,\n"
                                                                        "        1.000000 0.500000 -2.000000,\n"
                                                                        "      ]\n"
                                                                        "    }\n"
                                                                        "    coordIndex [0, 1, -1]\n"
                                                                        "    color Color {\n"
                                                                        "      color [1.0 1.0 0.0]\n"
                                                                        "    }\n"
                                                                        "    colorIndex [0]\n"
                                                                        "    colorPerVertex FALSE\n"
                                                                        "  }\n"
                                                                        "}\n");
}

// An object that is none of the drawable shapes is passed over without an error, and not even a
// heading line is written.
TEST(Vrml, PlainObjectWritesNothing) {
    struct Plain : BaseObject {
        Plain() : BaseObject(false) {}
    };
    const std::shared_ptr<BaseObject> plain = std::make_shared<Plain>();
    EXPECT_EQ(exported([&](FILE** f) { VRML::drawObject(f, plain, false, {1, 1, 1}, 0.0f); }), "");
}

// ---- file handling ----

struct PathCase {
    const char* name;
    bool accepted;
};

class VrmlPaths : public testing::TestWithParam<PathCase> {};

TEST_P(VrmlPaths, OnlyNamesEndingInWrlAreExported) {
    TempDir folder;
    const std::string path = (folder / GetParam().name).string();
    FILE* file = nullptr;
    if (GetParam().accepted) {
        exportVrml(&file, path);
        // Fatal, because the remaining steps only make sense with an open export.
        ASSERT_NE(file, nullptr);
        EXPECT_FALSE(boost::filesystem::exists(path)) << "the file appears when it is closed";
        VRML::close(&file);
        EXPECT_EQ(readFile(path), header);
    } else {
        try {
            exportVrml(&file, path);
            FAIL() << "accepted " << path;
        } catch (const std::invalid_argument& e) {
            // The message must name the refused path, so that a caller can tell which export
            // failed.
            EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
        }
        EXPECT_EQ(file, nullptr);
        // The name is checked before anything is created: a refusal leaves neither a file nor a
        // changed handle.
        EXPECT_TRUE(boost::filesystem::is_empty(folder.path())) << "nothing is written";
    }
}

// The rule looks at the last three characters only and is case-sensitive: "scenewrl" passes
// without a dot, while "scene.WRL" does not. In "scene.wrl.txt" the right letters are present but
// not at the end.
INSTANTIATE_TEST_SUITE_P(Table, VrmlPaths,
                         testing::Values(PathCase{"scene.wrl", true}, PathCase{"scenewrl", true},
                                         PathCase{"scene.vrml", false}, PathCase{"scene.WRL", false},
                                         PathCase{"scene.wrl.txt", false}),
                         [](const testing::TestParamInfo<PathCase>& info) {
                             std::string name = info.param.name;
                             for (char& c : name) {
                                 // GoogleTest allows only letters, digits and underscores in these
                                 // names, so dots are replaced; the five results stay distinct.
                                 // The cast is needed because std::isalnum is undefined for
                                 // negative char values.
                                 c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             }
                             return name;
                         });

// Names shorter than the three-letter ending must be refused, not cause a read before their start.
// "rl" and "wr" are the ending with one letter missing at either side.
TEST(VrmlFile, ShortNamesAreRefused) {
    for (const std::string path : {"", "rl", "wr"}) {
        FILE* file = nullptr;
        EXPECT_THROW(exportVrml(&file, path), std::invalid_argument) << path;
    }
}

TEST(VrmlFile, UnwritablePathThrows) {
    TempDir folder;
    // The name itself is acceptable, but its folder does not exist. The failure must show up at
    // exportVrml, not at close, although the file only appears under its name on closing.
    const std::string path = (folder / "missing" / "scene.wrl").string();
    FILE* file = nullptr;
    try {
        exportVrml(&file, path);
        FAIL() << "opened " << path;
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
    }
    EXPECT_EQ(file, nullptr);
}

// A handle can be missing in two ways, a null FILE* behind a valid address or a null address, and
// the writers must throw for both, while close accepts both quietly.
TEST(VrmlFile, WritersRefuseANullHandle) {
    FILE* file = nullptr;
    auto box = makeObject<Aabb>(false);
    EXPECT_THROW(VRML::drawObject(&file, box, false, {1, 1, 1}, 0), std::invalid_argument);
    EXPECT_THROW(VRML::drawWireBox(&file, {}, {}, {}), std::invalid_argument);
    EXPECT_THROW(VRML::drawSolidBox(nullptr, {}, {}, {}, 0), std::invalid_argument);
    EXPECT_THROW(VRML::drawPoint(&file, {}, {}), std::invalid_argument);
    EXPECT_THROW(VRML::drawSegment(&file, {}, {}, {}, {}), std::invalid_argument);
    EXPECT_THROW(VRML::drawSource(&file, nullptr), std::invalid_argument);
    VRML::close(&file); // closing nothing does nothing
    VRML::close(nullptr);
}

} // namespace
