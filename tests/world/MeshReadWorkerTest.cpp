/*
 * These tests drive a mesh-reading worker in two ways and check its signals and the meshes it
 * leaves behind. Some call start() directly on the test's thread, so the signals have arrived by
 * the time it returns and signal spies can count them. The others go through runOnThread, which
 * gives the worker a thread of its own and records its signals in order in a SignalLog. The
 * temporary folders and the shared MeshManager link the pieces: a test writes STL files, registers
 * names as unloaded meshes, then builds the worker from those meshes and the manager's folders.
 * Cubes of different edge lengths show which file was read.
 */
#include "mesh/MeshReadWorker.h"
#include "SampleFixture.h"
#include "StlFixtures.h"
#include "mesh/MeshManager.h"
#include "world/SampleComponent.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSignalSpy>
#include <QThread>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace fs = boost::filesystem;

namespace {

// QCoreApplication takes argc by reference and keeps using argv, so both need static storage that
// lasts as long as the application.
int argc = 1;
char applicationName[] = "test_sample";
char* argv[] = {applicationName, nullptr};
std::unique_ptr<QCoreApplication> application;

class MeshReadWorkerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Queued signals from the worker's thread need an application and its event loop.
        if (QCoreApplication::instance() == nullptr) {
            application = std::make_unique<QCoreApplication>(argc, argv);
        }
    }
    // The pointer stays null when another suite had already created the application, and reset()
    // then leaves that one alone.
    static void TearDownTestSuite() { application.reset(); }

    // The object's meshes as the scene editors register them: a new, unloaded mesh per name.
    SampleComponent componentWithMeshes(const std::vector<std::string>& names) {
        SampleComponent component;
        for (const std::string& name : names) {
            component.objectSample.addMesh(name, MeshManager::getInstance().addMesh(name));
        }
        return component;
    }

    // The caller owns the result: the direct tests hold it in a unique_ptr, while runOnThread
    // hands its deletion to deleteLater.
    MeshReadWorker* workerFor(const ObjectSample& object) {
        const MeshManager& manager = MeshManager::getInstance();
        return new MeshReadWorker(object.getId(), object.meshes, manager.dataDir, manager.meshesDir);
    }

    MeshFolders folders;
};

// The signals of one run, in order, as the GUI thread receives them.
class SignalLog : public QObject {
public:
    std::vector<std::string> events;

    // With the log as context object, the lambdas run on the log's thread. Signals from a worker
    // on another thread are queued, so events is touched by one thread and needs no lock.
    void follow(MeshReadWorker* worker) {
        connect(worker, &MeshReadWorker::error, this,
                [this](const QString& message) { events.push_back("error " + message.toStdString()); });
        connect(worker, &MeshReadWorker::meshLoaded, this,
                [this](quint64 id) { events.push_back("meshLoaded " + std::to_string(id)); });
        connect(worker, &MeshReadWorker::finished, this, [this] { events.push_back("finished"); });
    }
};

// Runs the worker on its own thread the way the scene editors do, and waits until the thread is gone.
void runOnThread(MeshReadWorker* worker, SignalLog& log, const std::function<void()>& afterStart = {}) {
    auto* thread = new QThread;
    // The move has to precede the start: the connection to started then runs start() on the new
    // thread, because a slot runs where its receiver lives.
    worker->moveToThread(thread);
    QObject::connect(thread, &QThread::started, worker, &MeshReadWorker::start);
    log.follow(worker);
    QObject::connect(worker, &MeshReadWorker::finished, worker, &QObject::deleteLater);
    // An error also asks for deletion and for the thread to quit, but neither interrupts start().
    // The deletion waits until control is back in the thread's event loop, so signals emitted
    // after an error still arrive.
    QObject::connect(worker, &MeshReadWorker::error, worker, &QObject::deleteLater);
    QObject::connect(worker, &MeshReadWorker::finished, thread, &QThread::quit);
    QObject::connect(worker, &MeshReadWorker::error, thread, &QThread::quit);
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    // A QPointer turns null when its object is destroyed, which allows the check for the worker's
    // deletion without touching freed memory.
    QPointer<MeshReadWorker> watched(worker);
    QSignalSpy threadGone(thread, &QObject::destroyed);
    thread->start();
    // The callback runs on the calling thread while the worker may be in the middle of its read.
    if (afterStart) {
        afterStart();
    }
    // Waiting runs this thread's event loop, which delivers the queued log entries, the thread's
    // quit and its deletion. Blocking in another way would stall all three.
    ASSERT_TRUE(threadGone.wait(30000)) << "the thread never ended";
    EXPECT_TRUE(watched.isNull()) << "the worker was not freed";
}

} // namespace

