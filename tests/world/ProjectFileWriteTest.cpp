// Writing a project and reading it back: every saved member survives with a valid hash; the keys and number
// forms of the file; the digest pinned on a fixed object; the project's data folder.

#include "ProjectFileFixture.h"
#include "SampleFixture.h"

#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "world/ProjectFileHash.h"

#include <QJsonArray>
#include <QStringList>
#include <boost/filesystem/operations.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

namespace fs = boost::filesystem;
using boost::log::trivial::error;
using boost::log::trivial::info;
using testing::Contains;
using testing::HasSubstr;

namespace {

// An object whose meshes are read from the project's data folder, with every saved value changed.
ObjectSample placedObject(const std::string& mesh, const std::string& formula, double density, double offset) {
    ObjectSample object;
    // The mesh file must already lie in the project's data folder, so the test writes cube.stl and
    // hole.stl before it comes here. Reading goes first, so the assignments below decide the final
    // values whatever the nearly empty JSON object left behind.
    object.read(QJsonObject{{"filenames", QJsonArray{QString::fromStdString(mesh)}}});
    // A non-fatal check, because the ASSERT macros of GoogleTest need a function that returns void
    // and this one returns the object.
    EXPECT_TRUE(object.setMaterialFromFormula(formula));
    object.setDensity(density);
    // The four parts are exact binary fractions, so they come back unchanged from JSON and can be
    // compared with ==.
    object.color = glm::vec4(0.25f, 0.5f, 0.75f, 1.0f);
    object.translation = glm::dvec3(offset, -2e-3, 3e-3);
    object.rotation = glm::dvec3(0.1, 0.2, 0.3);
    object.scale = glm::dvec3(1e-3, 2e-3, 5e-4);
    return object;
}

// Builds one component with one sub-component. The two differ in mesh, formula, density and x
// offset, so a reader that mixed up parent and child would fail the comparison.
SampleComponent component() {
    SampleComponent body;
    body.name = "Body";
    body.sampleComponentType = 4;
    body.objectSample = placedObject("cube.stl", "H2O", 1000, 1e-3);
    SampleSubComponent hole;
    hole.name = "Pore";
    hole.sampleSubComponentType = 0;
    hole.bin2parent = false;
    hole.objectSample = placedObject("hole.stl", "SiO2", 2200, 4e-3);
    body.sampleSubComponents.push_back(hole);
    return body;
}

// Every saved member away from its default, with the values that are easy to lose: Ndarks apart from Nrefs,
// a fractional volume position, a 64-bit photon count and a seed above the signed 32-bit range.
void changeEverySavedMember(World& world, const fs::path& project, const fs::path& elsewhere) {
    // A fresh world writes 0.3 for d0, as the key test below shows, so 0.25 can reach the restored
    // world only through the file.
    world.d0 = 0.25;
    world.d1 = 0.75;
    world.lockSourceToScint = true;
    world.startingAngle = 12.5;
    world.angleRange = 180;
    // Width and height differ, as do the three volume sizes and the three voxel sizes further
    // down, so swapped axes are noticed.
    world.width = 640;
    world.height = 480;
    world.renderAlgorithm = 1;
    world.source.type = 3;
    world.source.name = "tube A";
    world.source.dim_x = 2e-6;
    world.source.dim_y = 3e-6;
    world.source.pos_x = 1e-3;
    world.source.pos_y = -2e-3;
    world.source.multiplier = 2;
    world.source.power = 15;
    world.source.gap = 0.01;
    world.source.voltage = 8e4;
    world.source.relativeVoltageRipple = 0.05;
    world.source.anodeCompound = "Molybdenum";
    world.source.anodeAngle = 12;
    world.source.anodeThickness = 5;
    world.source.energy = 3e4;
    world.source.sigmaEnergy = 200;
    world.filters = {{"Cu", 1e-4, 8960}, {"Al", 2e-3, 2700}};
    world.sampleComponents = {component()};
    world.detector.name = "Panel X";
    world.detector.scintillator = {"GOS", "Gd2O2S", 7300, 60, 2.2};
    world.detector.thickness = 1.5e-4;
    world.detector.lens.name = "Macro";
    // The F-number goes in through its setter, while the comparison reads the Fnumber member
    // directly.
    world.detector.lens.setFnumber(2.5);
    world.detector.lens.magnification = 2;
    world.detector.lens.transmission = 0.8;
    world.detector.lens.directCoupling = false;
    // The values are given by position and several share a type, so a change in the order of the
    // screen's members could still compile and put them in the wrong places.
    world.detector.screen = {"sCMOS", 6.5e-6, 7e-6, 100, 0.5, 1.6, 16, 65535, 0.5, 0.8, 0.9};
    // Model 1 stands apart from model 2, which a fresh world writes, so an mtf object that was
    // skipped on reading would show.
    world.detector.mtf.setModel(1, {1.5});
    world.components = 8;
    world.componentsStrategy = "Optimized";
    world.n = 720;
    world.Nrefs = 20;
    world.Ndarks = 10;
    world.exposureTime = 0.25;
    world.accumulation = 4;
    world.averageAccumulation = true;
    world.disableNoise = true;
    world.autoPreview = false;
    world.previewAngle = 33.3f;
    world.disablePhaseSim = true;
    world.saveImageComponentsSeparately = true;
    world.scatterSimulationEnabled = true;
    // Nparticles at 5000000000 does not fit 32 bits, and the seed 4000000000 lies above
    // 2147483647, the largest signed 32-bit number. Of the ten values given here, nine have a
    // "monteCarlo." key in the file and are compared afterwards.
    world.monteCarlo = {5000000000, 250, true, 4000000000u, 1e-4, false, 2.5, false, 3, 10};
    // One directory lies below the project folder and the other is built apart from it. Both must
    // come back as the same strings, however the file stores them.
    world.projectionsDirectory = (project / "out" / "proj").string();
    world.reconstructionDirectory = elsewhere.string();
    world.autoGeomConfig = false;
    // 0.01f has no exact decimal form. It survives because a float widens to a double without
    // loss, and narrowing that double gives the same float back.
    world.minTransmission = 0.01f;
    world.doRampFilter = false;
    world.apodizationStart = 0.75f;
    world.doPaganin = true;
    world.deltaOverBeta = 250.0f;
    world.volumeSize_x = 100;
    world.volumeSize_y = 200;
    world.volumeSize_z = 300;
    world.voxelSize_x = 1e-5f;
    world.voxelSize_y = 2e-5f;
    world.voxelSize_z = 3e-5f;
    world.volumePos_x = 0.25f;
    world.volumePos_y = -1.5f;
    world.volumePos_z = 2.75f;
    world.rotationAxis = 2.5f;
}

// Compares two objects in steps, so that a failure names the part that differs. The hash at the
// end covers the rest but says no more than that something changed; colour is compared on its own
// because it is not among the things listed for the hash.
void expectSameObject(const ObjectSample& expected, const ObjectSample& actual) {
    std::vector<fs::path> expectedMeshes, actualMeshes;
    // Only the map keys are collected. The mesh pointers are left out, since two worlds may hold
    // different instances for one file.
    for (const auto& entry : expected.meshes) {
        expectedMeshes.push_back(entry.first);
    }
    for (const auto& entry : actual.meshes) {
        actualMeshes.push_back(entry.first);
        // A mesh that was registered by name but not read from its file would pass the comparison
        // of names, so the loaded flag is checked too.
        EXPECT_TRUE(entry.second->loaded) << entry.first;
    }
    EXPECT_EQ(expectedMeshes, actualMeshes);
    EXPECT_EQ(expected.getMaterialFormula(), actual.getMaterialFormula());
    EXPECT_EQ(expected.color, actual.color);
    // Density, placement, mesh contents and material.
    EXPECT_EQ(expected.hash(), actual.hash());
}

void expectSameSample(const std::vector<SampleComponent>& expected, const std::vector<SampleComponent>& actual) {
    // Equal sizes are a precondition of the indexing below. A fatal failure leaves this helper but
    // not its caller, so the remaining members are still compared and reported.
    ASSERT_EQ(expected.size(), actual.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(expected[i].name, actual[i].name);
        EXPECT_EQ(expected[i].sampleComponentType, actual[i].sampleComponentType);
        expectSameObject(expected[i].objectSample, actual[i].objectSample);
        ASSERT_EQ(expected[i].sampleSubComponents.size(), actual[i].sampleSubComponents.size());
        for (std::size_t j = 0; j < expected[i].sampleSubComponents.size(); ++j) {
            const SampleSubComponent& e = expected[i].sampleSubComponents[j];
            const SampleSubComponent& a = actual[i].sampleSubComponents[j];
            EXPECT_EQ(e.name, a.name);
            EXPECT_EQ(e.sampleSubComponentType, a.sampleSubComponentType);
            EXPECT_EQ(e.bin2parent, a.bin2parent);
            expectSameObject(e.objectSample, a.objectSample);
        }
    }
}

// The list is kept by hand. A new saved member has to be added here, to changeEverySavedMember and
// to the list of expected keys; if it is missing here, its loss in the file goes unnoticed.
// Comparisons are exact, without a tolerance, because JSON numbers hold doubles and the floats
// widen to them without loss.
void expectSameSavedMembers(const World& expected, const World& actual) {
    EXPECT_EQ(expected.d0, actual.d0);
    EXPECT_EQ(expected.d1, actual.d1);
    EXPECT_EQ(expected.lockSourceToScint, actual.lockSourceToScint);
    EXPECT_EQ(expected.startingAngle, actual.startingAngle);
    EXPECT_EQ(expected.angleRange, actual.angleRange);
    EXPECT_EQ(expected.width, actual.width);
    EXPECT_EQ(expected.height, actual.height);
    EXPECT_EQ(expected.renderAlgorithm, actual.renderAlgorithm);
    EXPECT_EQ(expected.source, actual.source);
    EXPECT_EQ(expected.filters, actual.filters);
    expectSameSample(expected.sampleComponents, actual.sampleComponents);
    EXPECT_EQ(expected.detector, actual.detector);
    // Compared separately, so the check does not depend on whether the detector's == looks at the
    // F-number.
    EXPECT_EQ(expected.detector.lens.Fnumber, actual.detector.lens.Fnumber);
    EXPECT_EQ(expected.components, actual.components);
    EXPECT_EQ(expected.componentsStrategy, actual.componentsStrategy);
    EXPECT_EQ(expected.n, actual.n);
    EXPECT_EQ(expected.Nrefs, actual.Nrefs);
    EXPECT_EQ(expected.Ndarks, actual.Ndarks);
    EXPECT_EQ(expected.exposureTime, actual.exposureTime);
    EXPECT_EQ(expected.accumulation, actual.accumulation);
    EXPECT_EQ(expected.averageAccumulation, actual.averageAccumulation);
    EXPECT_EQ(expected.disableNoise, actual.disableNoise);
    EXPECT_EQ(expected.autoPreview, actual.autoPreview);
    EXPECT_EQ(expected.previewAngle, actual.previewAngle);
    EXPECT_EQ(expected.disablePhaseSim, actual.disablePhaseSim);
    EXPECT_EQ(expected.saveImageComponentsSeparately, actual.saveImageComponentsSeparately);
    EXPECT_EQ(expected.scatterSimulationEnabled, actual.scatterSimulationEnabled);
    // The members are compared one by one, which also makes a failure name the setting that was
    // lost.
    EXPECT_EQ(expected.monteCarlo.Nparticles, actual.monteCarlo.Nparticles);
    EXPECT_EQ(expected.monteCarlo.NdrawnPhotons, actual.monteCarlo.NdrawnPhotons);
    EXPECT_EQ(expected.monteCarlo.savePhaseSpace, actual.monteCarlo.savePhaseSpace);
    EXPECT_EQ(expected.monteCarlo.seed, actual.monteCarlo.seed);
    EXPECT_EQ(expected.monteCarlo.scatterBlur, actual.monteCarlo.scatterBlur);
    EXPECT_EQ(expected.monteCarlo.autoScatterBlur, actual.monteCarlo.autoScatterBlur);
    EXPECT_EQ(expected.monteCarlo.scaling, actual.monteCarlo.scaling);
    EXPECT_EQ(expected.monteCarlo.autoScaling, actual.monteCarlo.autoScaling);
    EXPECT_EQ(expected.monteCarlo.maxScatter, actual.monteCarlo.maxScatter);
    EXPECT_EQ(expected.projectionsDirectory, actual.projectionsDirectory);
    EXPECT_EQ(expected.reconstructionDirectory, actual.reconstructionDirectory);
    EXPECT_EQ(expected.autoGeomConfig, actual.autoGeomConfig);
    EXPECT_EQ(expected.minTransmission, actual.minTransmission);
    EXPECT_EQ(expected.doRampFilter, actual.doRampFilter);
    EXPECT_EQ(expected.apodizationStart, actual.apodizationStart);
    EXPECT_EQ(expected.doPaganin, actual.doPaganin);
    EXPECT_EQ(expected.deltaOverBeta, actual.deltaOverBeta);
    EXPECT_EQ(expected.volumeSize_x, actual.volumeSize_x);
    EXPECT_EQ(expected.volumeSize_y, actual.volumeSize_y);
    EXPECT_EQ(expected.volumeSize_z, actual.volumeSize_z);
    EXPECT_EQ(expected.voxelSize_x, actual.voxelSize_x);
    EXPECT_EQ(expected.voxelSize_y, actual.voxelSize_y);
    EXPECT_EQ(expected.voxelSize_z, actual.voxelSize_z);
    EXPECT_EQ(expected.volumePos_x, actual.volumePos_x);
    EXPECT_EQ(expected.volumePos_y, actual.volumePos_y);
    EXPECT_EQ(expected.volumePos_z, actual.volumePos_z);
    EXPECT_EQ(expected.rotationAxis, actual.rotationAxis);
}

// Takes the list by value, so a const list can be passed and stays as it is. Sorting both sides
// makes the comparison one of contents and not of order.
QStringList sorted(QStringList list) {
    list.sort();
    return list;
}

using ProjectFileWrite = ProjectFolder;

} // namespace

