#include "interface/reconstruction/ReconstructionWorker.h"

#include <exception>
#include <mutex>

ReconstructionWorker::ReconstructionWorker(std::shared_ptr<Reconstruction> reconstruction, QObject* parent)
    : QObject(parent), reconstruction(std::move(reconstruction)) {
    // Called from the engine's threads; the signal reaches the tab queued.
    this->reconstruction->setProgressCallback([this](float value, float remaining, std::string step) {
        emit progress(value, remaining, QString::fromStdString(step));
    });
    this->reconstruction->setWarningCallback(
        [this](const std::string& message) { emit warning(QString::fromStdString(message)); });
}

void ReconstructionWorker::start() {
    // Released before the tab hears of the end: the deletions it deferred until then take the same lock.
    std::unique_ptr<OutputFolderLock> lock = std::move(runLock);
    try {
        reconstruction->preprocessing();
        reconstruction->backprojection();
        lock.reset();
        emit finished(reconstruction->isCancelled());
    } catch (const std::exception& e) {
        lock.reset();
        emit error(QString::fromUtf8(e.what()));
    } catch (...) {
        lock.reset();
        emit error(tr("Unknwown error encountered"));
    }
}

void ReconstructionWorker::cancel() {
    std::lock_guard<std::mutex> lock(reconstruction->mutex);
    reconstruction->cancelled = true;
}
