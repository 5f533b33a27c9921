#pragma once

// Runs a worker as the panels do (its own thread, WorkerLaunch) and records on the GUI thread, in arrival
// order, the signals it sends there through queued connections.

#include "interface/workers/WorkerLaunch.h"

#include "image/MemoryImage.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTest>
#include <QThread>

#include <type_traits>

class WorkerEvents : public QObject {
public:
    QStringList events;

    // Records name(arguments…) for every emission of the signal, as the GUI thread receives it.
    template <class Worker, class... Args> void record(Worker* worker, void (Worker::*signal)(Args...), QString name) {
        connect(worker, signal, this, [this, name](const std::decay_t<Args>&... args) {
            QStringList values;
            (values.append(text(args)), ...);
            events.append(name + "(" + values.join(", ") + ")");
        });
    }

    // The worker started in its thread; the thread quits on each of quitSignals, and the worker is deleted
    // with its thread.
    template <class Worker, class... Signals> void launch(Worker* worker, Signals... quitSignals) {
        WorkerLaunch<Worker> launch(worker);
        (launch.quitOn(quitSignals), ...);
        QObject::connect(launch.thread(), &QThread::finished, worker, &QObject::deleteLater);
        thread = launch.thread();
        launch.start();
    }

    // True once the thread has ended and deleted itself (and the events it sent have arrived).
    bool waitForThreadEnd(int timeoutMs = 60000) {
        return QTest::qWaitFor([this] { return thread.isNull(); }, timeoutMs);
    }

    QPointer<QThread> thread;

private:
    static QString text(bool value) { return value ? "true" : "false"; }
    static QString text(const QString& value) { return value; }
    static QString text(const MemoryImagePtr& image) {
        return image ? QString("%1x%2").arg(image->xSize).arg(image->ySize) : QString("null");
    }
    template <class T> static QString text(const T& value) {
        if constexpr (std::is_arithmetic_v<T>) {
            return QString::number(value);
        } else {
            return "…";
        }
    }
};
