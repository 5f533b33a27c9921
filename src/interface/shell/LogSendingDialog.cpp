/*
 * Lists the run logs with their first error and lets the user copy or upload the ticked ones. The
 * date text of a row is the key throughout: file names are rebuilt from it for copying, sending
 * and moving. An upload runs in its own thread and reports by signals, which are handled in the
 * GUI thread. The sent dates are remembered from the start of a transfer until success moves those
 * logs to the "sent" folder and removes their rows. cancelTransfer is set only while a transfer is
 * under way.
 */
#include "interface/shell/LogSendingDialog.h"

#include "interface/shell/UploadFileOverTcp.h"

#include "core/Logger.h"
#include "core/WorkerThreads.h"
#include "core/RunLogFile.h"
#include "core/Utilities.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QSettings>
#include <QTableWidgetItem>
#include <QTextStream>
#include <QThread>

#include <boost/filesystem/operations.hpp>

namespace fs = boost::filesystem;
using boost::log::trivial::severity_level;

namespace {

constexpr int dateColumn = 0;
constexpr int errorColumn = 1;
// Only marked for translation here; showMsg translates it when a box opens, so it follows the
// current language.
constexpr const char* serviceTitle = QT_TRANSLATE_NOOP("LogSendingDialog", "Log sending service");

// The log of the run of this date in a folder (the log folder or a copy's target).
QString logFileIn(const QString& folder, const QString& date) {
    return folder + "/" + date + ".log";
}

// Letters, digits, ".", "_" and "-" only; runs of dots made single and dots at either end dropped.
QString safeNamePart(const QString& text) {
    QString kept;
    for (const QChar c : text) {
        const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                             c == '_' || c == '-';
        // The dot is compared with what was kept, not with the previous input character, so dots
        // that meet after a dropped character also merge: "..a/..b." becomes ".a.b." here and
        // "a.b" after the trimming below.
        if (allowed && !(c == '.' && kept.endsWith('.'))) {
            kept += c;
        }
    }
    while (kept.startsWith('.')) {
        kept.remove(0, 1);
    }
    while (kept.endsWith('.')) {
        kept.chop(1);
    }
    return kept;
}

// The first error of a log: the message of its first "<error>" record, "Read log for details." when a stack
// trace comes first, empty when there is neither.
QString firstErrorSummary(QFile& log) {
    QTextStream stream(&log);
    stream.setCodec("UTF-8");
    const QString errorMarker = "<error>";
    QString line;
    while (stream.readLineInto(&line)) {
        // Tested before the marker, so a line holding both gives the fixed text.
        if (line.contains("Associated stack :")) {
            return QCoreApplication::translate("LogSendingDialog", "Read log for details.");
        }
        const int found = line.indexOf(errorMarker);
        if (found >= 0) {
            return line.mid(found + errorMarker.size());
        }
    }
    return QString();
}

// The date cells must not be edited, because their text is turned back into file names.
QTableWidgetItem* readOnlyItem(const QString& text) {
    auto* item = new QTableWidgetItem(text);
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    return item;
}

} // namespace

LogSendingDialog::LogSendingDialog(QWidget* parent, int port)
    : QDialog(parent), host(QSettings().value("logServerHost").toString().trimmed()), port(port) {
    ui.setupUi(this);
    ui.logsTable->setColumnWidth(dateColumn, 200);
    showServer();
    fillTable();
    connect(ui.selectErrorLogsButton, &QPushButton::clicked, this, &LogSendingDialog::selectErrorLogs);
    connect(ui.saveLogsButton, &QPushButton::clicked, this, &LogSendingDialog::saveSelectedLogs);
    connect(ui.sendButton, &QPushButton::clicked, this, &LogSendingDialog::sendSelectedLogs);
    connect(ui.quitButton, &QPushButton::clicked, this, &QDialog::close);
}

LogSendingDialog::~LogSendingDialog() {
    // A transfer still running when the dialog goes stops at its next check.
    if (cancelTransfer) {
        // The uploader and its thread are not children of the dialog: they may outlive it and
        // delete themselves when done.
        cancelTransfer();
    }
}

fs::path LogSendingDialog::logFolder() {
    return applicationDataPath(QCoreApplication::organizationName().toStdString(),
                               QCoreApplication::applicationName().toStdString()) /
           "logs";
}

QString LogSendingDialog::remoteLogName(const QString& userName, const QString& date) {
    // Spaces become underscores first, as the filter would drop them. User "lab user" and run
    // "run1" give "lab_user/run1.log"; the slash is added after the cleaning, so it is the only
    // one in the name.
    QString sender = safeNamePart(transliterateToAscii(QString(userName).replace(' ', '_')));
    if (sender.isEmpty()) {
        sender = "AnonymousUser";
    }
    return sender + "/" + safeNamePart(date + ".log");
}

