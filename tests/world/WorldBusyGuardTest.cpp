// The guard of a project's image files: one flag behind one mutex, shared by every copy of a World, so that
// a deletion on the project's World waits for a run that set the flag on its own copy.

#include "world/World.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

TEST(WorldBusyGuard, OneFlagForAllCopies) {
    World project;
    World runCopy(project);
    World undoCopy;
    undoCopy = project;

    runCopy.setBusy(true);
    EXPECT_TRUE(project.isBusy());
    EXPECT_TRUE(undoCopy.isBusy());
    EXPECT_FALSE(project.acquireBusy(0ms));

    project.setBusy(false);
    EXPECT_FALSE(runCopy.isBusy());
    EXPECT_TRUE(undoCopy.acquireBusy(0ms));
    EXPECT_TRUE(runCopy.isBusy());

    const World unrelated;
    EXPECT_FALSE(unrelated.isBusy()) << "a World constructed apart has a guard of its own";
}

TEST(WorldBusyGuard, AWaitEndsWhenAnotherCopyClearsTheFlag) {
    World project;
    World runCopy(project);
    ASSERT_TRUE(runCopy.acquireBusy(0ms));

    // Taken before the other side starts its 80 ms, however late this thread runs again.
    const auto start = std::chrono::steady_clock::now();
    std::thread run([&runCopy] {
        std::this_thread::sleep_for(80ms);
        runCopy.setBusy(false);
    });
    const bool acquired = project.acquireBusy(10s);
    const auto waited = std::chrono::steady_clock::now() - start;
    run.join();

    EXPECT_TRUE(acquired);
    EXPECT_GE(waited, 70ms);
    EXPECT_TRUE(runCopy.isBusy()) << "the waiting side holds the flag now";
}

TEST(WorldBusyGuard, AWaitIsBounded) {
    World project;
    World runCopy(project);
    runCopy.setBusy(true);

    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(project.acquireBusy(50ms));
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, 50ms);
    EXPECT_LT(waited, 5s);
    EXPECT_TRUE(project.isBusy()) << "giving up leaves the holder's flag set";
}

TEST(WorldBusyGuard, AtMostOneHolderAmongThreadsWithTheirOwnCopies) {
    World project;
    constexpr int threads = 8;
    constexpr int rounds = 20;
    std::atomic<int> holders{0};
    std::atomic<int> maxHolders{0};
    std::atomic<int> acquisitions{0};

    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, copy = project]() mutable {
            for (int r = 0; r < rounds; ++r) {
                ASSERT_TRUE(copy.acquireBusy(30s));
                const int now = ++holders;
                int seen = maxHolders.load();
                while (now > seen && !maxHolders.compare_exchange_weak(seen, now)) {
                }
                std::this_thread::sleep_for(100us);
                --holders;
                ++acquisitions;
                copy.setBusy(false);
            }
        });
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    EXPECT_EQ(maxHolders.load(), 1);
    EXPECT_EQ(acquisitions.load(), threads * rounds);
    EXPECT_FALSE(project.isBusy());
}
