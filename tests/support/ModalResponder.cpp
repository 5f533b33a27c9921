#include "support/ModalResponder.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QMetaEnum>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <exception>

namespace {

int respondersAlive = 0;

ModalResponder::Dialog describeDialog(QWidget* dialog) {
    ModalResponder::Dialog seen{dialog->windowTitle(), QString(), dialog->metaObject()->className(), QString()};
    if (auto* box = qobject_cast<QMessageBox*>(dialog)) {
        seen.text = box->text();
        seen.informativeText = box->informativeText();
    }
    return seen;
}

std::string describe(const ModalResponder::Dialog& dialog) {
    const QString named = QString("%1 '%2'").arg(dialog.className, dialog.title);
    return (dialog.text.isEmpty() ? named : named + ": " + dialog.text).toStdString();
}

// " 'title'", or nothing for an answer to any dialog.
std::string quoted(const QString& title) {
    return title.isEmpty() ? std::string() : " '" + title.toStdString() + "'";
}

// Ends a dialog that the script did not expect, or that its answer did not end, as declined, so that the code
// under test returns from its exec().
void dismiss(QWidget* dialog) {
    // A message box closes through its escape button (Cancel, No, Close); one without refuses to close, and a
    // file dialog refuses a name it cannot take.
    dialog->close();
    if (dialog->isVisible()) {
        if (auto* asDialog = qobject_cast<QDialog*>(dialog)) {
            asDialog->reject();
        }
    }
    if (dialog->isVisible()) {
        dialog->hide();
    }
}

QAbstractButton* standardButton(QWidget* dialog, QDialogButtonBox::StandardButton which) {
    if (auto* box = qobject_cast<QMessageBox*>(dialog)) {
        return box->button(static_cast<QMessageBox::StandardButton>(which));
    }
    for (auto* buttons : dialog->findChildren<QDialogButtonBox*>()) {
        if (auto* button = buttons->button(which)) {
            return button;
        }
    }
    return nullptr;
}

QString buttonName(QDialogButtonBox::StandardButton button) {
    const char* key = QMetaEnum::fromType<QDialogButtonBox::StandardButtons>().valueToKey(button);
    return key != nullptr ? QString(key) : QString::number(button);
}

} // namespace

ModalResponder::ModalResponder(ModalResponderBounds bounds) : bounds_(bounds) {
    ++respondersAlive;
    timer_.setInterval(10);
    connect(&timer_, &QTimer::timeout, this, &ModalResponder::poll);
    timer_.start();
}

ModalResponder::~ModalResponder() {
    // A dialog opened by a queued call may still come; an answer taken but not run yet would be lost with the
    // responder, leaving its dialog open.
    if (std::uncaught_exceptions() == 0) {
        waitUntilSettled(bounds_.finalWaitMs);
    }
    timer_.stop();
    for (const Answer& answer : answers_) {
        ADD_FAILURE() << "missing dialog" << quoted(answer.title) << ": the answer '"
                      << answer.description.toStdString() << "' was never used (waited " << bounds_.finalWaitMs
                      << " ms for it)";
    }
    --respondersAlive;
}

int ModalResponder::alive() {
    return respondersAlive;
}

ModalResponder& ModalResponder::script(QString description, const QString& title, Action action) {
    answers_.push_back(Answer{std::move(description), title, std::move(action)});
    return *this;
}

ModalResponder& ModalResponder::press(QDialogButtonBox::StandardButton button, const QString& title) {
    return script("press " + buttonName(button), title, [button](QWidget* dialog) {
        QAbstractButton* target = standardButton(dialog, button);
        if (!target) {
            ADD_FAILURE() << "the dialog '" << dialog->windowTitle().toStdString() << "' has no standard button "
                          << buttonName(button).toStdString();
            dismiss(dialog);
            return;
        }
        target->click();
    });
}

