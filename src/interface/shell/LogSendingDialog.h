#pragma once

// Lets the user pick the logs of earlier runs, see which of them hold an error, and send them to the log
// server or copy them into a folder. Sent logs move into the sub-folder "sent" of the log folder, so that
// they are not offered again. The server's host is the setting "logServerHost", empty by default: without
// it nothing can be sent, and the dialog says so. The transfer runs in a thread of its own
// (UploadFileOverTcp) while the dialog shows its progress and offers Cancel.

#include "ui_LogSendingDialog.h"

#include <QDialog>
#include <QString>
#include <QStringList>

#include <boost/filesystem/path.hpp>

#include <functional>

class LogSendingDialog : public QDialog {
    Q_OBJECT

public:
    static constexpr int logServerPort = 6506;

    // `port` is the log server's; tests pass the port of their own server.
    explicit LogSendingDialog(QWidget* parent = nullptr, int port = logServerPort);
    ~LogSendingDialog() override;

    // The folder the logs are listed from: "logs" in the application data folder.
    static boost::filesystem::path logFolder();

    // The name a log is stored under on the server: sender + "/" + date + ".log". The sender is the user's
    // name with spaces as "_", in ASCII; both parts keep only letters, digits, ".", "_" and "-", with no ".."
    // and no dot at either end, so that the name cannot climb out of the sender's folder on the server.
    static QString remoteLogName(const QString& userName, const QString& date);

signals:
    // A sent log could not be moved into "sent".
    void error(QString message);

public slots:
    // Moves the logs of the last successful transfer into "sent" and removes their rows.
    void moveSelectedLogsToSent();
    void showMsg(const QString& message, bool isError);

private:
    void fillTable();
    void addLogRow(const boost::filesystem::path& log);
    void showServer();
    QStringList checkedDates() const;
    void selectErrorLogs();
    void saveSelectedLogs();
    void sendSelectedLogs();
    void showNoLogSelected();

    Ui::LogSendingDialog ui;
    QString host;
    int port;
    // The logs of the transfer under way or just ended: exactly those move into "sent" after a success.
    QStringList sentDates;
    // Stops the transfer under way; empty when none runs.
    std::function<void()> cancelTransfer;
};
