#include "mesh/MeshManager.h"

#include "core/ErrorReporting.h"
#include "core/FileLookup.h"

#include <boost/filesystem/operations.hpp>

#include <stdexcept>
#include <vector>

namespace fs = boost::filesystem;

namespace {

// Canonical form of a file that may not exist: its existing leading folders are resolved, the rest is
// normalised lexically.
fs::path canonicalForm(const fs::path& file) {
    boost::system::error_code error;
    fs::path canonical = fs::weakly_canonical(fs::absolute(file), error);
    if (error) {
        return fs::absolute(file).lexically_normal();
    }
    return canonical;
}

} // namespace

std::vector<fs::path> meshFilePlaces(const fs::path& name, const fs::path& dataDir, const fs::path& meshesDir) {
    // The project's own copy wins: a user who edited a mesh of the resources library in the data folder
    // must get the edited shape back. A name relative to the project folder comes last; the working
    // directory never counts, or the same project would give other images when run from another folder.
    return lookupPlaces(name, {dataDir, meshesDir, dataDir.parent_path()});
}

fs::path resolveMeshFile(const fs::path& name, const fs::path& dataDir, const fs::path& meshesDir) {
    const std::vector<fs::path> places = meshFilePlaces(name, dataDir, meshesDir);
    const fs::path found = firstExistingPlace(places);
    if (!found.empty()) {
        return found;
    }
    return places.empty() ? name : places.front();
}

MeshManager& MeshManager::getInstance() {
    static MeshManager instance;
    return instance;
}

bool MeshManager::contains(const fs::path& name) const { return meshes.count(name) != 0; }

MeshPtr MeshManager::getMesh(const fs::path& name) const {
    const auto found = meshes.find(name);
    return found == meshes.end() ? MeshPtr() : found->second;
}

MeshPtr MeshManager::addMesh(const fs::path& name) {
    auto mesh = std::make_shared<Mesh>();
    addMesh(name, mesh);
    return mesh;
}

void MeshManager::addMesh(const fs::path& name, const MeshPtr& mesh) {
    if (contains(name)) {
        THROW_WITH_STACKTRACE(std::runtime_error, "Mesh already exists into mesh manager database " + name.string());
    }
    meshes.emplace(name, mesh);
}

std::vector<std::string> MeshManager::getMeshFiles() const {
    // Text joined to the data folder would not match the project's files for "./" or absolute names, and
    // the project save deletes data-folder files missing from this list.
    std::vector<std::string> files;
    files.reserve(meshes.size());
    for (const auto& entry : meshes) {
        files.push_back(canonicalForm(resolveMeshFile(entry.first, dataDir, meshesDir)).string());
    }
    return files;
}

void MeshManager::reset(const std::string& newDataDir, const std::string& newMeshesDir) {
    meshes.clear();
    dataDir = newDataDir;
    meshesDir = newMeshesDir;
}
