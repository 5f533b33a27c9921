// The log viewer: which file it follows, how lines look, and how it follows the file as it grows.

#include "interface/shell/LogViewerDialog.h"

#include "support/Screenshot.h"
#include "support/TempDir.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTimer>

#include <boost/filesystem/operations.hpp>

#include <gtest/gtest.h>

#include <ctime>
#include <fstream>
#include <string>

namespace fs = boost::filesystem;

namespace {

// The stream closes on return, so the bytes are in the file before the viewer next reads it.
// Binary mode keeps a line feed as one byte on any platform.
void appendToFile(const fs::path& file, const std::string& bytes) {
    std::ofstream out(file.string(), std::ios::binary | std::ios::app);
    out << bytes;
}

void touch(const fs::path& file, std::time_t time) {
    fs::last_write_time(file, time);
}

// Gives one entry per text block of the document, in order, so the list's size is the number of
// shown lines and an index is the block's number.
QStringList shownLines(const LogViewerDialog& viewer) {
    QStringList lines;
    for (QTextBlock block = viewer.textView()->document()->begin(); block.isValid(); block = block.next()) {
        lines << block.text().trimmed(); // the line feed behind each line shows as a blank
    }
    return lines;
}

// The colour of a shown line's record (its longest piece of text), or an invalid colour for the default one.
QColor lineColour(const LogViewerDialog& viewer, int index) {
    const QTextBlock block = viewer.textView()->document()->findBlockByNumber(index);
    QTextFragment record;
    // A block's iterator steps through its fragments, runs of text with one format. The line
    // number in front is shorter than the records tested here, so the longest run is the record. A
    // block without text leaves the fragment empty.
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        if (it.fragment().length() > record.length()) {
            record = it.fragment();
        }
    }
    const QTextCharFormat format = record.charFormat();
    return format.hasProperty(QTextFormat::ForegroundBrush) ? format.foreground().color() : QColor();
}

} // namespace

TEST(LogViewerFile, TheRunsOwnLogElseTheNewestLogNeverADumpOrTheSentFolder) {
    TempDir logs;
    const std::time_t now = std::time(nullptr);
    writeFile(logs / "2026-01-01_09-00-00.log", "older run\n");
    writeFile(logs / "2026-01-01_10-00-00.log", "this run\n");
    writeFile(logs / "2026-01-01_11-00-00.log", "a later run\n");
    // The times contradict the names on purpose of the cases below: 11-00-00 has the latest name
    // but is 250 s old, against 200 s for 10-00-00. A choice by name would take 11-00-00 where no
    // run is known and fail.
    touch(logs / "2026-01-01_09-00-00.log", now - 300);
    touch(logs / "2026-01-01_10-00-00.log", now - 200);
    touch(logs / "2026-01-01_11-00-00.log", now - 250);
    // Touched last: this run's crash dump and the folder of sent logs.
    writeFile(logs / "2026-01-01_10-00-00.dump", "");
    fs::create_directories(logs / "sent");
    writeFile(logs / "sent" / "2026-01-01_08-00-00.log", "sent\n");
    touch(logs / "2026-01-01_10-00-00.dump", now);
    // Set after the file was written into the folder, since adding an entry changes the folder's
    // own time.
    touch(logs / "sent", now);
    // A folder named like a log is no log.
    fs::create_directories(logs / "2026-01-01_12-00-00.log");
    touch(logs / "2026-01-01_12-00-00.log", now);

    const struct {
        const char* runStem;
        const char* chosen;
    } cases[] = {
        {"2026-01-01_10-00-00", "2026-01-01_10-00-00.log"}, // this run's, though a later run started since
        {"", "2026-01-01_10-00-00.log"},                    // no run known: the newest log
        {"2026-01-02_00-00-00", "2026-01-01_10-00-00.log"}, // this run's log is gone: the newest log
    };
    for (const auto& c : cases) {
        EXPECT_EQ(chooseLogFile(logs.path(), c.runStem), logs / c.chosen) << c.runStem;
    }

    TempDir onlyDump;
    writeFile(onlyDump / "2026-01-01_10-00-00.dump", "");
    // An empty path is the answer for "no log", both for a folder that holds only a dump and for a
    // folder that does not exist; the second must not end in an exception.
    EXPECT_TRUE(chooseLogFile(onlyDump.path(), "").empty());
    EXPECT_TRUE(chooseLogFile(onlyDump / "missing", "").empty());
}

