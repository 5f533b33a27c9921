/*
 * Runs three dependent computations on its own copy of the World: the spectrum, then the noise
 * model from the spectrum's components, then the open beam's figures. The results go out together
 * in one signal, so a receiver gets no partial set; an exception in any step becomes one error
 * message instead.
 */
#include "interface/workers/DataWorker.h"

#include "interface/workers/WorkerMetaTypes.h"

#include "core/Logger.h"

#include <exception>
#include <memory>
#include <vector>

DataWorker::DataWorker(const World& world, QObject* parent)
    : QObject(parent), world(world), noise(std::make_shared<Noise>()) {
    // Queued signals between threads can carry only types registered with Qt.
    registerWorkerMetaTypes();
}

QString DataWorker::failurePrefix() {
    return tr("Error while computing the simulation informations.\nException: \n");
}

QString DataWorker::reasonOf(const QString& errorMessage) {
    // The unknown-exception message has "Unknown" where the prefix has a line break, so it does
    // not match and is returned whole.
    return errorMessage.startsWith(failurePrefix()) ? errorMessage.mid(failurePrefix().size()) : errorMessage;
}

void DataWorker::start() {
    const char* context = "Error while computing the simulation informations.\nException: ";
    try {
        spectrum.compute(world);
        const std::vector<SpectrumComponent> components = spectrum.components;
        // The read-outs never use the GPU.
        noise->init(world, false, components);
        emit dataLoaded(spectrum, noise, openBeamSignal(world, spectrum));
    } catch (const std::exception& e) {
        BOOST_LOG_SEV(globalLogger(), boost::log::trivial::warning) << context << "\n" << e.what();
        emit error(failurePrefix() + QString::fromUtf8(e.what()));
    } catch (...) {
        BOOST_LOG_SEV(globalLogger(), boost::log::trivial::warning) << context << "Unknown";
        emit error(tr("Error while computing the simulation informations.\nException: Unknown"));
    }
    emit finished();
}
