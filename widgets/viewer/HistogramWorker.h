#pragma once

#include "widgets/viewer/HistogramMath.h"

#include <QObject>

#include <vector>

// Computes one histogram of an image viewer in a thread of its own, on a private copy of the pixels: moved
// to a new QThread whose started() runs start(); the result comes back through histogramGenerated (queued),
// then finished.
class HistogramWorker : public QObject {
    Q_OBJECT

public:
    HistogramWorker(std::vector<float> data, int Nbins, float lowEdge, float highEdge, bool logScale);

signals:
    void histogramGenerated(std::pair<std::vector<float>, std::vector<long long>> histogram);
    void finished();

public slots:
    void start();

private:
    std::vector<float> data;
    int Nbins;
    float lowEdge;
    float highEdge;
    bool logScale;
};
