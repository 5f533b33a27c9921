/*
 * These tests pin down how a sample object is placed, saved, read back, hashed and given meshes
 * and a material. Meshes and materials are shared through two singletons, MeshManager and
 * PeriodicTable, so many checks compare pointers to show that an object took the shared instance
 * and not a new one. The fixture loads a small set of elements before each test and supplies
 * temporary data and meshes folders. Expected placements come from a separate hand-written
 * calculation, and cubes of different sizes reveal which mesh file was used. Reading is checked
 * key by key, because some missing keys reset a value while others leave it as it was.
 */
#include "world/ObjectSample.h"
#include "ElementFixture.h"
#include "SampleFixture.h"
#include "mesh/MeshManager.h"
#include "support/LogCapture.h"
#include "world/CompositeMaterial.h"
#include "world/PeriodicTable.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>

namespace fs = boost::filesystem;

namespace {

constexpr double pi = 3.14159265358979323846;
// The default scale is compared exactly, and a plain 0.001 is a different double, so it would fail
// those comparisons.
constexpr double widenedMilli = 0.0010000000474974513; // the single-precision 0.001 as a double

// A parse error is recorded but doesn't stop the test; the caller then gets an empty object, as it
// does for text whose top level is not an object.
QJsonObject parse(const std::string& text) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(text), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << text;
    return document.object();
}

// Placement written out by hand: p' = t + Rz(Ry(Rx(s * p))), with right-handed rotations.
glm::dvec3 placeByHand(const glm::dvec3& p, const glm::dvec3& t, const glm::dvec3& r, const glm::dvec3& s) {
    // The order matters: scaling acts along the object's own axes before any turn. With p = (1, 0,
    // 0), a scale of 2 and a quarter turn about z, this gives (2, 0, 0), then (0, 2, 0), and the
    // translation is added last.
    glm::dvec3 q = p * s;
    q = {q.x, std::cos(r.x) * q.y - std::sin(r.x) * q.z, std::sin(r.x) * q.y + std::cos(r.x) * q.z};
    q = {std::cos(r.y) * q.x + std::sin(r.y) * q.z, q.y, -std::sin(r.y) * q.x + std::cos(r.y) * q.z};
    q = {std::cos(r.z) * q.x - std::sin(r.z) * q.y, std::sin(r.z) * q.x + std::cos(r.z) * q.y, q.z};
    return q + t;
}

void expectNear(const glm::dvec3& actual, const glm::dvec3& expected, double tolerance, const std::string& what) {
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(actual[k], expected[k], tolerance) << what << " component " << k;
    }
}

class ObjectSampleTest : public ::testing::Test {
protected:
    // The elements have to be in place before a test sets a formula such as H2O, whose materials
    // are built from them.
    void SetUp() override { loadLightElements(elements.path()); }

    // Registers a loaded mesh in the manager, as the scene editors do before adding it to an object.
    MeshPtr registeredCube(const std::string& name, float size = 1.0f) {
        writeFile(folders.data / name, cubeStl(size));
        const MeshPtr mesh = MeshManager::getInstance().addMesh(name);
        // The mesh is registered under the bare name but loaded from the full path, so the name
        // stays the key for later lookups. An empty string from load means success.
        EXPECT_EQ(mesh->load((folders.data / name).string()), "");
        return mesh;
    }

    TempDir elements;
    MeshFolders folders;
};

} // namespace

