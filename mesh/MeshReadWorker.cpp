#include "mesh/MeshReadWorker.h"

#include <boost/filesystem/operations.hpp>

#include <exception>
#include <utility>

namespace fs = boost::filesystem;

namespace {

// The name itself when a file exists there (relative names against the working directory) or when it is
// absolute, else the name in the data folder. The existence test throws for failures other than a missing
// file, which end the run.
fs::path meshFile(const fs::path& name, const fs::path& dataDir) {
    if (fs::exists(name) || name.is_absolute()) {
        return name;
    }
    return dataDir / name;
}

} // namespace

MeshReadWorker::MeshReadWorker(std::uint64_t objectId, MeshMap meshes, std::string dataDir, QObject* parent)
    : QObject(parent), objectId(objectId), meshes(std::move(meshes)), dataDir(std::move(dataDir)) {}

void MeshReadWorker::start() {
    try {
        loadMeshes();
    } catch (const std::exception& e) {
        emit error(QString::fromStdString(e.what()));
        return;
    } catch (...) {
        emit error(tr("Unknwown error encountered while reading the mesh files"));
        return;
    }
    emit meshLoaded(objectId);
    emit finished();
}

void MeshReadWorker::loadMeshes() {
    for (const auto& entry : meshes) {
        if (entry.second->loaded) {
            continue;
        }
        // A file that fails is reported and stays unloaded; the others are still read.
        const std::string failure = entry.second->load(meshFile(entry.first, dataDir).string());
        if (!failure.empty()) {
            emit error(QString::fromStdString(failure));
        }
    }
}
