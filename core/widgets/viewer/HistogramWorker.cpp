/*
 * Computes one histogram from samples it owns when start runs, and emits the result before
 * finished, so that the end is announced last.
 */
#include "core/widgets/viewer/HistogramWorker.h"

#include "core/widgets/GuiMetaTypes.h"

HistogramWorker::HistogramWorker(std::vector<float> data, int Nbins, float lowEdge, float highEdge, bool logScale)
    : data(std::move(data)), Nbins(Nbins), lowEdge(lowEdge), highEdge(highEdge), logScale(logScale) {
    registerGuiMetaTypes();
}

void HistogramWorker::start() {
    emit histogramGenerated(computeHistogram(data, Nbins, lowEdge, highEdge, logScale));
    emit finished();
}
