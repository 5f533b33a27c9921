#include "interface/shell/ProjectFiles.h"

#include "core/Logger.h"
#include "core/Utilities.h"
#include "mesh/MeshFileCopy.h"
#include "mesh/MeshManager.h"
#include "world/JsonFile.h"
#include "world/ProjectFileHash.h"
#include "world/World.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonValue>
#include <QObject>

#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <chrono>
#include <set>
#include <thread>

namespace fs = boost::filesystem;
using boost::log::trivial::info;

namespace {

// The path with symbolic links and "." / ".." resolved when it exists, else its lexical normal form.
std::string canonicalText(const fs::path& path) {
    boost::system::error_code ec;
    const fs::path canonical = fs::canonical(path, ec);
    return ec ? path.lexically_normal().string() : canonical.string();
}

bool isUnder(const std::string& path, const std::string& folder) {
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}

} // namespace

QString autosaveFileName(const QDateTime& localTime) {
    const QDate date = localTime.date();
    const QTime time = localTime.time();
    return QString(".autosave_%1_%2_%3_%4_%5_%6.quil")
        .arg(date.year())
        .arg(date.month())
        .arg(date.day())
        .arg(time.hour())
        .arg(time.minute())
        .arg(time.second());
}

namespace {

// The autosave files of the folder, oldest first by the numbers in their names.
QStringList autosavesOldestFirst(const QDir& folder) {
    QStringList names = folder.entryList({".autosave_*.quil"}, QDir::Files | QDir::Hidden);
    std::sort(names.begin(), names.end(),
              [](const QString& a, const QString& b) { return compareSaveNames(a.toStdString(), b.toStdString()); });
    return names;
}

// Whether the file was modified after the project file; false when the project file is not there.
bool modifiedAfter(const QString& file, const QString& projectFile) {
    const QFileInfo project(projectFile);
    return !projectFile.isEmpty() && project.isFile() && QFileInfo(file).lastModified() > project.lastModified();
}

} // namespace

void pruneAutosaves(const QString& projectDirectory, const QString& projectFile, int keep) {
    QDir folder(projectDirectory);
    const QStringList names = autosavesOldestFirst(folder);
    for (int i = 0; i + keep < names.size(); ++i) {
        const QString path = projectDirectory + "/" + names[i];
        if (modifiedAfter(path, projectFile)) {
            BOOST_LOG_SEV(globalLogger(), info)
                << path.toUtf8().toStdString() << " kept: it is newer than the project file";
            continue;
        }
        const bool removed = folder.remove(names[i]);
        BOOST_LOG_SEV(globalLogger(), info)
            << path.toUtf8().toStdString() << (removed ? " successfully removed" : " not removed");
        if (removed) {
            ProjectOpenMarker::forget(path); // left by a window that opened the autosave
        }
    }
}

QString newerAutosave(const QString& projectFile) {
    const QFileInfo project(projectFile);
    const QStringList names = autosavesOldestFirst(project.absoluteDir());
    for (auto name = names.rbegin(); name != names.rend(); ++name) {
        const QString path = project.absolutePath() + "/" + *name;
        if (modifiedAfter(path, projectFile)) {
            return path;
        }
    }
    return QString();
}

QString projectNameProblem(const QString& name) {
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty()) {
        return QObject::tr("No project name specified");
    }
    if (trimmed.contains(".autosave_")) {
        return QObject::tr("A project name containing \".autosave_\" isn't valid.");
    }
    if (trimmed.contains('/') || trimmed.contains('\\') || trimmed == "." || trimmed == "..") {
        return QObject::tr("A project name can't contain \"/\" or \"\\\", and can't be \".\" or \"..\".");
    }
    return QString();
}

QStringList updatedRecentProjects(const QString& current, const QStringList& stored) {
    QStringList list{current};
    for (const QString& entry : stored) {
        if (!list.contains(entry) && QFileInfo::exists(entry)) {
            list.append(entry);
        }
    }
    return list;
}

MeshRenames moveMeshesToDataFolder(const std::string& dataDirectory) {
    MeshManager& manager = MeshManager::getInstance();
    const std::map<fs::path, MeshPtr> meshes = manager.getMeshes();
    MeshRenames renames;
    for (const auto& [name, mesh] : meshes) {
        const fs::path file = resolveMeshFile(name, manager.dataDir, manager.meshesDir);
        const fs::path copied = copyMeshIntoFolder(file, dataDirectory);
        renames[name] = copied.empty() ? fs::absolute(file).lexically_normal() : copied;
    }
    manager.reset(dataDirectory, manager.meshesDir);
    for (const auto& [name, mesh] : meshes) {
        const fs::path& renamed = renames.at(name);
        // Meshes of the same content now share one name: the first one registered is kept.
        if (!manager.contains(renamed)) {
            manager.addMesh(renamed, mesh);
        }
    }
    return renames;
}

namespace {

void renameMeshes(ObjectSample& object, const MeshRenames& renames) {
    std::map<fs::path, MeshPtr> renamed;
    for (const auto& [name, mesh] : object.meshes) {
        const auto found = renames.find(name);
        if (found == renames.end()) {
            renamed.emplace(name, mesh);
            continue;
        }
        const MeshPtr registered = MeshManager::getInstance().getMesh(found->second);
        renamed.emplace(found->second, registered ? registered : mesh);
    }
    object.meshes = std::move(renamed);
}

} // namespace

void renameMeshes(World& world, const MeshRenames& renames) {
    for (SampleComponent& component : world.sampleComponents) {
        renameMeshes(component.objectSample, renames);
        for (SampleSubComponent& sub : component.sampleSubComponents) {
            renameMeshes(sub.objectSample, renames);
        }
    }
}