ModalResponder& ModalResponder::pressButtonText(const QString& text, const QString& title) {
    return script("press " + text, title, [text](QWidget* dialog) {
        for (auto* button : dialog->findChildren<QAbstractButton*>()) {
            if (button->text().remove('&') == text) {
                button->click();
                return;
            }
        }
        ADD_FAILURE() << "the dialog '" << dialog->windowTitle().toStdString() << "' has no button '"
                      << text.toStdString() << "'";
        dismiss(dialog);
    });
}

ModalResponder& ModalResponder::pressEscape(const QString& title) {
    return script("Escape", title, [](QWidget* dialog) { QTest::keyClick(dialog, Qt::Key_Escape); });
}

ModalResponder& ModalResponder::closeWindow(const QString& title) {
    return script("close the window", title, [](QWidget* dialog) { dialog->close(); });
}

ModalResponder& ModalResponder::chooseFile(const QString& path, const QString& title) {
    return script("choose " + path, title, [path](QWidget* dialog) { acceptFile(dialog, path); });
}

ModalResponder& ModalResponder::act(Action action, const QString& title) {
    return script("action", title, std::move(action));
}

ModalResponder& ModalResponder::leaveAlone(const QString& className) {
    leftAlone_.push_back(className);
    return *this;
}

void ModalResponder::acceptFile(QWidget* dialog, const QString& path) {
    auto* files = qobject_cast<QFileDialog*>(dialog);
    if (!files) {
        ADD_FAILURE() << "expected a file dialog, got '" << dialog->windowTitle().toStdString() << "'";
        dismiss(dialog);
        return;
    }
    // selectFile() leaves the name field alone while it has the keyboard focus, which a dialog shown a moment
    // earlier may or may not have given it yet: accepting would then return the folder the dialog opened in
    // (or, for an existing file, step into that folder and stay open). So the folder and the name are set
    // directly.
    const QFileInfo chosen(path);
    auto* name = files->findChild<QLineEdit*>("fileNameEdit");
    const QFileDialog::FileMode mode = files->fileMode();
    if (mode == QFileDialog::Directory || files->testOption(QFileDialog::ShowDirsOnly)) {
        files->setDirectory(path);
        if (name != nullptr) {
            name->clear();
        }
    } else {
        files->setDirectory(chosen.absolutePath());
        files->selectFile(path);
        if (name != nullptr) {
            name->setText(chosen.fileName());
        }
    }
    static_cast<QDialog*>(files)->accept(); // the file dialog's own accept, public through its base
}

void ModalResponder::waitUntilSettled(int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!settled() && !deadline.hasExpired()) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        QTest::qSleep(2);
    }
}

bool ModalResponder::waitForAll(int timeoutMs) {
    waitUntilSettled(timeoutMs);
    if (!answers_.empty()) {
        ADD_FAILURE() << "missing dialog: " << answers_.size() << " answer(s) still waiting after " << timeoutMs
                      << " ms, the next: '" << answers_.front().description.toStdString() << "' for the dialog"
                      << (answers_.front().title.isEmpty() ? std::string(" to come") : quoted(answers_.front().title));
        return false;
    }
    if (queued_ > 0) {
        ADD_FAILURE() << "an answer taken " << timeoutMs << " ms ago has not run yet";
        return false;
    }
    return true;
}

void ModalResponder::poll() {
    QWidget* dialog = QApplication::activeModalWidget();
    if (!dialog || !dialog->isVisible()) {
        return;
    }
    const auto leftAlone = [this](const QString& name) {
        return !name.isEmpty() && std::find(leftAlone_.begin(), leftAlone_.end(), name) != leftAlone_.end();
    };
    if (leftAlone(dialog->metaObject()->className()) || leftAlone(dialog->objectName())) {
        return;
    }
    // A dialog answered before and open since (its answer is still to run, or started work that goes on: an Ok
    // whose handler opened a folder dialog, now closed, and finishes before the dialog ends) is no new
    // question, unless the next answer names it; one that stays on top for long would block the code under
    // test for good.
    answeredOpen_.erase(std::remove_if(answeredOpen_.begin(), answeredOpen_.end(),
                                       [](const QPointer<QWidget>& open) { return !open || !open->isVisible(); }),
                        answeredOpen_.end());
    if (std::find(answeredOpen_.begin(), answeredOpen_.end(), dialog) != answeredOpen_.end()) {
        const bool named = queued_ == 0 && !answers_.empty() && !answers_.front().title.isEmpty() &&
                           answers_.front().title == dialog->windowTitle();
        if (!named) {
            watchOpenAnswered(dialog);
            return;
        }
    }
    watched_ = nullptr;
    const Dialog seen = describeDialog(dialog);
    seen_.push_back(seen);
    answer(dialog, seen);
}

