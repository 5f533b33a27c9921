#pragma once

#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <deque>
#include <functional>
#include <vector>

class QWidget;

// How long a ModalResponder waits before it reports a dialog.
struct ModalResponderBounds {
    int finalWaitMs = 5000;       // when it ends, for a dialog that its answers are still waiting for
    int answeredDialogMs = 10000; // for a dialog to close after its answer ran; longer: stuck, and closed
};

// Answers the modal dialogs that code under test opens, as a user would, from a script of answers given in
// advance: arm it before the action that opens the dialogs. While it lives, a timer polls
// QApplication::activeModalWidget() (it keeps running inside a dialog's own event loop); each new modal
// dialog is recorded (title, text) and gets the next scripted answer, which runs from the dialog's event loop
// after the poll has returned, so that a dialog the answer opens (a warning over a file dialog) is answered
// in turn. No wait is unbounded, and every failure names the dialog:
//  - a dialog with no answer left is a failure ("unexpected dialog") and is closed, so that the code under
//    test goes on; so is a dialog whose title is not the one its answer was scripted for;
//  - a dialog still open after its answer (an Ok whose handler opens another dialog and then ends the first)
//    is left to finish that work: it gets another answer only from one that names it by its title; still
//    open long after (a file dialog that refused the chosen name) it is a failure, and is closed;
//  - an answer still unused when waitForAll() gives up, or when the responder ends after a bounded wait for
//    its dialog, is a failure ("missing dialog").
//
//     ModalResponder responder;
//     responder.press(QDialogButtonBox::Ok, "Simulation already generated");
//     EXPECT_TRUE(WorldAccessor::confirmProjectionsDeletion(world));
//     ASSERT_EQ(responder.seen().size(), 1u);
class ModalResponder : public QObject {
public:
    struct Dialog {
        QString title;     // window title
        QString text;      // a message box's text; empty for other dialogs
        QString className; // the dialog's class, e.g. "QMessageBox", "QFileDialog"
        QString informativeText; // a message box's informative text; empty for other dialogs
    };
    using Action = std::function<void(QWidget* dialog)>;

    explicit ModalResponder(ModalResponderBounds bounds = ModalResponderBounds());
    ~ModalResponder() override;
    ModalResponder(const ModalResponder&) = delete;
    ModalResponder& operator=(const ModalResponder&) = delete;

    // Scripted answers, used in order, one per dialog. `title`, when given, is the window title of the dialog
    // the answer is for.
    // Clicks the dialog's standard button (QMessageBox buttons have the same values).
    ModalResponder& press(QDialogButtonBox::StandardButton button, const QString& title = QString());
    // Clicks the dialog's button (any button of the dialog) whose text, without '&', is this one.
    ModalResponder& pressButtonText(const QString& text, const QString& title = QString());
    ModalResponder& pressEscape(const QString& title = QString());
    // Closes the dialog through its window's close button.
    ModalResponder& closeWindow(const QString& title = QString());
    // Fills a (non-native) QFileDialog with this path and accepts it.
    ModalResponder& chooseFile(const QString& path, const QString& title = QString());
    // Anything else: fill a form, then accept it.
    ModalResponder& act(Action action, const QString& title = QString());

    // Dialogs of this class, or of this object name (a busy dialog that its owner closes by itself, shown for
    // as long as some work takes) are neither answered nor recorded: whether a poll sees them is a matter of
    // timing.
    ModalResponder& leaveAlone(const QString& className);

    // Runs the event loop until every scripted answer is used and has run (true) or the time is up (false,
    // and a test failure naming the answers still waiting). For dialogs opened by a queued call or a timer.
    bool waitForAll(int timeoutMs = 5000);

    const std::vector<Dialog>& seen() const { return seen_; }
    // Answers not used yet.
    size_t pending() const { return answers_.size(); }
    // Forgets the answers not used yet (after waitForAll() has reported them), so they fail only once.
    void clear() { answers_.clear(); }

    // What chooseFile() does, for an action that does more: sets the folder and the name of a (non-native)
    // file dialog and accepts it. A dialog of another kind is a failure, and is closed.
    static void acceptFile(QWidget* dialog, const QString& path);

    // Responders alive now (the unattended-dialog guard stands aside while one is).
    static int alive();

private:
    struct Answer {
        QString description; // what it does, for the failure messages
        QString title;       // the dialog it is for; empty: any
        Action action;
    };

    ModalResponder& script(QString description, const QString& title, Action action);
    void poll();
    void watchOpenAnswered(QWidget* dialog);
    void answer(QWidget* dialog, const Dialog& seen);
    void runQueued(QPointer<QWidget> dialog, Action action);
    bool settled() const { return answers_.empty() && queued_ == 0; }
    // Runs the event loop until settled() or the time is up.
    void waitUntilSettled(int timeoutMs);

    ModalResponderBounds bounds_;
    QTimer timer_;
    std::deque<Answer> answers_;
    std::vector<Dialog> seen_;
    std::vector<QPointer<QWidget>> answeredOpen_; // dialogs answered (or being answered) and open since
    QPointer<QWidget> watched_;                   // the one of them on top now, for watchedFor_
    QElapsedTimer watchedFor_;
    int queued_ = 0; // answers taken by a poll whose action has not run yet
    std::vector<QString> leftAlone_;
};

// Turns a test that would hang on a modal dialog nobody answers (no responder armed, or armed only after the
// action that opened it) into a failure naming the dialog: a modal dialog that stays open for boundMs while
// no ModalResponder lives is reported and closed. The GUI tests' main function keeps one.
class UnattendedDialogGuard : public QObject {
public:
    explicit UnattendedDialogGuard(int boundMs = 30000);

private:
    void poll();

    QTimer timer_;
    int boundMs_;
    QPointer<QWidget> watched_;
    QElapsedTimer openFor_;
};
