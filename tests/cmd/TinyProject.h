#pragma once

// Projects for the command-line program tests, written as the application saves them (World::write plus
// the "hash"), and a fixture that runs the built program on them.

#include "ProgramRunner.h"
#include "support/TempDir.h"
#include "world/World.h"

#include <QJsonObject>
#include <QJsonValue>
#include <boost/filesystem/path.hpp>
#include <gtest/gtest.h>

#include <string>
#include <vector>

// A project of a few milliseconds' work in `folder`: a 0.5 mm aluminium cube (the resources' "cube_1mm.stl")
// seen by a 16 × 12 pixel detector, 2 projections, 1 reference and 1 dark image; its projections folder is
// "elsewhere" in the project folder. Needs the loaded periodic table.
World tinyWorld(const boost::filesystem::path& folder);
// The World saved with its hash, as the application saves it.
void saveProject(const World& world, const boost::filesystem::path& file);
// A project file's JSON as it stands on disk, and written back as it is (the hash is not renewed).
QJsonObject readJson(const boost::filesystem::path& file);
void writeJson(const boost::filesystem::path& file, const QJsonObject& object);
// json[outer][inner] = value, for the records nested in the project ("screen", "source").
void setNested(QJsonObject& json, const char* outer, const char* inner, const QJsonValue& value);

class ProgramTest : public testing::Test {
protected:
    static void SetUpTestSuite(); // loads the periodic table of the generated resources
    void SetUp() override;        // saves tinyWorld as project/scan.quil

    // QuillonCmd with these arguments, in workingDirectory (default: the temporary folder), with the
    // environment's variables changed as `environment` says ("NAME=value").
    ProgramResult run(const std::vector<std::string>& arguments, const boost::filesystem::path& workingDirectory = {},
                      const std::vector<std::string>& environment = {});
    // The lines the program echoes: its path and every argument.
    static std::string echoOf(const std::vector<std::string>& arguments);

    TempDir dir;
    boost::filesystem::path folder;  // dir/project
    boost::filesystem::path project; // dir/project/scan.quil
};
