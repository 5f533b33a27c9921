#include "support/ModalResponder.h"

#include "support/TempDir.h"

#include <QDialog>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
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

TEST(ModalResponder, AnAnswerNeverUsedFailsTheTest) {
    EXPECT_NONFATAL_FAILURE(
        {
            ModalResponder responder;
            responder.press(QDialogButtonBox::Ok);
        },
        "missing dialog");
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
    ModalResponder responder;
    responder.chooseFile(path);
    const QString chosen = QFileDialog::getOpenFileName(
        nullptr, "Open mesh", QString::fromStdString(folder.path().string()), "Meshes (*.stl)");
    EXPECT_EQ(chosen, path);
    ASSERT_EQ(responder.seen().size(), 1u);
    EXPECT_EQ(responder.seen()[0].className, "QFileDialog");
    EXPECT_EQ(responder.seen()[0].title, "Open mesh");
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
