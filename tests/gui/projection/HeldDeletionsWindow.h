#pragma once

// The main window with a hand on its image deletions: while `hold` is set, the thread of a deletion it starts
// is kept back instead of started, so that a test sees what waits for the deletion before it has run.

#include "interface/shell/MainWindow.h"

#include <QPointer>
#include <QThread>

#include <cstddef>
#include <utility>
#include <vector>

class HeldDeletionsWindow : public MainWindow {
public:
    using MainWindow::MainWindow;

    bool hold = false;

    std::size_t heldDeletions() const { return held.size(); }

    // Lets every held deletion go, and those that start later.
    void releaseDeletions() {
        hold = false;
        for (const QPointer<QThread>& thread : std::exchange(held, {})) {
            if (thread) {
                MainWindow::startDeletionThread(thread);
            }
        }
    }

protected:
    void startDeletionThread(QThread* thread) override {
        if (hold) {
            held.emplace_back(thread);
        } else {
            MainWindow::startDeletionThread(thread);
        }
    }

private:
    std::vector<QPointer<QThread>> held;
};
