/*
 * Checks how a component of the sample and its sub-components are named, placed and stored. Most
 * tests run a table of cases, building a new component for each, so no case depends on the one
 * before. The placement tests start from one common arrangement with a bound and an unbound
 * sub-component: the first must follow its parent, the second must stay put. The JSON tests write
 * and read components, including older keys, absent keys and a mesh that cannot be found. Tests
 * that need mesh files create the mesh folders first and share the single mesh manager.
 */
#include "world/SampleComponent.h"
#include "SampleFixture.h"
#include "mesh/MeshManager.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>

namespace {

// Turns a JSON text of a test into an object. Malformed text is reported with the text itself, and
// the caller then goes on with an empty object, because a function with a return value cannot use
// the fatal checks.
QJsonObject parse(const std::string& text) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(text), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << text;
    return document.object();
}

// Scale and rotation keep their defaults here; callers that need others set them afterwards.
SampleSubComponent subComponent(const std::string& name, bool bound, const glm::dvec3& translation) {
    SampleSubComponent sub;
    sub.name = name;
    sub.bin2parent = bound;
    sub.objectSample.translation = translation;
    return sub;
}

// A component at (2, 0, 0) with a bound sub-component at (3, 0, 0) and an unbound one at (7, 0, 0), scaled
// differently and, when turned, turned differently.
SampleComponent componentWithTwoSubComponents(bool turned = true) {
    SampleComponent component;
    component.name = "Box";
    component.objectSample.translation = {2, 0, 0};
    // The three scales differ, so a change applied to the wrong axis cannot go unnoticed.
    component.objectSample.scale = {1e-3, 2e-3, 1.5e-3};
    // The order matters to the tests, which take index 0 as the bound sub-component and index 1 as
    // the unbound one.
    component.sampleSubComponents.push_back(subComponent("Box#1", true, {3, 0, 0}));
    component.sampleSubComponents.push_back(subComponent("Box#2", false, {7, 0, 0}));
    component.sampleSubComponents[0].objectSample.scale = {2e-3, 2e-3, 1e-3};
    if (turned) {
        component.objectSample.rotation = {0.2, -0.3, 0.4};
        component.sampleSubComponents[0].objectSample.rotation = {-0.5, 0.1, 1.0};
    }
    return component;
}

glm::dmat4 placement(const SampleSubComponent& sub) {
    return sub.objectSample.getTransformationMatrix();
}

void expectMatrixNear(const glm::dmat4& actual, const glm::dmat4& expected, double tolerance, const char* what) {
    // glm stores matrices by column, so the first index is the column and the second the row.
    // Element by element, a failure names the exact place that is off.
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r) {
            EXPECT_NEAR(actual[c][r], expected[c][r], tolerance) << what << " [" << c << "][" << r << "]";
        }
    }
}

} // namespace

TEST(SampleComponentNames, ComponentIndicesComeFromDefaultNamesOnly) {
    struct Case {
        const char* name;
        long index;
    };
    // After the exact prefix there may be one sign and then digits up to the end. A space, a
    // second sign, a trailing letter, no digits at all or a number too large for a long gives -1,
    // and so does a prefix in another case.
    const Case cases[] = {{"Component_12", 12},  {"Component_-3", -3}, {"Component_+7", 7},
                          {"Component_0", 0},    {"Component_", -1},   {"Component_1a", -1},
                          {"Component_ 1", -1},  {"component_1", -1},  {"Part_1", -1},
                          {"Component_+-1", -1}, {"Component_-", -1},  {"Component_99999999999999999999999", -1}};
    for (const Case& c : cases) {
        EXPECT_EQ(SampleComponent::indexFromName(c.name), c.index) << c.name;
        // The index -1 doubles as the mark of a custom name, so the two functions must agree on
        // each entry.
        EXPECT_EQ(SampleComponent::hasCustomName(c.name), c.index == -1) << c.name;
    }
    EXPECT_EQ(SampleComponent::defaultName(12), "Component_12");
    EXPECT_EQ(SampleComponent::indexFromName(SampleComponent::defaultName(40)), 40);
}

