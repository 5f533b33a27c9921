#pragma once

// The projection tab with a hand on its workers' threads. While `hold` is set, a worker's thread is kept back
// instead of started, so that a test decides when the job runs. With `fake` also set, a held renderer, Monte
// Carlo or merge worker never runs its job: its thread starts idle, and the test plays the worker's signals
// by hand (the tab's handlers then run as if the worker had sent them).

#include "core/WorkerThreads.h"
#include "interface/projection/ProjectionWidget.h"
#include "interface/workers/MergeWorker.h"
#include "interface/workers/MonteCarloWorker.h"
#include "interface/workers/RendererWorker.h"

#include <QPointer>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <cstddef>
#include <utility>
#include <vector>

class HeldProjectionWidget : public ProjectionWidget {
public:
    bool hold = false;
    bool fake = false;

    std::size_t heldCount() const { return held.size(); }

    void startHeld() {
        std::vector<std::pair<QPointer<QThread>, QPointer<QObject>>> threads;
        threads.swap(held);
        for (const auto& [thread, worker] : threads) {
            if (!thread) {
                continue;
            }
            const bool tracked = qobject_cast<RendererWorker*>(worker) || qobject_cast<MonteCarloWorker*>(worker) ||
                                 qobject_cast<MergeWorker*>(worker);
            if (fake && tracked) {
                QObject::disconnect(thread, &QThread::started, worker, nullptr);
            }
            ProjectionWidget::startWorkerThread(thread, worker);
        }
    }

    // The end of a test: what is held runs, then no render and no image read may be left under way.
    void drain() {
        startHeld();
        // Also the read-outs' workers of the last loadData, whose thread would outlive the test.
        EXPECT_TRUE(QTest::qWaitFor(
            [this] { return !_isActive() && !isReadingImage() && runningWorkerThreads() == 0; }, 60000));
        QTest::qWait(20);
    }

protected:
    void startWorkerThread(QThread* thread, QObject* worker) override {
        if (hold) {
            held.emplace_back(thread, worker);
        } else {
            ProjectionWidget::startWorkerThread(thread, worker);
        }
    }

private:
    std::vector<std::pair<QPointer<QThread>, QPointer<QObject>>> held;
};
