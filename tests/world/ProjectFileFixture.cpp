#include "ProjectFileFixture.h"

#include "mesh/MeshManager.h"
#include "world/JsonFile.h"
#include "world/PeriodicTable.h"
#include "world/ProjectFileHash.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <boost/filesystem/operations.hpp>

#include <stdexcept>

namespace fs = boost::filesystem;

QJsonObject jsonObject(const std::string& text) {
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(text), &parseError);
    EXPECT_EQ(parseError.error, QJsonParseError::NoError) << text;
    return document.object();
}

void ProjectFolder::SetUpTestSuite() {
    const fs::path resources(QUILLON_RESOURCES_DIR);
    ASSERT_TRUE(fs::exists(resources / "elements" / "abbr")) << "no generated element data in " << resources;
    PeriodicTable::getInstance(false).load(resources.string());
}

void ProjectFolder::SetUp() {
    project = dir / "project";
    data = project / "data";
    resourceMeshes = dir / "resources" / "meshes";
    fs::create_directories(data);
    fs::create_directories(resourceMeshes);
    forgetMeshes();
}

void ProjectFolder::TearDown() {
    MeshManager::getInstance().reset("", "");
}

void ProjectFolder::forgetMeshes() const {
    MeshManager::getInstance().reset(data.string(), resourceMeshes.string());
}

World ProjectFolder::freshWorld() const {
    World world;
    world.setDirectories(QUILLON_RESOURCES_DIR, project.string());
    world.projectionsDirectory = (project / "projections").string();
    world.reconstructionDirectory = (project / "reconstructions").string();
    return world;
}

QJsonObject ProjectFolder::savedObject(const World& world) { return projectFileObject(world); }

fs::path ProjectFolder::save(const World& world, const std::string& fileName) const {
    const fs::path file = project / fileName;
    saveObject(savedObject(world), file);
    return file;
}

void ProjectFolder::saveObject(const QJsonObject& object, const fs::path& file) const {
    std::string problem;
    if (!writeJsonFileAtomically(file, object, problem)) {
        throw std::runtime_error("cannot save " + file.string() + ": " + problem);
    }
}