TEST_F(MeshReadWorkerTest, LoadsTheUnloadedMeshesAndReportsEachFailureOnce) {
    writeFile(folders.data / "a.stl", cubeStl(1));
    writeFile(folders.data / "c.stl", cubeStl(3));
    // No case creates b.stl. The error is expected to name the path in the data folder, although
    // the mesh was registered under the bare name.
    const std::string nowhere = (folders.data / "b.stl").string();
    struct Case {
        const char* what;
        std::vector<std::string> names;
        std::vector<std::string> errors;
    };
    const Case cases[] = {
        {"a bare name found in the data folder", {"a.stl"}, {}},
        {"the second of three fails", {"a.stl", "b.stl", "c.stl"}, {"Can't open mesh file " + nowhere}},
        {"a name that exists nowhere", {"b.stl"}, {"Can't open mesh file " + nowhere}},
        {"no mesh", {}, {}},
    };
    for (const Case& c : cases) {
        // The cases reuse names, so the manager is reset each time; a.stl would otherwise be
        // registered from the case before.
        MeshManager::getInstance().reset(folders.data.string(), folders.meshes.string());
        SampleComponent component = componentWithMeshes(c.names);
        std::unique_ptr<MeshReadWorker> worker(workerFor(component.objectSample));
        QSignalSpy errors(worker.get(), &MeshReadWorker::error);
        QSignalSpy loaded(worker.get(), &MeshReadWorker::meshLoaded);
        QSignalSpy finished(worker.get(), &MeshReadWorker::finished);
        worker->start();

        // A wrong count has to stop the test here, since the loop below indexes the recorded
        // errors.
        ASSERT_EQ(errors.size(), static_cast<int>(c.errors.size())) << c.what;
        for (std::size_t i = 0; i < c.errors.size(); ++i) {
            EXPECT_EQ(errors[i][0].toString().toStdString(), c.errors[i]) << c.what;
        }
        // meshLoaded marks the end of the run, not one mesh: it comes once for three names, for
        // none, and when the single mesh failed.
        ASSERT_EQ(loaded.size(), 1) << c.what;
        EXPECT_EQ(loaded[0][0].value<quint64>(), component.objectSample.getId()) << c.what;
        EXPECT_EQ(finished.size(), 1) << c.what;
        for (const auto& entry : component.objectSample.meshes) {
            const bool found = entry.first != "b.stl";
            ASSERT_EQ(entry.second->loaded, found) << c.what << ": " << entry.first;
            if (found) { // the sizes show that each name got its own file
                const float edge = entry.first == "a.stl" ? 1.0f : 3.0f;
                EXPECT_EQ(entry.second->getBoundingBox(glm::mat4(1.0f))[1], edge) << c.what << ": " << entry.first;
            }
        }
    }
}

TEST_F(MeshReadWorkerTest, MeshesLoadedAlreadyAreNotReadAgain) {
    writeFile(folders.data / "part.stl", cubeStl(1));
    SampleComponent component = componentWithMeshes({"part.stl"});
    // This shares the mesh with the component, so the later check sees whatever the worker does to
    // it.
    const MeshPtr mesh = component.objectSample.meshes.at("part.stl");
    ASSERT_EQ(mesh->load((folders.data / "part.stl").string()), "");
    writeFile(folders.data / "part.stl", cubeStl(5)); // a read now would change the mesh

    std::unique_ptr<MeshReadWorker> worker(workerFor(component.objectSample));
    QSignalSpy errors(worker.get(), &MeshReadWorker::error);
    QSignalSpy finished(worker.get(), &MeshReadWorker::finished);
    worker->start();
    EXPECT_EQ(errors.size(), 0);
    EXPECT_EQ(finished.size(), 1);
    // An edge of 1 is the mesh loaded by hand; a second read would have given 5.
    EXPECT_EQ(mesh->getBoundingBox(glm::mat4(1.0f))[1], 1.0f);
}