TEST_F(ProjectFileWrite, ASavedProjectReadsBackWithEveryMemberAndAValidHash) {
    // The meshes are written before the world is changed, because placedObject reads them at once.
    // The two cubes differ in size, so the object hashes can tell one mesh from the other.
    writeFile(data / "cube.stl", cubeStl(2.0f));
    writeFile(data / "hole.stl", cubeStl(0.5f));
    World original = freshWorld();
    changeEverySavedMember(original, project, dir / "elsewhere" / "recon");
    const fs::path file = save(original);

    forgetMeshes(); // the meshes must come from the files again
    World restored = freshWorld();
    // Fatal, since comparing the members after a failed load would only bury the cause under
    // dozens of further failures.
    ASSERT_EQ(restored.load(file.string()), ReadStatus::HashValid);
    expectSameSavedMembers(original, restored);

    // The defaults survive too, the empty names included.
    World defaults = freshWorld();
    World defaultsRestored = freshWorld();
    // Without this change the target would equal the defaults before loading, and a load that did
    // nothing would pass. With 9 in place, d0 has to be overwritten from the file.
    defaultsRestored.d0 = 9;
    EXPECT_EQ(defaultsRestored.load(save(defaults, "defaults.quil").string()), ReadStatus::HashValid);
    expectSameSavedMembers(defaults, defaultsRestored);
}