TEST_F(ObjectSampleTest, ANewObjectHasABrightHalfTransparentColourAndTheDefaults) {
    // The colour differs from object to object within limits, so ranges are checked over 20
    // objects instead of one exact value.
    for (int i = 0; i < 20; ++i) {
        const ObjectSample object;
        EXPECT_EQ(object.color.a, 0.5f);
        // Turning HSV into RGB makes the largest channel v and the smallest v (1 - s). For example
        // v = 0.5 and s = 0.6 give 0.5 and 0.2, a ratio of 0.4, which is the upper bound below.
        const float largest = std::max({object.color.r, object.color.g, object.color.b});
        const float smallest = std::min({object.color.r, object.color.g, object.color.b});
        EXPECT_GE(largest, 0.5f); // the HSV value v
        EXPECT_LT(largest, 1.0f);
        // smallest = v (1 - s) with s in [0.6, 0.8)
        EXPECT_GT(smallest / largest, 0.2f - 1e-6f);
        EXPECT_LE(smallest / largest, 0.4f + 1e-6f);
        EXPECT_EQ(object.scale, glm::dvec3(widenedMilli));
        EXPECT_EQ(object.translation, glm::dvec3(0.0));
        EXPECT_EQ(object.rotation, glm::dvec3(0.0));
        EXPECT_EQ(object.displayMode, 0);
        EXPECT_TRUE(object.visible);
        EXPECT_TRUE(object.meshes.empty());
        // An object without meshes counts as fully loaded, so this result alone doesn't mean there
        // is anything to show.
        EXPECT_TRUE(object.allMeshesLoaded());
        EXPECT_FALSE(object.hasMaterial());
        EXPECT_EQ(object.getDensity(), 0.0);
    }
    // Separately created objects get different ids, whereas a copy keeps the id of its source.
    EXPECT_NE(ObjectSample().getId(), ObjectSample().getId());
}

TEST_F(ObjectSampleTest, ACopySharesMeshesAndMaterialAndKeepsIdAndHash) {
    ObjectSample object;
    object.addMesh("cube.stl", registeredCube("cube.stl"));
    ASSERT_TRUE(object.setMaterialFromFormula("H2O"));
    object.setDensity(1000.0);
    const ObjectSample copy = object;
    EXPECT_EQ(copy.getId(), object.getId());
    EXPECT_EQ(copy.hash(), object.hash());
    // These are pointer comparisons: the copy refers to the same mesh, so loading or changing that
    // mesh shows in both objects.
    EXPECT_EQ(copy.meshes.at("cube.stl"), object.meshes.at("cube.stl"));
    EXPECT_EQ(copy.getMaterial(), object.getMaterial());
}

TEST_F(ObjectSampleTest, TheMatrixScalesThenTurnsAboutXYZThenTranslates) {
    struct Case {
        glm::dvec3 translation, rotation, scale;
    };
    // The cases first vary one part at a time, then mix them. The y angles stay within a quarter
    // turn and the scales are positive, because otherwise the split has more than one answer: a
    // turn of 2 about y alone equals π - 2 about y with π about both x and z.
    const Case cases[] = {
        {{0, 0, 0}, {0, 0, 0}, {1, 1, 1}},
        {{0.01, -0.2, 3}, {0, 0, 0}, {1, 1, 1}},
        {{0, 0, 0}, {0.7, 0, 0}, {1, 1, 1}},
        {{0, 0, 0}, {0, -1.2, 0}, {1, 1, 1}},
        {{0, 0, 0}, {0, 0, 3.0}, {1, 1, 1}},
        {{0, 0, 0}, {-pi + 1e-3, 0, pi}, {1, 1, 1}},
        {{0, 0, 0}, {0, 0, 0}, {2, 0.5, 3e-3}},
        {{0.1, 0.2, -0.3}, {0.3, 1.5, -2.5}, {widenedMilli, 2 * widenedMilli, 5}},
        {{-4, 5, 6}, {-2.9, -1.5, 0.4}, {1e-4, 1e3, 7}},
    };
    // The origin exposes the translation, the unit points expose one matrix column each, and the
    // last point mixes all three axes.
    const glm::dvec3 probes[] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1.5, -2, 0.25}};
    for (const Case& c : cases) {
        ObjectSample object;
        object.translation = c.translation;
        object.rotation = c.rotation;
        object.scale = c.scale;
        const glm::dmat4 matrix = object.getTransformationMatrix();
        const glm::dmat3 turn = object.getRotationMatrix();
        for (const glm::dvec3& p : probes) {
            const glm::dvec4 placed = matrix * glm::dvec4(p, 1.0);
            // The bottom row has to stay (0, 0, 0, 1), so that dropping w below needs no division.
            EXPECT_EQ(placed.w, 1.0);
            expectNear(glm::dvec3(placed), placeByHand(p, c.translation, c.rotation, c.scale), 1e-9, "placement");
            expectNear(turn * p, placeByHand(p, {0, 0, 0}, c.rotation, {1, 1, 1}), 1e-12, "rotation");
        }

        // Splitting the matrix gives the members back, within the angle ranges where it is unique.
        ObjectSample split;
        split.setTransformationMatrix(matrix);
        expectNear(split.translation, c.translation, 1e-12, "translation");
        // The tolerance follows the largest scale because rounding grows with the matrix entries:
        // a scale of 1000 allows 1e-9.
        expectNear(split.scale, c.scale, 1e-12 * std::max({c.scale.x, c.scale.y, c.scale.z}), "scale");
        expectNear(split.rotation, c.rotation, 1e-9, "rotation");

        // Setting only the rotation has to leave the other two parts alone, hence a translation
        // that is not the default.
        ObjectSample turned;
        turned.translation = {1, 2, 3};
        turned.setRotationMatrix(turn);
        expectNear(turned.rotation, c.rotation, 1e-9, "rotation from its matrix");
        EXPECT_EQ(turned.translation, glm::dvec3(1, 2, 3));
        EXPECT_EQ(turned.scale, glm::dvec3(widenedMilli));
    }
}