void LogSendingDialog::showServer() {
    // Nothing leaves the machine unless the user's settings name a server.
    if (host.isEmpty()) {
        ui.sendButton->setEnabled(false);
        ui.sendButton->setToolTip(tr("No log server is configured (setting \"logServerHost\")."));
        ui.serverLabel->setText(tr("No log server is configured: logs can only be saved to a folder."));
    } else {
        ui.serverLabel->setText(tr("Selected logs are sent to %1, port %2.").arg(host).arg(port));
    }
}

void LogSendingDialog::fillTable() {
    ui.logsTable->setRowCount(0);
    // Page 0 holds the normal commands, page 1 the progress and the cancel button of a running
    // transfer.
    ui.stackedStatusCommand->setCurrentIndex(0);
    boost::system::error_code ec;
    const fs::path folder = logFolder();
    if (!fs::is_directory(folder, ec)) {
        return;
    }
    // Only this run's own log is left out: it is still being written. A dead run's log, whose crash dump
    // may still lie beside it, is exactly the one worth sending.
    const fs::path ownLog = currentLogFile();
    // An error on opening or advancing the folder walk ends the loop through ec instead of
    // throwing; the rows found so far stay.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& entry = it->path();
        if (!fs::is_regular_file(it->status()) || entry.extension() != ".log") {
            continue;
        }
        // The files themselves are compared, not their path texts, so another spelling of the same
        // path still matches.
        if (!ownLog.empty() && fs::equivalent(entry, ownLog, ec)) {
            continue;
        }
        addLogRow(entry);
    }
    ui.logsTable->sortItems(dateColumn, Qt::DescendingOrder);
}

void LogSendingDialog::addLogRow(const fs::path& log) {
    ui.logsTable->insertRow(0);
    QTableWidgetItem* date = readOnlyItem(QString::fromStdString(log.stem().string()));
    // Setting a check state is what makes the table show a check box; checkedDates() reads it
    // back.
    date->setCheckState(Qt::Unchecked);
    ui.logsTable->setItem(0, dateColumn, date);
    QTableWidgetItem* summary = readOnlyItem(QString());
    ui.logsTable->setItem(0, errorColumn, summary);

    const QString path = QString::fromStdString(log.string());
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        BOOST_LOG_SEV(globalLogger(), severity_level::warning) << "Cannot open the log file: " << path.toStdString();
        // The row stays in the table, and since this message fills the error column,
        // selectErrorLogs() ticks the row as well.
        summary->setText(tr("Cannot open this log file.") + path);
        return;
    }
    summary->setText(firstErrorSummary(file));
}

QStringList LogSendingDialog::checkedDates() const {
    QStringList dates;
    for (int row = 0; row < ui.logsTable->rowCount(); ++row) {
        const QTableWidgetItem* date = ui.logsTable->item(row, dateColumn);
        if (date->checkState() == Qt::Checked) {
            dates << date->text();
        }
    }
    return dates;
}

void LogSendingDialog::selectErrorLogs() {
    for (int row = 0; row < ui.logsTable->rowCount(); ++row) {
        const bool hasError = !ui.logsTable->item(row, errorColumn)->text().isEmpty();
        // Each row is set one way or the other, so ticks made by hand on logs without an error are
        // cleared.
        ui.logsTable->item(row, dateColumn)->setCheckState(hasError ? Qt::Checked : Qt::Unchecked);
    }
}

void LogSendingDialog::showNoLogSelected() {
    QMessageBox::information(nullptr, tr("No log selected"), tr("Please select a log file."));
}

void LogSendingDialog::saveSelectedLogs() {
    const QString target = QFileDialog::getExistingDirectory(this, tr("Choose directory to save logs"), QString(),
                                                             QFileDialog::ShowDirsOnly);
    if (target.isEmpty()) {
        return;
    }
    const QStringList dates = checkedDates();
    if (dates.isEmpty()) {
        showNoLogSelected();
        return;
    }
    const QString folder = QString::fromStdString(logFolder().string());
    for (const QString& date : dates) {
        // An existing file of the same name is kept.
        QFile::copy(logFileIn(folder, date), logFileIn(target, date));
    }
}