TEST_F(ProjectFileWrite, WritesExactlyTheProjectKeysWithoutHash) {
    // The list holds 61 names, the count that the test of the data folder expects too. The Monte
    // Carlo settings are flat keys with a dot in the name and not a nested object, so renaming one
    // changes the file format.
    const QStringList expected = {
        "projectionsDirectory", "reconstructionDirectory", "d0", "d1", "startingAngle", "angleRange",
        "renderAlgorithm", "source", "filters", "sampleComponents", "scintillatorName", "thickness",
        "scintillator", "lensName", "lens", "screenName", "screen", "mtf", "detectorName", "components",
        "componentsStrategy", "n", "Nrefs", "Ndarks", "exposureTime", "accumulation", "averageAccumulation",
        "width", "height", "disableNoise", "autoPreview", "previewAngle", "disablePhaseSim",
        "saveImageComponentsSeparately", "lockSourceToScint", "volumeSize_x", "volumeSize_y", "volumeSize_z",
        "voxelSize_x", "voxelSize_y", "voxelSize_z", "volumePos_x", "volumePos_y", "volumePos_z",
        "autoGeomConfig", "minTransmission", "apodizationStart", "deltaOverBeta", "doRampFilter", "doPaganin",
        "rotationAxis", "scatterSimulationEnabled", "monteCarlo.Nparticles", "monteCarlo.NdrawnPhotons",
        "monteCarlo.savePhaseSpace", "monteCarlo.seed", "monteCarlo.scatterBlur", "monteCarlo.autoScatterBlur",
        "monteCarlo.scaling", "monteCarlo.autoScaling", "monteCarlo.maxScatter"};
    // The object starts with two keys to show both rules of write: a key it owns, such as d0, is
    // replaced, and the hash, which it does not own, is left alone.
    QJsonObject json{{"hash", "kept as it was"}, {"d0", "replaced"}};
    freshWorld().write(json);
    QStringList keys = json.keys();
    // The hash was put there by this test, so it is taken out before the written keys are
    // compared.
    keys.removeOne("hash");
    EXPECT_EQ(sorted(keys), sorted(expected));
    EXPECT_EQ(json.value("hash").toString(), "kept as it was");
    EXPECT_EQ(json.value("d0").toDouble(), 0.3);
}

