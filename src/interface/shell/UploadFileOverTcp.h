#pragma once

// Sends a list of files to a log server over one TCP connection, with a small protocol of fixed-width text
// fields: each file is announced by a "Send" command (remote name and size), then sent in "Data" chunks of
// at most 4096 bytes; a "Finished" command ends the exchange. The server answers every command with a reply
// of at least 10 bytes that begins with "Received" (stop and wait). sendFiles() runs on a thread of its own
// and blocks there; everything is reported through signals, `finished` always last.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTcpSocket>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class UploadFileOverTcp : public QObject {
    Q_OBJECT

public:
    // Widths of the fields, in bytes after UTF-8 encoding; a value that does not fit is refused.
    static constexpr int commandWidth = 10;
    static constexpr int remoteNameWidth = 80;
    static constexpr int sizeWidth = 20;
    static constexpr int commandLength = 128; // "Send" and "Finished"
    static constexpr int chunkLengthWidth = 22;
    static constexpr int maxChunkBytes = 4096;

    // `timeoutMs` is accepted for the callers' sake; the waits have fixed bounds (3 s to connect, 2 s per
    // reply).
    UploadFileOverTcp(const QString& host, int port, int timeoutMs = 5000, QObject* parent = nullptr);
    ~UploadFileOverTcp() override;

    // Adds a file to send, in order, and the name it is stored under on the server.
    void addFile(const QString& localPath, const QString& remoteName);
    const std::vector<QString>& localPaths() const { return localPaths_; }
    const std::vector<QString>& remoteNames() const { return remoteNames_; }

    // Whether a remote name fits its field once encoded.
    static bool remoteNameFits(const QString& remoteName);
    // The commands byte for byte (remoteName must fit).
    static QByteArray sendCommand(const QString& remoteName, std::uint64_t size);
    static QByteArray dataHeader(std::uint64_t chunkLength);
    static QByteArray finishedCommand();

public slots:
    // The whole transfer. Ends in one of three ways: no connection, or a refused list (`finished` only);
    // stopped early by an error or a cancel (`aborted`, `finished`); completed, the server having answered
    // "Finished" too (`success`, `finished`).
    void sendFiles();
    // Requests the transfer to stop; safe from any thread. It takes effect after the current reply.
    void abort();

public:
    // A call that requests the stop as abort() does, for another thread while sendFiles() blocks this
    // object's own; it stays harmless after the object is gone.
    std::function<void()> abortRequester() const;

signals:
    void error(QString message);
    // The current file and the percent of the whole list sent.
    void progress(QString path, double percent);
    void finished();
    void success();
    void aborted();

private:
    enum class FileOutcome { sent, stopped };

    // Each report also stops the transfer: `error` reaches abort() directly on the transfer's thread.
    void onSocketError(QAbstractSocket::SocketError socketError);
    QString socketErrorText() const;
    bool connectToServer();
    bool namesFit();
    FileOutcome sendFile(std::size_t index);
    bool sendChunks(QIODevice& file, std::uint64_t size, std::size_t index);
    // Writes a command and waits for its reply; false when the transfer must stop (time-out, socket error,
    // cancel, or a reply that does not begin with "Received").
    bool exchange(const QByteArray& command);
    bool writeAll(const QByteArray& bytes);
    bool awaitReply();
    void endEarly();
    void closeConnection();

    QTcpSocket* socket;
    QString host;
    int port;
    std::vector<QString> localPaths_;
    std::vector<QString> remoteNames_;
    // Shared with the requesters handed out, which may outlive the object.
    std::shared_ptr<std::atomic<bool>> abortRequested = std::make_shared<std::atomic<bool>>(false);
    QByteArray reply;
};