TEST(SampleComponentNames, SubComponentIndicesFollowTheParentsWholeName) {
    SampleComponent parent;
    parent.name = "Box";
    struct Case {
        const char* name;
        long index;
    };
    // The name has to begin with the parent's whole name and end in a number after the #. Text
    // between the two is accepted: for the parent Box, "Boxes#2" gives 2, while "Bo#1" is too
    // short to match and gives -1.
    const Case cases[] = {{"Box#4", 4},   {"Box#x", -1}, {"Boxes#2", 2}, {"Bo#1", -1},
                          {"Box#-2", -2}, {"Box", -1},   {"Box#", -1},   {"Box#3#4", -1}};
    for (const Case& c : cases) {
        SampleSubComponent sub;
        sub.name = c.name;
        EXPECT_EQ(sub.indexFromName(parent), c.index) << c.name;
        EXPECT_EQ(sub.hasCustomName(parent), c.index == -1) << c.name;
    }
    EXPECT_EQ(SampleSubComponent::defaultName("Box", 4), "Box#4");
}

TEST(SampleComponentNames, RenamingCarriesDefaultNamedSubComponentsAlong) {
    SampleComponent component;
    component.name = "Box";
    // The names cover both outcomes of a rename: those with an index under Box get the new parent
    // name and keep their number, the others stay untouched.
    for (const char* name : {"Box#4", "Screw", "Boxes#2", "Box#-2", "Box#-1", "Bo#1"}) {
        component.sampleSubComponents.push_back(subComponent(name, true, {0, 0, 0}));
    }
    component.setName("Lid");
    EXPECT_EQ(component.name, "Lid");
    // -1 is the index of no default name, so Box#-1 counts as a custom name.
    const char* expected[] = {"Lid#4", "Screw", "Lid#2", "Lid#-2", "Box#-1", "Bo#1"};
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(component.sampleSubComponents[i].name, expected[i]);
    }
    // The search goes by the current names of the sub-components. The old name is gone after the
    // rename, and the component's own name does not count.
    EXPECT_TRUE(component.hasSubComponent("Screw"));
    EXPECT_FALSE(component.hasSubComponent("Box#4"));
    EXPECT_FALSE(component.hasSubComponent("Lid"));
}

TEST(SampleComponentPlacement, TranslationsMoveBoundSubComponentsByTheSameOffset) {
    struct Case {
        const char* what;
        std::function<void(SampleComponent&)> move;
        glm::dvec3 component, bound;
    };
    // The setters take absolute positions, and the bound sub-component moves by the difference.
    // With setTranslationX(5) the parent goes from 2 to 5, an offset of 3, so the sub-component
    // goes from 3 to 6.
    const Case cases[] = {
        {"setTranslationX", [](SampleComponent& c) { c.setTranslationX(5); }, {5, 0, 0}, {6, 0, 0}},
        {"setTranslationY", [](SampleComponent& c) { c.setTranslationY(-1); }, {2, -1, 0}, {3, -1, 0}},
        {"setTranslationZ", [](SampleComponent& c) { c.setTranslationZ(0.5); }, {2, 0, 0.5}, {3, 0, 0.5}},
        {"translate", [](SampleComponent& c) { c.translate(1, 2, 3); }, {3, 2, 3}, {4, 2, 3}},
    };
    for (const Case& c : cases) {
        // The component is turned here, yet the expected offsets are the plain ones: a translation
        // acts along the outer axes and not along the parent's turned ones.
        SampleComponent component = componentWithTwoSubComponents();
        c.move(component);
        // Exact comparison works because the positions and offsets are whole numbers or halves,
        // which floating point holds without rounding.
        EXPECT_EQ(component.objectSample.translation, c.component) << c.what;
        EXPECT_EQ(component.sampleSubComponents[0].objectSample.translation, c.bound) << c.what;
        EXPECT_EQ(component.sampleSubComponents[1].objectSample.translation, glm::dvec3(7, 0, 0)) << c.what;
    }
}