TEST_F(MeshReadWorkerTest, ANameThatNamesAFileIsReadFromThereBeforeTheDataFolder) {
    const fs::path elsewhere = folders.dir / "elsewhere" / "part.stl";
    writeFile(elsewhere, cubeStl(2));
    // A decoy: the same path repeated below the data folder, with edge 1. Joining the data folder
    // and the name first would find this file instead of the one with edge 2.
    writeFile(folders.data / elsewhere.relative_path(), cubeStl(1));
    SampleComponent component = componentWithMeshes({elsewhere.string()});
    MeshReadWorker worker(component.objectSample.getId(), component.objectSample.meshes, folders.data.string(),
                          folders.meshes.string());
    QSignalSpy errors(&worker, &MeshReadWorker::error);
    worker.start();
    EXPECT_EQ(errors.size(), 0);
    EXPECT_EQ(component.objectSample.meshes.begin()->second->getBoundingBox(glm::mat4(1.0f))[1], 2.0f);
}

TEST_F(MeshReadWorkerTest, RunsOnItsOwnThreadAndOutlivesAComponentDeletedWhileItReads) {
    // Large enough that the read is still going on when the component is deleted.
    std::vector<Facet> facets;
    for (int copy = 0; copy < 20000; ++copy) {
        for (Facet facet : unitCube()) {
            facets.push_back(facet);
        }
    }
    writeFile(folders.data / "large.stl", binaryStl(facets));
    writeFile(folders.data / "small.stl", cubeStl(1));
    auto component = std::make_unique<SampleComponent>(componentWithMeshes({"large.stl", "small.stl"}));
    // The id is taken now because the component is gone when the signals are compared.
    const std::uint64_t id = component->objectSample.getId();
    SignalLog log;
    // Deleting the component drops its references to the meshes, so the worker has to keep the
    // meshes alive itself and not reach back into the component.
    runOnThread(workerFor(component->objectSample), log, [&component] { component.reset(); });

    // The run ends normally and reports the id of an object that no longer exists, so a receiver
    // has to cope with an id it can't find.
    EXPECT_EQ(log.events, (std::vector<std::string>{"meshLoaded " + std::to_string(id), "finished"}));
    // The meshes live on in the manager, loaded, for whoever still holds the names.
    EXPECT_TRUE(MeshManager::getInstance().getMesh("large.stl")->loaded);
    // The full facet count shows that the deletion did not cut the read short.
    EXPECT_EQ(MeshManager::getInstance().getMesh("large.stl")->triangles.size(), facets.size());
    EXPECT_TRUE(MeshManager::getInstance().getMesh("small.stl")->loaded);
}

TEST_F(MeshReadWorkerTest, ANameTheFileSystemCannotHoldFailsAloneAndTheOthersLoad) {
    writeFile(folders.data / "a.stl", cubeStl(1));
    // A name too long for the file system: its status cannot be queried; it is that mesh's failure.
    const std::string tooLong(5000, 'z');
    SampleComponent component = componentWithMeshes({"a.stl", tooLong});
    SignalLog log;
    runOnThread(workerFor(component.objectSample), log);

    // The error comes first and the run still goes on to meshLoaded and finished, even though
    // runOnThread ties the error to deletion and quitting.
    ASSERT_EQ(log.events.size(), 3u);
    EXPECT_EQ(log.events[0], "error Can't open mesh file " + (folders.data / tooLong).string());
    EXPECT_EQ(log.events[1], "meshLoaded " + std::to_string(component.objectSample.getId()));
    EXPECT_EQ(log.events[2], "finished");
    EXPECT_TRUE(component.objectSample.meshes.at("a.stl")->loaded);
    EXPECT_FALSE(component.objectSample.meshes.at(tooLong)->loaded);
}
