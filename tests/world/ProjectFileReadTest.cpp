// Reading a project object: keys read always against keys read only when present, the fallbacks, the legacy
// keys, the output folders relative to the project folder, and failures of the sample's readers.

#include "ProjectFileFixture.h"
#include "SampleFixture.h"
#include "support/LogCapture.h"
#include "world/JsonFields.h"
#include "world/ObjectSample.h"
#include "world/PeriodicTable.h"

#include <QJsonArray>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = boost::filesystem;

namespace {

class ProjectFileRead : public ProjectFolder {
protected:
    // A World whose members all differ from what an empty object reads, so that a key read always (reset)
    // and a key read only when present (kept) can be told apart.
    World preparedWorld() const {
        World world = freshWorld();
        world.d0 = 0.5;
        world.d1 = 0.6;
        world.startingAngle = 10;
        world.angleRange = 180;
        world.width = 777;
        world.height = 555;
        world.renderAlgorithm = 2;
        world.detector.thickness = 1e-3;
        world.components = 7;
        world.n = 50;
        world.Nrefs = 5;
        world.Ndarks = 6;
        world.exposureTime = 2;
        world.disableNoise = true;
        world.autoPreview = true;
        world.disablePhaseSim = true;
        world.lockSourceToScint = true;
        world.volumeSize_x = world.volumeSize_y = world.volumeSize_z = 32;
        world.voxelSize_x = world.voxelSize_y = world.voxelSize_z = 1e-4f;
        world.volumePos_x = world.volumePos_y = world.volumePos_z = 0.5f;
        world.autoGeomConfig = true;
        world.minTransmission = 0.02f;
        world.apodizationStart = 0.6f;
        world.deltaOverBeta = 30.0f;
        world.rotationAxis = 1.5f;
        world.monteCarlo.seed = 7;
        world.monteCarlo.Nparticles = 1234;
        return world;
    }
};

struct ReadCase {
    const char* what;
    const char* json;
    std::function<void(const World&)> check;
};

} // namespace