TEST(SampleComponentPlacement, BoundSubComponentsKeepTheirPlaceRelativeToTheTurnedOrScaledParent) {
    // A change of the ratios between the axes' scales is carried over exactly only when it acts along the
    // sub-component's own axes (a turned one would be sheared, which no placement can hold): those cases
    // start unturned.
    struct Case {
        const char* what;
        bool turned;
        std::function<void(SampleComponent&)> change;
    };
    const Case cases[] = {
        {"setRotationX", true, [](SampleComponent& c) { c.setRotationX(1.1); }},
        {"setRotationY", true, [](SampleComponent& c) { c.setRotationY(-0.7); }},
        {"setRotationZ", true, [](SampleComponent& c) { c.setRotationZ(2.5); }},
        {"setRotation", true,
         [](SampleComponent& c) {
             // The matrix turns by 0.9 radians about a slanted axis, so all three angles have to
             // change together.
             c.setRotation(glm::dmat3(glm::rotate(glm::dmat4(1.0), 0.9, glm::normalize(glm::dvec3(1, 2, 3)))));
         }},
        {"rescale", true, [](SampleComponent& c) { c.rescale(2); }},
        {"rescale negative", true, [](SampleComponent& c) { c.rescale(-2); }},
        {"setScale", false, [](SampleComponent& c) { c.setScale(2e-3); }},
        {"setScaleX", false, [](SampleComponent& c) { c.setScaleX(4e-3); }},
        {"setScaleY", false, [](SampleComponent& c) { c.setScaleY(5e-4); }},
        {"setScaleZ", false, [](SampleComponent& c) { c.setScaleZ(1e-2); }},
    };
    for (const Case& c : cases) {
        // Rescaling divides or multiplies the three scales by one factor and keeps their ratios,
        // so it may start turned; setScale makes the unequal scales equal and changes the ratios.
        SampleComponent component = componentWithTwoSubComponents(c.turned);
        // The sub-component's placement seen from the parent: the parent's inverse times the
        // sub-component's matrix. It is taken before the change, and multiplying the changed
        // parent by it gives the placement expected afterwards.
        const glm::dmat4 relative = glm::inverse(component.objectSample.getTransformationMatrix()) *
                                    placement(component.sampleSubComponents[0]);
        const glm::dmat4 unboundBefore = placement(component.sampleSubComponents[1]);
        c.change(component);
        // The bound one moved with its parent (single-precision product): same placement in the parent's frame.
        expectMatrixNear(component.objectSample.getTransformationMatrix() * relative,
                         placement(component.sampleSubComponents[0]), 1e-6, c.what);
        // Exact, without the tolerance above, because the unbound sub-component must not be
        // recomputed at all.
        EXPECT_EQ(placement(component.sampleSubComponents[1]), unboundBefore) << c.what;
    }
}

TEST(SampleComponentPlacement, RescaleDividesByAPositiveFactorAndMultipliesByANegativeOne) {
    SampleComponent component;
    component.objectSample.scale = {1, 2, 4};
    // Dividing by 2 turns (1, 2, 4) into (0.5, 1, 2).
    component.rescale(2);
    EXPECT_EQ(component.objectSample.scale, glm::dvec3(0.5, 1, 2));
    // The sign chooses the direction and does not reach the scales: -2 multiplies by 2, which
    // undoes the step before and brings (1, 2, 4) back.
    component.rescale(-2);
    EXPECT_EQ(component.objectSample.scale, glm::dvec3(1, 2, 4));
}

TEST(SampleComponentPlacement, ScalesThatAreNotPositiveAreRefusedAndChangeNothing) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        std::function<void(SampleComponent&)> change;
        const char* message;
    };
    // The last case shows that a positive finite factor is not enough. 1e-3 divided by 1e-320
    // would be about 1e317, beyond the largest double of about 1.8e308, so the result would be
    // infinite. The factor prints as 9.99989e-321 because numbers that small keep only a few
    // significant bits.
    const Case cases[] = {
        {"setScale 0", [](SampleComponent& c) { c.setScale(0); },
         "Scale 0 refused: a scale must be a positive finite number"},
        {"setScale negative", [](SampleComponent& c) { c.setScale(-1e-3); },
         "Scale -0.001 refused: a scale must be a positive finite number"},
        {"setScaleY 0", [](SampleComponent& c) { c.setScaleY(0); },
         "Scale 0 refused: a scale must be a positive finite number"},
        {"setScaleZ NaN", [nan](SampleComponent& c) { c.setScaleZ(nan); },
         "Scale nan refused: a scale must be a positive finite number"},
        {"rescale 0", [](SampleComponent& c) { c.rescale(0); },
         "Rescale factor 0 refused: a scale must be a positive finite number"},
        {"rescale tiny", [](SampleComponent& c) { c.rescale(1e-320); },
         "Rescale factor 9.99989e-321 refused: a scale must be a positive finite number"},
    };
    for (const Case& c : cases) {
        SampleComponent component = componentWithTwoSubComponents();
        const glm::dmat4 before = component.objectSample.getTransformationMatrix();
        const glm::dmat4 boundBefore = placement(component.sampleSubComponents[0]);
        // A missing exception is recorded without ending the test, so the checks that nothing
        // changed still run. An exception of another type is not caught here and fails the test.
        try {
            c.change(component);
            ADD_FAILURE() << c.what << ": no exception";
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), c.message) << c.what;
        }
        // The refusal has to come before the first assignment: the parent and its bound
        // sub-component must equal their old matrices exactly, not just nearly.
        EXPECT_EQ(component.objectSample.getTransformationMatrix(), before) << c.what;
        EXPECT_EQ(placement(component.sampleSubComponents[0]), boundBefore) << c.what;
        // The next change still gives finite placements.
        component.setRotationX(0.3);
        const glm::dmat4 after = placement(component.sampleSubComponents[0]);
        // Walks the 16 elements with one counter: k / 4 is the column and k % 4 the row, so k = 6
        // is column 1, row 2.
        for (int k = 0; k < 16; ++k) {
            EXPECT_TRUE(std::isfinite(after[k / 4][k % 4])) << c.what;
        }
    }
}

