#pragma once

// A window that follows a log file of the program while it runs: every line with its number, error records
// in red, warnings in orange, the text shown literally. Every 500 ms it appends what was written since its
// last look, reading only the new bytes, and scrolls along only when the view sits at its bottom.

#include "ui_LogViewerForm.h"

#include <boost/filesystem/path.hpp>

#include <QByteArray>
#include <QDialog>

#include <string>

class QTimer;

// The log file to show from the log folder: the newest regular ".log" file of this run (named at or after
// runStem, the run's start "%Y-%m-%d_%H-%M-%S"; a run's log rotates into later names), else the newest regular
// ".log" file. Crash dumps and sub-folders ("sent") are never chosen. Empty when there is none.
boost::filesystem::path chooseLogFile(const boost::filesystem::path& logFolder, const std::string& runStem);

class LogViewerDialog : public QDialog {
    Q_OBJECT

public:
    // Shows the current run's log of the user's log folder.
    explicit LogViewerDialog(QWidget* parent = nullptr);
    // Shows this file (tests, or a viewer of another file).
    LogViewerDialog(const boost::filesystem::path& file, QWidget* parent);
    ~LogViewerDialog() override;

    const boost::filesystem::path& viewedFile() const { return logFilePath; }
    QPlainTextEdit* textView() const { return ui.plainTextEdit; }

public slots:
    // Appends the lines written since the last call.
    void loadLog();

private:
    // Counts the file again from its first byte, without showing its first linesShownBefore lines again.
    void restartFromTop(int linesShownBefore);
    void appendLine(int number, const QByteArray& bytes);

    Ui_LogViewerForm ui;
    boost::filesystem::path logFilePath;
    int shownLineCount = 0;
    qint64 readOffset = 0;      // bytes of the file already counted
    bool inPartialLine = false; // the last counted line had no line feed yet: its rest is not shown
    int linesToSkip = 0;        // after the file was cut short: lines already shown that are read again
    QTimer* refreshTimer = nullptr;
};