TEST_F(ProjectFileRead, FallbacksAndKeysReadAlwaysOrWhenPresent) {
    const ReadCase cases[] = {
        {"angleRange 0 is kept, for the check to refuse", R"({"angleRange": 0})",
         [](const World& w) { EXPECT_EQ(w.angleRange, 0); }},
        {"a negative angleRange becomes 360", R"({"angleRange": -90})",
         [](const World& w) { EXPECT_EQ(w.angleRange, 360); }},
        {"an absent angleRange is kept", "{}", [](const World& w) { EXPECT_EQ(w.angleRange, 180); }},
        {"counts that are not whole numbers read as 0 and fall back", R"({"n": 12.5, "Nrefs": "7", "Ndarks": true})",
         [](const World& w) {
             EXPECT_EQ(w.n, 100);
             EXPECT_EQ(w.Nrefs, 40);
             EXPECT_EQ(w.Ndarks, 40);
         }},
        {"counts below 1 fall back", R"({"n": 0, "Nrefs": -3, "Ndarks": 0})",
         [](const World& w) {
             EXPECT_EQ(w.n, 100);
             EXPECT_EQ(w.Nrefs, 40);
             EXPECT_EQ(w.Ndarks, 40);
         }},
        {"valid counts are taken, absent ones kept", R"({"n": 1, "Ndarks": 3})",
         [](const World& w) {
             EXPECT_EQ(w.n, 1);
             EXPECT_EQ(w.Nrefs, 5);
             EXPECT_EQ(w.Ndarks, 3);
         }},
        {"components are truncated toward zero", R"({"components": 3.9})",
         [](const World& w) { EXPECT_EQ(w.components, 3); }},
        {"components out of the int range read as 0", R"({"components": 1e12})",
         [](const World& w) { EXPECT_EQ(w.components, 0); }},
        {"keys read always take their absent values", "{}",
         [](const World& w) {
             EXPECT_EQ(w.d0, 0.0);
             EXPECT_EQ(w.d1, 0.0);
             EXPECT_EQ(w.startingAngle, 0.0);
             EXPECT_EQ(w.detector.thickness, 0.0);
             EXPECT_EQ(w.components, 0);
             EXPECT_EQ(w.componentsStrategy, "");
             EXPECT_FALSE(w.disableNoise);
             EXPECT_FALSE(w.autoPreview);
             EXPECT_FALSE(w.lockSourceToScint);
             EXPECT_FALSE(w.autoGeomConfig);
             EXPECT_EQ(w.apodizationStart, 0.0f);
             EXPECT_EQ(w.deltaOverBeta, 0.0f);
         }},
        {"keys read when present keep the World's values", "{}",
         [](const World& w) {
             EXPECT_EQ(w.width, 777);
             EXPECT_EQ(w.height, 555);
             EXPECT_EQ(w.renderAlgorithm, 2);
             EXPECT_EQ(w.exposureTime, 2.0);
             EXPECT_TRUE(w.disablePhaseSim);
             EXPECT_EQ(w.minTransmission, 0.02f);
             EXPECT_EQ(w.rotationAxis, 1.5f);
             EXPECT_EQ(w.volumeSize_z, 32);
             EXPECT_EQ(w.volumePos_y, 0.5f);
             EXPECT_EQ(w.monteCarlo.seed, 7u);
             EXPECT_EQ(w.monteCarlo.Nparticles, 1234);
         }},
        {"the legacy phase flag is the negation", R"({"disablePhaseContrast": true})",
         [](const World& w) { EXPECT_FALSE(w.disablePhaseSim); }},
        {"disablePhaseSim wins over the legacy flag", R"({"disablePhaseContrast": false, "disablePhaseSim": false})",
         [](const World& w) { EXPECT_FALSE(w.disablePhaseSim); }},
        {"volumeSize_x brings all nine volume keys, absent ones 0", R"({"volumeSize_x": 64, "voxelSize_y": 2e-5})",
         [](const World& w) {
             EXPECT_EQ(w.volumeSize_x, 64);
             EXPECT_EQ(w.volumeSize_y, 0);
             EXPECT_EQ(w.voxelSize_x, 0.0f);
             EXPECT_EQ(w.voxelSize_y, 2e-5f);
             EXPECT_EQ(w.volumePos_z, 0.0f);
         }},
        {"volume keys without volumeSize_x are not read", R"({"voxelSize_x": 2e-5})",
         [](const World& w) { EXPECT_EQ(w.voxelSize_x, 1e-4f); }},
        // As the reconstruction editor shows them: voxels of the pixel at the rotation axis (half the camera's at
        // a magnification of 2), width x width x height of them, centred, the axis at the images' centre.
        {"a volume following the detector, without its keys, is the detector's",
         R"({"autoGeomConfig": true, "d0": 0.4, "d1": 0.4, "width": 100, "height": 50})",
         [](const World& w) {
             EXPECT_EQ(w.volumeSize_x, 100);
             EXPECT_EQ(w.volumeSize_y, 100);
             EXPECT_EQ(w.volumeSize_z, 50);
             EXPECT_FLOAT_EQ(w.voxelSize_x, static_cast<float>(w.getEffectivePixelSizeX() / 2));
             EXPECT_FLOAT_EQ(w.voxelSize_z, static_cast<float>(w.getEffectivePixelSizeY() / 2));
             EXPECT_EQ(w.volumePos_y, 0.0f);
             EXPECT_EQ(w.rotationAxis, 0.0f);
         }},
        {"a volume following the detector keeps the values written",
         R"({"autoGeomConfig": true, "d0": 0.4, "d1": 0.4, "width": 100, "volumeSize_x": 64, "voxelSize_y": 2e-5,
             "volumePos_z": 3, "rotationAxis": 2.5})",
         [](const World& w) {
             EXPECT_EQ(w.volumeSize_x, 64);
             EXPECT_EQ(w.volumeSize_y, 0);
             EXPECT_EQ(w.voxelSize_y, 2e-5f);
             EXPECT_EQ(w.volumePos_z, 3.0f);
             EXPECT_EQ(w.rotationAxis, 2.5f);
         }},
        {"a volume following the detector, written without its axis, has the axis at the centre",
         R"({"autoGeomConfig": true, "d0": 0.4, "d1": 0.4, "width": 100, "volumeSize_x": 64})",
         [](const World& w) {
             EXPECT_EQ(w.volumeSize_x, 64);
             EXPECT_EQ(w.volumeSize_y, 0);
             EXPECT_EQ(w.rotationAxis, 0.0f);
         }},
        {"the volume's axis, written without the volume, is kept",
         R"({"autoGeomConfig": true, "d0": 0.4, "d1": 0.4, "width": 100, "height": 50, "rotationAxis": 2.5})",
         [](const World& w) {
             EXPECT_EQ(w.volumeSize_x, 100);
             EXPECT_EQ(w.rotationAxis, 2.5f);
         }},
        {"Monte Carlo counts are 64-bit and the seed unsigned",
         R"({"monteCarlo.Nparticles": 5000000000, "monteCarlo.seed": 4000000000, "monteCarlo.maxScatter": 2})",
         [](const World& w) {
             EXPECT_EQ(w.monteCarlo.Nparticles, 5000000000);
             EXPECT_EQ(w.monteCarlo.seed, 4000000000u);
             EXPECT_EQ(w.monteCarlo.maxScatter, 2);
         }},
        {"Monte Carlo values that do not fit read as 0",
         R"({"monteCarlo.Nparticles": 1.5, "monteCarlo.seed": -1, "monteCarlo.NdrawnPhotons": 1e30})",
         [](const World& w) {
             EXPECT_EQ(w.monteCarlo.Nparticles, 0);
             EXPECT_EQ(w.monteCarlo.seed, 0u);
             EXPECT_EQ(w.monteCarlo.NdrawnPhotons, 0);
         }},
        {"floats are stored as floats", R"({"previewAngle": 0.1, "rotationAxis": 2.5})",
         [](const World& w) {
             EXPECT_EQ(w.previewAngle, 0.1f);
             EXPECT_EQ(w.rotationAxis, 2.5f);
         }},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.what);
        World world = preparedWorld();
        EXPECT_EQ(world.read(jsonObject(c.json)), ReadStatus::NoHash);
        c.check(world);
    }
}

