#pragma once

// Loads the meshes of one sample object that are not loaded yet, on a thread of its own, so that reading
// large STL files does not block the GUI.
//
// The worker holds what it reads by value: the mesh names, the shared meshes and the lookup folders. The
// sample object itself may be deleted or replaced (undo, a deleted component) while the worker runs; the
// receiver finds the object again by the identifier that meshLoaded carries, and ignores the result when
// the object is gone.

#include "mesh/Mesh.h"

#include <QObject>
#include <QString>
#include <boost/filesystem/path.hpp>

#include <cstdint>
#include <map>
#include <string>

class MeshReadWorker : public QObject {
    Q_OBJECT

public:
    using MeshMap = std::map<boost::filesystem::path, MeshPtr>;

    // objectId: the sample object's identifier; meshes: its mesh map (names as registered, shared meshes);
    // dataDir and meshesDir: the project's data folder and the meshes library, where relative names are
    // looked for as resolveMeshFile looks for them (never in the working directory).
    MeshReadWorker(std::uint64_t objectId, MeshMap meshes, std::string dataDir, std::string meshesDir,
                   QObject* parent = nullptr);

    std::uint64_t getObjectId() const { return objectId; }

signals:
    // A mesh that failed to load, or the failure that ended the run (then neither signal below follows).
    void error(QString message);
    // A mesh read but whose surface is not closed: "its mesh file "<name>" is not closed: ..." (Mesh::notClosedText),
    // for the receiver to say with the object's name. The mesh stays loaded.
    void notClosed(QString message);
    void meshLoaded(quint64 objectId);
    void finished();

public slots:
    void start();

private:
    void loadMeshes();

    std::uint64_t objectId;
    MeshMap meshes;
    boost::filesystem::path dataDir;
    boost::filesystem::path meshesDir;
};