TEST(SampleComponentPlacement, AutoCentreMovesTheBoundingBoxCentreToTheOrigin) {
    // Created first, so that the folders exist before the cube is written and stay until the test
    // ends.
    MeshFolders folders;
    writeFile(folders.data / "cube.stl", cubeStl(2));
    SampleComponent component = componentWithTwoSubComponents();
    // Without rotation and with unit scale, the bounding box has whole-number corners and the
    // results can be compared exactly.
    component.objectSample.rotation = {0, 0, 0};
    component.objectSample.scale = {1, 1, 1};
    const MeshPtr mesh = MeshManager::getInstance().addMesh("cube.stl");
    // load returns the error text, and an empty one means success.
    ASSERT_EQ(mesh->load((folders.data / "cube.stl").string()), "");
    component.objectSample.addMesh("cube.stl", mesh);
    // The unbound sub-component gets the same cube, far off at x = 7. The parent's centre must not
    // take it into account, or the box would reach from 2 to about 7 and the result below would
    // differ.
    component.sampleSubComponents[1].objectSample.addMesh("cube.stl", mesh);

    component.autoCenter(); // the cube [2, 4] x [0, 2] x [0, 2] goes to [-1, 1]^3
    // The box's centre is (3, 1, 1), so the offset is (-3, -1, -1): the parent goes from (2, 0, 0)
    // to (-1, -1, -1), and the bound sub-component from (3, 0, 0) to (0, -1, -1).
    EXPECT_EQ(component.objectSample.translation, glm::dvec3(-1, -1, -1));
    EXPECT_EQ(component.sampleSubComponents[0].objectSample.translation, glm::dvec3(0, -1, -1));
    EXPECT_EQ(component.sampleSubComponents[1].objectSample.translation, glm::dvec3(7, 0, 0));

    // A sub-component centres itself alone: its cube (edge 2 x 0.001) at (7, 0, 0).
    component.sampleSubComponents[1].autoCenter();
    const glm::dvec3 moved = component.sampleSubComponents[1].objectSample.translation;
    // The cube spans 7 to 7.002 in x, so its centre is 7.001 and the translation becomes 7 - 7.001
    // = -0.001.
    EXPECT_NEAR(moved.x, -0.001, 1e-6); // the box is computed in single precision around x = 7
    EXPECT_NEAR(moved.y, -0.001, 1e-9);
    EXPECT_EQ(component.objectSample.translation, glm::dvec3(-1, -1, -1));
}

TEST(SampleComponentJson, WritingThenReadingGivesTheComponentBack) {
    MeshFolders folders;
    SampleComponent component = componentWithTwoSubComponents();
    component.sampleComponentType = 4;
    component.sampleSubComponents[1].sampleSubComponentType = 1;
    component.objectSample.setDensity(1000);
    // The only mesh of the arrangement, on the second sub-component, which the count at the end
    // relies on.
    component.sampleSubComponents[1].objectSample.addMesh("part.stl", MeshManager::getInstance().addMesh("part.stl"));

    QJsonObject json;
    component.write(json);
    // QJsonObject returns its keys sorted, so the expected lists must be in alphabetical order
    // too.
    EXPECT_EQ(json.keys(), (QStringList{"name", "objectSample", "sampleComponentType", "sampleSubComponents"}));
    EXPECT_EQ(json["sampleSubComponents"].toArray().at(0).toObject().keys(),
              (QStringList{"bin2parent", "name", "objectSample", "sampleSubComponentType"}));

    SampleComponent read;
    // A leftover entry in the target shows that reading replaces the list; if it appended, there
    // would be three entries below and not two.
    read.sampleSubComponents.push_back(subComponent("stale", true, {0, 0, 0}));
    ASSERT_TRUE(read.read(json));
    EXPECT_EQ(read.name, "Box");
    EXPECT_EQ(read.sampleComponentType, 4);
    EXPECT_EQ(read.objectSample.hash(), component.objectSample.hash());
    ASSERT_EQ(read.sampleSubComponents.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        const SampleSubComponent& expected = component.sampleSubComponents[i];
        const SampleSubComponent& actual = read.sampleSubComponents[i];
        EXPECT_EQ(actual.name, expected.name);
        EXPECT_EQ(actual.sampleSubComponentType, expected.sampleSubComponentType);
        EXPECT_EQ(actual.bin2parent, expected.bin2parent);
        EXPECT_EQ(actual.objectSample.hash(), expected.objectSample.hash());
    }
    // The parent has no mesh of its own, so the count of 1 shows that meshes of sub-components are
    // included.
    EXPECT_EQ(read.getNumberOfMeshes(), 1u);
}

