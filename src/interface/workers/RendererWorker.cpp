/*
 * The setters store the output prefix, image extension, check scope and footprint that start()
 * works from, so they belong before the thread starts. start() judges the World if a scope was
 * given, renders everything in one blocking call and turns the outcome, exceptions included, into
 * a closing signal. That call keeps the worker's event loop busy, so a queued cancel() would run
 * only after the rendering had ended.
 */
#include "interface/workers/RendererWorker.h"

#include "interface/workers/WorkerMetaTypes.h"

#include "core/Logger.h"
#include "core/Utilities.h"

#include <exception>
#include <utility>

// The parameter hides the member and has been moved from by the time the renderer is built, hence
// this->world there.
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

void RendererWorker::checkBeforeRendering(RunScope scope) {
    checkedScope = scope;
}

void RendererWorker::setSampleFootprint(std::shared_ptr<RunFootprint> footprint) {
    renderer.setSampleFootprint(std::move(footprint));
}

void RendererWorker::start() {
    try {
        if (checkedScope) {
            RunCheckContext context;
            context.scope = *checkedScope;
            context.program = RunProgram::Desktop;
            // The program holds the project, its meshes included; what the render takes comes on top.
            context.memory = ProcessMemory{residentBytes(), true, std::nullopt};
            const RunVerdict verdict = judgeRun(world, context);
            if (verdict.refused()) {
                QStringList problems;
                for (const std::string& problem : verdict.refusals) {
                    problems << QString::fromStdString(problem);
                }
                emit refused(problems);
                // Leaving here keeps finished from following refused.
                return;
            }
            // Set only when a scope was given; otherwise the renderer keeps what
            // setSampleFootprint passed, if anything.
            renderer.setSampleFootprint(verdict.footprint);
        }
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