// What reading cannot take as written is said once in a warning and kept, with what reading made of it, for
// the check to show as written; the counts' fallbacks say the value read and the value used.
TEST_F(ProjectFileRead, ValuesReadingCannotTakeAreWarnedAboutAndKept) {
    using boost::log::trivial::warning;
    using Kept = std::pair<std::string, std::string>; // the text as written, the JSON text read
    const struct {
        const char* what;
        std::string json;
        std::map<std::string, Kept> kept;  // unreadValues by key
        std::vector<std::string> warnings; // in key order
    } cases[] = {
        {"a text where a number belongs", R"({"exposureTime": "0.5"})", {{"exposureTime", {"\"0.5\"", "0"}}},
         {"World.read: \"exposureTime\" holds \"0.5\", which is not a number: read as 0"}},
        {"nested records and lists, null and a count that is not whole",
         R"({"screen": {"readoutDeviation": null}, "width": 16.5,
             "filters": [{"name": "Al", "length": [1], "density": 2700}]})",
         {{"screen.readoutDeviation", {"null", "0"}}, {"width", {"16.5", "0"}}, {"filters[0].length", {"[1]", "0"}}},
         {"World.read: \"filters[0].length\" holds [1], which is not a number: read as 0",
          "World.read: \"screen.readoutDeviation\" holds null, which is not a number: read as 0",
          "World.read: \"width\" holds 16.5, which is not a number of the setting's type: read as 0"}},
        {"a flag that is not true or false", R"({"disableNoise": "yes"})", {{"disableNoise", {"\"yes\"", "false"}}},
         {"World.read: \"disableNoise\" holds \"yes\", which is not true or false: read as false"}},
        {"a record or a list of another type, a list of numbers of another length",
         R"({"mtf": null, "filters": {}, "sampleComponents": [{"objectSample": {"scale": [1, 2]}}]})",
         {{"filters", {"{}", "[]"}},
          {"mtf", {"null", R"({"filename":"","model":2,"param":[2]})"}},
          {"sampleComponents[0].objectSample.scale", {"[1,2]", "[0.0010000000474974513,0.0010000000474974513,"
                                                                "0.0010000000474974513]"}}},
         {"World.read: \"filters\" holds {}, which is not a list: read as []",
          R"(World.read: "mtf" holds null, which is not an object: read as {"filename":"","model":2,"param":[2]})",
          "World.read: \"sampleComponents[0].objectSample.scale\" holds [1,2], which is not a list of 3 values: read "
          "as [0.0010000000474974513,0.0010000000474974513,0.0010000000474974513]"}},
        {"counts below 1 or not whole: one warning each, with the value read and the value used; those that are "
         "no whole number are kept for the check",
         R"({"n": 12.5, "Nrefs": "7", "Ndarks": -3, "components": 2.000001})",
         {{"n", {"12.5", "100"}}, {"Nrefs", {"\"7\"", "40"}}, {"components", {"2.000001", "2"}}},
         {"World.read: \"components\" holds 2.000001, which is not a number of the setting's type: read as 2",
          "World.read: \"n\" holds 12.5, which is not a number of the setting's type: read as 100",
          "World.read: \"Nrefs\" holds \"7\", which is not a number: read as 40",
          "World.read: Ndarks = -3 in the project file is below 1: 40 is used instead"}},
        {"whole numbers beyond what a count holds: said so, and kept for the check",
         R"({"accumulation": 2147483648, "n": -2147483649})",
         {{"accumulation", {"2147483648", "0"}}, {"n", {"-2147483649", "100"}}},
         {"World.read: \"n\" holds -2147483649, which is a whole number beyond those the setting can hold: read as "
          "100",
          "World.read: \"accumulation\" holds 2147483648, which is a whole number beyond those the setting can hold: "
          "read as 0"}},
        {"numbers read as written", R"({"exposureTime": 0.5, "n": 1, "width": 16, "mtf": {"model": 0}})", {}, {}},
        {"an empty list of a vector, which keeps the record's value; the blur takes its empty list",
         R"({"mtf": {"model": 0, "param": []}, "sampleComponents": [{"objectSample": {"translation": []}}]})",
         {{"sampleComponents[0].objectSample.translation", {"[]", "[0,0,0]"}}},
         {"World.read: \"sampleComponents[0].objectSample.translation\" holds [], which is not a list of 3 values: "
          "read as [0,0,0]"}},
        {"a value of 100000 characters, by its beginning and its length",
         "{\"exposureTime\": \"" + std::string(100000, 'x') + "\"}",
         {{"exposureTime", {"\"" + std::string(63, 'x') + "... (100002 characters)", "0"}}},
         {"World.read: \"exposureTime\" holds \"" + std::string(63, 'x') +
          "... (100002 characters), which is not a number: read as 0"}},
        {"the camera's older pixel size gives way to the newer key",
         R"({"screen": {"pixelSize": 1.5e-4, "pixelSize_X": 0}})", {}, {}},
        // Single precision holds no magnitude below 1.4e-45: an amplitude nearer 0 is no light, as a table file's is.
        {"an amplitude of a stored blur table nearer 0 than single precision, read as 0 as in a table file",
         R"({"mtf": {"model": 4, "data": [1, 0.5, 1e-50, -1e-50], "Fs": 0.1}})", {}, {}},
        {"another setting held in single precision loses such a number",
         R"({"previewAngle": 1e-50, "mtf": {"model": 0, "param": [1e-50]}})",
         {{"previewAngle", {"1e-50", "0"}}, {"mtf.param[0]", {"1e-50", "0"}}},
         {"World.read: \"mtf.param[0]\" holds 1e-50, which is nearer 0 than single precision, in which the setting is "
          "held, holds any number but 0: read as 0",
          "World.read: \"previewAngle\" holds 1e-50, which is nearer 0 than single precision, in which the setting is "
          "held, holds any number but 0: read as 0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        World world = preparedWorld();
        LogCapture log;
        world.read(jsonObject(c.json));
        std::map<std::string, Kept> kept;
        for (const auto& [key, unread] : world.unreadValues) {
            kept[key] = {unread.written, jsonText(unread.readAs)};
        }
        EXPECT_EQ(kept, c.kept);
        std::vector<std::string> readWarnings;
        for (const std::string& message : log.messages(warning)) {
            if (message.rfind("World.read: ", 0) == 0) {
                readWarnings.push_back(message);
            }
        }
        EXPECT_EQ(readWarnings, c.warnings);
    }
}

