/*
 * Implements the part of World that needs neither the project file nor the images: the machine's
 * thread and GPU choice, the busy flag, look-ups in the sample and the report on open meshes. The
 * constructor reads the machine settings from the settings store, and the setters change the value
 * in memory and store it only when asked. The busy flag and its mutex are held by shared pointers,
 * so the busy functions act on one flag for a World and all its copies. The mesh index functions
 * turn component and sub-component numbers into positions in one flat list.
 */
#include "world/World.h"

#include "core/ThreadTeam.h"
#include "core/Utilities.h"

#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <omp.h>

#include <algorithm>
#include <thread>

namespace {

const char* const settingsOrganisation = "Tarvesk";
const char* const settingsApplication = "Quillon";
const char* const ncpuKey = "Ncpu";
const char* const gpuIdsKey = "GPUids";

constexpr std::chrono::milliseconds busyPollInterval(10);

// "0 1 " for [0, 1]; "" for an empty list.
QString gpuIdsText(const std::vector<int>& ids) {
    // The space after the last index leaves an empty piece at the end when parseGpuIds splits the
    // text: "0 1 " gives "0", "1" and "", and the last is skipped.
    QString text;
    for (const int id : ids) {
        text += QString::number(id) + QLatin1Char(' ');
    }
    return text;
}

// Split at single spaces; empty pieces are skipped and a piece that is not a number reads as 0.
std::vector<int> parseGpuIds(const QString& text) {
    std::vector<int> ids;
    for (const QString& piece : text.split(QLatin1Char(' '), Qt::KeepEmptyParts)) {
        if (!piece.isEmpty()) {
            ids.push_back(piece.toInt(nullptr, 10));
        }
    }
    return ids;
}

} // namespace

// Only a World built here gets a new mutex and flag; copying one copies the pointers, which is
// what joins a run's copy to its project.
World::World() : mutex(std::make_shared<std::mutex>()), busy(std::make_shared<bool>(false)) {
    readMachineSettings();
}

void World::readMachineSettings() {
    const QSettings settings(settingsOrganisation, settingsApplication);
    if (settings.contains(ncpuKey)) {
        Ncpu = settings.value(ncpuKey).toInt();
        // A stored -1 is kept, so that getNcpu works out the default at each call. Any other value
        // below 1, such as 0 or a text that is not a number, is replaced at once by the default
        // team size.
        if (Ncpu < 1 && Ncpu != -1) {
            Ncpu = defaultTeamSize();
        }
    } else {
        Ncpu = defaultTeamSize();
    }
    // Without the key the list is left as it was, which is empty for a new World.
    if (settings.contains(gpuIdsKey)) {
        GPUids = parseGpuIds(settings.value(gpuIdsKey).toString());
    }
}

int World::getNcpu() const {
    // The limit is applied on reading, so Ncpu may hold more than maxThreads while callers get
    // maxThreads. Loops should take their count from here and not from the member.
    return std::min(Ncpu >= 1 ? Ncpu : defaultTeamSize(), maxThreads);
}

void World::setNcpu(int count, bool persist) {
    Ncpu = count;
    if (persist) {
        QSettings(settingsOrganisation, settingsApplication).setValue(ncpuKey, count);
    }
}

void World::setGPUids(const std::vector<int>& ids, bool persist) {
    GPUids = ids;
    if (persist) {
        QSettings(settingsOrganisation, settingsApplication).setValue(gpuIdsKey, gpuIdsText(ids));
    }
}

void World::setDirectories(const std::string& resourcesDirectory, const std::string& projectDirectory) {
    resourcesDir = resourcesDirectory;
    projectDir = projectDirectory;
}

// The answer may be out of date as soon as the mutex is released. To claim the images use
// acquireBusy, since a test followed by setBusy would let two callers in.
bool World::isBusy() const {
    const std::lock_guard<std::mutex> lock(*mutex);
    return *busy;
}

// The flag does not record who set it: false frees the images for every copy, so only the holder
// should clear it.
void World::setBusy(bool value) {
    const std::lock_guard<std::mutex> lock(*mutex);
    *busy = value;
}

