#include "support/ModalResponder.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

QString describe(const ModalResponder::Dialog& dialog) {
    return QString("%1 '%2': %3").arg(dialog.className, dialog.title, dialog.text);
}

// Ends a dialog the script did not expect, as declined, so that the code under test returns from its exec().
void dismiss(QWidget* dialog) {
    // A message box closes through its escape button (Cancel, No, Close); one without refuses to close.
    dialog->close();
    if (dialog->isVisible()) {
        if (auto* asDialog = qobject_cast<QDialog*>(dialog)) {
            asDialog->reject();
        }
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

} // namespace

ModalResponder::ModalResponder(int pollIntervalMs) {
    timer_.setInterval(pollIntervalMs);
    connect(&timer_, &QTimer::timeout, this, &ModalResponder::poll);
    timer_.start();
}

ModalResponder::~ModalResponder() {
    timer_.stop();
    for (const auto& answer : answers_) {
        ADD_FAILURE() << "missing dialog: the answer '" << answer.first.toStdString() << "' was never used";
    }
}

ModalResponder& ModalResponder::press(QDialogButtonBox::StandardButton button) {
    answers_.emplace_back(QString("standard button %1").arg(button), [button](QWidget* dialog) {
        QAbstractButton* target = standardButton(dialog, button);
        if (!target) {
            ADD_FAILURE() << "the dialog '" << dialog->windowTitle().toStdString() << "' has no standard button "
                          << button;
            dismiss(dialog);
            return;
        }
        target->click();
    });
    return *this;
}

ModalResponder& ModalResponder::pressButtonText(const QString& text) {
    answers_.emplace_back("button " + text, [text](QWidget* dialog) {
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
    return *this;
}

ModalResponder& ModalResponder::pressEscape() {
    answers_.emplace_back("Escape", [](QWidget* dialog) { QTest::keyClick(dialog, Qt::Key_Escape); });
    return *this;
}

ModalResponder& ModalResponder::closeWindow() {
    answers_.emplace_back("close", [](QWidget* dialog) { dialog->close(); });
    return *this;
}

ModalResponder& ModalResponder::chooseFile(const QString& path) {
    answers_.emplace_back("file " + path, [path](QWidget* dialog) {
        auto* files = qobject_cast<QFileDialog*>(dialog);
        if (!files) {
            ADD_FAILURE() << "expected a file dialog, got '" << dialog->windowTitle().toStdString() << "'";
            dismiss(dialog);
            return;
        }
        // selectFile() leaves the name field alone while it has the keyboard focus, which a dialog shown a
        // moment earlier may or may not have given it yet: accepting would then return the folder the
        // dialog opened in. So the folder and the name are set directly.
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
    });
    return *this;
}

ModalResponder& ModalResponder::act(Action action) {
    answers_.emplace_back("action", std::move(action));
    return *this;
}

ModalResponder& ModalResponder::leaveAlone(const QString& className) {
    leftAlone_.push_back(className);
    return *this;
}

bool ModalResponder::waitForAll(int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!answers_.empty() && !deadline.hasExpired()) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        QTest::qSleep(2);
    }
    if (!answers_.empty()) {
        ADD_FAILURE() << "missing dialog: " << answers_.size() << " answer(s) still waiting after " << timeoutMs
                      << " ms, the next: '" << answers_.front().first.toStdString() << "'";
        return false;
    }
    return true;
}

void ModalResponder::poll() {
    QWidget* dialog = QApplication::activeModalWidget();
    // A dialog that was answered may stay on the modal stack until its event loop returns.
    if (!dialog || dialog == lastAnswered_ || !dialog->isVisible()) {
        return;
    }
    if (std::find(leftAlone_.begin(), leftAlone_.end(), dialog->metaObject()->className()) != leftAlone_.end()) {
        return;
    }
    lastAnswered_ = dialog;
    Dialog seen{dialog->windowTitle(), QString(), dialog->metaObject()->className()};
    if (auto* box = qobject_cast<QMessageBox*>(dialog)) {
        seen.text = box->text();
        seen.informativeText = box->informativeText();
    }
    seen_.push_back(seen);
    if (answers_.empty()) {
        ADD_FAILURE() << "unexpected dialog " << describe(seen).toStdString();
        dismiss(dialog);
        return;
    }
    Action action = std::move(answers_.front().second);
    answers_.pop_front();
    QPointer<QWidget> answered = dialog;
    action(dialog);
    // The same dialog object may be shown again later, and is a new question then.
    if (!answered || !answered->isVisible()) {
        lastAnswered_ = nullptr;
    }
}
