// The log sending dialog over a log folder that each test writes under its own HOME: the table and its
// first-error column, the selection of logs with an error, saving to a folder, and sending to a scripted
// server on 127.0.0.1 (the host comes from the setting "logServerHost", the port from the test).

#include "interface/shell/LogSendingDialog.h"

#include "LogServerPeer.h"

#include "core/Logger.h"
#include "core/RunLogFile.h"
#include "core/Utilities.h"

#include "support/ModalResponder.h"
#include "support/Screenshot.h"
#include "support/TempDir.h"

#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTest>

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

namespace fs = boost::filesystem;

namespace {

// No line here is an error, so the tests expect an empty first-error cell for this log and no
// check mark from the button that selects error logs.
const std::string warningsOnly = "2026-03-01 10:00:00: <info> Starting Quillon application\n"
                                 "2026-03-01 10:00:05: <warning> Slow disk\n";
// Two errors in one log: the table has to show the first, not the last.
const std::string errorLog = "2026-03-02 10:00:00: <info> Starting Quillon application\n"
                             "2026-03-02 10:00:01: <warning> Slow disk\n"
                             "2026-03-02 10:00:02: <error> Can't open file \"a.quil\"\n"
                             "2026-03-02 10:00:03: <error> second error\n";
// The first problem is a fatal entry whose stack trace runs on without a timestamp. The table is
// expected to say "Read log for details." here, not to quote the later error.
const std::string stackFirst = "2026-03-03 10:00:00: <fatal> Unhandle exception!\n"
                               "2026-03-03 10:00:00: <fatal> Associated stack : \n 0# main\n"
                               "2026-03-03 10:00:01: <error> after the stack\n";

// Asking the dialog class for the folder makes the tests write exactly where the dialog reads.
fs::path logFolder() {
    return LogSendingDialog::logFolder();
}

// The stem is the name the table shows in column 0, so the tests can use one string for the file
// and its row.
void writeLog(const std::string& stem, const std::string& content) {
    writeFile(logFolder() / (stem + ".log"), content);
}

// Three earlier runs, the newest last, plus files that are no logs.
void writeEarlierRuns() {
    // Written oldest first, so a table with the newest on top cannot simply be echoing the order
    // of creation.
    writeLog("2026-03-01_10-00-00", warningsOnly);
    writeLog("2026-03-02_10-00-00", errorLog);
    writeLog("2026-03-03_10-00-00", stackFirst);
    writeFile(logFolder() / "notes.txt", "not a log\n");
    // A log by name and extension, but in the subfolder that sent logs move to; it must not come
    // back as a row.
    writeFile(logFolder() / "sent" / "2026-02-01_10-00-00.log", "already sent\n");
}

QTableWidget* table(LogSendingDialog& dialog) {
    return dialog.findChild<QTableWidget*>("logsTable");
}

// Each cell of the column needs an item, even one with empty text, because the item is
// dereferenced without a test for null.
QStringList column(LogSendingDialog& dialog, int index) {
    QStringList texts;
    for (int row = 0; row < table(dialog)->rowCount(); ++row) {
        texts << table(dialog)->item(row, index)->text();
    }
    return texts;
}

// Sets every row, not just the named ones: a row missing from the dates gets unchecked. A date
// without a row is ignored silently, so a mistyped one checks nothing.
void check(LogSendingDialog& dialog, const QStringList& dates) {
    for (int row = 0; row < table(dialog)->rowCount(); ++row) {
        QTableWidgetItem* item = table(dialog)->item(row, 0);
        item->setCheckState(dates.contains(item->text()) ? Qt::Checked : Qt::Unchecked);
    }
}

// Dates come back from top to bottom, so comparing with a list also checks the order of the rows.
QStringList checkedRows(LogSendingDialog& dialog) {
    QStringList dates;
    for (int row = 0; row < table(dialog)->rowCount(); ++row) {
        if (table(dialog)->item(row, 0)->checkState() == Qt::Checked) {
            dates << table(dialog)->item(row, 0)->text();
        }
    }
    return dates;
}

QPushButton* button(LogSendingDialog& dialog, const char* name) {
    return dialog.findChild<QPushButton*>(name);
}

// Page 0 is shown while the dialog is idle, page 1 while logs are being sent.
int shownPage(LogSendingDialog& dialog) {
    return dialog.findChild<QStackedWidget*>("stackedStatusCommand")->currentIndex();
}

// The stems are zero-padded from year to second, so their reverse alphabetical order is also
// newest first.
const QStringList newestFirst = {"2026-03-03_10-00-00", "2026-03-02_10-00-00", "2026-03-01_10-00-00"};

} // namespace