TEST_F(ObjectSampleTest, AMatrixThatCannotBeSplitIsRefusedAndChangesNothing) {
    glm::dmat4 flat(1.0);
    // glm indexes columns first, so this zeroes the image of the y axis. The scale along y becomes
    // 0, and the direction needed for the rotation is lost.
    flat[1] = glm::dvec4(0.0);
    glm::dmat4 noHomogeneousFactor(1.0);
    noHomogeneousFactor[3][3] = 0.0;
    glm::dmat4 infinite(1.0);
    // Column 3 holds the translation, so only the x offset is infinite here while the rotation and
    // scale are still sound.
    infinite[3][0] = std::numeric_limits<double>::infinity();
    glm::dmat4 notANumber(1.0);
    notANumber[2][2] = std::nan("");
    for (const glm::dmat4& matrix : {flat, noHomogeneousFactor, infinite, notANumber}) {
        ObjectSample object;
        object.translation = {1, 2, 3};
        object.rotation = {0.1, 0.2, 0.3};
        const glm::dmat4 before = object.getTransformationMatrix();
        EXPECT_THROW(object.setTransformationMatrix(matrix), std::invalid_argument);
        // Exact equality shows that the refusal comes before any member is written, not halfway
        // through the split.
        EXPECT_EQ(object.getTransformationMatrix(), before);
    }
}

