#pragma once

// Every background QThread of the GUI program is registered here when it is made, so that none outlives the
// main window or the application object (a thread still running then would start its event loop without an
// application, and its objects would leak): at the end, once the work was asked to stop, joinWorkerThreads
// waits for each of them.

#include <QThread>

#include <chrono>
#include <cstddef>

// Registers a thread, before it is started; it leaves the registry when it finishes or is destroyed.
void registerWorkerThread(QThread* thread);
// Registered threads that run (started and not finished). Called on the GUI thread, which deletes the threads.
std::size_t runningWorkerThreads();
// Runs the calling (GUI) thread's event loop, so that the workers' end signals reach their handlers (which
// end and delete the threads), until no registered thread runs, at most `timeout`; true when none is left.
// Threads that handlers start meanwhile are waited for too. Then delivers the pending deletions of the
// finished threads and workers.
bool joinWorkerThreads(std::chrono::milliseconds timeout);
