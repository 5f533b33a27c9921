/*
 * Picks the log file to follow and shows its growth in a read-only text view. The path is chosen
 * once, at construction, from the log folder or by the caller. After that a timer calls loadLog on
 * the GUI thread, which reopens the file, reads from readOffset to its end, splits the bytes into
 * lines and hands each new one to appendLine. The offset, line count, partial-line flag and skip
 * count carry over from one call to the next and describe one position in the file, so
 * restartFromTop resets them together.
 */
#include "interface/shell/LogViewerDialog.h"
#include "interface/shell/LogSendingDialog.h"

#include "core/CrashDump.h"
#include "core/Logger.h"

#include <boost/filesystem/operations.hpp>

#include <QFile>
#include <QScrollBar>
#include <QTimer>

#include <ctime>

namespace fs = boost::filesystem;

namespace {

constexpr int refreshIntervalMs = 500;

// The current run's log in the user's log folder; empty when there is no log folder.
fs::path currentRunLog() {
    // An exception must not leave here, since the result feeds a constructor; with the empty path
    // the dialog still opens and loadLog shows nothing.
    try {
        return chooseLogFile(LogSendingDialog::logFolder(), currentRunStem());
    } catch (const std::exception& e) {
        BOOST_LOG_SEV(globalLogger(), boost::log::trivial::warning) << "No log folder to view: " << e.what();
        return {};
    }
}

} // namespace

// Keeps two candidates in one pass, the newest of the run and the newest overall. A folder that
// cannot be listed gives an empty path.
fs::path chooseLogFile(const fs::path& logFolder, const std::string& runStem) {
    boost::system::error_code ec;
    fs::path newestOfRun;
    fs::path newest;
    std::time_t newestOfRunTime = 0;
    std::time_t newestTime = 0;
    // Later is newer; equal times go to the later name, which is the later start.
    const auto newer = [](std::time_t time, const fs::path& file, std::time_t bestTime, const fs::path& best) {
        return best.empty() || time > bestTime || (time == bestTime && file.filename() > best.filename());
    };
    for (fs::directory_iterator it(logFolder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& file = it->path();
        boost::system::error_code statusError;
        // symlink_status does not follow links, so a link to a log is passed over.
        if (file.extension() != ".log" || !fs::is_regular_file(it->symlink_status(statusError))) {
            continue;
        }
        // A file that vanishes after being listed sets only statusError, so the loop goes on with
        // the next one.
        const std::time_t time = fs::last_write_time(file, statusError);
        if (statusError) {
            continue;
        }
        if (newer(time, file, newestTime, newest)) {
            newest = file;
            newestTime = time;
        }
        // Text order is time order because the stem's fields have fixed width: for a run started
        // at 09-00-00, a stem of that day ending in 10-30-00 qualifies and 08-59-59 does not.
        if (!runStem.empty() && file.stem().string() >= runStem && newer(time, file, newestOfRunTime, newestOfRun)) {
            newestOfRun = file;
            newestOfRunTime = time;
        }
    }
    return newestOfRun.empty() ? newest : newestOfRun;
}

LogViewerDialog::LogViewerDialog(QWidget* parent) : LogViewerDialog(currentRunLog(), parent) {}

LogViewerDialog::LogViewerDialog(const fs::path& file, QWidget* parent)
    : QDialog(parent, Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint |
                          Qt::WindowCloseButtonHint),
      logFilePath(file) {
    ui.setupUi(this);
    BOOST_LOG_SEV(globalLogger(), boost::log::trivial::info) << "Opening log viewer dialog";
    BOOST_LOG_SEV(globalLogger(), boost::log::trivial::info) << "Log file viewed is: " << logFilePath.string();
    ui.plainTextEdit->setReadOnly(true);
    loadLog();
    refreshTimer = new QTimer(this);
    connect(refreshTimer, &QTimer::timeout, this, &LogViewerDialog::loadLog);
    refreshTimer->start(refreshIntervalMs);
}

LogViewerDialog::~LogViewerDialog() = default;

void LogViewerDialog::restartFromTop(int linesShownBefore) {
    shownLineCount = 0;
    readOffset = 0;
    inPartialLine = false;
    linesToSkip = linesShownBefore;
}

void LogViewerDialog::loadLog() {
    QFile file(QString::fromStdString(logFilePath.string()));
    if (logFilePath.empty() || !file.open(QIODevice::ReadOnly)) {
        // Shown again from its start once it can be read.
        restartFromTop(0);
        return;
    }
    QScrollBar* scrollBar = ui.plainTextEdit->verticalScrollBar();
    const int scrollValue = scrollBar->value();
    // Taken before appending, which raises the maximum.
    const bool atBottom = scrollValue == scrollBar->maximum();

    if (file.size() < readOffset) {
        // Cut short: counted again from its start; the lines already shown are not shown twice.
        restartFromTop(shownLineCount);
    }
    file.seek(readOffset);
    const QByteArray bytes = file.readAll();
    // Counts the bytes really read, not file.size(), since the program may write in between.
    readOffset += bytes.size();
    file.close();

    int position = 0;
    // If the last read ended in "abc" and this one brings "def\nxyz\n", "def" is dropped and
    // position 4 starts "xyz".
    if (inPartialLine) {
        const int end = bytes.indexOf('\n');
        if (end < 0) {
            return;
        }
        position = end + 1;
        inPartialLine = false;
    }
    while (position < bytes.size()) {
        const int end = bytes.indexOf('\n', position);
        const QByteArray line = end < 0 ? bytes.mid(position) : bytes.mid(position, end - position);
        const int number = shownLineCount++;
        // Skipped lines still use up a number, so the next line shown carries its place in the
        // file, counted from 0.
        if (linesToSkip > 0) {
            --linesToSkip;
        } else {
            appendLine(number, line);
        }
        if (end < 0) {
            inPartialLine = true;
            break;
        }
        position = end + 1;
    }

    if (atBottom) {
        scrollBar->setValue(scrollBar->maximum());
    } else {
        // appendLine moves the cursor to the end, which scrolls the view; this puts the reader
        // back.
        scrollBar->setValue(scrollValue);
    }
}

void LogViewerDialog::appendLine(int number, const QByteArray& bytes) {
    const int zero = bytes.indexOf('\0');
    const QString text = QString::fromUtf8(zero < 0 ? bytes : bytes.left(zero));
    QString html = text.toHtmlEscaped();
    // Tested on the unescaped text, as escaping turns "<error>" into "&lt;error&gt;". A line with
    // both marks is red.
    if (text.contains("<error>")) {
        html = "<font color=\"red\">" + html + "</font>";
    } else if (text.contains("<warning>")) {
        html = "<font color=\"orange\">" + html + "</font>";
    }
    const QString prefix = QString("%1 | ").arg(number, 4).toHtmlEscaped();
    ui.plainTextEdit->moveCursor(QTextCursor::End);
    ui.plainTextEdit->appendHtml(prefix + html + "\n");
}