TEST(LogSendingDialog, ListsEarlierRunsNewestFirstWithTheirFirstError) {
    writeEarlierRuns();
    LogSendingDialog dialog;
    EXPECT_EQ(dialog.windowTitle(), "Send logs");
    EXPECT_EQ(column(dialog, 0), newestFirst);
    // The error text is what follows the "<error>" tag, with its leading space kept; the log with
    // only a warning gives an empty string.
    EXPECT_EQ(column(dialog, 1), QStringList({"Read log for details.", " Can't open file \"a.quil\"", ""}));
    EXPECT_EQ(table(dialog)->columnWidth(0), 200);
    EXPECT_EQ(shownPage(dialog), 0);
    EXPECT_TRUE(checkedRows(dialog).isEmpty());

    // Only rows with an error end up checked, whatever was checked before.
    check(dialog, {"2026-03-01_10-00-00"});
    // The row checked just before has no error, so the button must clear it as well as check the
    // other two: two rows in the result, not three.
    button(dialog, "selectErrorLogsButton")->click();
    EXPECT_EQ(checkedRows(dialog), QStringList({"2026-03-03_10-00-00", "2026-03-02_10-00-00"}));
}

TEST(LogSendingDialog, OnlyTheRunningProgramsOwnLogIsLeftOut) {
    initLogging(false, boost::log::trivial::info, "Tarvesk", "Quillon", "1.4.11");
    const fs::path own = currentLogFile();
    // The program's own log must be on disk before the dialog is built, otherwise its absence from
    // the table would prove nothing.
    ASSERT_TRUE(fs::exists(own));
    // A run that crashed: its dump is still beside its log.
    writeLog("2020-01-01_00-00-00", errorLog);
    writeFile(logFolder() / "2020-01-01_00-00-00.dump", "\x01\x02");
    LogSendingDialog dialog;
    const QStringList dates = column(dialog, 0);
    EXPECT_FALSE(dates.contains(QString::fromStdString(own.stem().string())));
    EXPECT_TRUE(dates.contains("2020-01-01_00-00-00"));
}

TEST(LogSendingDialog, WithoutAConfiguredServerNothingCanBeSent) {
    // Removed explicitly so that the outcome does not depend on a host stored earlier.
    QSettings().remove("logServerHost");
    writeEarlierRuns();
    LogSendingDialog dialog;
    QPushButton* send = button(dialog, "sendButton");
    EXPECT_FALSE(send->isEnabled());
    EXPECT_TRUE(send->toolTip().contains("No log server is configured"));
    EXPECT_TRUE(dialog.findChild<QLabel*>("serverLabel")->text().contains("No log server is configured"));
    // Saving to a folder needs no server, so it stays available.
    EXPECT_TRUE(button(dialog, "saveLogsButton")->isEnabled());
}

TEST(LogSendingDialog, SendingOrSavingNothingAsksForALog) {
    // With a host set the send button is enabled; click() on a disabled button would do nothing
    // and no message would appear.
    QSettings().setValue("logServerHost", "127.0.0.1");
    writeEarlierRuns();
    LogSendingDialog dialog;
    TempDir target;
    ModalResponder responder;
    // Answers are queued before the clicks, in the order the dialogs open: the message after Send,
    // the folder choice after Save, then the message after Save.
    responder.press(QDialogButtonBox::Ok).chooseFile(QString::fromStdString(target.path().string()));
    responder.press(QDialogButtonBox::Ok);
    button(dialog, "sendButton")->click();
    button(dialog, "saveLogsButton")->click();
    EXPECT_TRUE(responder.waitForAll());
    ASSERT_EQ(responder.seen().size(), 3u);
    // Entry 1 is the folder choice, which comes before Save notices that no log is checked;
    // entries 0 and 2 are the two messages.
    for (int i : {0, 2}) {
        EXPECT_EQ(responder.seen()[i].title, "No log selected");
        EXPECT_EQ(responder.seen()[i].text, "Please select a log file.");
    }
    EXPECT_EQ(shownPage(dialog), 0);
    EXPECT_TRUE(fs::is_empty(target.path()));
}