void ModalResponder::watchOpenAnswered(QWidget* dialog) {
    if (dialog != watched_) {
        watched_ = dialog;
        watchedFor_.start();
        return;
    }
    if (queued_ == 0 && watchedFor_.elapsed() > bounds_.answeredDialogMs) {
        ADD_FAILURE() << "the dialog " << describe(describeDialog(dialog)) << " is still open "
                      << bounds_.answeredDialogMs << " ms after its answer; closing it";
        watched_ = nullptr;
        runQueued(dialog, dismiss);
    }
}

void ModalResponder::answer(QWidget* dialog, const Dialog& seen) {
    if (answers_.empty()) {
        ADD_FAILURE() << "unexpected dialog " << describe(seen);
        runQueued(dialog, dismiss);
        return;
    }
    const Answer& next = answers_.front();
    if (!next.title.isEmpty() && next.title != seen.title) {
        // The answer stays for its own dialog, which may still come.
        ADD_FAILURE() << "unexpected dialog " << describe(seen) << ": the next answer, '"
                      << next.description.toStdString() << "', is for the dialog" << quoted(next.title);
        runQueued(dialog, dismiss);
        return;
    }
    Action action = std::move(answers_.front().action);
    answers_.pop_front();
    runQueued(dialog, std::move(action));
}

// From the event loop, after the poll's timer event has returned: Qt does not deliver a timer's events while
// its handler runs, so a dialog that the action opens (and whose exec() it waits in) could not be answered
// from within the poll.
void ModalResponder::runQueued(QPointer<QWidget> dialog, Action action) {
    ++queued_;
    if (std::find(answeredOpen_.begin(), answeredOpen_.end(), dialog) == answeredOpen_.end()) {
        answeredOpen_.push_back(dialog);
    }
    QMetaObject::invokeMethod(
        this,
        [this, dialog, action = std::move(action)] {
            --queued_;
            if (dialog) {
                action(dialog);
            }
            // A dialog that its answer closed may be shown again later, and is a new question then.
            if (!dialog || !dialog->isVisible()) {
                answeredOpen_.erase(std::remove(answeredOpen_.begin(), answeredOpen_.end(), dialog),
                                    answeredOpen_.end());
            }
        },
        Qt::QueuedConnection);
}

UnattendedDialogGuard::UnattendedDialogGuard(int boundMs) : boundMs_(boundMs) {
    timer_.setInterval(100);
    connect(&timer_, &QTimer::timeout, this, &UnattendedDialogGuard::poll);
    timer_.start();
}

void UnattendedDialogGuard::poll() {
    QWidget* dialog = QApplication::activeModalWidget();
    if (ModalResponder::alive() > 0 || !dialog || !dialog->isVisible()) {
        watched_ = nullptr;
        return;
    }
    if (dialog != watched_) {
        watched_ = dialog;
        openFor_.start();
        return;
    }
    if (openFor_.elapsed() > boundMs_) {
        ADD_FAILURE() << "the dialog " << describe(describeDialog(dialog)) << " has been open " << boundMs_
                      << " ms with no ModalResponder to answer it (arm one before the action that opens it); "
                         "closing it";
        watched_ = nullptr;
        QPointer<QWidget> open = dialog;
        QMetaObject::invokeMethod(
            this,
            [open] {
                if (open) {
                    dismiss(open);
                }
            },
            Qt::QueuedConnection);
    }
}
