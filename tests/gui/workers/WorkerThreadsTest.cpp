// The end of the desktop program and of every GUI test waits for the background threads: also for one that
// a handler of another's end starts while the wait delivers that end.

#include "core/WorkerThreads.h"

#include <QObject>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>

// Thread A has ended before the wait starts, its end's handler still queued on the GUI thread; that handler
// starts thread B, which runs a while. The wait delivers the handler and then waits for B.
TEST(WorkerThreads, AThreadStartedByTheHandlerOfAnotherOnesEndIsWaitedFor) {
    std::atomic<bool> secondRan{false};
    std::unique_ptr<QThread> second(QThread::create([&secondRan] {
        QThread::msleep(300);
        secondRan = true;
    }));
    std::unique_ptr<QThread> first(QThread::create([] {}));
    registerWorkerThread(first.get());
    QObject context;
    QObject::connect(
        first.get(), &QThread::finished, &context,
        [&second] {
            registerWorkerThread(second.get());
            second->start();
        },
        Qt::QueuedConnection);
    first->start();
    ASSERT_TRUE(first->wait(10000)); // ended, the handler not yet delivered: no event loop ran

    EXPECT_TRUE(joinWorkerThreads(std::chrono::seconds(10)));
    EXPECT_TRUE(secondRan);
    EXPECT_EQ(runningWorkerThreads(), 0u);
    second->wait();
}