TEST(LogViewer, LinesAreNumberedColouredAndShownLiterally) {
    TempDir dir;
    const fs::path log = dir / "run.log";
    writeFile(log, "2026-01-01 10:00:00: <info> start\n"
                   "2026-01-01 10:00:01: <error> a < b & c\n"
                   "2026-01-01 10:00:02: <warning> careful <here>\n"
                   "2026-01-01 10:00:03: <info> mentions <error> and <warning>\n"
                   "2026-01-01 10:00:04: <info> é accent\n");
    // Seven more lines take the numbers from one digit to two, up to 11.
    for (int i = 5; i <= 11; ++i) {
        appendToFile(log, "line " + std::to_string(i) + "\n");
    }
    LogViewerDialog viewer(log, nullptr);
    EXPECT_EQ(viewer.windowTitle(), "Log viewer");
    EXPECT_TRUE(viewer.textView()->isReadOnly());
    const QStringList lines = shownLines(viewer);
    ASSERT_EQ(lines.size(), 12);
    EXPECT_TRUE(lines[0].endsWith("0 | 2026-01-01 10:00:00: <info> start"));
    EXPECT_TRUE(lines[1].endsWith("1 | 2026-01-01 10:00:01: <error> a < b & c")) << lines[1].toStdString();
    EXPECT_TRUE(lines[2].endsWith("2 | 2026-01-01 10:00:02: <warning> careful <here>"));
    EXPECT_TRUE(lines[4].endsWith("4 | 2026-01-01 10:00:04: <info> é accent"));
    EXPECT_TRUE(lines[11].endsWith("11 | line 11"));

    EXPECT_EQ(lineColour(viewer, 0), QColor());
    EXPECT_EQ(lineColour(viewer, 1), QColor("red"));
    EXPECT_EQ(lineColour(viewer, 2), QColor("orange"));
    // The level of this record is <info>, but its text holds both other tags: a tag counts
    // wherever it stands in the line, and <error> wins over <warning>.
    EXPECT_EQ(lineColour(viewer, 3), QColor("red"));

    viewer.resize(700, 300);
    viewer.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&viewer));
    viewer.textView()->verticalScrollBar()->setValue(0);
    const QImage shot = saveScreenshot(&viewer, "coloured-lines");
    EXPECT_TRUE(isNotOneFlatColour(shot));
    EXPECT_TRUE(childDiffersFromBackground(shot, &viewer, viewer.textView()));
}

TEST(LogViewer, NewRecordsShowWithinTheRefreshAndTheViewFollowsOnlyFromTheBottom) {
    TempDir dir;
    const fs::path log = dir / "run.log";
    std::string text;
    // 200 records are far more than a window 300 pixels high can show, so the scroll bar has a
    // range and its bottom differs from position 10, used further down.
    for (int i = 0; i < 200; ++i) {
        text += "2026-01-01 10:00:00: <info> record " + std::to_string(i) + "\n";
    }
    writeFile(log, text);
    LogViewerDialog viewer(log, nullptr);
    viewer.resize(600, 300);
    viewer.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&viewer));
    const auto* timer = viewer.findChild<QTimer*>();
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->interval(), 500);
    QScrollBar* bar = viewer.textView()->verticalScrollBar();
    // Standing at the maximum is what makes the view follow. The second append below happens with
    // the bar at 10 and must leave it there.
    bar->setValue(bar->maximum());

    appendToFile(log, "2026-01-01 10:00:01: <error> fresh\n");
    const auto count = [&] { return viewer.textView()->document()->blockCount(); };
    // One refresh period, with room for a loaded machine.
    EXPECT_TRUE(QTest::qWaitFor([&] { return count() == 201; }, 10000));
    EXPECT_TRUE(shownLines(viewer).last().endsWith("200 | 2026-01-01 10:00:01: <error> fresh"));
    // The new block can be in the document before the view has handled its pending layout and
    // scroll events, so these run before the bar is compared.
    QApplication::processEvents();
    EXPECT_EQ(bar->value(), bar->maximum());

    bar->setValue(10);
    appendToFile(log, "2026-01-01 10:00:02: <info> another\n");
    EXPECT_TRUE(QTest::qWaitFor([&] { return count() == 202; }, 10000));
    EXPECT_EQ(bar->value(), 10);
}

TEST(LogViewer, AnUnfinishedLastLineIsShownOnceAndTheFollowingLinesAfterIt) {
    TempDir dir;
    const fs::path log = dir / "run.log";
    writeFile(log, "first\nunfin");
    LogViewerDialog viewer(log, nullptr);
    EXPECT_TRUE(shownLines(viewer).last().endsWith("1 | unfin"));
    appendToFile(log, "ished\nthird\n");
    viewer.loadLog();
    viewer.loadLog();
    const QStringList lines = shownLines(viewer);
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[2].endsWith("2 | third"));

    // A file cut short and written again: the lines already shown are not shown twice.
    writeFile(log, "one\n");
    // The file now has one line against three shown, and the view stays as it is. When the file
    // has grown to four lines, only the one with index 3 lies beyond those shown, so "four" is
    // added while "two" and "three" are not.
    viewer.loadLog();
    EXPECT_EQ(shownLines(viewer).size(), 3);
    appendToFile(log, "two\nthree\nfour\n");
    viewer.loadLog();
    const QStringList after = shownLines(viewer);
    ASSERT_EQ(after.size(), 4);
    EXPECT_TRUE(after[3].endsWith("3 | four"));
}
