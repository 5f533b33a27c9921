// Where a project's scintillator, lens and camera come from: the embedded object, else the file named after
// the part in the project's data folder, else the preset store, else the record's defaults.

#include "ProjectFileFixture.h"

#include "support/LogCapture.h"
#include "world/DataBase.h"

#include <boost/filesystem/operations.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace fs = boost::filesystem;
using boost::log::trivial::info;
using boost::log::trivial::warning;
using testing::Contains;
using testing::HasSubstr;
using testing::Not;

namespace {


// Preset stores with a builtin scintillator "GOS", lens "Macro" and camera "sCMOS", and a user lens "Shared"
// that the project's data folder also holds under that name.
class DetectorPartLookup : public ProjectFolder {
protected:
    void SetUp() override {
        ProjectFolder::SetUp();
        const fs::path builtin = dir / "builtin";
        const fs::path user = dir / "user";
        writeFile(builtin / "scintillators" / "GOS.json", R"({"name": "GOS", "formula": "Gd2O2S", "gain": 60})");
        writeFile(builtin / "lenses" / "Macro.json", R"({"name": "Macro", "numericalAperture": 0.3})");
        writeFile(user / "lenses" / "Shared.json", R"({"name": "Shared", "numericalAperture": 0.35})");
        writeFile(builtin / "cameras" / "sCMOS.json", R"({"name": "sCMOS", "encodingBits": 16})");
        DataBase<Scintillator>::getInstance().load(builtin / "scintillators", user / "scintillators");
        DataBase<Lens>::getInstance().load(builtin / "lenses", user / "lenses");
        DataBase<Screen>::getInstance().load(builtin / "cameras", user / "cameras");
    }

    // A World whose parts all differ from their defaults.
    World preparedWorld() const {
        World world = freshWorld();
        world.detector.scintillator = {"Old", "LuAG", 6700, 20, 1.8};
        world.detector.lens.name = "Old";
        world.detector.lens.numericalAperture = 0.1;
        world.detector.screen.name = "Old";
        world.detector.screen.encodingBits = 8;
        return world;
    }
};

} // namespace

TEST_F(DetectorPartLookup, EachPartComesFromTheFirstPlaceThatHasIt) {
    // The scintillator is embedded (and also named, in the store and the data folder: neither is consulted);
    // the lens is in the data folder and the store (the data folder wins); the camera's data file is not JSON,
    // so the store gives it.
    writeFile(data / "GOS.json", R"({"name": "GOS", "gain": 99})");
    writeFile(data / "Shared.json", R"({"name": "Shared", "numericalAperture": 0.25})");
    writeFile(data / "sCMOS.json", "not json");
    World world = preparedWorld();
    LogCapture log;
    world.read(jsonObject(R"({
        "scintillator": {"name": "Embedded", "gain": 11},
        "scintillatorName": "GOS",
        "lensName": "Shared",
        "screenName": "sCMOS"})"));

    EXPECT_EQ(world.detector.scintillator.name, "Embedded");
    EXPECT_EQ(world.detector.scintillator.gain, 11);
    EXPECT_EQ(world.detector.scintillator.formula, "LuAG"); // absent keys keep the World's values
    EXPECT_EQ(world.detector.lens.name, "Shared");
    EXPECT_EQ(world.detector.lens.numericalAperture, 0.25);
    EXPECT_EQ(world.detector.screen, DataBase<Screen>::getInstance().getElement("sCMOS"));

    const std::vector<std::string> infos = log.messages(info);
    EXPECT_THAT(infos, Contains("Scintillator found in world"));
    EXPECT_THAT(infos, Contains("Lens found in the project directory"));
    EXPECT_THAT(infos, Contains("Screen not found in the project directory"));
    EXPECT_THAT(infos, Contains("Screen found in the resources"));
    EXPECT_THAT(infos, Not(Contains("Lens found in the resources")));
    EXPECT_THAT(log.messages(warning), Not(Contains(HasSubstr("Defaulting"))));
}

TEST_F(DetectorPartLookup, APresetFoundOnlyInTheStoreIsCopied) {
    World world = preparedWorld();
    LogCapture log;
    world.read(jsonObject(R"({"scintillatorName": "GOS", "lensName": "Macro"})"));
    EXPECT_EQ(world.detector.scintillator, DataBase<Scintillator>::getInstance().getElement("GOS"));
    EXPECT_EQ(world.detector.lens, DataBase<Lens>::getInstance().getElement("Macro"));
    EXPECT_THAT(log.messages(info), Contains("Scintillator found in the resources"));
    EXPECT_THAT(log.messages(info), Contains("Lens found in the resources"));
}

TEST_F(DetectorPartLookup, APartFoundNowhereIsResetToItsDefaults) {
    const char* const projects[] = {
        R"({"scintillatorName": "Unknown", "lensName": "Unknown", "screenName": "Unknown"})",
        "{}",
    };
    for (const char* text : projects) {
        SCOPED_TRACE(text);
        World world = preparedWorld();
        LogCapture log;
        world.read(jsonObject(text));
        EXPECT_EQ(world.detector.scintillator, (Scintillator{"", "CsI", 4510, 54, 1.79}));
        EXPECT_EQ(world.detector.lens, Lens());
        EXPECT_EQ(world.detector.lens.numericalAperture, 0.4);
        EXPECT_EQ(world.detector.lens.Fnumber, 0.0);
        EXPECT_TRUE(world.detector.lens.directCoupling);
        EXPECT_EQ(world.detector.screen, Screen());
        EXPECT_EQ(world.detector.screen.encodingBits, 12);
        for (const char* line :
             {"Defaulting to empty scintillator", "Defaulting to empty lens", "Defaulting to empty screen"}) {
            EXPECT_THAT(log.messages(warning), Contains(line));
        }
        EXPECT_THAT(log.messages(info), Contains("World.read: No lens can be loaded."));
        EXPECT_THAT(log.messages(info), Contains("World.read: No screen can be loaded."));
    }
}

// A part name is a file name in the data folder: one that could reach another folder is never opened.
TEST_F(DetectorPartLookup, ANameThatIsNotAFileNameIsNotLookedUpOnDisk) {
    writeFile(project / "outside.json", R"({"name": "outside", "gain": 99})");
    writeFile(data / "sub" / "lens.json", R"({"name": "sub/lens", "numericalAperture": 0.2})");
    World world = preparedWorld();
    LogCapture log;
    world.read(jsonObject(R"({"scintillatorName": "../outside", "lensName": "sub/lens", "screenName": ".hidden"})"));
    EXPECT_EQ(world.detector.scintillator, Scintillator());
    EXPECT_EQ(world.detector.lens, Lens());
    EXPECT_EQ(world.detector.screen, Screen());
    const std::vector<std::string> warnings = log.messages(warning);
    EXPECT_THAT(warnings, Contains(HasSubstr("[../outside] is not a valid file name")));
    EXPECT_THAT(warnings, Contains(HasSubstr("[sub/lens] is not a valid file name")));
    EXPECT_THAT(warnings, Contains(HasSubstr("[.hidden] is not a valid file name")));
    EXPECT_THAT(log.messages(info), Not(Contains(HasSubstr("Trying to load object from json file"))));
}
