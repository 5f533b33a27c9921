#pragma once

// The process-wide registry of triangle meshes, keyed by the mesh file name as a project writes it, so that
// every sample component naming the same file shares one Mesh. It also holds the two folders in which mesh
// names are looked up: the open project's data folder and the resources' meshes folder.
//
// No lock: it is changed by the GUI thread or by the thread that reads a project, never both at once.

#include "mesh/Mesh.h"

#include <boost/filesystem/path.hpp>

#include <map>
#include <string>
#include <vector>

// The files a mesh name may stand for, in the order they are looked for: an absolute name is its own file;
// a relative one is joined to dataDir (the project's data folder), then to meshesDir (the meshes library),
// then to dataDir's parent (the project folder), folders that are empty left out. Never the working
// directory. Nothing is made absolute or normalised.
std::vector<boost::filesystem::path> meshFilePlaces(const boost::filesystem::path& name,
                                                    const boost::filesystem::path& dataDir,
                                                    const boost::filesystem::path& meshesDir);

// The first of meshFilePlaces where an entry exists; when none does, the first place (the data folder's),
// or the name itself when there is no place at all (no folders set yet).
boost::filesystem::path resolveMeshFile(const boost::filesystem::path& name, const boost::filesystem::path& dataDir,
                                        const boost::filesystem::path& meshesDir);

class MeshManager {
public:
    static MeshManager& getInstance();

    MeshManager(const MeshManager&) = delete;
    MeshManager& operator=(const MeshManager&) = delete;

    bool contains(const boost::filesystem::path& name) const;
    // The registered mesh, or an empty pointer when nothing is registered under name.
    MeshPtr getMesh(const boost::filesystem::path& name) const;
    // Registers a new, empty, unloaded mesh under name and returns it; the caller loads it. Throws
    // std::runtime_error when name is registered already (the earlier mesh stays).
    MeshPtr addMesh(const boost::filesystem::path& name);
    // Registers a mesh made elsewhere (a project's meshes under their names in another data folder); throws
    // as above when name is registered already.
    void addMesh(const boost::filesystem::path& name, const MeshPtr& mesh);
    // Every registered name with its mesh, in name order.
    const std::map<boost::filesystem::path, MeshPtr>& getMeshes() const { return meshes; }
    // The file of every registered mesh, in name order, resolved as resolveMeshFile does and made canonical
    // (symbolic links, "." and ".." resolved, absolute), so that callers compare it with canonical paths.
    std::vector<std::string> getMeshFiles() const;
    // Forgets every mesh (sample objects keep theirs alive) and sets the two lookup folders.
    void reset(const std::string& dataDir, const std::string& meshesDir);

    // Read directly by the sample object's reader and the mesh loading worker; set by reset.
    std::string dataDir;   // the open project's folder joined with "data"
    std::string meshesDir; // the resources folder joined with "meshes"

private:
    MeshManager() = default;

    // Keys exactly as the callers pass them: mesh.stl and ./mesh.stl are two names.
    std::map<boost::filesystem::path, MeshPtr> meshes;
};
