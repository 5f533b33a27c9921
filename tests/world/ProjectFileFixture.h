#pragma once

// A project folder for the project-file tests: <temp>/project with its "data" folder registered in the mesh
// manager (and a resources "meshes" folder), the generated periodic table loaded once per process.

#include "support/TempDir.h"
#include "world/World.h"

#include <QJsonObject>
#include <boost/filesystem/path.hpp>
#include <gtest/gtest.h>

#include <string>

// The object of a JSON text; a test failure when the text is not JSON.
QJsonObject jsonObject(const std::string& text);

class ProjectFolder : public testing::Test {
protected:
    static void SetUpTestSuite();
    void SetUp() override;
    void TearDown() override;

    // A World directed to the generated resources and the project folder, with the output folders of a new
    // project ("projections" and "reconstructions" in the project folder).
    World freshWorld() const;
    // What the application saves: World::write's object plus its "hash".
    static QJsonObject savedObject(const World& world);
    // The saved object as indented JSON text in the project folder.
    boost::filesystem::path save(const World& world, const std::string& fileName = "scan.quil") const;
    void saveObject(const QJsonObject& object, const boost::filesystem::path& file) const;
    // Forgets every registered mesh, so that reading a project loads its meshes from the files again.
    void forgetMeshes() const;

    TempDir dir;
    boost::filesystem::path project;
    boost::filesystem::path data;
    boost::filesystem::path resourceMeshes;
};
