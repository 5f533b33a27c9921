// What loading a project file reports: an unreadable or damaged file is refused, leaving the World as it was;
// the hash tells an untouched file from an edited one.

#include "ProjectFileFixture.h"

#include "support/LogCapture.h"
#include "world/ProjectFileHash.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <boost/algorithm/string/replace.hpp>
#include <boost/filesystem/operations.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

namespace fs = boost::filesystem;
using boost::log::trivial::error;
using boost::log::trivial::info;
using boost::log::trivial::warning;
using testing::AllOf;
using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;

namespace {

using ProjectFileStatus = ProjectFolder;

const World& untouched(const World& world) {
    EXPECT_EQ(world.d0, 0.125);
    EXPECT_EQ(world.width, 99);
    EXPECT_EQ(world.source.name, "X-ray tube");
    return world;
}

} // namespace

TEST_F(ProjectFileStatus, AMissingFileCannotBeOpened) {
    const fs::path missing = project / "missing.quil";
    World world = freshWorld();
    world.d0 = 0.125;
    world.width = 99;
    LogCapture log;
    EXPECT_EQ(world.load(missing.string()), ReadStatus::CannotOpen);
    EXPECT_THAT(log.messages(error), ElementsAre("Cannot open project file :  \"" + missing.string() + "\""));
    untouched(world);
    // A folder is no project file either, nor a FIFO, whose opening would wait for a writer.
    EXPECT_EQ(world.load(project.string()), ReadStatus::CannotOpen);
    untouched(world);
    const fs::path fifo = project / "fifo.quil";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    LogCapture fifoLog;
    EXPECT_EQ(world.load(fifo.string()), ReadStatus::CannotOpen);
    EXPECT_THAT(fifoLog.messages(error),
                ElementsAre("Cannot open project file :  \"" + fifo.string() + "\" : not a regular file"));
    untouched(world);
}

