#include "interface/workers/LoadWorldWorker.h"

#include "interface/workers/WorkerMetaTypes.h"

#include "core/ErrorReporting.h"
#include "core/Utilities.h"
#include "renderer/Spectrum.h"
#include "world/JsonFile.h"

#include <QFile>

#include <exception>
#include <optional>
#include <stdexcept>
#include <string>

using boost::log::trivial::info;

LoadWorldWorker::LoadWorldWorker(const QFileInfo& projectFile, const QString& resourcesDir, const QString& projectDir,
                                 QObject* parent)
    : QObject(parent), projectFile(projectFile), resourcesDir(resourcesDir), projectDir(projectDir) {
    registerWorkerMetaTypes();
}

void LoadWorldWorker::cancel() {
    cancelRequested = true;
}

void LoadWorldWorker::start() {
    try {
        load();
    } catch (const std::exception& e) {
        emit error(QString::fromUtf8(e.what()));
    } catch (...) {
        emit error(tr("Unknown error encountered"));
    }
}

void LoadWorldWorker::load() {
    World world;
    world.setDirectories(resourcesDir.toUtf8().toStdString(), projectDir.toUtf8().toStdString());
    world.projectionsDirectory = world.projectDir + "/projections/";
    world.reconstructionDirectory = world.projectDir + "/reconstructions/";

    const std::string path = projectFile.absoluteFilePath().toUtf8().toStdString();
    BOOST_LOG_SEV(globalLogger(), info) << "LoadSaveFromFile " << path;
    // Opening a FIFO would wait for a writer that may never come, with no way to cancel.
    QFile file(projectFile.absoluteFilePath());
    if (!isRegularFile(path) || !file.open(QIODevice::ReadOnly)) {
        THROW_WITH_STACKTRACE(std::runtime_error, "Can't open file " + path);
    }
    const QByteArray content = file.readAll();
    if (content.isEmpty()) {
        emit error(tr("The file is empty !"));
        return;
    }
    // Text that is not a JSON object would read as a default World that the next save writes over the
    // project: it is refused, and the open project stays as it was.
    std::string problem;
    const std::optional<QJsonObject> object = parseJsonObject(content, problem);
    if (!object) {
        BOOST_LOG_SEV(globalLogger(), boost::log::trivial::error)
            << "Cannot read project file " << path << " : " << problem;
        emit error(tr("The file is not a project file: ") + QString::fromStdString(path) + "\n" +
                   QString::fromStdString(problem));
        return;
    }
    world.read(*object);
    BOOST_LOG_SEV(globalLogger(), info) << "world.projectDirectory=" << world.projectDir;
    BOOST_LOG_SEV(globalLogger(), info) << "projectionsDirectory=" << world.projectionsDirectory;
    BOOST_LOG_SEV(globalLogger(), info) << "reconstructionDirectory=" << world.reconstructionDirectory;
    file.close();

    if (cancelRequested) {
        emit canceled();
        return;
    }
    Spectrum spectrum;
    spectrum.compute(world);
    if (cancelRequested) {
        emit canceled();
        return;
    }
    world.initialized = true;
    emit finished(world);
}
