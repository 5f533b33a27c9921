/*
 * Sends the queued files through one blocking socket, one command and one reply at a time.
 * sendFiles() checks the names, connects, then lets sendFile() announce each file and sendChunks()
 * deliver its bytes; every command passes through exchange(), which writes it with writeAll() and
 * collects the answer with awaitReply(). The flag abortRequested is the common stop signal: errors
 * and cancels both set it, and the steps test it between blocking calls. The file lists have no
 * lock, so files must be added before the transfer starts.
 */
#include "interface/shell/UploadFileOverTcp.h"

#include <QFile>
#include <QThread>

#include <algorithm>

namespace {

constexpr int connectTimeoutMs = 3000;
constexpr int replyTimeoutMs = 2000;
constexpr unsigned long replyPollMs = 10;
constexpr int replyLength = 10;
const QByteArray acceptedReply = "Received";

// The value left-aligned and padded with spaces to the width; the caller has checked that it fits.
QByteArray field(const QByteArray& value, int width) {
    // The last argument forbids truncation: a value longer than the width comes back whole and
    // would shift every field after it.
    return value.leftJustified(width, ' ', false);
}

QByteArray number(std::uint64_t value) {
    return QByteArray::number(static_cast<qulonglong>(value));
}

} // namespace

UploadFileOverTcp::UploadFileOverTcp(const QString& host, int port, int /*timeoutMs*/, QObject* parent)
    : QObject(parent), socket(new QTcpSocket(this)), host(host), port(port) {
    // Direct, so that the handler has run before the failing socket call returns; the tests of
    // abortRequested after such calls rely on this to avoid reporting one error twice.
    connect(socket, &QAbstractSocket::errorOccurred, this, &UploadFileOverTcp::onSocketError, Qt::DirectConnection);
    // Every reported error also stops the transfer.
    connect(this, &UploadFileOverTcp::error, this, &UploadFileOverTcp::abort);
}

UploadFileOverTcp::~UploadFileOverTcp() = default;

void UploadFileOverTcp::addFile(const QString& localPath, const QString& remoteName) {
    localPaths_.push_back(localPath);
    remoteNames_.push_back(remoteName);
}

bool UploadFileOverTcp::remoteNameFits(const QString& remoteName) {
    return remoteName.toUtf8().size() <= remoteNameWidth;
}

// The three fields take 10 + 80 + 20 = 110 bytes, and the outer padding brings the command to 128.
// The largest 64-bit size has 20 digits, so a size always fits its field.
QByteArray UploadFileOverTcp::sendCommand(const QString& remoteName, std::uint64_t size) {
    const QByteArray command =
        field("Send", commandWidth) + field(remoteName.toUtf8(), remoteNameWidth) + field(number(size), sizeWidth);
    return field(command, commandLength);
}

// The header is 10 + 22 = 32 bytes and the chunk follows it unpadded, so a full chunk makes a
// message of 4128 bytes.
QByteArray UploadFileOverTcp::dataHeader(std::uint64_t chunkLength) {
    return field("Data", commandWidth) + field(number(chunkLength), chunkLengthWidth);
}

QByteArray UploadFileOverTcp::finishedCommand() {
    return field("Finished", commandLength);
}

std::function<void()> UploadFileOverTcp::abortRequester() const {
    return [flag = abortRequested] { flag->store(true); };
}

void UploadFileOverTcp::abort() {
    abortRequested->store(true);
}

QString UploadFileOverTcp::socketErrorText() const {
    return tr("The following error occurred: ") + socket->errorString();
}

void UploadFileOverTcp::onSocketError(QAbstractSocket::SocketError socketError) {
    // A blocking wait that runs out reports it this way too; each wait says "Timeout" itself.
    if (socketError == QAbstractSocket::SocketTimeoutError) {
        return;
    }
    switch (socketError) {
    case QAbstractSocket::ConnectionRefusedError:
        emit error(tr("Connection refused by the server."));
        break;
    case QAbstractSocket::RemoteHostClosedError:
        emit error(tr("The host terminated the connection."));
        break;
    case QAbstractSocket::HostNotFoundError:
        emit error(tr("Connection with the server can't be established!"));
        break;
    default:
        emit error(socketErrorText());
        break;
    }
}

void UploadFileOverTcp::sendFiles() {
    // Clears what an earlier run left set; a stop requested before this line is dropped with it.
    abortRequested->store(false);
    if (localPaths_.empty()) {
        emit error(tr("No file to send !"));
        emit finished();
        return;
    }
    // The names are checked first, so a refused list never opens a connection.
    if (!namesFit() || !connectToServer()) {
        emit finished();
        return;
    }
    for (std::size_t i = 0; i < localPaths_.size(); ++i) {
        if (*abortRequested || sendFile(i) == FileOutcome::stopped) {
            endEarly();
            return;
        }
    }
    // Without the server's answer to "Finished" nothing says that it stored the files.
    if (*abortRequested || !exchange(finishedCommand())) {
        endEarly();
        return;
    }
    emit success();
    closeConnection();
    emit finished();
}

bool UploadFileOverTcp::namesFit() {
    for (const QString& name : remoteNames_) {
        if (!remoteNameFits(name)) {
            emit error(tr("The remote name does not fit in the %1 bytes of its field: ").arg(remoteNameWidth) + name);
            return false;
        }
    }
    return true;
}