TEST(LogSendingDialog, SavesTheCheckedLogsIntoAFolder) {
    writeEarlierRuns();
    LogSendingDialog dialog;
    check(dialog, {"2026-03-01_10-00-00", "2026-03-03_10-00-00"});
    TempDir target;
    writeFile(target / "2026-03-01_10-00-00.log", "kept");
    ModalResponder responder;
    responder.chooseFile(QString::fromStdString(target.path().string()));
    button(dialog, "saveLogsButton")->click();
    EXPECT_TRUE(responder.waitForAll());
    EXPECT_EQ(responder.seen().at(0).title, "Choose directory to save logs");
    EXPECT_EQ(readFile(target / "2026-03-03_10-00-00.log"), stackFirst);
    EXPECT_EQ(readFile(target / "2026-03-01_10-00-00.log"), "kept"); // an existing file is not replaced
    EXPECT_FALSE(fs::exists(target / "2026-03-02_10-00-00.log"));
    EXPECT_EQ(column(dialog, 0), newestFirst);
    // Saving copies: the log stays in its folder and in the table.
    EXPECT_TRUE(fs::exists(logFolder() / "2026-03-03_10-00-00.log"));
}

TEST(LogSendingDialog, SentLogsMoveIntoSentAndLeaveTheTable) {
    QSettings().setValue("logServerHost", "127.0.0.1");
    writeEarlierRuns();
    // Created before the dialog, which needs the port the server listens on.
    LogServerPeer server;
    LogSendingDialog dialog(nullptr, server.port());
    EXPECT_EQ(dialog.findChild<QLabel*>("serverLabel")->text(),
              "Selected logs are sent to 127.0.0.1, port " + QString::number(server.port()) + ".");
    check(dialog, {"2026-03-03_10-00-00", "2026-03-02_10-00-00"});
    dialog.show();
    const QImage shot = saveScreenshot(&dialog, "two-logs");
    EXPECT_TRUE(isNotOneFlatColour(shot));
    EXPECT_TRUE(childDiffersFromBackground(shot, &dialog, table(dialog)));
    EXPECT_TRUE(childDiffersFromBackground(shot, &dialog, button(dialog, "sendButton")));

    ModalResponder responder;
    responder.press(QDialogButtonBox::Ok);
    button(dialog, "sendButton")->click();
    // The click returns while the sending still runs, so the busy page can be seen here; the
    // result arrives later, through the event loop.
    EXPECT_EQ(shownPage(dialog), 1);
    EXPECT_TRUE(responder.waitForAll(15000));
    ASSERT_EQ(responder.seen().size(), 1u);
    EXPECT_EQ(responder.seen()[0].title, "Log sending service");
    EXPECT_EQ(responder.seen()[0].text, "Logs sent successfully");
    // Polled, because the table need not be refreshed yet when the message is answered.
    EXPECT_TRUE(QTest::qWaitFor([&] { return table(dialog)->rowCount() == 1; }, 15000));
    EXPECT_EQ(column(dialog, 0), QStringList({"2026-03-01_10-00-00"}));
    EXPECT_EQ(shownPage(dialog), 0);
    for (const char* stem : {"2026-03-03_10-00-00", "2026-03-02_10-00-00"}) {
        EXPECT_FALSE(fs::exists(logFolder() / (std::string(stem) + ".log")));
        EXPECT_TRUE(fs::exists(logFolder() / "sent" / (std::string(stem) + ".log")));
    }
    // The server got both logs, top row first, under the sender's folder.
    ASSERT_EQ(server.count("Send"), 2);
    // The user name differs between machines, so the expected folder is taken from the dialog's
    // own function: for a user "ana" it gives "ana/x.log", and the part before the slash is "ana".
    const QString sender = LogSendingDialog::remoteLogName(currentUserName(), "x").section('/', 0, 0);
    EXPECT_EQ(server.commands()[0].field, (sender + "/2026-03-03_10-00-00.log").toUtf8());
    // Payloads are joined before comparing, so the test does not depend on how a log is cut into
    // chunks.
    QByteArray payload;
    for (const auto& command : server.commands()) {
        payload += command.payload;
    }
    EXPECT_EQ(payload, QByteArray::fromStdString(stackFirst + errorLog));
    // One closing command covers the whole batch of two logs, not one for each.
    EXPECT_EQ(server.count("Finished"), 1);
}

