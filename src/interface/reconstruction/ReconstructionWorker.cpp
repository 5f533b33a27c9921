#include "interface/reconstruction/ReconstructionWorker.h"

#include <exception>
#include <mutex>

ReconstructionWorker::ReconstructionWorker(std::shared_ptr<Reconstruction> reconstruction, QObject* parent)
    : QObject(parent), reconstruction(std::move(reconstruction)) {
    // Called from the engine's threads; the signal reaches the tab queued.
    this->reconstruction->setProgressCallback([this](float value, float remaining, std::string step) {
        emit progress(value, remaining, QString::fromStdString(step));
    });
}

void ReconstructionWorker::start() {
    try {
        std::unique_ptr<OutputFolderLock> lock = std::move(readingLock);
        reconstruction->preprocessing();
        lock.reset();
        reconstruction->backprojection();
        emit finished(reconstruction->isCancelled());
    } catch (const std::exception& e) {
        emit error(QString::fromUtf8(e.what()));
    } catch (...) {
        emit error(tr("Unknwown error encountered"));
    }
}

void ReconstructionWorker::cancel() {
    std::lock_guard<std::mutex> lock(reconstruction->mutex);
    reconstruction->cancelled = true;
}