void removeUnusedMeshes(const std::string& dataDirectory, const std::vector<std::string>& formerMeshes,
                        const std::vector<std::string>& currentMeshes) {
    const std::string data = canonicalText(dataDirectory);
    std::set<std::string> inUse;
    for (const std::string& mesh : currentMeshes) {
        inUse.insert(canonicalText(mesh));
    }
    for (const std::string& mesh : formerMeshes) {
        const std::string path = canonicalText(mesh);
        if (inUse.count(path) != 0 || !isUnder(path, data) || fs::path(path).extension() != ".stl" ||
            !isRegularFile(path)) {
            continue;
        }
        BOOST_LOG_SEV(globalLogger(), info) << "Found unused mesh in project data directory: \"" << path << "\"";
        boost::system::error_code ec;
        fs::remove(path, ec);
    }
}

ProjectFileState ProjectFileState::of(const QString& path) {
    ProjectFileState state;
    const QFileInfo info(path);
    if (!info.exists()) {
        return state;
    }
    state.exists = true;
    state.size = info.size();
    state.modifiedMs = info.lastModified().toMSecsSinceEpoch();
    QFile file(path);
    if (!isRegularFile(path.toUtf8().toStdString()) || !file.open(QIODevice::ReadOnly)) {
        return state;
    }
    std::string problem;
    const std::optional<QJsonObject> object = parseJsonObject(file.readAll(), problem);
    if (object) {
        state.hash = object->value("hash").toString();
        state.hashMatchesContent = !state.hash.isEmpty() && state.hash.toStdString() == projectFileHash(*object);
    }
    return state;
}

bool ProjectFileState::changedSince(const ProjectFileState& earlier) const {
    if (!exists) {
        return false;
    }
    if (hashMatchesContent && hash == earlier.hash) {
        return false;
    }
    return !earlier.exists || size != earlier.size || modifiedMs != earlier.modifiedMs || hash != earlier.hash;
}

std::string ProjectOpenMarker::markerPath(const QString& projectFile) {
    // A file not made yet (a new project's) is named through its resolved folder.
    QFileInfo info(projectFile);
    const QString resolved = info.canonicalFilePath();
    if (!resolved.isEmpty()) {
        info = QFileInfo(resolved);
    } else {
        const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
        if (!folder.isEmpty()) {
            info = QFileInfo(folder + "/" + info.fileName());
        }
    }
    return (info.absolutePath() + "/." + info.fileName() + ".lock").toUtf8().toStdString();
}

bool ProjectOpenMarker::marks(const QString& projectFile) const {
    return markerPath(projectFile) == markerPath(file);
}

namespace {

// How long a window waits for another one to share the marker it is taking alone (it empties the file first):
// a window of an older version holds it alone for good, and is then not waited for any longer.
constexpr int markerAttempts = 50;
constexpr std::chrono::milliseconds markerRetry(2);

} // namespace

ProjectOpenMarker::ProjectOpenMarker(const QString& projectFile) : file(projectFile) {
    const std::string path = markerPath(projectFile);
    const qint64 pid = QCoreApplication::applicationPid();
    const std::string line = std::to_string(pid) + "\n";
    for (int attempt = 0; attempt < markerAttempts; ++attempt) {
        // Free: the ids of windows that have all gone are dropped, then the marker is shared with those to come.
        // Each window holds the record at its id before it lists it.
        lock = std::make_unique<FileLock>(path, FileLock::Create::IfMissing);
        if (lock->held() && lock->holdRecord(static_cast<long>(pid)) && lock->write(line) && lock->share()) {
            return;
        }
        if (lock->state() == FileLock::State::HeldElsewhere) {
            lock = std::make_unique<FileLock>(path, FileLock::Create::IfMissing, FileLock::Kind::Shared);
            if (lock->held()) {
                lock->holdRecord(static_cast<long>(pid));
                lock->append(line);
                return;
            }
        }
        if (lock->state() == FileLock::State::Failed) {
            break;
        }
        std::this_thread::sleep_for(markerRetry);
    }
    const std::string why = lock->state() == FileLock::State::Failed ? lock->error() : "held alone by another program";
    BOOST_LOG_SEV(globalLogger(), info) << "The project " << projectFile.toUtf8().toStdString()
                                        << " is not marked open: " << path << ": " << why;
    lock.reset();
}

void ProjectOpenMarker::forget(const QString& projectFile) {
    if (!holders(projectFile)) {
        boost::system::error_code ignored;
        boost::filesystem::remove(markerPath(projectFile), ignored);
    }
}

std::optional<std::vector<qint64>> ProjectOpenMarker::holders(const QString& projectFile) {
    const std::string path = markerPath(projectFile);
    if (FileLock::probe(path) != FileLock::Probe::Held) {
        return std::nullopt;
    }
    // A holder alone (a window of an older version, or one that found the marker free an instant ago) wrote the
    // file after it took the marker: what it lists is its own id. Sharing windows each hold the record at their
    // id; an id listed by a window that has gone since (killed, or closed while others stayed), which may now be
    // another program's, holds none.
    const bool alone = FileLock::heldExclusively(path);
    std::vector<qint64> holding;
    for (const QString& line : QString::fromStdString(FileLock::readText(path)).split('\n', Qt::SkipEmptyParts)) {
        bool ok = false;
        const qint64 pid = line.trimmed().toLongLong(&ok);
        if (!ok || pid <= 0 || std::find(holding.begin(), holding.end(), pid) != holding.end()) {
            continue;
        }
        if (alone ? isProcessRunning(pid)
                  : FileLock::probeRecord(path, static_cast<long>(pid)) == FileLock::Probe::Held) {
            holding.push_back(pid);
        }
    }
    return holding;
}
