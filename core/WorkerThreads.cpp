#include "core/WorkerThreads.h"

#include "core/Logger.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>

#include <algorithm>
#include <mutex>
#include <vector>

namespace {

// Finished threads leave from their own thread, destroyed ones from the GUI thread: the list needs a lock.
std::mutex& registryMutex() {
    static std::mutex mutex;
    return mutex;
}

std::vector<QThread*>& registry() {
    static std::vector<QThread*> threads;
    return threads;
}

void unregister(QThread* thread) {
    const std::lock_guard<std::mutex> lock(registryMutex());
    std::vector<QThread*>& threads = registry();
    threads.erase(std::remove(threads.begin(), threads.end(), thread), threads.end());
}

} // namespace

void registerWorkerThread(QThread* thread) {
    {
        const std::lock_guard<std::mutex> lock(registryMutex());
        registry().push_back(thread);
    }
    // No context object: both run where the signal is emitted, finished in the ending thread itself.
    QObject::connect(thread, &QThread::finished, [thread] { unregister(thread); });
    QObject::connect(thread, &QObject::destroyed, [thread] { unregister(thread); });
}

// QThread objects are deleted on the GUI thread only, so none goes while this looks at them.
std::size_t runningWorkerThreads() {
    const std::lock_guard<std::mutex> lock(registryMutex());
    const std::vector<QThread*>& threads = registry();
    return static_cast<std::size_t>(
        std::count_if(threads.begin(), threads.end(), [](const QThread* thread) { return thread->isRunning(); }));
}

bool joinWorkerThreads(std::chrono::milliseconds timeout) {
    QElapsedTimer clock;
    clock.start();
    do {
        while (runningWorkerThreads() > 0 && clock.elapsed() < timeout.count()) {
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 10);
            QThread::msleep(1);
        }
        // The threads' and workers' deleteLater calls of the handlers that just ran, and the events still
        // posted: a handler among them may start another thread (work that follows the end of other work),
        // which is waited for in turn.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    } while (runningWorkerThreads() > 0 && clock.elapsed() < timeout.count());
    const std::size_t left = runningWorkerThreads();
    if (left > 0) {
        BOOST_LOG_SEV(globalLogger(), boost::log::trivial::error)
            << left << " background threads were still running after " << timeout.count() << " ms";
    }
    return left == 0;
}
