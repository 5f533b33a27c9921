#include "core/ThreadExceptionHolder.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <atomic>
#include <stdexcept>
#include <string>

TEST(ThreadExceptionHolder, CarriesOneFailureOfAParallelLoopToTheCaller) {
    ThreadExceptionHolder holder;
    std::atomic<int> completed{0};
#pragma omp parallel for num_threads(4) schedule(static, 1)
    for (int i = 0; i < 64; ++i) {
        try {
            if (i == 3 || i == 17) {
                throw std::runtime_error("iteration " + std::to_string(i));
            }
            ++completed;
        } catch (...) {
            holder.captureException();
        }
    }
    ASSERT_TRUE(holder.hasException());
    EXPECT_EQ(completed.load(), 62);
    try {
        holder.rethrow();
        FAIL() << "rethrow returned";
    } catch (const std::runtime_error& e) {
        const std::string what = e.what();
        EXPECT_TRUE(what == "iteration 3" || what == "iteration 17") << what;
    }
    // The stored exception stays stored.
    EXPECT_THROW(holder.rethrow(), std::runtime_error);
}

TEST(ThreadExceptionHolder, StaysEmptyWhenNoIterationFails) {
    ThreadExceptionHolder holder;
#pragma omp parallel for num_threads(4)
    for (int i = 0; i < 64; ++i) {
        try {
            (void)i;
        } catch (...) {
            holder.captureException();
        }
    }
    EXPECT_FALSE(holder.hasException());
    EXPECT_NO_THROW(holder.rethrow());
}

TEST(ThreadExceptionHolder, TheLastCaptureWins) {
    ThreadExceptionHolder holder;
    for (const char* message : {"first", "second"}) {
        try {
            throw std::invalid_argument(message);
        } catch (...) {
            holder.captureException();
        }
    }
    try {
        holder.rethrow();
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "second");
    }
}
