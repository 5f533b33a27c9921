#pragma once

// The projection tab with a hand on its workers' threads. While `hold` is set, a worker's thread is kept back
// instead of started, so that a test decides when the job runs. With `fake` also set, a held renderer, Monte
// Carlo or merge worker never runs its job: its thread starts idle, and the test plays the worker's signals
// by hand (the tab's handlers then run as if the worker had sent them).

#include "core/WorkerThreads.h"
#include "interface/projection/ProjectionWidget.h"
#include "interface/workers/ImReadWorker.h"
#include "interface/workers/MergeWorker.h"
#include "interface/workers/MonteCarloWorker.h"
#include "interface/workers/RendererWorker.h"
#include "renderer/RunChecks.h"

#include <QPointer>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

class HeldProjectionWidget : public ProjectionWidget {
public:
    bool hold = false;
    bool fake = false;
    // With `hold`, also the tab's jobs without a worker object (the run's checks, the listing of its old images)
    // are held; without it they start at once.
    bool holdJobs = false;

    std::size_t heldCount() const { return held.size(); }

    // The run's checks, or the listing of its previous images, made by the test's own function on their thread.
    void judgeWith(std::function<RunVerdict(const World&, const RunCheckContext&)> judge) {
        judgeSetUp = std::move(judge);
    }
    void listWith(std::function<World::ImageListing(const World&, World::RemovalProgress*)> list) {
        listPreviousImages = std::move(list);
    }

    void startHeld() {
        startHeldWhere([](QObject*) { return true; });
    }

    // Lets go the worker held `index`-th of those held now (0 the first held), so that a test decides in which
    // order they run.
    void startHeldAt(std::size_t index) {
        ASSERT_LT(index, held.size());
        QObject* const chosen = held[index].second.data();
        startHeldWhere([chosen](QObject* worker) { return worker == chosen; });
    }

    // Until no image read is under way or due (a request made while another read ran is asked again once
    // that one ends), letting go every read held meanwhile, those asked again included; false past the time.
    bool finishImageReads(int timeoutMs = 60000) {
        return QTest::qWaitFor(
            [this] {
                startHeldWhere([](QObject* worker) { return qobject_cast<ImReadWorker*>(worker) != nullptr; });
                return !isReadingImage();
            },
            timeoutMs);
    }

    // The end of a test: nothing is held any more, nor asked to start later (an image read asked again, a
    // handler's read-out), and what runs has ended: no render, no image read under way or due, no thread.
    void drain() {
        hold = false;
        startHeld();
        const bool ended = QTest::qWaitFor(
            [this] { return held.empty() && !_isActive() && !isReadingImage() && runningWorkerThreads() == 0; },
            60000);
        EXPECT_TRUE(ended) << "left at the end: " << held.size() << " held, render " << _isActive()
                           << ", image read " << isReadingImage() << ", " << runningWorkerThreads()
                           << " threads running";
    }

protected:
    void startWorkerThread(QThread* thread, QObject* worker) override {
        if (hold && (worker != thread || holdJobs)) {
            held.emplace_back(thread, worker);
        } else {
            ProjectionWidget::startWorkerThread(thread, worker);
        }
    }

private:
    template <typename Choose>
    void startHeldWhere(Choose choose) {
        std::vector<std::pair<QPointer<QThread>, QPointer<QObject>>> threads;
        threads.swap(held);
        for (const auto& [thread, worker] : threads) {
            if (!thread) {
                continue;
            }
            if (!choose(worker.data())) {
                held.emplace_back(thread, worker);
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

    std::vector<std::pair<QPointer<QThread>, QPointer<QObject>>> held;
};