TEST_F(ObjectSampleTest, ReadingAppliesDefaultsAndClampsKeyByKey) {
    // The starting values differ from the defaults, so a key that keeps the old value can be told
    // from one that resets it.
    const glm::dvec3 t0(7, 8, 9), r0(0.1, 0.2, 0.3), s0(4, 5, 6);
    const double d = widenedMilli;
    struct Case {
        const char* json;
        glm::vec4 color;
        double density;
        glm::dvec3 scale, translation, rotation;
    };
    // Two policies show here. A missing or mistyped colour or density becomes zero, while a
    // missing or wrongly sized scale, translation or rotation keeps its old value. Lengths are
    // handled differently too: a colour takes up to four numbers and ignores the rest, but a
    // rotation of four numbers is ignored as a whole. In an array of the right length an entry
    // that is not a number becomes 0, so [1, "a", null] gives (1, 0, 0). When both are present,
    // scale wins over scaling.
    const Case cases[] = {
        {R"({})", {0, 0, 0, 0}, 0, s0, t0, r0},
        {R"({"color": [1, 0]})", {1, 0, 0, 0}, 0, s0, t0, r0},
        {R"({"color": [0.25, 0.5, 0.75, 1, 9]})", {0.25, 0.5, 0.75, 1}, 0, s0, t0, r0},
        {R"({"color": "red"})", {0, 0, 0, 0}, 0, s0, t0, r0},
        {R"({"density": 2700})", {0, 0, 0, 0}, 2700, s0, t0, r0},
        {R"({"density": -5})", {0, 0, 0, 0}, -5, s0, t0, r0}, // kept for the validity check to refuse
        {R"({"density": "7"})", {0, 0, 0, 0}, 0, s0, t0, r0},
        {R"({"scaling": 2})", {0, 0, 0, 0}, 0, {2, 2, 2}, t0, r0},
        // Kept as written for the validity check to refuse: another size would be a silent misreading.
        {R"({"scaling": "x"})", {0, 0, 0, 0}, 0, {0, 0, 0}, t0, r0},
        {R"({"scaling": 2, "scale": [1, 0, -3]})", {0, 0, 0, 0}, 0, {1, 0, -3}, t0, r0},
        {R"({"scale": [1, 2]})", {0, 0, 0, 0}, 0, s0, t0, r0},
        {R"({"scale": [0.5, 0.25, 2]})", {0, 0, 0, 0}, 0, {0.5, 0.25, 2}, t0, r0},
        {R"({"translation": [1, 2]})", {0, 0, 0, 0}, 0, s0, t0, r0},
        {R"({"translation": [1, 2, 3]})", {0, 0, 0, 0}, 0, s0, {1, 2, 3}, r0},
        {R"({"translation": [1, "a", null]})", {0, 0, 0, 0}, 0, s0, {1, 0, 0}, r0},
        {R"({"rotation": [0.4, 0.5, 0.6, 0.7]})", {0, 0, 0, 0}, 0, s0, t0, r0},
        {R"({"rotation": [0.4, 0.5, 0.6]})", {0, 0, 0, 0}, 0, s0, t0, {0.4, 0.5, 0.6}},
    };
    for (const Case& c : cases) {
        ObjectSample object;
        object.translation = t0;
        object.rotation = r0;
        object.scale = s0;
        object.displayMode = 2;
        object.visible = false;
        const std::uint64_t id = object.getId();
        // Reading succeeds even for mistyped values, so a true result doesn't mean that the values
        // make sense.
        ASSERT_TRUE(object.read(parse(c.json))) << c.json;
        EXPECT_EQ(object.color, c.color) << c.json;
        EXPECT_EQ(object.getDensity(), c.density) << c.json;
        EXPECT_EQ(object.scale, c.scale) << c.json;
        EXPECT_EQ(object.translation, c.translation) << c.json;
        EXPECT_EQ(object.rotation, c.rotation) << c.json;
        // The display mode, visibility and id are no part of the saved form, so reading has to
        // leave them as they were.
        EXPECT_EQ(object.displayMode, 2) << c.json;
        EXPECT_FALSE(object.visible) << c.json;
        EXPECT_EQ(object.getId(), id) << c.json;
        EXPECT_TRUE(object.meshes.empty()) << c.json;
    }
}

TEST_F(ObjectSampleTest, ReadingTakesTheSharedMaterialOfAFormulaOrACatalogueName) {
    writeFile(elements / "catalogue.csv", "Friendly Name;Formula;Density\nObjectSampleTest water;H2O;1.0\n");
    PeriodicTable& table = PeriodicTable::getInstance(true);
    table.loadCompositeMaterials(elements / "catalogue.csv", elements / "user.csv");

    ObjectSample byFormula;
    byFormula.read(parse(R"({"material": "H2O", "density": 990})"));
    ASSERT_TRUE(byFormula.hasMaterial());
    // Equal pointers show that reading took the table's shared instance for the formula and did
    // not build a private one.
    EXPECT_EQ(byFormula.getMaterial(), table.getCompositeMaterial("H2O", "", false, -1));
    EXPECT_EQ(byFormula.getMaterialFormula(), "H2O");
    EXPECT_EQ(byFormula.getDensity(), 990.0) << "the density is the object's, not the material's";

    ObjectSample byName;
    byName.read(parse(R"({"material": "ObjectSampleTest water", "density": 1000})"));
    // The name is not a formula, so this result can only come from the catalogue loaded above.
    EXPECT_EQ(byName.getMaterial(), table.findCompositeMaterial("ObjectSampleTest water"));
    EXPECT_EQ(byName.getMaterialFriendlyName(), "ObjectSampleTest water");
    EXPECT_TRUE(byName.isMaterialBuiltin());
    EXPECT_FALSE(byName.isMaterialUserDefinition());
    QJsonObject written;
    byName.write(written);
    // Saving drops the friendly name: the object read from a catalogue name is written as H2O, so
    // only the formula comes back from a saved project.
    EXPECT_EQ(written["material"].toString(), "H2O") << "the project keeps the formula";

    // A missing material is a reset, unlike a missing scale or translation, which would keep the
    // earlier value.
    byName.read(parse(R"({"density": 1000})"));
    EXPECT_FALSE(byName.hasMaterial()) << "a missing material clears the one set before";
}

