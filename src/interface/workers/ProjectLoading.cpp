#include "interface/workers/ProjectLoading.h"

#include "interface/shell/LoadingDialog.h"
#include "interface/workers/LoadWorldWorker.h"
#include "interface/workers/WorkerLaunch.h"

#include "core/Logger.h"

#include <QMessageBox>
#include <QStringList>

std::optional<World> loadProjectWorld(QWidget* parent, const QFileInfo& projectFile, const QString& resourcesDir,
                                      const QString& projectDir) {
    LoadingDialog dialog("Loading project", parent);
    auto* worker = new LoadWorldWorker(projectFile, resourcesDir, projectDir);
    WorkerLaunch<LoadWorldWorker> launch(worker);
    QThread* thread = launch.thread();
    std::optional<World> loaded;

    QObject::connect(worker, &LoadWorldWorker::finished, &dialog, [&loaded, thread](const World& world) {
        loaded = world;
        thread->quit();
    });
    QObject::connect(worker, &LoadWorldWorker::error, &dialog, [parent, thread](const QString& message) {
        BOOST_LOG_SEV(globalLogger(), boost::log::trivial::error)
            << "Project loading error: " << message.toUtf8().toStdString();
        QMessageBox::warning(parent, QObject::tr("Loading error"), message, QMessageBox::Ok);
        thread->quit();
    });
    // The flag is atomic: setting it from here while the worker's thread reads it is safe.
    QObject::connect(&dialog, &LoadingDialog::cancel, &dialog, [worker] { worker->cancel(); });
    launch.quitOn(&LoadWorldWorker::canceled);
    // Whatever the outcome, the worker goes with its thread, and the thread's end closes the dialog.
    QObject::connect(thread, &QThread::finished, worker, &QObject::deleteLater);
    QObject::connect(thread, &QThread::finished, &dialog, &QDialog::accept);

    launch.start();
    dialog.exec();
    // A mesh with holes opens (the images are wrong only through its holes); said where a mesh that cannot be
    // read is said.
    if (loaded) {
        QStringList notClosed;
        for (const std::string& message : loaded->meshesNotClosed()) {
            notClosed << QString::fromStdString(message);
        }
        if (!notClosed.isEmpty()) {
            QMessageBox::warning(parent, QObject::tr("Mesh not closed"), notClosed.join(QStringLiteral("\n")),
                                 QMessageBox::Ok);
        }
    }
    return loaded;
}
