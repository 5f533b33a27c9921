// The log upload client against a scripted server on 127.0.0.1: the bytes on the wire, the replies it
// accepts, its time-outs, the cancel request and the names it refuses. The client runs on a thread of its
// own, as in the program; the server answers from the test's event loop. Every wait is bounded.

#include "interface/shell/UploadFileOverTcp.h"

#include "LogServerPeer.h"

#include "support/TempDir.h"

#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

// Readable failures: texts as text.
void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace {

struct UploadRun {
    QStringList errors;
    std::vector<double> progress;
    QStringList endings; // "success", "aborted", "finished" in the order they came
};

// Runs the transfer on its own thread and waits, at most 20 s, for `finished`.
UploadRun runUpload(std::unique_ptr<UploadFileOverTcp> uploader) {
    UploadRun run;
    QObject receiver;
    QObject::connect(uploader.get(), &UploadFileOverTcp::error, &receiver,
                     [&](const QString& message) { run.errors << message; });
    QObject::connect(uploader.get(), &UploadFileOverTcp::progress, &receiver,
                     [&](const QString&, double percent) { run.progress.push_back(percent); });
    QObject::connect(uploader.get(), &UploadFileOverTcp::success, &receiver, [&] { run.endings << "success"; });
    QObject::connect(uploader.get(), &UploadFileOverTcp::aborted, &receiver, [&] { run.endings << "aborted"; });
    QObject::connect(uploader.get(), &UploadFileOverTcp::finished, &receiver, [&] { run.endings << "finished"; });

    QThread thread;
    UploadFileOverTcp* transfer = uploader.release(); // deleted on its thread, as in the program
    transfer->moveToThread(&thread);
    QObject::connect(&thread, &QThread::started, transfer, &UploadFileOverTcp::sendFiles);
    QObject::connect(transfer, &UploadFileOverTcp::finished, &thread, &QThread::quit);
    QObject::connect(transfer, &UploadFileOverTcp::finished, transfer, &QObject::deleteLater);
    thread.start();
    EXPECT_TRUE(QTest::qWaitFor([&] { return run.endings.contains("finished"); }, 20000)) << "the transfer did not end";
    // The thread's quit is queued to this thread, as in the program, and may come after `finished`: it is
    // delivered while the wait runs the event loop, as the program's join of its threads does.
    EXPECT_TRUE(QTest::qWaitFor([&] { return thread.isFinished(); }, 5000));
    EXPECT_TRUE(thread.wait(5000));
    QTest::qWait(20); // the queued signals still on their way
    return run;
}

std::unique_ptr<UploadFileOverTcp> uploaderTo(quint16 port) {
    return std::make_unique<UploadFileOverTcp>("127.0.0.1", port, 5000);
}

std::string bytesOf(size_t count) {
    std::string bytes(count, '\0');
    for (size_t i = 0; i < count; ++i) {
        bytes[i] = static_cast<char>((i * 7 + 3) % 256);
    }
    return bytes;
}

const QString timeout = "Timeout. No server response";

} // namespace

TEST(UploadCommands, FieldsArePaddedToTheirWidthsByteForByte) {
    const QByteArray send = UploadFileOverTcp::sendCommand("ana/2026-01-02_03-04-05.log", 10000);
    ASSERT_EQ(send.size(), 128);
    EXPECT_EQ(send.left(10), QByteArray("Send      "));
    EXPECT_EQ(send.mid(10, 80), QByteArray("ana/2026-01-02_03-04-05.log").leftJustified(80, ' '));
    EXPECT_EQ(send.mid(90, 20), QByteArray("10000") + QByteArray(15, ' '));
    EXPECT_EQ(send.mid(110), QByteArray(18, ' '));

    EXPECT_EQ(UploadFileOverTcp::dataHeader(1808), QByteArray("Data      1808") + QByteArray(18, ' '));
    EXPECT_EQ(UploadFileOverTcp::finishedCommand(), QByteArray("Finished").leftJustified(128, ' '));
}

TEST(UploadCommands, RemoteNamesMustFitTheirFieldOnceEncoded) {
    const QString e = QString::fromUtf8("\xc3\xa9"); // two bytes in UTF-8
    struct Case {
        QString name;
        bool fits;
    };
    for (const Case& c : {Case{QString(80, 'a'), true}, Case{QString(81, 'a'), false}, Case{e.repeated(40), true},
                          Case{e.repeated(41), false}, Case{"u/" + e.repeated(39), true}}) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(UploadFileOverTcp::remoteNameFits(c.name), c.fits);
    }
    // A name that fits exactly is sent whole.
    EXPECT_EQ(UploadFileOverTcp::sendCommand(e.repeated(40), 1).mid(10, 80), e.repeated(40).toUtf8());
}