TEST_F(ObjectSampleTest, WritingThenReadingGivesTheSameObjectBack) {
    ObjectSample object;
    // The names are added in reverse order, so the order found in the JSON below comes from the
    // object and not from the order of insertion.
    object.addMesh("b.stl", registeredCube("b.stl"));
    object.addMesh("a.stl", registeredCube("a.stl", 2.0f));
    object.color = {0.1f, 0.2f, 0.3f, 0.5f};
    ASSERT_TRUE(object.setMaterialFromFormula("CaCO3"));
    object.setDensity(2710.0);
    object.scale = {0.5, 0.25, 2};
    object.translation = {1e-3, -2e-3, 3e-3};
    object.rotation = {0.1, -0.2, 0.3};
    object.displayMode = 1;

    QJsonObject json;
    object.write(json);
    // QJsonObject lists its keys in sorted order. The full list also shows what is left out: the
    // id, the display mode and the visibility.
    EXPECT_EQ(json.keys(),
              (QStringList{"color", "density", "filenames", "material", "rotation", "scale", "translation"}));
    EXPECT_EQ(json["filenames"].toArray(), (QJsonArray{"a.stl", "b.stl"})) << "in path order";
    // The channel is written as the widened float, not as the decimal 0.1, so narrowing it on
    // reading restores the same float and the colours can be compared exactly.
    EXPECT_EQ(json["color"].toArray().at(0).toDouble(), static_cast<double>(0.1f));

    ObjectSample read;
    const std::uint64_t id = read.getId();
    ASSERT_TRUE(read.read(json));
    // The maps compare names and mesh pointers, so this holds only because reading finds the
    // meshes already registered.
    EXPECT_EQ(read.meshes, object.meshes) << "the manager's meshes, not new ones";
    EXPECT_EQ(read.color, object.color);
    EXPECT_EQ(read.getDensity(), 2710.0);
    EXPECT_EQ(read.scale, object.scale);
    EXPECT_EQ(read.translation, object.translation);
    EXPECT_EQ(read.rotation, object.rotation);
    EXPECT_EQ(read.getMaterial(), object.getMaterial());
    // The hashes agree although the ids differ, so the id doesn't enter the hash.
    EXPECT_EQ(read.hash(), object.hash());
    EXPECT_EQ(read.getId(), id);
    // The mode was set to 1 before writing; 0 is the new object's own default.
    EXPECT_EQ(read.displayMode, 0);
}

TEST_F(ObjectSampleTest, MeshNamesAreLookedUpInTheManagerThenTheDataFolderThenTheMeshesFolder) {
    // Sizes tell the files apart: the data folder's cubes have edge 1, the meshes folder's edge 2.
    writeFile(folders.data / "both.stl", cubeStl(1));
    writeFile(folders.meshes / "both.stl", cubeStl(2));
    writeFile(folders.meshes / "library.stl", cubeStl(2));
    writeFile(folders.data / "sub" / "nested.stl", cubeStl(1));
    const fs::path elsewhere = folders.dir / "elsewhere" / "own.stl";
    writeFile(elsewhere, cubeStl(3));
    // With no file behind it, this name can only be resolved by the manager, which shows that the
    // manager is asked before any folder.
    const MeshPtr registered = MeshManager::getInstance().addMesh("registered.stl"); // no file anywhere
    struct Case {
        std::string name;
        float edge;
    };
    // The edge tells which place won: both.stl exists in both folders and has to give 1 from the
    // data folder, while library.stl exists only in the meshes folder and gives 2. The absolute
    // path leads to its own file with edge 3.
    const Case cases[] = {{"both.stl", 1}, {"library.stl", 2}, {"sub/nested.stl", 1}, {elsewhere.string(), 3}};
    QJsonArray names{"registered.stl"};
    for (const Case& c : cases) {
        names.append(QString::fromStdString(c.name));
    }
    names.append("both.stl"); // twice: one entry

    ObjectSample object;
    object.read(QJsonObject{{"filenames", names}});
    // Four case names and the registered one make five; the repeated both.stl adds nothing and
    // raises no error, although addMesh refuses a duplicate.
    ASSERT_EQ(object.meshes.size(), 5u);
    EXPECT_EQ(object.meshes.at("registered.stl"), registered);
    EXPECT_FALSE(registered->loaded) << "a registered name opens no file";
    for (const Case& c : cases) {
        const MeshPtr mesh = object.meshes.at(c.name);
        // Reading also registers each new mesh under the name as given, so another object reading
        // that name shares it.
        EXPECT_EQ(MeshManager::getInstance().getMesh(c.name), mesh) << c.name;
        ASSERT_TRUE(mesh->loaded) << c.name;
        EXPECT_EQ(mesh->getBoundingBox(glm::mat4(1.0f))[1], c.edge) << c.name;
    }
    QJsonObject written;
    object.write(written);
    EXPECT_TRUE(written["filenames"].toArray().contains("both.stl")) << "the name as read, not the file";
}