TEST_F(ProjectFileRead, ANamedDetectorPartNobodyHasIsNoted) {
    World world = freshWorld();
    world.read(jsonObject(R"({"screenName": "NoSuchCamera", "lensName": "", "scintillator": {"gain": 40}})"));
    EXPECT_EQ(world.unloadedDetectorParts, (std::map<std::string, std::string>{{"screen", "NoSuchCamera"}}))
        << "an empty name asks for no part; an embedded part is loaded";
    EXPECT_EQ(world.detector.screen, Screen());
    world.read(jsonObject(R"({"screen": {"name": "Mine"}})"));
    EXPECT_TRUE(world.unloadedDetectorParts.empty()) << "each reading starts afresh";
}

TEST_F(ProjectFileRead, ReplacesTheListsAndAppendsLegacyObjectsAsComponents) {
    writeFile(data / "cube.stl", cubeStl());
    World world = preparedWorld();
    world.filters = {{"Cu", 1e-4, 8960}};
    world.sampleComponents.resize(4);
    const QJsonObject json = jsonObject(R"({
        "filters": [{"name": "Al", "length": 0.001, "density": 2700}],
        "sampleComponents": [{"name": "Shell", "sampleComponentType": 3, "objectSample": {"density": 100}}],
        "objects": [{"density": 200}, {"density": 300, "filenames": ["cube.stl"]}]})");
    EXPECT_EQ(world.read(json), ReadStatus::NoHash);

    ASSERT_EQ(world.filters.size(), 1u);
    EXPECT_EQ(world.filters[0], (FilterSettings{"Al", 0.001, 2700}));
    ASSERT_EQ(world.sampleComponents.size(), 3u);
    const struct {
        const char* name;
        int type;
        double density;
        std::size_t meshes;
    } expected[] = {{"Shell", 3, 100, 0}, {"Component_1", 2, 200, 0}, {"Component_2", 2, 300, 1}};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(world.sampleComponents[i].name, expected[i].name);
        EXPECT_EQ(world.sampleComponents[i].sampleComponentType, expected[i].type);
        EXPECT_EQ(world.sampleComponents[i].objectSample.getDensity(), expected[i].density);
        EXPECT_EQ(world.sampleComponents[i].objectSample.meshes.size(), expected[i].meshes);
        EXPECT_TRUE(world.sampleComponents[i].sampleSubComponents.empty());
    }
}

