#pragma once

// File rules of a project folder that need no window: the autosave names and their pruning, the names a
// user may give a project, the meshes that go with a project, the state of a project file as a window last
// read or wrote it, and the marker that says a project is open in a running Quillon.

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <boost/filesystem/path.hpp>

#include "core/FileLock.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class World;

// ".autosave_" + year + "_" + month + "_" + day + "_" + hour + "_" + minute + "_" + second + ".quil", the
// fields in decimal without leading zeros: 7 March 2024 09:05:41 gives ".autosave_2024_3_7_9_5_41.quil".
QString autosaveFileName(const QDateTime& localTime);

// Removes all but the `keep` latest autosave files (".autosave_*.quil") of the folder, latest by the numbers
// in their names; one info record per removal, saying whether it worked. An autosave modified after
// projectFile (when given and there) is never removed: it may hold work that was never saved.
void pruneAutosaves(const QString& projectDirectory, const QString& projectFile = QString(), int keep = 3);

// The latest autosave (by the numbers in its name) of the project file's folder that was modified after the
// project file: what a crash or a kill left unsaved. Empty when there is none.
QString newerAutosave(const QString& projectFile);

// Why a name typed for a new project cannot name its folder and file, or empty when it can. The name is
// taken trimmed of blanks; it must not be empty, hold ".autosave_" (such files are taken for autosaves),
// hold a "/" or "\", or be "." or "..".
QString projectNameProblem(const QString& name);

// The recent-projects list after `current` was opened or saved: current first, then the stored entries that
// differ from it and name an existing file, in stored order, each once.
QStringList updatedRecentProjects(const QString& current, const QStringList& stored);

// Mesh names of a project saved under a new name: the name a component used → the name it uses now.
using MeshRenames = std::map<boost::filesystem::path, boost::filesystem::path>;

// Takes every mesh the mesh manager holds into another project's data folder, as a save under a new name
// needs: each mesh's file is copied there by copyMeshIntoFolder (a file of other content there is never
// replaced, two meshes of one file name and different content both keep their triangles, the same content
// is stored once); the manager then looks up names in that folder and holds each mesh under its new name.
// A mesh whose copy failed is named by its file's absolute path, so that the project still finds it.
MeshRenames moveMeshesToDataFolder(const std::string& dataDirectory);

// Points the meshes of every component and sub-component at their new names (sharing the manager's mesh of
// that name). Names not renamed stay as they are.
void renameMeshes(World& world, const MeshRenames& renames);

// Removes the ".stl" files of the project's "data" folder (dataDirectory and its sub-folders) that the
// project used (`formerMeshes`) and no longer uses (not in `currentMeshes`), comparing canonical paths;
// meshes the project never used and every other file stay. One info record per removal.
void removeUnusedMeshes(const std::string& dataDirectory, const std::vector<std::string>& formerMeshes,
                        const std::vector<std::string>& currentMeshes);

// A project file as a window read or wrote it: its size, modification time and the "hash" it carries, with
// whether that hash is the digest of its content (a file edited by hand keeps a stale one).
struct ProjectFileState {
    bool exists = false;
    qint64 size = 0;
    qint64 modifiedMs = 0; // since the epoch
    QString hash;          // empty when the file carries none or cannot be parsed
    bool hashMatchesContent = false;

    // The file at path now.
    static ProjectFileState of(const QString& path);
    // Whether the file holds other content than it did in `earlier`: its size, time or hash differ, unless
    // it carries the same project, recognised by a hash equal to the earlier one that matches its content (a
    // save of the same values elsewhere). A file gone since is no change: a save replaces nothing.
    bool changedSince(const ProjectFileState& earlier) const;
};

// Says to other Quillon windows and programs that a project file is open here: a shared lock (FileLock) on the
// hidden file "." + the project file's name + ".lock" beside it, for as long as the object lives. Every window
// that has the project open holds its own shared lock on the one marker, so that the next one is told while any
// of them is left (a window killed takes only its own lock with it). The file lists the process id of each
// window that took the marker since it was last free, one a line: the first to find it free empties it. Each
// window also holds a lock on the marker's byte at its process id (FileLock::holdRecord), so that the ids of
// the windows still there are told from those of windows gone, whose ids the system may have given to other
// programs since. The
// file is named by its resolved path (symbolic links followed), so that a project opened through a link and
// through its real path has one marker, beside the real file. In a folder where the marker cannot be made (a
// read-only example) nothing is marked.
class ProjectOpenMarker {
public:
    explicit ProjectOpenMarker(const QString& projectFile);
    const QString& projectFile() const { return file; }
    // Whether this marker is the one of that project file (however its path is spelled).
    bool marks(const QString& projectFile) const;

    // The windows that have the project file open, judged by the marker's lock: nothing when no one holds it
    // (none, or one that killed windows left). Else the ids its file lists whose windows still hold their
    // record, each once (a holder alone, of an older version, by its id while that process runs); empty when
    // none can be told (holders of an older version that shared the marker without records, or wrote no id).
    static std::optional<std::vector<qint64>> holders(const QString& projectFile);
    // Removes the marker of a project file that no running Quillon has open (its file is gone).
    static void forget(const QString& projectFile);

private:
    static std::string markerPath(const QString& projectFile);

    QString file;
    std::unique_ptr<FileLock> lock;
};
