#pragma once

// Folders and mesh files for the tests of sample objects, components and the mesh loading worker.

#include "support/TempDir.h"

#include <boost/filesystem/path.hpp>

#include <string>

// A project's data folder and a resources meshes folder under a fresh temporary folder, set in the mesh
// manager for the test's lifetime (the manager forgets its meshes at both ends).
class MeshFolders {
public:
    MeshFolders();
    ~MeshFolders();
    MeshFolders(const MeshFolders&) = delete;
    MeshFolders& operator=(const MeshFolders&) = delete;

    TempDir dir;
    boost::filesystem::path data;
    boost::filesystem::path meshes;
};

// A binary STL of the cube [0, size]^3 (12 triangles, 36 vertices).
std::string cubeStl(float size = 1.0f);
