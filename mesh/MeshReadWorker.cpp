/*
 * Reads the still unloaded meshes of one object in turn and reports through signals. A mesh that
 * fails to load costs one error signal and the run goes on, whereas an exception ends it.
 */
#include "mesh/MeshReadWorker.h"

#include "mesh/MeshManager.h"

#include <exception>
#include <utility>

MeshReadWorker::MeshReadWorker(std::uint64_t objectId, MeshMap meshes, std::string dataDir, std::string meshesDir,
                               QObject* parent)
    : QObject(parent), objectId(objectId), meshes(std::move(meshes)), dataDir(std::move(dataDir)),
      meshesDir(std::move(meshesDir)) {}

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
    // Reached even when some meshes failed, so the receiver has to check each mesh's loaded flag.
    emit meshLoaded(objectId);
    emit finished();
}

void MeshReadWorker::loadMeshes() {
    for (const auto& entry : meshes) {
        // Meshes are shared between objects, so another one may have loaded this mesh already;
        // reading it again would rebuild data in use.
        if (entry.second->loaded) {
            continue;
        }
        // A file that fails is reported and stays unloaded; the others are still read.
        const std::string failure = entry.second->load(resolveMeshFile(entry.first, dataDir, meshesDir).string());
        if (!failure.empty()) {
            emit error(QString::fromStdString(failure));
        } else if (entry.second->openEdges > 0) {
            emit notClosed(QString::fromStdString("its mesh file \"" + entry.first.string() + "\" " +
                                                  Mesh::notClosedText(entry.second->openEdges)));
        }
    }
}
