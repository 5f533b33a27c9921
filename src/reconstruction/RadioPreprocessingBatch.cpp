/*
 * Fixes the padding, margins and batch split of a preprocessing call, and times the steps of its
 * batches. processRadioBatch takes its margins and batch lengths from these sizes. The clock keeps
 * one start time, so each done() closes one interval and opens the next.
 */
#include "reconstruction/RadioPreprocessingBatch.h"

#include "core/Logger.h"
#include "core/RunTimeSummary.h"
#include "reconstruction/PreprocessingRoles.h"
#include "reconstruction/Reconstruction.h"

#include <string>
#include <utility>

GpuPreprocessingSizes gpuPreprocessingSizes(std::int64_t width, std::int64_t height, std::int64_t count, bool paganin,
                                            bool ramp, PaganinReach reach) {
    GpuPreprocessingSizes s;
    s.paganin = paganin;
    s.ramp = ramp;
    s.padding = paganin || ramp;
    s.width = width;
    s.height = height;
    s.count = count;
    if (paganin) {
        const PaganinGrid grid = paganinGrid(static_cast<int>(width), static_cast<int>(height), reach);
        s.paddedWidth = grid.width;
        s.paddedHeight = grid.height;
    } else {
        // With the ramp alone, a width of 1000 gives paddedLength(1064) = 1536, hence margins of
        // 268 on both sides.
        s.paddedWidth = ramp ? paddedLength(width + 64) : width;
        s.paddedHeight = height;
    }
    s.left = (s.paddedWidth - width) / 2;
    // An odd surplus leaves its extra pixel on the right, and likewise at the bottom.
    s.right = s.paddedWidth - width - s.left;
    s.top = (s.paddedHeight - height) / 2;
    s.bottom = s.paddedHeight - height - s.top;
    s.spectrumColumns = s.paddedWidth / 2 + 1;
    const std::int64_t budget = paganin ? preprocessingBatchBudget / 3 * 2 : preprocessingBatchBudget;
    std::int64_t first = budget / (s.paddedHeight * s.paddedWidth);
    // A padded image larger than the budget still gets a batch of one.
    first = first < 1 ? 1 : first;
    const Split batches = evenSplit(count, first < count ? first : count);
    s.batchSize = batches.size;
    s.batchCount = batches.count;
    return s;
}

BatchStepClock::BatchStepClock(RunTimeSummary* summary, std::function<bool()> cancelled)
    : summary_(summary), cancelled_(std::move(cancelled)), start_(monotonicMilliseconds()) {}

void BatchStepClock::restart() {
    start_ = monotonicMilliseconds();
}

bool BatchStepClock::done(std::int64_t k, const char* text, const char* stage) {
    const double ms = monotonicMilliseconds() - start_;
    BOOST_LOG_SEV(globalLogger(), boost::log::trivial::info)
        << text << k << " in " << static_cast<long long>(ms) << " ms";
    if (summary_ != nullptr) {
        summary_->add(stage, ms);
    }
    // Restarted after the logging, whose time therefore counts towards neither step.
    restart();
    // Called unconditionally: an empty function would throw std::bad_function_call, whereas
    // summary_ may be null.
    return !cancelled_();
}
