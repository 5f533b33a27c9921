#include "widgets/viewer/HistogramWorker.h"

#include "core/Logger.h"
#include "widgets/GuiMetaTypes.h"

HistogramWorker::HistogramWorker(std::vector<float> data, int Nbins, float lowEdge, float highEdge, bool logScale)
    : data(std::move(data)), Nbins(Nbins), lowEdge(lowEdge), highEdge(highEdge), logScale(logScale) {
    registerGuiMetaTypes();
}

void HistogramWorker::start() {
    // Nothing may escape a thread's slot; a histogram that cannot be made (no memory for its bins) is empty,
    // and finished always follows, so that the viewer's next request runs.
    try {
        emit histogramGenerated(computeHistogram(data, Nbins, lowEdge, highEdge, logScale));
    } catch (const std::exception& error) {
        BOOST_LOG_SEV(globalLogger(), boost::log::trivial::error) << "Histogram not computed: " << error.what();
        emit histogramGenerated({});
    }
    emit finished();
}