TEST(SampleComponentJson, ReadingAppliesTheLegacyAndMissingKeyRules) {
    struct Case {
        const char* json;
        int componentType;
        std::vector<std::pair<int, bool>> subComponents; // type, bin2parent
    };
    // When "holes" is present it wins over "sampleSubComponents", and inside it "holeType" wins
    // over the newer key, as the first and last cases show. An absent component type keeps the
    // value set before, 3, but one that is no whole number, such as 1.5, becomes 0. For a
    // sub-component, an absent type gives 0, and a binding that is absent or not a boolean gives
    // false.
    const Case cases[] = {
        {R"({"holes": [{"holeType": 1}], "sampleSubComponents": [{}, {}]})", 3, {{1, false}}},
        {R"({"sampleSubComponents": [{"sampleSubComponentType": 4, "bin2parent": true}, {}]})",
         3,
         {{4, true}, {0, false}}},
        {R"({"sampleComponentType": 0})", 0, {}},
        {R"({"sampleComponentType": 1.5})", 0, {}},
        {R"({"holes": [{"holeType": 2, "sampleSubComponentType": 3, "bin2parent": "yes"}]})", 3, {{2, false}}},
    };
    for (const Case& c : cases) {
        SampleComponent component;
        // Values that differ from the results tell the two rules apart: the absent name is
        // cleared, while the absent type is kept.
        component.name = "before";
        component.sampleComponentType = 3;
        ASSERT_TRUE(component.read(parse(c.json))) << c.json;
        EXPECT_EQ(component.name, "") << c.json;
        EXPECT_EQ(component.sampleComponentType, c.componentType) << c.json;
        ASSERT_EQ(component.sampleSubComponents.size(), c.subComponents.size()) << c.json;
        for (std::size_t i = 0; i < c.subComponents.size(); ++i) {
            EXPECT_EQ(component.sampleSubComponents[i].sampleSubComponentType, c.subComponents[i].first) << c.json;
            EXPECT_EQ(component.sampleSubComponents[i].bin2parent, c.subComponents[i].second) << c.json;
        }
    }
}

TEST(SampleComponentJson, ASubComponentThatFailsToLoadStopsTheReading) {
    MeshFolders folders;
    // The failing entry stands in the middle, so the test can tell what was kept before the
    // failure from what was not reached after it.
    const QJsonObject json = parse(R"({"name": "C", "sampleSubComponents": [
        {"name": "first"},
        {"name": "second", "objectSample": {"filenames": ["absent.stl"]}},
        {"name": "third"}]})");
    SampleComponent component;
    try {
        component.read(json);
        // Ends the test at once, since the state checked at the end has a meaning only after the
        // exception.
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        // The message names the sub-component and lists the places in the order of the search: the
        // data folder, the mesh folder, then the folder above data.
        EXPECT_EQ(std::string(e.what()), "Object second: its mesh file \"absent.stl\" was not found (looked for " +
                                             (folders.data / "absent.stl").string() + ", " +
                                             (folders.meshes / "absent.stl").string() + ", " +
                                             (folders.data.parent_path() / "absent.stl").string() + ")");
    }
    // Reading is not undone on failure: the entry read before the bad one stays, and neither the
    // bad one nor the third is added. A caller that catches the exception holds a partly filled
    // component.
    ASSERT_EQ(component.sampleSubComponents.size(), 1u);
    EXPECT_EQ(component.sampleSubComponents[0].name, "first");
}
