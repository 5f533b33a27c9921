#pragma once

#include <QDialogButtonBox>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <deque>
#include <functional>
#include <vector>

class QWidget;

// Answers the modal dialogs that code under test opens, as a user would, from a script of answers given in
// advance. While it lives, a timer polls QApplication::activeModalWidget() (it keeps running inside a
// dialog's own event loop); each new modal dialog is recorded (title, text) and gets the next scripted
// answer. A dialog with no answer left is a test failure ("unexpected dialog") and is closed, so that the
// code under test goes on; an answer still unused when the responder ends, or when waitForAll() gives up,
// is a failure too ("missing dialog"). No wait is unbounded.
//
//     ModalResponder responder;
//     responder.press(QDialogButtonBox::Ok);
//     EXPECT_TRUE(WorldAccessor::confirmProjectionsDeletion(world));
//     ASSERT_EQ(responder.seen().size(), 1u);
//     EXPECT_EQ(responder.seen()[0].title, "Simulation already generated");
class ModalResponder : public QObject {
public:
    struct Dialog {
        QString title;     // window title
        QString text;      // a message box's text; empty for other dialogs
        QString className; // the dialog's class, e.g. "QMessageBox", "QFileDialog"
        QString informativeText; // a message box's informative text; empty for other dialogs
    };
    using Action = std::function<void(QWidget* dialog)>;

    explicit ModalResponder(int pollIntervalMs = 10);
    ~ModalResponder() override;
    ModalResponder(const ModalResponder&) = delete;
    ModalResponder& operator=(const ModalResponder&) = delete;

    // Scripted answers, used in order, one per dialog.
    // Clicks the dialog's standard button (QMessageBox buttons have the same values).
    ModalResponder& press(QDialogButtonBox::StandardButton button);
    // Clicks the dialog's button (any button of the dialog) whose text, without '&', is this one.
    ModalResponder& pressButtonText(const QString& text);
    ModalResponder& pressEscape();
    // Closes the dialog through its window's close button.
    ModalResponder& closeWindow();
    // Fills a (non-native) QFileDialog with this path and accepts it.
    ModalResponder& chooseFile(const QString& path);
    // Anything else: fill a form, then accept it.
    ModalResponder& act(Action action);

    // Dialogs of this class (a busy dialog that its owner closes by itself, shown for as long as some work
    // takes) are neither answered nor recorded: whether a poll sees them is a matter of timing.
    ModalResponder& leaveAlone(const QString& className);

    // Runs the event loop until every scripted answer is used (true) or the time is up (false, and a test
    // failure naming the answers still waiting). For dialogs opened by a queued call or a timer.
    bool waitForAll(int timeoutMs = 5000);

    const std::vector<Dialog>& seen() const { return seen_; }
    // Answers not used yet.
    size_t pending() const { return answers_.size(); }
    // Forgets the answers not used yet (after waitForAll() has reported them), so they fail only once.
    void clear() { answers_.clear(); }

private:
    void poll();

    QTimer timer_;
    std::deque<std::pair<QString, Action>> answers_; // description, action
    std::vector<Dialog> seen_;
    QPointer<QWidget> lastAnswered_;
    std::vector<QString> leftAlone_;
};
