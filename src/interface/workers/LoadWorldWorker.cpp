/*
 * Turns a project file into a World in stages: read and parse the JSON, fill the World, then
 * compute a spectrum whose result is thrown away and whose exceptions matter. The World stays
 * local to load() until the last signal, so a failed or canceled load hands nothing out.
 * Cancelling sets an atomic flag that load() looks at between stages, and start() turns whatever a
 * stage throws into the error signal.
 */
#include "interface/workers/LoadWorldWorker.h"

#include "interface/workers/WorkerMetaTypes.h"

#include "core/Logger.h"
#include "core/Utilities.h"
#include "renderer/Spectrum.h"
#include "renderer/TubeTable.h"
#include "world/JsonFile.h"

#include <QFile>

#include <algorithm>
#include <exception>
#include <optional>
#include <string>

using boost::log::trivial::info;

namespace {

// The source with a tube's voltage and anode angle or thickness brought to the nearest end of its table;
// any other source as it is.
SourceSettings withinTubeTable(SourceSettings source) {
    if (source.type < 1 || source.type > 3) {
        return source;
    }
    // Type 3 is looked up by anode thickness in the transmission table, types 1 and 2 by anode
    // angle in the reflexion table.
    const TubeTableAxes& axes = tubeTableAxes(source.type == 3 ? TubeKind::Transmission : TubeKind::Reflexion);
    // The table is in kilovolts and the source in volts: if the last entry were 300, a voltage of
    // 350000 would become 300000. The axes must ascend, because clamp needs its lower bound first.
    source.voltage = std::clamp(source.voltage, axes.voltagesKv.front() * 1000.0, axes.voltagesKv.back() * 1000.0);
    // A reference into the by-value parameter, so the caller's source is untouched.
    double& second = source.type == 3 ? source.anodeThickness : source.anodeAngle;
    second = std::clamp(second, double(axes.secondAxis.front()), double(axes.secondAxis.back()));
    return source;
}

} // namespace

std::optional<QJsonObject> readProjectObject(const QFileInfo& projectFile, QString& problem,
                                             std::vector<RepeatedKey>* repeated) {
    const std::string path = projectFile.absoluteFilePath().toUtf8().toStdString();
    // The escaped form is for messages only; the file is opened by its real path.
    const std::string said = escapedControlCharacters(path);
    QFile file(projectFile.absoluteFilePath());
    // The kind of file is tested first, so open is not even tried on anything else.
    if (!isRegularFile(path) || !file.open(QIODevice::ReadOnly)) {
        BOOST_LOG_SEV(globalLogger(), boost::log::trivial::error) << "Can't open file " << said;
        problem = QString("Can't open file ") + QString::fromStdString(said);
        return std::nullopt;
    }
    const QByteArray content = file.readAll();
    if (content.isEmpty()) {
        BOOST_LOG_SEV(globalLogger(), boost::log::trivial::error) << "The project file " << said << " is empty";
        problem = LoadWorldWorker::tr("The file is empty !");
        return std::nullopt;
    }
    std::string parseProblem;
    // On failure this is empty and is returned as such below, with the problem text filled in.
    std::optional<QJsonObject> object = parseJsonObject(content, parseProblem, repeated);
    if (!object) {
        BOOST_LOG_SEV(globalLogger(), boost::log::trivial::error)
            << "Cannot read project file " << said << " : " << parseProblem;
        problem = LoadWorldWorker::tr("The file is not a project file: ") + QString::fromStdString(said) + "\n" +
                  QString::fromStdString(parseProblem);
    }
    return object;
}

LoadWorldWorker::LoadWorldWorker(const QFileInfo& projectFile, const QString& resourcesDir, const QString& projectDir,
                                 QObject* parent)
    : QObject(parent), projectFile(projectFile), resourcesDir(resourcesDir), projectDir(projectDir) {
    registerWorkerMetaTypes();
}

void LoadWorldWorker::cancel() {
    cancelRequested = true;
}

void LoadWorldWorker::start() {
    // load() sends its own closing signal on each normal path, so only exceptions are reported
    // here.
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
    // Both folders are built from projectDir, so setDirectories has to run first.
    world.projectionsDirectory = world.projectDir + "/projections/";
    world.reconstructionDirectory = world.projectDir + "/reconstructions/";

    const std::string path = projectFile.absoluteFilePath().toUtf8().toStdString();
    BOOST_LOG_SEV(globalLogger(), info) << "LoadSaveFromFile " << path;
    QString problem;
    std::vector<RepeatedKey> repeated;
    const std::optional<QJsonObject> object = readProjectObject(projectFile, problem, &repeated);
    if (!object) {
        emit error(problem);
        return;
    }
    logRepeatedProjectKeys(repeated, *object);
    world.read(*object);
    // A mesh that is not closed is only logged; loading goes on.
    for (const std::string& message : world.meshesNotClosed()) {
        BOOST_LOG_SEV(globalLogger(), boost::log::trivial::warning) << message;
    }
    BOOST_LOG_SEV(globalLogger(), info) << "world.projectDirectory=" << escapedControlCharacters(world.projectDir);
    BOOST_LOG_SEV(globalLogger(), info) << "projectionsDirectory="
                                        << escapedControlCharacters(world.projectionsDirectory);
    BOOST_LOG_SEV(globalLogger(), info) << "reconstructionDirectory="
                                        << escapedControlCharacters(world.reconstructionDirectory);

    if (cancelRequested) {
        emit canceled();
        return;
    }
    // A tube setting outside its table opens as it is, flagged by the source editor where the user mends it
    // (a run refuses it); the filters and the detection chain are checked all the same.
    const SourceSettings stored = world.source;
    world.source = withinTubeTable(stored);
    Spectrum spectrum;
    spectrum.compute(world);
    // The clamped source served the check alone; the World handed out keeps the values from the
    // file. If compute throws, this is skipped, but the World is then discarded.
    world.source = stored;
    if (cancelRequested) {
        emit canceled();
        return;
    }
    // Set only after the checks have passed, and before the signal passes the World on.
    world.initialized = true;
    emit finished(world);
}