TEST(UploadFileOverTcp, SendsAFileInChunksOfAtMost4096BytesAndFinishes) {
    TempDir dir;
    const std::string content = bytesOf(10000);
    writeFile(dir / "run.log", content);
    LogServerPeer server;
    auto uploader = uploaderTo(server.port());
    uploader->addFile(QString::fromStdString((dir / "run.log").string()), "ana/run.log");
    const UploadRun run = runUpload(std::move(uploader));

    EXPECT_TRUE(run.errors.isEmpty()) << run.errors.join("; ").toStdString();
    EXPECT_EQ(run.endings, QStringList({"success", "finished"}));
    const QByteArray expected =
        UploadFileOverTcp::sendCommand("ana/run.log", 10000) + QByteArray("Data      4096") + QByteArray(18, ' ') +
        QByteArray::fromStdString(content.substr(0, 4096)) + QByteArray("Data      4096") + QByteArray(18, ' ') +
        QByteArray::fromStdString(content.substr(4096, 4096)) + QByteArray("Data      1808") + QByteArray(18, ' ') +
        QByteArray::fromStdString(content.substr(8192)) + UploadFileOverTcp::finishedCommand();
    EXPECT_EQ(server.received(), expected);
    ASSERT_EQ(run.progress.size(), 4u);
    EXPECT_DOUBLE_EQ(run.progress[0], 40.96);
    EXPECT_DOUBLE_EQ(run.progress[1], 81.92);
    EXPECT_DOUBLE_EQ(run.progress[2], 100.0);
    // The end of the file keeps the bar at the whole list's share of the files sent so far.
    EXPECT_DOUBLE_EQ(run.progress[3], 100.0);
}

TEST(UploadFileOverTcp, TwoFilesOneEmptyProgressNeverDropsBack) {
    TempDir dir;
    writeFile(dir / "a.log", "");
    writeFile(dir / "b.log", bytesOf(5000));
    LogServerPeer server;
    auto uploader = uploaderTo(server.port());
    uploader->addFile(QString::fromStdString((dir / "a.log").string()), "u/a.log");
    uploader->addFile(QString::fromStdString((dir / "b.log").string()), "u/b.log");
    const UploadRun run = runUpload(std::move(uploader));

    EXPECT_EQ(run.endings, QStringList({"success", "finished"}));
    ASSERT_EQ(server.commands().size(), 5u); // Send a, Send b, two Data, Finished
    EXPECT_EQ(server.commands()[0].kind, "Send");
    EXPECT_EQ(server.commands()[0].size, 0);
    EXPECT_EQ(server.commands()[1].field, "u/b.log");
    EXPECT_EQ(server.count("Data"), 2);
    const std::vector<double> expected = {50.0, 50.0 + 4096.0 / 5000.0 * 50.0, 100.0, 100.0};
    ASSERT_EQ(run.progress.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_DOUBLE_EQ(run.progress[i], expected[i]);
        if (i > 0) {
            EXPECT_GE(run.progress[i], run.progress[i - 1]);
        }
    }
}

// Replies that end a transfer before its end.
struct FailingPeerCase {
    const char* name;
    LogServerPeer::Script script;
    QStringList errors;
    QStringList endings;
    int dataCommands;     // Data commands the server saw
    bool finishedCommand; // whether "Finished" was sent
};

void PrintTo(const FailingPeerCase& c, std::ostream* os) {
    *os << c.name;
}

class UploadFailure : public ::testing::TestWithParam<FailingPeerCase> {};

TEST_P(UploadFailure, StopsWithTheErrorAndNeverClaimsSuccess) {
    const FailingPeerCase& c = GetParam();
    TempDir dir;
    writeFile(dir / "run.log", bytesOf(6000));
    LogServerPeer server(c.script);
    auto uploader = uploaderTo(server.port());
    uploader->addFile(QString::fromStdString((dir / "run.log").string()), "u/run.log");
    const UploadRun run = runUpload(std::move(uploader));
    EXPECT_EQ(run.errors, c.errors);
    EXPECT_EQ(run.endings, c.endings);
    EXPECT_EQ(server.count("Data"), c.dataCommands);
    EXPECT_EQ(server.count("Finished") == 1, c.finishedCommand);
}

// A server that answers commands of one kind with `reply` (nothing when nullopt), and the others as it should.
LogServerPeer::Script answer(const QByteArray& kind, const std::optional<QByteArray>& reply) {
    return [kind, reply](const LogServerPeer::Command& c, int) -> std::optional<QByteArray> {
        return c.kind == kind ? reply : QByteArray("Received  ");
    };
}

const QStringList stoppedEarly = {"aborted", "finished"};