TEST_F(ProjectFileWrite, WritesFloatsAsTheirDoubleValueAndLargeCountsExactly) {
    World world = freshWorld();
    // JSON numbers in Qt are doubles, exact for whole numbers up to 2^53, about 9.007e15. Five
    // billion is far below that, so the count can be compared without a tolerance.
    world.monteCarlo.Nparticles = 5000000000;
    world.monteCarlo.seed = 4000000000u;
    world.detector.scintillator.name = "GOS";
    world.detector.lens.name = "Macro";
    world.detector.screen.name = "sCMOS";
    world.detector.name = "Panel X";
    QJsonObject json;
    world.write(json);

    const struct {
        const char* key;
        QJsonValue value;
    } cases[] = {
        {"minTransmission", 0.0010000000474974513}, // the float 0.001, not the double
        {"apodizationStart", 0.5},
        {"monteCarlo.Nparticles", 5000000000.0},
        {"monteCarlo.seed", 4000000000.0}, // unsigned, not wrapped to a negative number
        {"scintillatorName", "GOS"},
        {"lensName", "Macro"},
        {"screenName", "sCMOS"},
        {"detectorName", "Panel X"},
    };
    // The comparison is between QJsonValue objects, so the type has to match as well: a number
    // written as a string would fail.
    for (const auto& c : cases) {
        EXPECT_EQ(json.value(c.key), c.value) << c.key;
    }
    // Shows that the first case above is a real distinction: 0.001f widened to a double is not the
    // double nearest to 0.001.
    EXPECT_NE(json.value("minTransmission").toDouble(), 0.001);
    // A missing key or one that is no number would give 0 from toInt, so 2 also proves that the
    // model is there.
    EXPECT_EQ(json.value("mtf").toObject().value("model").toInt(), 2);
    // The screen's name is stored twice, as screenName beside the other keys and as name inside
    // the screen object. Both places are checked.
    EXPECT_EQ(json.value("screen").toObject().value("name").toString(), "sCMOS");
}

