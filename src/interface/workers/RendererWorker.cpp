#include "interface/workers/RendererWorker.h"

#include "interface/workers/WorkerMetaTypes.h"

#include "core/Logger.h"

#include <exception>

RendererWorker::RendererWorker(World world, QObject* parent)
    : QObject(parent), world(std::move(world)), renderer(this->world) {
    registerWorkerMetaTypes();
    // Called from the rendering threads; each call becomes one queued signal.
    renderer.setProgressCallback([this](int current, int sum, int total, double runTime, int step) {
        emit progress(current, sum, total, runTime, step);
    });
}

RendererWorker::~RendererWorker() = default;

void RendererWorker::setOutputDirectory(const std::string& prefix) {
    outputDirectory = prefix;
}

void RendererWorker::setImageExtension(const std::string& extension) {
    renderer.setOutputExtension(extension);
}

void RendererWorker::start() {
    try {
        renderer.computeAll(outputDirectory);
        emit finished(renderer.isCancelled());
    } catch (const std::exception& e) {
        emit error(QString::fromUtf8(e.what()));
    } catch (...) {
        emit error(tr("Unknwown error encountered"));
    }
}

void RendererWorker::cancel() {
    BOOST_LOG_SEV(globalLogger(), boost::log::trivial::info) << "Canceling simulation.";
    renderer.cancel();
}
