#pragma once

// Runs a reconstruction engine's two stages, preprocessing then backprojection, in a worker thread
// (WorkerLaunch.h). Ends with finished(cancelled), or after a failure with error alone; every warning of the
// engine is told by warning as it is logged. The engine is shared
// with the tab, which cancels the run through cancel() called directly from the GUI thread.

#include "reconstruction/Reconstruction.h"
#include "world/OutputFolderLock.h"

#include <QObject>
#include <QString>

#include <memory>
#include <utility>

class ReconstructionWorker : public QObject {
    Q_OBJECT

public:
    // Installs the engine's progress and warning callbacks: every call becomes one queued signal.
    explicit ReconstructionWorker(std::shared_ptr<Reconstruction> reconstruction, QObject* parent = nullptr);

    // The lock on the projections folder that the run holds from its start until the volume is written, so that
    // no deletion elsewhere (which takes that lock) removes the radiographs, the processed stack or the result
    // meanwhile; released before finished or error is sent. Set before the thread starts.
    void holdUntilWritten(std::unique_ptr<OutputFolderLock> lock) { runLock = std::move(lock); }

signals:
    void error(QString message);
    void finished(bool bCancelled);
    // value: fraction done (0 to 1); remaining: seconds, negative when unknown; step: the engine's step name.
    void progress(float value, float remaining, QString step);
    void warning(QString message);

public slots:
    void cancel();
    void start();

private:
    std::shared_ptr<Reconstruction> reconstruction;
    std::unique_ptr<OutputFolderLock> runLock;
};