TEST(LogSendingDialog, CancelKeepsTheLogs) {
    QSettings().setValue("logServerHost", "127.0.0.1");
    writeEarlierRuns();
    writeLog("2026-03-02_10-00-00", std::string(20000, 'x')); // several chunks
    // The server's callback needs the dialog and the dialog needs the server's port. This pointer
    // breaks the circle: it is captured by reference and must be set before Send is clicked.
    LogSendingDialog* shown = nullptr;
    // The user presses Cancel while the server holds the first chunk.
    LogServerPeer server([&](const LogServerPeer::Command& c, int) {
        if (c.kind == "Data") {
            button(*shown, "cancelButton")->click();
        }
        return QByteArray("Received  ");
    });
    LogSendingDialog dialog(nullptr, server.port());
    shown = &dialog;
    check(dialog, {"2026-03-02_10-00-00"});
    ModalResponder responder;
    responder.press(QDialogButtonBox::Ok);
    button(dialog, "sendButton")->click();
    EXPECT_TRUE(responder.waitForAll(15000));
    ASSERT_EQ(responder.seen().size(), 1u);
    EXPECT_EQ(responder.seen()[0].text, "Transfert aborted");
    EXPECT_TRUE(QTest::qWaitFor([&] { return shownPage(dialog) == 0; }, 15000));
    // The cancelled log keeps its row and, as checked next, its place in the folder; only a
    // completed sending moves it.
    EXPECT_EQ(column(dialog, 0), newestFirst);
    EXPECT_TRUE(fs::exists(logFolder() / "2026-03-02_10-00-00.log"));
    EXPECT_FALSE(fs::exists(logFolder() / "sent" / "2026-03-02_10-00-00.log"));
    EXPECT_EQ(server.count("Finished"), 0);
}

TEST(LogSendingDialog, RemoteNamesStayInsideTheSendersFolder) {
    struct Case {
        QString user;
        QString date;
        QString remote;
    };
    // A space becomes an underscore, accented letters become plain ones, slashes and backslashes
    // vanish, and a run of dots shrinks to one or, at the start, to none. "../../etc" thus ends as
    // "etc", and the date ".." with ".log" as "log". A user name with nothing left becomes
    // "AnonymousUser".
    const Case cases[] = {
        {"ana", "2026-03-02_10-00-00", "ana/2026-03-02_10-00-00.log"},
        {"Jo Doe", "d", "Jo_Doe/d.log"},
        {QString::fromUtf8("J\xc3\xa9r\xc3\xb4me \xc3\x86sir"), "d", "Jerome_AEsir/d.log"},
        {"../../etc", "d", "etc/d.log"},
        {"a/b\\c", "d", "abc/d.log"},
        {"a..b", "..", "a.b/log"},
        {"...", "d", "AnonymousUser/d.log"},
        {QString::fromUtf8("\xe5\xbc\xa0\xe4\xbc\x9f"), "d", "AnonymousUser/d.log"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.user.toStdString());
        const QString remote = LogSendingDialog::remoteLogName(c.user, c.date);
        EXPECT_EQ(remote, c.remote);
        // Exactly one slash, the one between sender and file, and no ".." mean that the name can
        // neither add a folder level nor climb out of the sender's folder.
        EXPECT_EQ(remote.count('/'), 1);
        EXPECT_FALSE(remote.contains(".."));
    }
}