// The digest of Qt 5's binary JSON form: a change of that form (another Qt, another encoding) would make every
// saved project read as edited.
TEST(ProjectFileHash, PinsTheDigestOfAFixedObject) {
    // The object mixes numbers, a string, a boolean and an array holding an object, so a changed
    // encoding of one of these kinds would alter the digest.
    const QJsonObject object{{"d0", 0.3},
                             {"n", 300},
                             {"name", "Cu"},
                             {"doPaganin", true},
                             {"filters", QJsonArray{QJsonObject{{"name", "Al"}, {"length", 1e-3}}}}};
    const std::string digest = projectFileHash(object);
    EXPECT_EQ(digest, "20321e55b23cc7cfe685c875e2199c35894b41cad24f68c2c33ce1023fba7eaa");

    // The digest must leave out the "hash" key: it is stored in the very object it describes, and
    // could not be checked after saving if it counted itself.
    QJsonObject withHash = object;
    withHash["hash"] = "anything";
    EXPECT_EQ(projectFileHash(withHash), digest);
    QJsonObject edited = object;
    // A single number changed from 300 to 301 has to give another digest, which is how an edited
    // project is told from an untouched one.
    edited["n"] = 301;
    EXPECT_NE(projectFileHash(edited), digest);
}

TEST_F(ProjectFileWrite, CreatesTheDataFolderAndGoesOnWhenItCannot) {
    // The folder is removed first, so that its presence after write proves that write made it.
    fs::remove_all(data);
    {
        LogCapture log;
        QJsonObject json;
        freshWorld().write(json);
        EXPECT_TRUE(fs::is_directory(data));
        EXPECT_THAT(log.messages(info), Contains("Project data sub directory created in \"" + data.string() + "\""));
    }
    {
        // A project "folder" that is a file: the data folder cannot exist, every key is written all the same.
        writeFile(dir / "plain-file", "x");
        // The parent of the data folder is a regular file here, so creating the folder fails even
        // for root, whom missing permissions would not stop.
        World world;
        world.setDirectories("", (dir / "plain-file").string());
        // The capture starts after setDirectories, so the one error counted below belongs to
        // write.
        LogCapture log;
        QJsonObject json;
        world.write(json);
        EXPECT_EQ(json.size(), 61);
        // Fatal, because the next check takes the first message and needs one to be there.
        ASSERT_EQ(log.messages(error).size(), 1u);
        // Only the start of the message is compared, since the exception's own text follows it and
        // depends on the system and the library.
        EXPECT_THAT(log.messages(error)[0],
                    HasSubstr("Failed to create project data sub directory \"" + (dir / "plain-file" / "data").string() +
                              "\" with the exception "));
    }
}

