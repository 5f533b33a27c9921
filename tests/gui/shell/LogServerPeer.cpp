/*
 * Plays the server side of an upload by turning Qt's socket signals into a list of commands:
 * accept ties a new connection to readCommands, which cuts the stream into commands, records them
 * and asks the script for a reply. Both run from the event loop, so nothing arrives while a test
 * blocks it. Bytes that do not yet make a whole command wait in pending between two calls.
 */
#include "LogServerPeer.h"

#include <gtest/gtest.h>

LogServerPeer::LogServerPeer(Script script) : script(std::move(script)) {
    EXPECT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    connect(&server, &QTcpServer::newConnection, this, &LogServerPeer::accept);
}

int LogServerPeer::count(const QByteArray& kind) const {
    return static_cast<int>(
        std::count_if(parsed.begin(), parsed.end(), [&](const Command& c) { return c.kind == kind; }));
}

void LogServerPeer::accept() {
    while (QTcpSocket* socket = server.nextPendingConnection()) {
        ++connectionCount;
        socket->setParent(this);
        client = socket;
        connect(socket, &QTcpSocket::readyRead, this, &LogServerPeer::readCommands);
    }
}

void LogServerPeer::readCommands() {
    const QByteArray incoming = client->readAll();
    bytes += incoming;
    pending += incoming;
    while (pending.size() >= 32) {
        Command command;
        command.kind = pending.left(10).trimmed();
        qint64 length = 0;
        if (command.kind == "Data") {
            command.size = pending.mid(10, 22).trimmed().toLongLong();
            length = 32 + command.size;
        } else {
            length = 128;
        }
        // A partial command stays in pending, and the next readyRead parses its header anew: a
        // "Data" header announcing 100 bytes waits for 132.
        if (pending.size() < length) {
            return;
        }
        if (command.kind == "Send") {
            command.field = pending.mid(10, 80).trimmed();
            command.size = pending.mid(90, 20).trimmed().toLongLong();
        } else if (command.kind == "Data") {
            command.payload = pending.mid(32, static_cast<int>(command.size));
        }
        pending.remove(0, static_cast<int>(length));
        parsed.push_back(command);
        if (const std::optional<QByteArray> reply = script(command, static_cast<int>(parsed.size()) - 1)) {
            client->write(*reply);
        }
    }
}