TEST_F(ProjectFileRead, OutputFoldersAreRelativeToTheProjectFolder) {
    const std::string projectDir = project.string();
    const std::string outside = (dir / "elsewhere" / "proj").string();
    const struct {
        const char* what;
        std::string stored;
        std::string read;
        std::string writtenBack;
    } cases[] = {
        {"a relative folder", "projections", projectDir + "/projections", "projections"},
        {"a nested relative folder", "out/proj", projectDir + "/out/proj", "out/proj"},
        {"an absolute folder inside", projectDir + "/recon", projectDir + "/recon", "recon"},
        {"an absolute folder outside", outside, outside, outside},
        {"the project folder itself", projectDir, projectDir, projectDir},
        {"an empty folder, relative like any other", "", projectDir, projectDir},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        World world = freshWorld();
        QJsonObject json;
        json["projectionsDirectory"] = QString::fromStdString(c.stored);
        json["reconstructionDirectory"] = QString::fromStdString(c.stored);
        world.read(json);
        EXPECT_EQ(world.projectionsDirectory, c.read);
        EXPECT_EQ(world.reconstructionDirectory, c.read);
        QJsonObject written;
        world.write(written);
        EXPECT_EQ(written.value("projectionsDirectory").toString().toStdString(), c.writtenBack);
        EXPECT_EQ(written.value("reconstructionDirectory").toString().toStdString(), c.writtenBack);
    }

    // Absent keys keep what the caller preset (the application presets the project's own folders).
    World world = freshWorld();
    world.projectionsDirectory = projectDir + "/projections/";
    world.read(QJsonObject());
    EXPECT_EQ(world.projectionsDirectory, projectDir + "/projections/");
}

