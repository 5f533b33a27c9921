#pragma once

#include <exception>
#include <mutex>

// Carries an exception out of an OpenMP parallel region to the thread that started it:
//
//     ThreadExceptionHolder failure;
//     #pragma omp parallel for
//     for (int i = 0; i < n; ++i) {
//         if (failure.hasException()) continue;
//         try { work(i); } catch (...) { failure.captureException(); }
//     }
//     failure.rethrow();
//
// When several iterations fail, the last capture wins.
class ThreadExceptionHolder {
public:
    // Call inside a catch-all handler: stores the exception being handled.
    void captureException() {
        std::lock_guard<std::mutex> lock(mutex_);
        stored_ = std::current_exception();
    }

    bool hasException() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return static_cast<bool>(stored_);
    }

    // Rethrows the stored exception (it stays stored); returns when there is none. Call after the region.
    void rethrow() const {
        std::exception_ptr stored;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stored = stored_;
        }
        if (stored) {
            std::rethrow_exception(stored);
        }
    }

private:
    std::exception_ptr stored_;
    mutable std::mutex mutex_;
};
