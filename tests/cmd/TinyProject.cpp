/*
 * Builds a minimal scan project in memory, saves it and starts the command-line program on it; the
 * JSON helpers let a test alter the saved file in between. SetUpTestSuite has to come first,
 * because tinyWorld looks its material up in the periodic table. SetUp then saves a new project
 * under the fixture's dir.
 */
#include "TinyProject.h"

#include "support/SmallScan.h"

#include "world/PeriodicTable.h"
#include "world/ProjectFileHash.h"

#include <QJsonDocument>
#include <boost/filesystem/operations.hpp>

#include <memory>
#include <stdexcept>

namespace fs = boost::filesystem;

World tinyWorld(const fs::path& folder) {
    World world;
    world.setDirectories(QUILLON_RESOURCES_DIR, folder.string());
    // Assigned after setDirectories, so these two paths hold whatever that call chose.
    world.projectionsDirectory = (folder / "elsewhere").string();
    world.reconstructionDirectory = (folder / "reconstructions").string();
    setSmallScan(world, 16, 12, 2);

    SampleComponent cube;
    cube.name = "Cube";
    cube.sampleComponentType = 4;
    cube.objectSample.addMesh("cube_1mm.stl", std::make_shared<Mesh>());
    cube.objectSample.setMaterial(PeriodicTable::getInstance().getCompositeMaterial("Al", "", false, 2700.0));
    cube.objectSample.setDensity(2700.0);
    cube.objectSample.scale = glm::dvec3(0.0005);
    world.sampleComponents.push_back(cube);
    return world;
}

void saveProject(const World& world, const fs::path& file) {
    std::string problem;
    if (!saveProjectFile(world, file, problem)) {
        // Thrown from SetUp, this fails the test before its body runs, so no test works on an
        // unsaved project.
        throw std::runtime_error("cannot save " + file.string() + ": " + problem);
    }
}

void ProgramTest::SetUpTestSuite() {
    PeriodicTable::getInstance(false).load(QUILLON_RESOURCES_DIR);
}

void ProgramTest::SetUp() {
    folder = dir / "project";
    project = folder / "scan.quil";
    fs::create_directories(folder);
    saveProject(tinyWorld(folder), project);
}

ProgramResult ProgramTest::run(const std::vector<std::string>& arguments, const fs::path& workingDirectory,
                               const std::vector<std::string>& environment) {
    const fs::path scratch = dir / "scratch";
    fs::create_directories(scratch);
    // An empty workingDirectory means dir, the parent of folder, from where the project is
    // project/scan.quil.
    return runProgram(QUILLON_CMD_PATH, arguments, workingDirectory.empty() ? dir.path() : workingDirectory, scratch,
                      environment);
}

std::string ProgramTest::echoOf(const std::vector<std::string>& arguments) {
    std::string echo = std::string(QUILLON_CMD_PATH) + "\n";
    for (const std::string& argument : arguments) {
        echo += argument + "\n";
    }
    return echo;
}

QJsonObject readJson(const fs::path& file) {
    // Text that does not parse gives a null document and so an empty object, not an error.
    return QJsonDocument::fromJson(QByteArray::fromStdString(readFile(file))).object();
}

void writeJson(const fs::path& file, const QJsonObject& object) {
    writeFile(file, QJsonDocument(object).toJson().toStdString());
}

void setNested(QJsonObject& json, const char* outer, const char* inner, const QJsonValue& value) {
    // toObject returns a copy, so the changed record must be inserted again. A missing or
    // non-object outer becomes a record holding only inner.
    QJsonObject record = json.value(outer).toObject();
    record.insert(inner, value);
    json.insert(outer, record);
}
