#pragma once

// Runs the projection renderer over a private copy of the World in a worker thread (WorkerLaunch.h): the
// images of a simulation run, or of a preview, under the output prefix. Ends with finished(cancelled), or
// after a failure with error alone (its creator connects error to the thread's quit), or, when it judges its
// World first (checkBeforeRendering) and a check refuses it, with refused alone, nothing rendered.

#include "renderer/Renderer.h"
#include "renderer/RunChecks.h"
#include "world/World.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

#include <string>

class RendererWorker : public QObject {
    Q_OBJECT

public:
    explicit RendererWorker(World world, QObject* parent = nullptr);
    ~RendererWorker() override;

    // Prefix of every image file: a folder followed by "/", or a folder followed by "/preview_".
    void setOutputDirectory(const std::string& prefix);
    void setImageExtension(const std::string& extension);
    // Before it renders, the worker judges its World for `scope` (renderer/RunChecks.h), with the memory the
    // process holds then: a preview's checks take the spectrum and the memory estimate, which take time.
    void checkBeforeRendering(RunScope scope);
    // The sample's footprint the run's checks made (RunVerdict::footprint), for the renderer to take; the
    // worker's own checks hand it theirs.
    void setSampleFootprint(std::shared_ptr<RunFootprint> footprint);

signals:
    void finished(bool bCancelled);
    void error(QString errorMessage);
    // The checks refused the World: each problem, in the checks' words. Nothing was rendered.
    void refused(QStringList problems);
    void progress(int current, int sum, int total, double runTime, int step);

public slots:
    void start();
    // Called directly from the GUI thread: the renderer stops before its next image.
    void cancel();

private:
    World world; // first: the renderer refers to it
    Renderer renderer;
    std::string outputDirectory;
    std::optional<RunScope> checkedScope;
};