bool UploadFileOverTcp::connectToServer() {
    // Drops whatever connection the socket still has, since connectToHost() needs an unconnected
    // socket.
    socket->abort();
    socket->connectToHost(host, static_cast<quint16>(port), QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol);
    if (socket->waitForConnected(connectTimeoutMs)) {
        return true;
    }
    // A connection attempt that merely timed out raises no socket error: say why nothing was sent.
    if (!*abortRequested) {
        emit error(socketErrorText());
    }
    return false;
}

UploadFileOverTcp::FileOutcome UploadFileOverTcp::sendFile(std::size_t index) {
    const QString& path = localPaths_[index];
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        emit error(tr("Cannot open the following file for upload:\n") + path);
        return FileOutcome::stopped;
    }
    // The size is taken once: it is both the announced length and the limit of the chunk loop,
    // which must agree.
    const auto size = static_cast<std::uint64_t>(file.size());
    if (!exchange(sendCommand(remoteNames_[index], size)) || !sendChunks(file, size, index)) {
        return FileOutcome::stopped;
    }
    const double count = static_cast<double>(localPaths_.size());
    // An empty file sends no chunk, so this is its only progress report. The second of four files
    // ends at 2 * 100 / 4 = 50 percent.
    emit progress(path, static_cast<double>(index + 1) * 100.0 / count);
    return FileOutcome::sent;
}

// A file of 10000 bytes goes out as chunks of 4096, 4096 and 1808 bytes. A read may return less
// than asked: the header carries the length really read and the loop goes on from there. A file
// that shrank after its announcement ends in an empty read, which stops the transfer with an
// error.
bool UploadFileOverTcp::sendChunks(QIODevice& file, std::uint64_t size, std::size_t index) {
    const QString& path = localPaths_[index];
    const double count = static_cast<double>(localPaths_.size());
    std::uint64_t sent = 0;
    while (sent < size) {
        if (*abortRequested) {
            return false;
        }
        // Never more than the announced size, even when the file grew meanwhile.
        const auto wanted = static_cast<qint64>(std::min<std::uint64_t>(maxChunkBytes, size - sent));
        const QByteArray chunk = file.read(wanted);
        if (chunk.isEmpty()) {
            emit error(tr("Cannot read the following file for upload:\n") + path);
            return false;
        }
        sent += static_cast<std::uint64_t>(chunk.size());
        if (!exchange(dataHeader(static_cast<std::uint64_t>(chunk.size())) + chunk)) {
            return false;
        }
        // Files weigh the same whatever their size: half of the second of four files gives 25 +
        // 12.5 = 37.5 percent.
        emit progress(path, static_cast<double>(index) * 100.0 / count +
                                static_cast<double>(sent) / static_cast<double>(size) * 100.0 / count);
    }
    return true;
}

bool UploadFileOverTcp::exchange(const QByteArray& command) {
    if (!writeAll(command)) {
        return false;
    }
    // The previous reply must go first, or its "Received" would be taken for the answer to this
    // command.
    reply.clear();
    if (!awaitReply() || *abortRequested) {
        return false;
    }
    if (!reply.startsWith(acceptedReply)) {
        // Up to a first zero byte, as the server's text ends there.
        emit error(tr("Bad command. Data received: ") + QString::fromUtf8(reply.constData()));
        return false;
    }
    return true;
}

bool UploadFileOverTcp::writeAll(const QByteArray& bytes) {
    if (socket->write(bytes) != bytes.size()) {
        if (!*abortRequested) { // not yet reported by the socket error handler
            emit error(socketErrorText());
        }
        return false;
    }
    // write() only fills the socket's buffer, so the loop waits until it is empty. The time limit
    // applies to each wait, not to the whole command, so a slow link that keeps moving does not
    // time out.
    while (socket->bytesToWrite() > 0) {
        if (!socket->waitForBytesWritten(replyTimeoutMs)) {
            if (!*abortRequested) {
                emit error(tr("Timeout. No server response"));
            }
            return false;
        }
    }
    return true;
}

// Collects a reply that may arrive in pieces, such as 4 bytes and then 6, until at least 10 are
// there; each piece gets a fresh time limit. Bytes already buffered are taken without waiting,
// because waitForReadyRead() waits for new data and could time out with the whole reply at hand.
bool UploadFileOverTcp::awaitReply() {
    while (true) {
        // Bytes that came after the previous reply was accepted start this one.
        if (socket->bytesAvailable() == 0 && !socket->waitForReadyRead(replyTimeoutMs)) {
            // A socket error during the wait has been reported already; a cancel is no time-out.
            if (!*abortRequested) {
                emit error(tr("Timeout. No server response"));
            }
            return false;
        }
        reply += socket->readAll();
        if (reply.size() >= replyLength) {
            return true;
        }
        QThread::msleep(replyPollMs);
    }
}

// Serves the stops after a connection was made; `finished` comes last, once the socket is closed.
void UploadFileOverTcp::endEarly() {
    emit aborted();
    closeConnection();
    emit finished();
}

void UploadFileOverTcp::closeConnection() {
    // The exchange is over: the server closing its end now is no error to report.
    disconnect(socket, &QAbstractSocket::errorOccurred, this, &UploadFileOverTcp::onSocketError);
    socket->disconnectFromHost();
    // With nothing left to write the socket may be unconnected already, and waitForDisconnected()
    // must not be called in that state.
    if (socket->state() != QAbstractSocket::UnconnectedState) {
        socket->waitForDisconnected(replyTimeoutMs);
    }
}