TEST_F(ObjectSampleTest, AMeshThatCannotBeLoadedEndsTheReadingNamingThePlacesLooked) {
    writeFile(folders.data / "a.stl", cubeStl());
    // The good mesh comes before the missing one, and the density is there to show how far the
    // reading got.
    const QJsonObject json{{"filenames", QJsonArray{"a.stl", "missing.stl"}}, {"density", 5.0}};
    const std::string missing = "missing.stl";
    // This decoy would be found if the bare name were ever opened relative to the working
    // directory.
    writeFile(fs::current_path() / missing, cubeStl()); // never looked for where the process runs
    ObjectSample object;
    LogCapture capture;
    try {
        object.readNamed("Bone", json);
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        // The message lists the places in the order they are tried: the data folder, the meshes
        // folder, then the parent of the data folder.
        EXPECT_EQ(std::string(e.what()), "Object Bone: its mesh file \"missing.stl\" was not found (looked for " +
                                             (folders.data / missing).string() + ", " +
                                             (folders.meshes / missing).string() + ", " +
                                             (folders.data.parent_path() / missing).string() + ")");
    }
    fs::remove(fs::current_path() / missing);
    EXPECT_TRUE(capture.messages(boost::log::trivial::error).empty()) << "the project reader says it once";
    // The failure is not rolled back: the object keeps the mesh read before it, so a caller that
    // catches the exception holds a partly read object.
    ASSERT_EQ(object.meshes.size(), 1u);
    EXPECT_TRUE(object.meshes.at("a.stl")->loaded);
    EXPECT_EQ(object.getDensity(), 0.0) << "nothing after the meshes was read";

    // The failed mesh stays registered, unloaded: a second read takes it without loading it.
    const MeshPtr failed = MeshManager::getInstance().getMesh(missing);
    ASSERT_NE(failed, nullptr);
    EXPECT_FALSE(failed->loaded);
    ObjectSample again;
    // The same JSON that threw before now succeeds, because the name is found in the manager.
    // Success therefore doesn't prove that the meshes are loaded, and allMeshesLoaded has to be
    // asked.
    EXPECT_TRUE(again.read(json));
    EXPECT_EQ(again.meshes.at(missing), failed);
    EXPECT_FALSE(again.allMeshesLoaded());
}

TEST_F(ObjectSampleTest, MeshesAreAddedAndRemovedByName) {
    ObjectSample object;
    const MeshPtr mesh = MeshManager::getInstance().addMesh("part.stl");
    object.addMesh("part.stl", mesh);
    EXPECT_TRUE(object.hasMesh("part.stl"));
    EXPECT_FALSE(object.allMeshesLoaded());
    try {
        // A different mesh under the same name is refused instead of replacing the first one,
        // which the pointer check after the catch confirms.
        object.addMesh("part.stl", std::make_shared<Mesh>());
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Mesh with file path part.stl already exist");
    }
    EXPECT_EQ(object.meshes.at("part.stl"), mesh);

    object.removeMesh("part.stl");
    EXPECT_FALSE(object.hasMesh("part.stl"));
    // Removal drops only this object's entry, since other objects may use the same registered
    // mesh.
    EXPECT_TRUE(MeshManager::getInstance().contains("part.stl")) << "the manager keeps it";
    try {
        object.removeMesh("part.stl");
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Mesh with file path part.stl does not exist");
    }
}

