#pragma once

// A scripted log server for the upload tests: a QTcpServer on 127.0.0.1 (an ephemeral port) in the test's
// own thread. It cuts the byte stream of its one client into the protocol's commands ("Send" and
// "Finished", 128 bytes; "Data", a 32-byte header and its chunk), keeps every byte it received and answers
// each command as the test's script says.

#include <QByteArray>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>
#include <optional>
#include <vector>

class LogServerPeer : public QObject {
public:
    struct Command {
        QByteArray kind;    // "Send", "Data" or "Finished"
        QByteArray field;   // the remote name of "Send", empty otherwise
        qint64 size = 0;    // the file size of "Send", the chunk length of "Data"
        QByteArray payload; // the chunk of "Data"
    };
    // The reply to the n-th command (0 = first); nullopt: no reply at all.
    using Script = std::function<std::optional<QByteArray>(const Command&, int index)>;

    // Replies "Received  " to everything.
    static std::optional<QByteArray> acceptAll(const Command&, int) { return QByteArray("Received  "); }

    explicit LogServerPeer(Script script = acceptAll);
    quint16 port() const { return server.serverPort(); }

    const QByteArray& received() const { return bytes; }
    const std::vector<Command>& commands() const { return parsed; }
    int connections() const { return connectionCount; }
    // Commands of this kind seen so far.
    int count(const QByteArray& kind) const;

private:
    void accept();
    void readCommands();

    Script script;
    QTcpServer server;
    QTcpSocket* client = nullptr;
    QByteArray bytes;
    QByteArray pending;
    std::vector<Command> parsed;
    int connectionCount = 0;
};
