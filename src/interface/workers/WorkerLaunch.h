#pragma once

// How every long job of the GUI program starts: the worker object (made on the heap, without a parent, with
// everything its job reads copied in) moves to a QThread of its own, whose `started` runs the worker's
// start() slot; results, progress and errors come back to the creator through queued signals.
//
//     auto* worker = new DataWorker(world);
//     WorkerLaunch launch(worker);                                  // thread, move, started -> start
//     connect(worker, &DataWorker::dataLoaded, this, &Panel::show); // the creator's handlers
//     launch.quitOn(&DataWorker::finished);                         // the end signal(s) end the thread
//     launch.deleteWorkerOn(&DataWorker::finished);                 // or the creator's handler deletes it
//     launch.start();
//
// The thread deletes itself once its event loop has ended; it is registered (core/WorkerThreads.h), so that
// the main window's end waits for it. A worker that emits no `finished` after a
// failure has its `error` passed to quitOn as well when its creator wants the thread to end then.
//
// A tracked worker (its creator keeps a pointer to it, which tells that its job runs and reaches its cancel())
// gets no quitOn: the creator's handler of its end calls releaseTrackedWorker, so that the worker lives, and
// the pointer stays valid, until the handler has cleared the pointer on the GUI thread.

#include "core/WorkerThreads.h"

#include <QObject>
#include <QThread>

template <class Worker> class WorkerLaunch {
public:
    explicit WorkerLaunch(Worker* worker) : worker_(worker), thread_(new QThread) {
        worker_->moveToThread(thread_);
        QObject::connect(thread_, &QThread::started, worker_, &Worker::start);
        QObject::connect(thread_, &QThread::finished, thread_, &QObject::deleteLater);
        registerWorkerThread(thread_);
    }

    QThread* thread() const { return thread_; }

    template <class Signal> WorkerLaunch& quitOn(Signal signal) {
        QObject::connect(worker_, signal, thread_, &QThread::quit);
        return *this;
    }

    // For a worker nobody keeps a pointer to.
    template <class Signal> WorkerLaunch& deleteWorkerOn(Signal signal) {
        QObject::connect(worker_, signal, worker_, &QObject::deleteLater);
        return *this;
    }

    void start() { thread_->start(QThread::InheritPriority); }

private:
    Worker* worker_;
    QThread* thread_;
};

// Clears the creator's pointer, then has the worker deleted by its own thread and ends that thread (which
// then deletes itself). Called on the GUI thread; the worker's job may still be running (it is deleted, and
// the thread ends, once start() has returned).
template <class Worker> void releaseTrackedWorker(Worker*& pointer) {
    Worker* worker = pointer;
    pointer = nullptr;
    if (!worker) {
        return;
    }
    QThread* thread = worker->thread();
    worker->deleteLater();
    thread->quit();
}