bool World::acquireBusy(std::chrono::milliseconds maxWait) {
    // A steady clock keeps the wait right when the system's time is changed meanwhile.
    const auto deadline = std::chrono::steady_clock::now() + maxWait;
    while (true) {
        {
            // The inner block ends the hold before the sleep, otherwise the holder could not take
            // the mutex to clear the flag.
            const std::lock_guard<std::mutex> lock(*mutex);
            if (!*busy) {
                *busy = true;
                return true;
            }
        }
        // Tested after the flag, so a wait of 0 still makes one attempt. With a limit of 25 ms the
        // attempts come at about 0, 10, 20 and 30 ms, and the last one gives up.
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(busyPollInterval);
    }
}

// Compares the names of components only; a sub-component of that name is not found.
bool World::hasComponent(const std::string& name) const {
    for (const SampleComponent& component : sampleComponents) {
        if (component.name == name) {
            return true;
        }
    }
    return false;
}

// The index is not checked. The reference is lost when components are added or removed, as the
// vector may move its elements.
ObjectSample& World::getComponentObject(std::size_t i) {
    return sampleComponents[i].objectSample;
}

const ObjectSample& World::getComponentObject(std::size_t i) const {
    return sampleComponents[i].objectSample;
}

ObjectSample& World::getSubComponentObject(std::size_t i, std::size_t j) {
    return sampleComponents[i].sampleSubComponents[j].objectSample;
}

const ObjectSample& World::getSubComponentObject(std::size_t i, std::size_t j) const {
    return sampleComponents[i].sampleSubComponents[j].objectSample;
}

std::size_t World::getNumberOfObjects() const {
    std::size_t count = sampleComponents.size();
    for (const SampleComponent& component : sampleComponents) {
        count += component.sampleSubComponents.size();
    }
    return count;
}

long World::getComponentMeshIndex(std::size_t i) const {
    if (i >= sampleComponents.size()) {
        return -1;
    }
    std::size_t index = 0;
    for (std::size_t k = 0; k < i; ++k) {
        // Each earlier component has to count with its sub-components' meshes: if component 0 has
        // 2 of its own and 3 below it, component 1 starts at 5. A component without meshes gets
        // the position where the next one starts.
        index += sampleComponents[k].getNumberOfMeshes();
    }
    return static_cast<long>(index);
}

long World::getSubComponentMeshIndex(std::size_t i, std::size_t j) const {
    // The order matters: the first test keeps the second from indexing past the components.
    if (i >= sampleComponents.size() || j >= sampleComponents[i].sampleSubComponents.size()) {
        return -1;
    }
    const SampleComponent& component = sampleComponents[i];
    std::size_t index = component.objectSample.meshes.size();
    for (std::size_t k = 0; k < j; ++k) {
        index += component.sampleSubComponents[k].objectSample.meshes.size();
    }
    // With the component starting at 5, 2 meshes of its own and 1 in sub-component 0,
    // sub-component 1 starts at 5 + 2 + 1 = 8.
    return getComponentMeshIndex(i) + static_cast<long>(index);
}

int registerWorldMetaType() {
    return qRegisterMetaType<World>("World");
}

std::vector<std::string> World::meshesNotClosed() const {
    std::vector<std::string> messages;
    const auto add = [&messages](const std::string& name, const ObjectSample& object) {
        for (const auto& [file, mesh] : object.meshes) {
            // An entry may have no mesh, or one that is named and not loaded yet; both are passed
            // over, so the report covers only what has been read so far.
            if (mesh && mesh->loaded && mesh->openEdges > 0) {
                messages.push_back("Object " + shortenedForMessage(name) + ": its mesh file \"" +
                                   shortenedForMessage(file.string()) + "\" " + Mesh::notClosedText(mesh->openEdges));
            }
        }
    };
    for (const SampleComponent& component : sampleComponents) {
        add(component.name, component.objectSample);
        for (const SampleSubComponent& sub : component.sampleSubComponents) {
            add(sub.name, sub.objectSample);
        }
    }
    return messages;
}
