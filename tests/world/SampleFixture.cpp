#include "SampleFixture.h"

#include "StlFixtures.h"
#include "mesh/MeshManager.h"

#include <boost/filesystem/operations.hpp>

MeshFolders::MeshFolders() : data(dir / "project" / "data"), meshes(dir / "resources" / "meshes") {
    boost::filesystem::create_directories(data);
    boost::filesystem::create_directories(meshes);
    MeshManager::getInstance().reset(data.string(), meshes.string());
}

MeshFolders::~MeshFolders() {
    MeshManager::getInstance().reset("", "");
}

std::string cubeStl(float size) {
    std::vector<Facet> facets = unitCube();
    for (Facet& facet : facets) {
        for (glm::vec3& corner : facet) {
            corner *= size;
        }
    }
    return binaryStl(facets);
}