INSTANTIATE_TEST_SUITE_P(
    ScriptedPeers, UploadFailure,
    ::testing::Values(
        // Eight bytes are not a reply yet: the client waits for more and gives up after 2 s.
        FailingPeerCase{"ShortReply", answer("Send", QByteArray("Received")), {timeout}, stoppedEarly, 0, false},
        FailingPeerCase{"BadReplyToSend",
                        answer("Send", QByteArray("Refused!!!")),
                        {"Bad command. Data received: Refused!!!"},
                        stoppedEarly,
                        0,
                        false},
        FailingPeerCase{"BadReplyToData",
                        answer("Data", QByteArray("Disk full!")),
                        {"Bad command. Data received: Disk full!"},
                        stoppedEarly,
                        1,
                        false},
        FailingPeerCase{"SilenceAfterFinished", answer("Finished", std::nullopt), {timeout}, stoppedEarly, 2, true},
        FailingPeerCase{"BadReplyToFinished",
                        answer("Finished", QByteArray("Lost files")),
                        {"Bad command. Data received: Lost files"},
                        stoppedEarly,
                        2,
                        true}),
    [](const ::testing::TestParamInfo<FailingPeerCase>& info) { return std::string(info.param.name); });

TEST(UploadFileOverTcp, NoServerListeningIsRefusedWithoutAnAbort) {
    quint16 port = 0;
    {
        LogServerPeer closed;
        port = closed.port();
    }
    TempDir dir;
    writeFile(dir / "run.log", "x");
    auto uploader = uploaderTo(port);
    uploader->addFile(QString::fromStdString((dir / "run.log").string()), "u/run.log");
    const UploadRun run = runUpload(std::move(uploader));
    EXPECT_EQ(run.errors, QStringList({"Connection refused by the server."}));
    EXPECT_EQ(run.endings, QStringList({"finished"}));
}

TEST(UploadFileOverTcp, NothingToSendOrANameThatDoesNotFitSendsNothing) {
    LogServerPeer server;
    {
        const UploadRun run = runUpload(uploaderTo(server.port()));
        EXPECT_EQ(run.errors, QStringList({"No file to send !"}));
        EXPECT_EQ(run.endings, QStringList({"finished"}));
    }
    TempDir dir;
    writeFile(dir / "run.log", "x");
    for (const QString& name : {QString(81, 'n'), QString::fromUtf8("\xc3\xa9").repeated(41)}) {
        auto uploader = uploaderTo(server.port());
        uploader->addFile(QString::fromStdString((dir / "run.log").string()), "u/ok.log");
        uploader->addFile(QString::fromStdString((dir / "run.log").string()), name);
        const UploadRun run = runUpload(std::move(uploader));
        ASSERT_EQ(run.errors.size(), 1);
        EXPECT_TRUE(run.errors[0].startsWith("The remote name does not fit in the 80 bytes of its field: "));
        EXPECT_EQ(run.endings, QStringList({"finished"}));
    }
    EXPECT_EQ(server.connections(), 0);
}

TEST(UploadFileOverTcp, AFileThatCannotBeOpenedStopsTheTransfer) {
    TempDir dir;
    LogServerPeer server;
    auto uploader = uploaderTo(server.port());
    const QString missing = QString::fromStdString((dir / "gone.log").string());
    uploader->addFile(missing, "u/gone.log");
    const UploadRun run = runUpload(std::move(uploader));
    EXPECT_EQ(run.errors, QStringList({"Cannot open the following file for upload:\n" + missing}));
    EXPECT_EQ(run.endings, QStringList({"aborted", "finished"}));
    EXPECT_EQ(server.count("Send"), 0);
}

TEST(UploadFileOverTcp, CancelDuringTheChunksStopsAfterTheCurrentReply) {
    TempDir dir;
    writeFile(dir / "run.log", bytesOf(20000));
    std::function<void()> cancel;
    // The cancel request comes while the server holds the second chunk, before it answers.
    LogServerPeer server([&](const LogServerPeer::Command& c, int index) {
        if (c.kind == "Data" && index == 2) {
            cancel();
        }
        return QByteArray("Received  ");
    });
    auto uploader = uploaderTo(server.port());
    uploader->addFile(QString::fromStdString((dir / "run.log").string()), "u/run.log");
    cancel = uploader->abortRequester();
    const UploadRun run = runUpload(std::move(uploader));
    EXPECT_TRUE(run.errors.isEmpty()) << run.errors.join("; ").toStdString();
    EXPECT_EQ(run.endings, QStringList({"aborted", "finished"}));
    EXPECT_EQ(server.count("Data"), 2);
    EXPECT_EQ(server.count("Finished"), 0);
    cancel(); // harmless once the uploader is gone
}
