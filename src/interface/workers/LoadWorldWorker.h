#pragma once

// Reads a project file into a fresh World in the loading thread and hands it back by value: the file is
// parsed, read into the World, and the World's spectrum computed once as a check that its source, filters
// and detector can be evaluated. Ends with exactly one of finished(world), error(message) or canceled().
// A cancel only takes effect once the file is parsed (and again after the spectrum check).

#include "world/World.h"

#include <QFileInfo>
#include <QObject>
#include <QString>

#include <atomic>

class LoadWorldWorker : public QObject {
    Q_OBJECT

public:
    LoadWorldWorker(const QFileInfo& projectFile, const QString& resourcesDir, const QString& projectDir,
                    QObject* parent = nullptr);

signals:
    void finished(World world);
    void error(QString errorMessage);
    void canceled();
    void progress(float value, float remaining, QString stepName);

public slots:
    void start();
    // Safe to call directly from the GUI thread while start() runs.
    void cancel();

private:
    void load();

    QFileInfo projectFile;
    QString resourcesDir;
    QString projectDir;
    std::atomic<bool> cancelRequested{false};
};