void LogSendingDialog::sendSelectedLogs() {
    const QStringList dates = checkedDates();
    if (dates.isEmpty()) {
        showNoLogSelected();
        return;
    }
    if (host.isEmpty()) {
        return;
    }
    // Created without a parent, because Qt refuses to move an object that has one to another
    // thread.
    auto* uploader = new UploadFileOverTcp(host, port, 5000);
    const QString folder = QString::fromStdString(logFolder().string());
    const QString userName = currentUserName();
    for (const QString& date : dates) {
        uploader->addFile(logFileIn(folder, date), remoteLogName(userName, date));
    }
    // The ticks can change while the transfer runs, so the dates actually handed over are kept for
    // the move after success.
    sentDates = dates;

    // With the dialog as context these slots run in the GUI thread, although the uploader emits
    // from its own, and they may therefore touch widgets. They also vanish with the dialog.
    connect(uploader, &UploadFileOverTcp::error, this, [this](const QString& message) { showMsg(message, true); });
    connect(uploader, &UploadFileOverTcp::success, this, [this] {
        // One slot, so that the logs move only once the user has closed the box.
        showMsg(tr("Logs sent successfully"), false);
        moveSelectedLogsToSent();
    });
    connect(uploader, &UploadFileOverTcp::aborted, this, [this] {
        sentDates.clear();
        showMsg(tr("Transfert aborted"), false);
    });
    connect(uploader, &UploadFileOverTcp::progress, this, [this](const QString& path, double percent) {
        ui.progressLabel->setText(tr("Sending: ") + path);
        ui.progressBar->setValue(static_cast<int>(percent));
    });
    connect(uploader, &UploadFileOverTcp::finished, this, [this] {
        ui.stackedStatusCommand->setCurrentIndex(0);
        // Cleared so that the destructor does not ask a finished transfer to stop.
        cancelTransfer = nullptr;
    });
    // The upload thread is blocked in the transfer: the request sets the uploader's flag from here, and the
    // flag outlives the uploader, so a late click is harmless.
    cancelTransfer = uploader->abortRequester();
    // The connection holds its own copy of the request, so clearing cancelTransfer does not affect
    // it; it lasts until the thread ends.
    connect(ui.cancelButton, &QPushButton::clicked, this, cancelTransfer);

    auto* thread = new QThread();
    registerWorkerThread(thread);
    uploader->moveToThread(thread);
    connect(uploader, &UploadFileOverTcp::finished, thread, &QThread::quit);
    // The uploader is deleted in its own thread, which handles pending deletions while it ends;
    // the thread object follows after its own finished signal.
    connect(uploader, &UploadFileOverTcp::finished, uploader, &QObject::deleteLater);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    connect(thread, &QThread::started, uploader, &UploadFileOverTcp::sendFiles);
    // Removes every connection of the cancel button, not just this transfer's, so that the next
    // transfer does not also trigger an old request. Any other slot connected to the button would
    // be lost too.
    connect(thread, &QThread::finished, this, [this] { disconnect(ui.cancelButton, nullptr, nullptr, nullptr); });

    thread->start();
    // Progress signals wait in the GUI thread's queue until this method returns, so these starting
    // values cannot overwrite a newer one.
    ui.progressLabel->setText(tr("Sending: "));
    ui.progressBar->setValue(0);
    ui.stackedStatusCommand->setCurrentIndex(1);
}

void LogSendingDialog::moveSelectedLogsToSent() {
    const fs::path folder = logFolder();
    const fs::path sent = folder / "sent";
    if (!fs::exists(sent)) {
        fs::create_directories(sent);
    }
    // The list is taken and emptied before the work, so a second call would find nothing to move.
    const QStringList dates = sentDates;
    sentDates.clear();
    for (const QString& date : dates) {
        const std::string name = date.toStdString() + ".log";
        const fs::path source = folder / name;
        const fs::path target = sent / name;
        boost::system::error_code ec;
        fs::rename(source, target, ec);
        // A failed move is logged and reported, its row stays in the table, and the loop goes on
        // with the next date.
        if (ec) {
            BOOST_LOG_SEV(globalLogger(), severity_level::warning)
                << "Impossible to rename the file " << source.string() << " to " << target.string();
            emit error(tr("Impossible to rename the file ") + QString::fromStdString(source.string()) + tr(" to ") +
                       QString::fromStdString(target.string()));
            continue;
        }
        // Goes from the last row up, because a removal shifts the rows below it: going down,
        // removing row 2 would bring row 3 to its place unseen.
        for (int row = ui.logsTable->rowCount() - 1; row >= 0; --row) {
            if (ui.logsTable->item(row, dateColumn)->text() == date) {
                ui.logsTable->removeRow(row);
            }
        }
    }
}

// Returns only after the user closes the box, which the success slot relies on to move the logs
// afterwards.
void LogSendingDialog::showMsg(const QString& message, bool isError) {
    if (isError) {
        QMessageBox::warning(this, tr(serviceTitle), message, QMessageBox::Ok);
    } else {
        QMessageBox::information(this, tr(serviceTitle), message, QMessageBox::Ok);
    }
}