TEST_F(ObjectSampleTest, BoundingBoxCentreAndCentroidCoverTheLoadedMeshesOnly) {
    ObjectSample empty;
    // An object without meshes gives a box of zeros, which differs from the inverted box of an
    // object whose meshes are all unloaded.
    EXPECT_EQ(empty.getBoundingBox(), std::vector<double>(6, 0.0));
    EXPECT_EQ(empty.getCentroid(true), std::vector<double>(3, 0.0));

    ObjectSample unloaded;
    unloaded.addMesh("unloaded.stl", std::make_shared<Mesh>());
    const double largest = std::numeric_limits<double>::max();
    // The search starts from an inverted box, with each minimum at the largest double and each
    // maximum at its negative, and an unloaded mesh never narrows it. Callers have to expect
    // minimum above maximum here.
    EXPECT_EQ(unloaded.getBoundingBox(),
              (std::vector<double>{largest, -largest, largest, -largest, largest, -largest}));
    // The inverted limits cancel: the largest double plus its negative is 0, so the centre is the
    // origin and not an overflow.
    EXPECT_EQ(unloaded.getCenter(), std::vector<double>(3, 0.0));
    EXPECT_EQ(unloaded.getCentroid(false), std::vector<double>(3, 0.0));

    // The unit cube, a cube of edge 2 and an unloaded mesh; scaled by (2, 3, 4), turned a quarter turn
    // about z (x goes to y, y to -x), moved by (1, 0, 0).
    ObjectSample object;
    object.addMesh("a.stl", registeredCube("a.stl", 1.0f));
    object.addMesh("b.stl", registeredCube("b.stl", 2.0f));
    object.addMesh("c.stl", std::make_shared<Mesh>());
    object.scale = {2, 3, 4};
    object.rotation = {0, 0, pi / 2};
    object.translation = {1, 0, 0};
    const std::vector<double> box = object.getBoundingBox();
    // The edge-2 cube encloses the unit cube. Scaled, it spans 4, 6 and 8; the turn maps y from
    // 0..6 to x from -6..0 and x from 0..4 to y from 0..4; moving by 1 gives x from -5 to 1.
    const std::vector<double> expected = {1 - 6, 1, 0, 4, 0, 8};
    ASSERT_EQ(box.size(), 6u);
    for (int k = 0; k < 6; ++k) {
        EXPECT_NEAR(box[k], expected[k], 1e-5) << k;
    }
    const std::vector<double> centre = object.getCenter();
    // The centre is the middle of the box, (-5 + 1) / 2 = -2, and so depends only on the outermost
    // points, unlike the centroid below.
    EXPECT_NEAR(centre[0], -2.0, 1e-5);
    EXPECT_NEAR(centre[1], 2.0, 1e-5);
    EXPECT_NEAR(centre[2], 4.0, 1e-5);
    // Both meshes have 36 vertices: the centroid is the mean of (0.5, 0.5, 0.5) and (1, 1, 1).
    const std::vector<double> local = object.getCentroid(false);
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(local[k], 0.75, 1e-6);
    }
    const std::vector<double> placed = object.getCentroid(true);
    // The local centroid 0.75 scales to (1.5, 2.25, 3), turns to (-2.25, 1.5, 3) and moves to
    // (-1.25, 1.5, 3).
    EXPECT_NEAR(placed[0], 1 - 0.75 * 3, 1e-5);
    EXPECT_NEAR(placed[1], 0.75 * 2, 1e-5);
    EXPECT_NEAR(placed[2], 0.75 * 4, 1e-5);
}