// A mesh name that is no text (a number, null, an empty text) names no file: reading leaves it out and goes on,
// keeping it with its object's list as read, for the check to say with the project's other problems, in the
// object's words, while that list stands; the names after it are not taken for its value. Components,
// sub-components (the older "holes" too) and the older bare "objects" alike.
TEST_F(ProjectFileRead, AMeshNameThatIsNoTextIsLeftOutAndSaidByTheCheck) {
    writeFile(data / "cube.stl", cubeStl());
    World world = preparedWorld();
    world.read(jsonObject(R"({
        "sampleComponents": [{"name": "Body", "objectSample": {"filenames": [5, "cube.stl", ""]},
                              "holes": [{"name": "Pore", "objectSample": {"filenames": [null]}}]}],
        "objects": [{"filenames": [[1]]}]})"));
    const std::map<std::string, std::string> notRead = [&] {
        std::map<std::string, std::string> written;
        for (const auto& [key, value] : world.meshNamesNotRead) {
            written[key] = value.written;
        }
        return written;
    }();
    EXPECT_EQ(notRead, (std::map<std::string, std::string>{{"objects[0].filenames[0]", "[1]"},
                                                           {"sampleComponents[0].holes[0].objectSample.filenames[0]", "null"},
                                                           {"sampleComponents[0].objectSample.filenames[0]", "5"},
                                                           {"sampleComponents[0].objectSample.filenames[2]", "\"\""}}));
    EXPECT_TRUE(world.unreadValues.empty()) << world.unreadValues.begin()->first;
    ASSERT_EQ(world.sampleComponents.size(), 2u);
    EXPECT_EQ(world.sampleComponents[0].objectSample.meshes.size(), 1u) << "the file name after it is read";

    world.initialized = true;
    const std::map<std::string, std::string> problems = world.check();
    const std::string rule = "name of an STL file, such as \"cylinder_1mm.stl\"";
    EXPECT_EQ(problems.at("objectSample.meshListBody"),
              "Object Body: its settings filenames[0] = 5, filenames[2] = \"\" name no mesh file: each must be the " +
                  rule);
    EXPECT_EQ(problems.at("objectSample.meshListPore"),
              "Object Pore: its setting filenames[0] = null names no mesh file: it must be the " + rule);
    EXPECT_EQ(problems.at("objectSample.meshListComponent_1"),
              "Object Component_1: its setting filenames[0] = [1] names no mesh file: it must be the " + rule);
    for (const auto& [key, problem] : world.check(World::CheckScope::SpectrumReport)) {
        EXPECT_EQ(problem.find("mesh file"), std::string::npos) << "a report needs no sample: " << problem;
    }

    // Mended in the editors (a mesh added to the pore): its entry is no longer said; the others are.
    world.sampleComponents[0].sampleSubComponents[0].objectSample.addMesh("cube.stl",
                                                                          world.sampleComponents[0].objectSample.meshes.begin()->second);
    EXPECT_EQ(world.check().count("objectSample.meshListPore"), 0u);
    EXPECT_EQ(world.check().count("objectSample.meshListBody"), 1u);
}