// Reading writes nothing: a report or a refused run of the command line leaves the project folder as it
// was, and a project in a folder the user may not write reads without an error (the desktop program makes
// the data folder itself when it opens a project).
TEST_F(ProjectFileWrite, ReadingAHashedProjectMakesNoDataFolder) {
    const fs::path file = save(freshWorld());
    // The folder is removed after the save, because writing a project creates it. The world that
    // reads is built afterwards, so its set-up is covered by the check as well.
    fs::remove_all(data);
    World world = freshWorld();
    LogCapture log;
    EXPECT_EQ(world.load(file.string()), ReadStatus::HashValid);
    EXPECT_FALSE(fs::exists(data));
    EXPECT_TRUE(log.messages(error).empty());
}

// Without a project folder there is no data folder: nothing appears in the working directory.
TEST_F(ProjectFileWrite, AWorldWithoutProjectFolderCreatesNoDataFolder) {
    const fs::path workingDirectory = fs::current_path();
    // A data folder with an empty project path would be the relative path "data". Moving into the
    // temporary folder makes it appear where the last check looks.
    fs::current_path(dir.path());
    World world;
    QJsonObject json;
    world.write(json);
    // Non-fatal on purpose of order: the next line must still run after a mismatch, or the tests
    // that follow would work in the temporary folder.
    EXPECT_EQ(world.read(savedObject(world)), ReadStatus::HashValid);
    fs::current_path(workingDirectory);
    EXPECT_FALSE(fs::exists(dir / "data"));
}

