#pragma once

// Reads a project file into a fresh World in the loading thread and hands it back by value: the file is
// parsed, read into the World, and the World's spectrum computed once as a check that its source, filters
// and detector can be evaluated. Ends with exactly one of finished(world), error(message) or canceled().
// A cancel only takes effect once the file is parsed (and again after the spectrum check).

#include "world/JsonFile.h"
#include "world/World.h"

#include <QFileInfo>
#include <QJsonObject>
#include <QObject>
#include <QString>

#include <atomic>
#include <optional>
#include <vector>

// The JSON object of a project file, or nothing with the loading's error text in `problem`: "Can't open file "
// + path (also for what is no regular file, so that a FIFO never blocks), "The file is empty !", or "The file
// is not a project file: " + path + the parser's message (text that is not a JSON object would read as a
// default World that the next save writes over the project). Failures are logged at error severity. A key
// written twice in one object takes its last value; `repeated`, when given, receives such keys (parseJsonObject).
std::optional<QJsonObject> readProjectObject(const QFileInfo& projectFile, QString& problem,
                                             std::vector<RepeatedKey>* repeated = nullptr);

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
