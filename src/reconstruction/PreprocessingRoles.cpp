/*
 * Passes batches of images between a loader thread, the calling thread and a saver thread. A
 * batch's buffer moves through one slot of a shared table: a role takes it out under the mutex,
 * works on it unlocked, then puts it back and sets a flag, or counts it as saved, to wake the next
 * role. Flags, slots and the saved count are guarded by that one mutex, while an atomic stop flag
 * ends all loops after a cancel, a dropped batch or an exception. The first captured exception is
 * raised only after both threads have been joined.
 */
#include "reconstruction/PreprocessingRoles.h"

#include "core/Logger.h"
#include "core/ThreadExceptionHolder.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

// The steady clock does not jump when the system time is set. Its starting point is arbitrary, so
// only differences between two readings mean anything, in whole milliseconds.
double monotonicMilliseconds() {
    using namespace std::chrono;
    return static_cast<double>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

namespace {

void logInfo(const std::string& line) {
    BOOST_LOG_SEV(globalLogger(), boost::log::trivial::info) << line;
}

std::string wholeMs(double ms) {
    return std::to_string(static_cast<long long>(ms));
}

// The hand-over state of one run: which batches are loaded, processed and saved, and their buffers.
class Pipeline {
public:
    // The roles are held by reference and must outlive the pipeline. There is a slot for each
    // batch, but a slot is an empty vector until its batch is loaded.
    explicit Pipeline(const PreprocessingRoles& roles)
        : roles_(roles), buffers_(static_cast<std::size_t>(roles.batchCount)),
          loaded_(static_cast<std::size_t>(roles.batchCount), false),
          processed_(static_cast<std::size_t>(roles.batchCount), false) {}

    void loader() {
        for (std::int64_t k = 0; k < roles_.batchCount; ++k) {
            // For k = 3 the wait below needs batch 2 processed and saved_ >= 2, so batches 0 and 1
            // are written and only batch 2 can still hold memory.
            const double waitStart = monotonicMilliseconds();
            // Batch k − 1 processed (loading and device work take turns) and batch k − 2 written (host memory).
            if (!waitFor(
                    [&] { return (k == 0 || processed_[k - 1]) && saved_ >= k - (heldPreprocessingBatches - 1); })) {
                // stop_ is never cleared, so after one failed wait the later ones fail at once and
                // the loop runs out.
                continue;
            }
            logInfo("\tLoading started for batch:" + std::to_string(k) + " after waiting " +
                    wholeMs(monotonicMilliseconds() - waitStart) + " ms");
            double start = monotonicMilliseconds();
            std::vector<float> images(roles_.batchFloats(k));
            timed("\tImage stack allocated for batch ", k, "Image stack allocation", start);
            start = monotonicMilliseconds();
            roles_.load(k, images);
            // A cancelled load may return with images missing, so its buffer is dropped and never
            // marked as loaded.
            if (stopped()) {
                continue;
            }
            timed("\tImages loaded for batch ", k, "Image loading", start);
            // The lock is needed even though each role sets its own elements: vector<bool> packs
            // its flags into shared words, and the waiting roles read them.
            std::lock_guard<std::mutex> lock(mutex_);
            buffers_[k] = std::move(images);
            loaded_[k] = true;
            changed_.notify_all();
        }
    }

    void gpuRole() {
        // Runs before the first wait, so the loader can already read batch 0 meanwhile.
        roles_.setUp();
        for (std::int64_t k = 0; k < roles_.batchCount; ++k) {
            const double waitStart = monotonicMilliseconds();
            if (!waitFor([&] { return bool(loaded_[k]); })) {
                continue;
            }
            logInfo("\tProcessing started for batch:" + std::to_string(k) + " after waiting " +
                    wholeMs(monotonicMilliseconds() - waitStart) + " ms");
            std::vector<float> images;
            {
                // The lock covers only the move, so the long device work does not block the other
                // roles.
                std::lock_guard<std::mutex> lock(mutex_);
                images = std::move(buffers_[k]);
            }
            if (!roles_.process(k, images)) {
                stop_ = true; // a dropped batch ends the run: the loader and the saver wait for it
            }
            // Also catches a cancel that came during processing; the batch then never reaches the
            // saver.
            if (stopped()) {
                continue;
            }
            std::lock_guard<std::mutex> lock(mutex_);
            buffers_[k] = std::move(images);
            processed_[k] = true;
            changed_.notify_all();
        }
    }

    void saver() {
        for (std::int64_t k = 0; k < roles_.batchCount; ++k) {
            const double waitStart = monotonicMilliseconds();
            if (!waitFor([&] { return bool(processed_[k]); })) {
                continue;
            }
            logInfo("\tSaving started for batch:" + std::to_string(k) + " after waiting " +
                    wholeMs(monotonicMilliseconds() - waitStart) + " ms");
            const double start = monotonicMilliseconds();
            std::vector<float> images;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                images = std::move(buffers_[k]);
            }
            roles_.save(k, images);
            // The memory must be gone before saved_ rises, since that count lets the loader
            // allocate another batch. Assigning a new vector frees it, where clear() would keep
            // the capacity.
            images = std::vector<float>();
            timed("\tProcessed images saved for batch ", k, "Image saving", start);
            std::lock_guard<std::mutex> lock(mutex_);
            // Batches are saved in order, so a count of n means that batches 0 to n − 1 are
            // written.
            ++saved_;
            changed_.notify_all();
        }
    }

    // Runs a role, capturing its failure and stopping the others.
    template <typename Role> void guarded(Role role) {
        // An exception that left a thread's function would end the program through std::terminate.
        try {
            role();
        } catch (...) {
            if (!failure_.hasException()) { // the first failure; the others follow from it
                failure_.captureException();
            }
            stop();
        }
    }

    void stop() {
        // The waiting predicates do not look at stop_, so a waiting role notices it when its 10 ms
        // wait runs out.
        stop_ = true;
        std::lock_guard<std::mutex> lock(mutex_);
        changed_.notify_all();
    }

    void rethrow() const { failure_.rethrow(); }

private:
    bool stopped() {
        if (stop_) {
            return true;
        }
        // A cancel once seen is latched in stop_. This function is called from all three threads,
        // so cancelled() must allow concurrent calls.
        if (roles_.cancelled()) {
            stop_ = true;
        }
        return stop_;
    }

    // Waits until `ready` holds (true) or the run stops (false), testing the cancel every 10 ms.
    template <typename Ready> bool waitFor(Ready ready) {
        while (!stopped()) {
            std::unique_lock<std::mutex> lock(mutex_);
            if (changed_.wait_for(lock, std::chrono::milliseconds(10), ready)) {
                // A batch that is ready when the run has already stopped is refused, so no new
                // work starts on it.
                return !stop_;
            }
        }
        return false;
    }

    void timed(const std::string& text, std::int64_t k, const std::string& stage, double start) {
        logInfo(text + std::to_string(k) + " in " + wholeMs(monotonicMilliseconds() - start) + " ms");
        if (roles_.summary != nullptr) {
            roles_.summary->add(stage, monotonicMilliseconds() - start);
        }
    }

    const PreprocessingRoles& roles_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::vector<float>> buffers_;
    std::vector<bool> loaded_;
    std::vector<bool> processed_;
    std::int64_t saved_ = 0;
    // Atomic because the roles read and set it without holding mutex_.
    std::atomic<bool> stop_{false};
    ThreadExceptionHolder failure_;
};

} // namespace

void runPreprocessingRoles(const PreprocessingRoles& roles) {
    Pipeline pipeline(roles);
    std::thread loader;
    std::thread saver;
    try {
        loader = std::thread([&pipeline] { pipeline.guarded([&pipeline] { pipeline.loader(); }); });
        saver = std::thread([&pipeline] { pipeline.guarded([&pipeline] { pipeline.saver(); }); });
    } catch (...) {
        // If the second thread cannot be started, the first is already running; destroying it
        // unjoined would terminate the program, so it is stopped and joined first.
        pipeline.stop();
        if (loader.joinable()) {
            loader.join();
        }
        throw;
    }
    // guarded keeps a failure of this role inside the pipeline, so the joins below are always
    // reached while the threads still refer to the local pipeline.
    pipeline.guarded([&pipeline] { pipeline.gpuRole(); });
    loader.join();
    saver.join();
    pipeline.rethrow();
}
