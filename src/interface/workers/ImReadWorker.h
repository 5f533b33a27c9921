#pragma once

// Reads one image for display in a worker thread (WorkerLaunch.h): fileStem + ".tif" when it exists, else
// fileStem + ".edf". A missing file is reported by error, not thrown. Always ends with finished().

#include "interface/workers/WorkerMetaTypes.h"

#include <QObject>
#include <QString>

class ImReadWorker : public QObject {
    Q_OBJECT

public:
    explicit ImReadWorker(const QString& fileStem, QObject* parent = nullptr);

signals:
    void error(QString message);
    void imLoaded(MemoryImagePtr image);
    void finished();

public slots:
    void start();

private:
    QString fileStem;
};