// No file name holds a NUL: the system reads such a name up to it, so "cube.stl\u0000.txt" read the file
// cube.stl in silence, and a message with it ended at the NUL. It names no mesh file, said with the project's
// other problems, and names from the file are said whole, their control characters escaped.
TEST_F(ProjectFileRead, AMeshNameWithANulNamesNoFileAndNamesAreSaidEscaped) {
    using namespace std::string_literals;
    writeFile(data / "cube.stl", cubeStl());
    World world = preparedWorld();
    world.read(jsonObject(R"({"sampleComponents": [{"name": "Bo\u0000dy\n",
        "objectSample": {"filenames": ["cube.stl\u0000.txt"], "material": "Al", "density": -1}}]})"));
    ASSERT_EQ(world.sampleComponents.size(), 1u);
    EXPECT_TRUE(world.sampleComponents[0].objectSample.meshes.empty()) << "cube.stl is not read for it";
    ASSERT_EQ(world.meshNamesNotRead.size(), 1u);
    EXPECT_EQ(world.meshNamesNotRead.begin()->second.written, "\"cube.stl\\u0000.txt\"");

    world.initialized = true;
    const std::map<std::string, std::string> problems = world.check();
    const std::string name = "Bo\0dy\n"s;
    EXPECT_EQ(
        problems.at("objectSample.meshList" + name),
        "Object Bo\\u0000dy\\n: its setting filenames[0] = \"cube.stl\\u0000.txt\" names no mesh file: it must be "
        "the name of an STL file, such as \"cylinder_1mm.stl\"");
    EXPECT_EQ(problems.at("objectSample.density" + name).rfind("Object Bo\\u0000dy\\n: its setting density = -1", 0),
              0u);
}

TEST_F(ProjectFileRead, ASampleEntryThatCannotBeReadRaisesRuntimeError) {
    const char* const projects[] = {
        R"({"sampleComponents": [{"name": "Body", "objectSample": {"filenames": ["missing.stl"]}}]})",
        R"({"objects": [{"filenames": ["missing.stl"]}]})",
        R"({"sampleComponents": [{"name": "Body", "sampleSubComponents": [{"objectSample": {"filenames": ["missing.stl"]}}]}]})",
    };
    for (const char* text : projects) {
        SCOPED_TRACE(text);
        forgetMeshes();
        World world = freshWorld();
        try {
            world.read(jsonObject(text));
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find("missing.stl"), std::string::npos) << e.what();
        }
    }
}

// The desktop program reads the project once its catalogue is loaded, through the same reader as QuillonCmd:
// a record naming a catalogue material without a density takes the catalogue's, said once; a density in the
// record wins; a formula brings no density.
TEST_F(ProjectFileRead, ACatalogueNameWithoutDensityTakesTheCataloguesDensity) {
    PeriodicTable::getInstance(true).loadCompositeMaterials(
        fs::path(QUILLON_RESOURCES_DIR) / "elements" / "predefined_composite.csv", dir / "no-user-catalogue.csv");
    LogCapture log;
    World world = freshWorld();
    world.read(jsonObject(R"({
        "filters": [{"name": "Copper", "length": 0.001}, {"name": "Copper", "length": 0.001, "density": 100}],
        "scintillator": {"formula": "Gadolinium Oxysulfide"},
        "sampleComponents": [{"name": "Slab", "objectSample": {"material": "Water"}},
                             {"name": "Dense", "objectSample": {"material": "Water", "density": 2000}},
                             {"name": "Formula", "objectSample": {"material": "H2O"}}]})"));

    EXPECT_EQ(world.filters[0].density, 8960);
    EXPECT_EQ(world.filters[1].density, 100);
    EXPECT_EQ(world.detector.scintillator.density, 7440);
    ASSERT_EQ(world.sampleComponents.size(), 3u);
    const double densities[] = {1000, 2000, 0};
    for (std::size_t i = 0; i < 3; ++i) {
        const ObjectSample& object = world.sampleComponents[i].objectSample;
        EXPECT_EQ(object.getDensity(), densities[i]) << world.sampleComponents[i].name;
        ASSERT_TRUE(object.hasMaterial());
        EXPECT_EQ(object.getMaterialFormula(), "H2O");
    }
    std::vector<std::string> said;
    for (const std::string& message : log.messages(boost::log::trivial::info)) {
        if (message.find("no density given") != std::string::npos) {
            said.push_back(message);
        }
    }
    EXPECT_EQ(said, (std::vector<std::string>{
                        "filters[0]: no density given: the catalogue's density of Copper, 8960 kg/m³, is used",
                        "Object Slab: no density given: the catalogue's density of Water, 1000 kg/m³, is used",
                        "scintillator: no density given: the catalogue's density of Gadolinium Oxysulfide, 7440 kg/m³, "
                        "is used"}));
}
