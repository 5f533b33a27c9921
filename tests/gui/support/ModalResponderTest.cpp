#include "support/ModalResponder.h"

#include "support/TempDir.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

namespace {

QMessageBox::StandardButton askOkCancel() {
    return QMessageBox::warning(nullptr, "Question title", "Question text", QMessageBox::Ok | QMessageBox::Cancel);
}

struct AnswerCase {
    const char* name;
    std::function<void(ModalResponder&)> script;
    QMessageBox::StandardButton expected;
};

void PrintTo(const AnswerCase& c, std::ostream* os) {
    *os << c.name;
}

class ModalResponderAnswers : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(ModalResponderAnswers, GiveTheScriptedResultAndRecordTheDialog) {
    ModalResponder responder;
    GetParam().script(responder);
    EXPECT_EQ(askOkCancel(), GetParam().expected);
    ASSERT_EQ(responder.seen().size(), 1u);
    EXPECT_EQ(responder.seen()[0].title, "Question title");
    EXPECT_EQ(responder.seen()[0].text, "Question text");
    EXPECT_EQ(responder.seen()[0].className, "QMessageBox");
    EXPECT_EQ(responder.pending(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, ModalResponderAnswers,
    ::testing::Values(AnswerCase{"Ok", [](ModalResponder& r) { r.press(QDialogButtonBox::Ok); }, QMessageBox::Ok},
                      AnswerCase{"Cancel", [](ModalResponder& r) { r.press(QDialogButtonBox::Cancel); },
                                 QMessageBox::Cancel},
                      AnswerCase{"Escape", [](ModalResponder& r) { r.pressEscape(); }, QMessageBox::Cancel},
                      AnswerCase{"Close", [](ModalResponder& r) { r.closeWindow(); }, QMessageBox::Cancel},
                      AnswerCase{"ButtonText", [](ModalResponder& r) { r.pressButtonText("OK"); }, QMessageBox::Ok}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ModalResponder, AnswersDialogsInTheScriptedOrder) {
    ModalResponder responder;
    responder.press(QDialogButtonBox::Cancel).press(QDialogButtonBox::Ok);
    EXPECT_EQ(askOkCancel(), QMessageBox::Cancel);
    EXPECT_EQ(askOkCancel(), QMessageBox::Ok);
    EXPECT_EQ(responder.seen().size(), 2u);
}

TEST(ModalResponder, AnUnexpectedDialogFailsTheTestAndIsDismissed) {
    EXPECT_NONFATAL_FAILURE(
        {
            ModalResponder responder;
            // Dismissed, so the call returns with the escape answer instead of waiting for a person.
            EXPECT_EQ(askOkCancel(), QMessageBox::Cancel);
        },
        "unexpected dialog QMessageBox 'Question title': Question text");
}

TEST(ModalResponder, AnAnswerNeverUsedFailsTheTestNamingItsDialog) {
    EXPECT_NONFATAL_FAILURE(
        {
            ModalResponder responder(ModalResponderBounds{200});
            responder.press(QDialogButtonBox::Ok);
        },
        "missing dialog: the answer 'press Ok' was never used (waited 200 ms for it)");
    EXPECT_NONFATAL_FAILURE(
        {
            ModalResponder responder(ModalResponderBounds{200});
            responder.press(QDialogButtonBox::Ok, "Error");
        },
        "missing dialog 'Error': the answer 'press Ok' was never used");
}

// A dialog opened by a queued call after the action returned is still answered: the responder waits for it,
// for a bounded time, when it ends.
TEST(ModalResponder, EndsOnlyOnceALateDialogIsAnswered) {
    QMessageBox::StandardButton answer = QMessageBox::NoButton;
    {
        ModalResponder responder;
        responder.press(QDialogButtonBox::Ok, "Question title");
        QTimer::singleShot(50, [&answer] { answer = askOkCancel(); });
    }
    EXPECT_EQ(answer, QMessageBox::Ok);
}

TEST(ModalResponder, ADialogWithAnotherTitleIsDismissedAndTheAnswerKeptForItsOwn) {
    EXPECT_NONFATAL_FAILURE(
        {
            ModalResponder responder;
            responder.press(QDialogButtonBox::Ok, "Save changes");
            EXPECT_EQ(askOkCancel(), QMessageBox::Cancel);
            EXPECT_EQ(responder.pending(), 1u);
            responder.clear();
        },
        "unexpected dialog QMessageBox 'Question title': Question text: the next answer, 'press Ok', is for the "
        "dialog 'Save changes'");
}

// An answer that opens a dialog of its own (a file dialog warning about the chosen name) waits in that
// dialog's event loop: the next answer reaches it.
TEST(ModalResponder, AnswersADialogThatAnAnswerOpens) {
    ModalResponder responder;
    QMessageBox::StandardButton inner = QMessageBox::NoButton;
    responder.act([&inner](QWidget* dialog) {
        inner = askOkCancel();
        qobject_cast<QMessageBox*>(dialog)->button(QMessageBox::Ok)->click();
    });
    responder.press(QDialogButtonBox::Cancel);
    EXPECT_EQ(QMessageBox::question(nullptr, "Outer", "Outer text", QMessageBox::Ok | QMessageBox::Cancel),
              QMessageBox::Ok);
    EXPECT_EQ(inner, QMessageBox::Cancel);
    ASSERT_EQ(responder.seen().size(), 2u);
    EXPECT_EQ(responder.seen()[1].title, "Question title");
}

// An answer whose work opens a second dialog and then goes on, running the event loop, before it ends the
// first (an Ok that asks for a folder, then makes the project): the first dialog, on top again meanwhile, is
// no new question. One that stays for another answer gets it from an answer that names it.
TEST(ModalResponder, ADialogBusyWithItsAnswerIsNoNewQuestionUnlessAnAnswerNamesIt) {
    QDialog form;
    form.setWindowTitle("Form");
    auto* formButtons = new QDialogButtonBox(QDialogButtonBox::Ok, &form);
    QObject::connect(formButtons, &QDialogButtonBox::accepted, &form, [&form] {
        askOkCancel();
        QTest::qWait(100); // work that runs the event loop, and with it the responder's polls
        form.accept();
    });
    {
        ModalResponder responder;
        responder.press(QDialogButtonBox::Ok).press(QDialogButtonBox::Ok);
        EXPECT_EQ(form.exec(), QDialog::Accepted);
        EXPECT_EQ(responder.seen().size(), 2u);
    }

    QDialog settings;
    settings.setWindowTitle("Settings");
    auto* settingsButtons = new QDialogButtonBox(QDialogButtonBox::Apply | QDialogButtonBox::Close, &settings);
    QObject::connect(settingsButtons->button(QDialogButtonBox::Apply), &QPushButton::clicked, &settings,
                     [] { askOkCancel(); });
    QObject::connect(settingsButtons, &QDialogButtonBox::rejected, &settings, &QDialog::reject);
    ModalResponder responder;
    responder.press(QDialogButtonBox::Apply).press(QDialogButtonBox::Ok).press(QDialogButtonBox::Close, "Settings");
    EXPECT_EQ(settings.exec(), QDialog::Rejected);
    ASSERT_EQ(responder.seen().size(), 3u);
    EXPECT_EQ(responder.seen()[2].title, "Settings");
}

// A file dialog refuses a folder where it expects a file: it steps into the folder and stays open. The
// responder reports it and closes it instead of leaving the test waiting for good.
TEST(ModalResponder, ADialogLeftOpenByItsAnswerFailsAndIsClosed) {
    TempDir folder;
    const QString path = QString::fromStdString(folder.path().string());
    QString chosen = "not returned";
    EXPECT_NONFATAL_FAILURE(
        {
            ModalResponder responder(ModalResponderBounds{5000, 300});
            responder.act([&path](QWidget* dialog) {
                auto* files = qobject_cast<QFileDialog*>(dialog);
                files->selectFile(path);
                static_cast<QDialog*>(files)->accept();
            });
            chosen = QFileDialog::getOpenFileName(nullptr, "Open mesh", path, "Meshes (*.stl)");
        },
        "the dialog QFileDialog 'Open mesh' is still open 300 ms after its answer; closing it");
    EXPECT_TRUE(chosen.isEmpty());
}

// With no responder at all, a modal dialog fails the test once it has stayed open for the guard's bound.
TEST(ModalResponder, TheGuardClosesADialogThatNobodyAnswers) {
    EXPECT_NONFATAL_FAILURE(
        {
            const UnattendedDialogGuard guard(200);
            EXPECT_EQ(askOkCancel(), QMessageBox::Cancel);
        },
        "the dialog QMessageBox 'Question title': Question text has been open 200 ms with no ModalResponder to "
        "answer it");
}

TEST(ModalResponder, WaitsBoundedlyForADialogOpenedLater) {
    ModalResponder responder;
    responder.press(QDialogButtonBox::Ok);
    QMessageBox::StandardButton answer = QMessageBox::NoButton;
    QTimer::singleShot(50, [&answer] { answer = askOkCancel(); });
    EXPECT_TRUE(responder.waitForAll(5000));
    EXPECT_EQ(answer, QMessageBox::Ok);

    const auto start = std::chrono::steady_clock::now();
    EXPECT_NONFATAL_FAILURE(
        {
            ModalResponder waiting;
            waiting.press(QDialogButtonBox::Ok);
            EXPECT_FALSE(waiting.waitForAll(200));
            waiting.clear(); // reported once, by waitForAll
        },
        "missing dialog: 1 answer(s) still waiting after 200 ms");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
}

TEST(ModalResponder, FillsAFileDialog) {
    TempDir folder;
    writeFile(folder / "part.stl", "solid part\nendsolid part\n");
    const QString path = QString::fromStdString((folder / "part.stl").string());
    const TempDir elsewhere;
    const QString start = QString::fromStdString(elsewhere.path().string());
    {
        ModalResponder responder;
        responder.chooseFile(path, "Open mesh");
        EXPECT_EQ(QFileDialog::getOpenFileName(nullptr, "Open mesh", start, "Meshes (*.stl)"), path);
        ASSERT_EQ(responder.seen().size(), 1u);
        EXPECT_EQ(responder.seen()[0].className, "QFileDialog");
        EXPECT_EQ(responder.seen()[0].title, "Open mesh");
    }
    // The same once the dialog's window is active and its name field has the keyboard focus (on a loaded
    // machine the answer may come before or after that).
    ModalResponder responder;
    responder.act([&path](QWidget* dialog) {
        QApplication::setActiveWindow(dialog);
        auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
        name->setFocus();
        ASSERT_TRUE(name->hasFocus());
        ModalResponder::acceptFile(dialog, path);
    });
    EXPECT_EQ(QFileDialog::getOpenFileName(nullptr, "Open mesh", start, "Meshes (*.stl)"), path);
}

TEST(ModalResponder, RunsAnActionOnAnyDialog) {
    ModalResponder responder;
    responder.act([](QWidget* dialog) {
        auto* input = qobject_cast<QInputDialog*>(dialog);
        ASSERT_NE(input, nullptr);
        input->setTextValue("Detector A");
        input->accept();
    });
    bool ok = false;
    EXPECT_EQ(QInputDialog::getText(nullptr, "Name", "Detector name:", QLineEdit::Normal, "", &ok), "Detector A");
    EXPECT_TRUE(ok);
}

} // namespace

TEST(ModalResponder, LeavesABusyDialogToItsOwnerAndAnswersTheBoxAboveIt) {
    ModalResponder responder;
    responder.leaveAlone("QDialog").press(QDialogButtonBox::Ok);
    QDialog busy;
    QTimer::singleShot(50, &busy, [&busy] {
        askOkCancel();
        busy.accept();
    });
    EXPECT_EQ(busy.exec(), QDialog::Accepted);
    ASSERT_EQ(responder.seen().size(), 1u);
    EXPECT_EQ(responder.seen()[0].className, "QMessageBox");
}