// A damaged file used to read as an empty project (a default scene that "succeeds"); now it is refused with
// the parser's reason.
TEST_F(ProjectFileStatus, AFileThatIsNotAJsonObjectIsAParseError) {
    const struct {
        const char* what;
        std::string content;
        std::string reason;
    } cases[] = {
        {"truncated", R"({"d0": 0.3, "d1": )", "not valid JSON ("},
        {"garbage after the object", R"({"d0": 0.3} x)", "at offset 12)"},
        {"empty", "", "not valid JSON ("},
        {"an array", R"([{"d0": 0.3}])", "not a JSON object"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path file = project / "damaged.quil";
        writeFile(file, c.content);
        World world = freshWorld();
        world.d0 = 0.125;
        world.width = 99;
        LogCapture log;
        EXPECT_EQ(world.load(file.string()), ReadStatus::ParseError);
        untouched(world);
        EXPECT_THAT(log.messages(error),
                    ElementsAre(AllOf(HasSubstr("Cannot read project file :  \"" + file.string() + "\""),
                                      HasSubstr(c.reason))));
    }
}

TEST_F(ProjectFileStatus, TheHashTellsAnUntouchedFileFromAnEditedOne) {
    World saved = freshWorld();
    saved.d0 = 0.42;
    saved.angleRange = 180;
    saved.filters = {{"Cu", 1e-4, 8960}};
    const QJsonObject original = savedObject(saved);
    const std::string digest = original.value("hash").toString().toStdString();

    const struct {
        const char* what;
        std::function<void(QJsonObject&)> edit;
        ReadStatus status;
    } cases[] = {
        {"untouched", [](QJsonObject&) {}, ReadStatus::HashValid},
        {"a key that is not read", [](QJsonObject& o) { o["comment"] = "added by hand"; }, ReadStatus::HashValid},
        {"an edited value", [](QJsonObject& o) { o["d0"] = 0.43; }, ReadStatus::HashMismatch},
        {"an edited nested value",
         [](QJsonObject& o) {
             o["filters"] = QJsonArray{QJsonObject{{"name", "Al"}, {"length", 1e-4}, {"density", 8960}}};
         },
         ReadStatus::HashMismatch},
        {"a fallback (angleRange below 0)", [](QJsonObject& o) { o["angleRange"] = -90; }, ReadStatus::HashMismatch},
        {"a legacy key",
         [](QJsonObject& o) {
             o["disablePhaseContrast"] = false;
             o.remove("disablePhaseSim");
         },
         ReadStatus::HashMismatch},
        {"the digest in upper case", [&](QJsonObject& o) { o["hash"] = QString::fromStdString(digest).toUpper(); },
         ReadStatus::HashMismatch},
        {"no hash", [](QJsonObject& o) { o.remove("hash"); }, ReadStatus::NoHash},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QJsonObject object = original;
        c.edit(object);
        const fs::path file = project / "edited.quil";
        saveObject(object, file);
        World world = freshWorld();
        LogCapture log;
        EXPECT_EQ(world.load(file.string()), c.status);
        switch (c.status) {
        case ReadStatus::HashValid:
            EXPECT_THAT(log.messages(info), Contains("World.read: hash contained in the quil file is valid."));
            EXPECT_EQ(world.d0, 0.42);
            break;
        case ReadStatus::HashMismatch:
            // Integrity, not authentication: reported and logged as a warning, the values read all the same.
            EXPECT_THAT(log.messages(warning),
                        Contains("World.read: hash contained in the quil file is different from the hash generated."));
            break;
        default:
            EXPECT_THAT(log.messages(info), Contains("World.read:No hash found in the quil file."));
            break;
        }
    }
    EXPECT_EQ(digest.size(), 64u);
    EXPECT_EQ(digest.find_first_not_of("0123456789abcdef"), std::string::npos);
}

// The last value of a key an object holds twice is used, wherever the repetition stands in a whole project (the
// JSON library's sort kept an earlier value in objects of more than a few keys), and the others are said in the
// order of their first repetition, never lost in silence, however the key is spelled. (No record is written twice
// here: Qt 5.15's parser does not free the record it drops, which the leak check would report.)
TEST_F(ProjectFileStatus, AKeyWrittenTwiceIsSaidWithTheValueUsed) {
    QJsonObject saved = projectFileObject(freshWorld());
    saved.remove("hash");
    saved.insert("exposureTime", 0.5);
    saved.insert("filters", QJsonArray());
    const std::string filters = R"("filters":[{"name": "Al", "length": 0.001, "density": 2700},
                    {"name": "Cu", "length": 0.001, "density": 8960, "density": 8940, "\u0064ensity": 8950}])";
    const std::string written = boost::replace_first_copy(
        QJsonDocument(saved).toJson(QJsonDocument::Compact).toStdString(), R"("filters":[])", filters);
    const std::string twice = "The project file holds the key exposureTime 2 times in one object: the last value, ";
    const std::string densities = "The project file holds the key filters[1].density 3 times in one object: the "
                                  "last value, 8950, is used, the others are ignored";
    struct Case {
        const char* what;
        std::string text;
        double exposure;
        std::vector<std::string> said;
    };
    const Case cases[] = {
        {"the second value just after the first",
         boost::replace_first_copy(written, R"("exposureTime":0.5)", R"("exposureTime":5,"exposureTime":0.5)"),
         0.5,
         {twice + "0.5, is used, the others are ignored", densities}},
        {"another value written first in the object",
         boost::replace_first_copy(written, "{", R"({"exposureTime":0.001,)"),
         0.5,
         {twice + "0.5, is used, the others are ignored", densities}},
        {"another value appended at the end of the object",
         written.substr(0, written.rfind('}')) + R"(,"exposureTime":0.001})",
         0.001,
         {densities, twice + "0.001, is used, the others are ignored"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path file = project / "twice.quil";
        writeFile(file, c.text);
        World world = freshWorld();
        LogCapture log;
        world.load(file.string());
        EXPECT_EQ(world.exposureTime, c.exposure);
        EXPECT_EQ(world.filters.at(1).density, 8950);
        std::vector<std::string> said;
        for (const std::string& message : log.messages(warning)) {
            if (message.find(" times in one object") != std::string::npos) {
                said.push_back(message);
            }
        }
        EXPECT_EQ(said, c.said);
    }
}