TEST_F(ObjectSampleTest, TheHashFollowsWhatTheProjectSavesButNotTheDisplay) {
    ObjectSample base;
    base.addMesh("a.stl", registeredCube("a.stl"));
    base.setDensity(1000);
    // Each change is applied to a fresh copy of this object. A copy has the same hash, so any
    // difference comes from that one change.
    const std::size_t baseHash = base.hash();
    struct Change {
        const char* what;
        std::function<void(ObjectSample&)> apply;
        bool changesHash;
    };
    // The colour is saved with the project but counts as display here, so it leaves the hash
    // alone. A shift of only 1e-9 still has to change it, which rules out rounding before hashing.
    const Change changes[] = {
        {"colour",
         [](ObjectSample& o) {
             o.color = {1, 1, 1, 1};
         },
         false},
        {"display mode", [](ObjectSample& o) { o.displayMode = 2; }, false},
        {"visibility", [](ObjectSample& o) { o.visible = false; }, false},
        {"density", [](ObjectSample& o) { o.setDensity(1001); }, true},
        {"translation", [](ObjectSample& o) { o.translation.y = 1e-9; }, true},
        {"rotation", [](ObjectSample& o) { o.rotation.z = 0.1; }, true},
        {"scale", [](ObjectSample& o) { o.scale.x *= 2; }, true},
        {"mesh name",
         [](ObjectSample& o) {
             // The mesh itself is the same and only its name differs, so the name has to enter the
             // hash by itself.
             o.meshes = {{"b.stl", o.meshes.at("a.stl")}};
         },
         true},
        {"mesh content",
         [this](ObjectSample& o) {
             // The reverse case: the name stays a.stl while the mesh behind it is a larger cube,
             // so names alone are not enough for the hash.
             o.meshes = {{"a.stl", registeredCube("c.stl", 3)}};
         },
         true},
        {"material", [](ObjectSample& o) { o.setMaterialFromFormula("C"); }, true},
    };
    for (const Change& change : changes) {
        ObjectSample changed = base;
        change.apply(changed);
        EXPECT_EQ(changed.hash() != baseHash, change.changesHash) << change.what;
    }
}

TEST_F(ObjectSampleTest, MaterialAccessAndOpticalQuantitiesScaleWithTheDensity) {
    ObjectSample object;
    EXPECT_EQ(object.getMaterialFormula(), "");
    EXPECT_EQ(object.getMaterialFriendlyName(), "");
    EXPECT_FALSE(object.isMaterialBuiltin());
    EXPECT_FALSE(object.isMaterialUserDefinition());

    EXPECT_FALSE(object.setMaterialFromFormula("not a formula"));
    // The false result reports the bad formula but doesn't undo the assignment, so hasMaterial
    // doesn't tell whether the material is usable.
    EXPECT_TRUE(object.hasMaterial()) << "an invalid material is still set";
    object.setDensity(500);
    ASSERT_TRUE(object.setMaterialFromFormula("C"));
    EXPECT_EQ(object.getDensity(), 500.0) << "a formula leaves the density";
    // The two setters differ on purpose in their effect on the density: this one replaces the 500
    // with the material's 2329, while setting a formula keeps what is there.
    object.setMaterial(
        PeriodicTable::getInstance(true).getCompositeMaterial("Si", "ObjectSampleTest silicon", false, 2329.0));
    EXPECT_EQ(object.getDensity(), 2329.0) << "a material brings its density";

    // The fixture's elements have a total mass attenuation of Z m2/kg at 10 keV: carbon gives 6 m2/kg.
    ASSERT_TRUE(object.setMaterialFromFormula("C"));
    // The density has to be set explicitly, because the formula set just before left silicon's
    // 2329 in place.
    object.setDensity(2000);
    const double wavelength = wavelengthOfKeV(10.0);
    // The linear coefficient is the mass attenuation times the density: 6 m2/kg times 2000 kg/m3
    // gives 12000 per metre, with a tolerance of one part in 1e9.
    EXPECT_NEAR(object.getMu(wavelength), 6.0 * 2000, 1e-9 * 12000);
    const double delta = object.getDelta(wavelength);
    const double beta = object.getBeta(wavelength);
    EXPECT_GT(delta, 0.0);
    EXPECT_GT(beta, 0.0);
    object.setDensity(4000);
    // Both quantities are proportional to the density, so going from 2000 to 4000 doubles them; a
    // value kept from the earlier density would fail here.
    EXPECT_DOUBLE_EQ(object.getDelta(wavelength), 2 * delta);
    EXPECT_DOUBLE_EQ(object.getBeta(wavelength), 2 * beta);

    object.clearMaterial();
    EXPECT_FALSE(object.hasMaterial());
    // Clearing the material also resets the density, so a density has to be set again after a new
    // formula.
    EXPECT_EQ(object.getDensity(), 0.0);
}