// A save writes a new file and renames it over the project file: the project stays open to the users it was open
// to (its owner, group and permissions), through a link too. An autosave, a copy of the project written beside
// it, is open to those users and no others, whatever the process's file mode creation mask lets in. Root keeps
// another user's owner and group exactly (an unprivileged process keeps what it may: FileAccessTest).
TEST_F(ProjectFileWrite, ASaveKeepsTheProjectFilesAccessAndAnAutosaveTakesIt) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "giving a file another user's owner needs root";
    }
    // With this mask a file created with 0664 ends up as 0644, since the group's write bit is
    // removed. The 664 case therefore passes only if the permissions are set explicitly after
    // creation. The old mask is put back at the end.
    const mode_t mask = ::umask(022);
    const World world = freshWorld();
    // The owner and group are plain numbers, and no account with them has to exist, because chown
    // takes any id when root calls it.
    const struct {
        const char* name;
        mode_t permissions;
        uid_t owner;
        gid_t group;
        bool throughLink;
    } cases[] = {
        {"another user's 640", 0640, 4242, 4343, false},
        {"another user's 640 through a link", 0640, 4242, 4343, true},
        {"the process's own 600", 0600, ::geteuid(), ::getegid(), false},
        {"another user's 664", 0664, 4242, 4343, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The same name is saved again in each round and may still carry the access of the round
        // before, so mode, owner and group are all set afresh below.
        const fs::path file = save(world, "access.quil");
        ASSERT_EQ(::chmod(file.c_str(), c.permissions), 0);
        ASSERT_EQ(::chown(file.c_str(), c.owner, c.group), 0);
        // create_symlink fails if the name is taken. Removing a link takes away the link and not
        // its target, and in the first round, where there is none, remove simply returns false.
        fs::remove(dir / "link.quil");
        fs::create_symlink(file, dir / "link.quil");
        // Returns nothing, so the fatal check on stat may be used inside; if it fails, the status
        // is not looked at. The mask 0777 strips the file type bits from st_mode before the
        // comparison.
        const auto expectAccess = [&c](const fs::path& path) {
            struct stat status {};
            ASSERT_EQ(::stat(path.c_str(), &status), 0) << path;
            EXPECT_EQ(status.st_mode & 0777, c.permissions) << path;
            EXPECT_EQ(status.st_uid, c.owner) << path;
            EXPECT_EQ(status.st_gid, c.group) << path;
        };
        std::string problem;
        ASSERT_TRUE(saveProjectFile(world, c.throughLink ? dir / "link.quil" : file, problem)) << problem;
        // The access is checked on the project file itself, whichever of the two names the save
        // was given.
        expectAccess(file);

        const fs::path autosave = project / ".autosave_2024_3_7_9_5_41.quil";
        // The autosave is a new file with no access of its own to keep, so the project file's
        // access is read and passed in.
        ASSERT_TRUE(saveProjectFile(world, autosave, problem, LinkAtName::Replace, FileAccess::of(file.string())))
            << problem;
        expectAccess(autosave);
        // Removed so that the next round creates the autosave anew and cannot inherit the access
        // that this round gave it.
        fs::remove(autosave);
    }
    ::umask(mask);
}
