#include "interface/workers/ProjectLoading.h"

#include "interface/shell/LoadingDialog.h"
#include "interface/workers/LoadWorldWorker.h"
#include "interface/workers/WorkerLaunch.h"

#include "core/Logger.h"

#include <QMessageBox>
#include <QStringList>

#include <string>
#include <vector>

namespace {

QString joinedTexts(const std::vector<std::string>& texts) {
    QStringList list;
    for (const std::string& text : texts) {
        list << QString::fromUtf8(text.c_str());
    }
    return list.join(QStringLiteral(", "));
}

// A file written or mended by hand: its keys that nothing reads (a misspelt name reads as one) and the settings
// it lacks, with the values they took. A save writes the project as it is open, so it drops the first and
// writes the second: said before the user saves. Empty when the file holds every setting and nothing else.
QString settingsNotInTheFileText(const World& world) {
    QStringList paragraphs;
    if (!world.unknownKeys.empty()) {
        paragraphs << QObject::tr("Settings that Quillon does not know, ignored: %1.\nSaving the project drops them: "
                                  "to keep the value of a misspelt one, correct its name in the file with a text "
                                  "editor and open the project again before you save it here.")
                          .arg(joinedTexts(world.unknownKeys));
    }
    const std::vector<std::string> missing = world.missingSettingsTexts();
    if (!missing.empty()) {
        paragraphs << QObject::tr("Settings missing from the file, used with these values: %1.\nSaving the project "
                                  "writes these values.")
                          .arg(joinedTexts(missing));
    }
    return paragraphs.join(QStringLiteral("\n\n"));
}

} // namespace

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
        const QString settings = settingsNotInTheFileText(*loaded);
        if (!settings.isEmpty()) {
            QMessageBox box(QMessageBox::Warning, QObject::tr("Project file settings"),
                            QObject::tr("%1 is not as Quillon writes a project file.").arg(projectFile.fileName()),
                            QMessageBox::Ok, parent);
            box.setInformativeText(settings);
            box.exec();
        }
    }
    return loaded;
}
