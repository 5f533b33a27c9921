#pragma once

// Computes the spectrum chain, the detector noise model and the open beam's figures (OpenBeam.h, the ones
// the command-line program checks) of a World copy in a worker thread (WorkerLaunch.h), for the read-outs of
// the projection and spectrum tabs. Always ends with finished(), after dataLoaded or after error.

#include "renderer/Noise.h"
#include "renderer/OpenBeam.h"
#include "renderer/Spectrum.h"
#include "world/World.h"

#include <QObject>
#include <QString>

class DataWorker : public QObject {
    Q_OBJECT

public:
    explicit DataWorker(const World& world, QObject* parent = nullptr);

    // What made the computation fail, without the worker's own words around it (the text of the exception).
    static QString reasonOf(const QString& errorMessage);

signals:
    void error(QString message);
    // The receiver shares the noise model; the worker no longer touches it.
    void dataLoaded(Spectrum spectrum, NoisePtr noise, OpenBeamSignal openBeam);
    void finished();

public slots:
    void start();

private:
    static QString failurePrefix();

    World world;
    NoisePtr noise;
    Spectrum spectrum;
};
