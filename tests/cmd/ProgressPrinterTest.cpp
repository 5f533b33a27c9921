#include "cmd/ProgressPrinter.h"

#include "cmd/Console.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = ProgressPrinter::Clock;

// A printer on a clock that the test moves.
struct PrinterOnTestClock {
    Clock::time_point start{};
    Clock::time_point time = start;
    std::ostringstream out;
    ConsoleOutput console{out};
    ProgressPrinter printer{console, start, [this] { return time; }};

    std::string report(std::chrono::nanoseconds at, int done, int total, double runTime, int step) {
        time = start + at;
        out.str("");
        printer(0, done, total, runTime, step);
        return out.str();
    }
};

TEST(ProgressPrinter, PrintsAtMostEveryHalfSecondAndSumsOnlyPrintedRunTimes) {
    PrinterOnTestClock p;
    EXPECT_EQ(p.report(100ms, 1, 4, 0.25, 0), "") << "a run shorter than half a second prints nothing";
    EXPECT_EQ(p.report(499999999ns, 1, 4, 0.25, 0), "");
    EXPECT_EQ(p.report(500ms, 2, 4, 1.5, 0), "\rComputing projections - Progress:  50 %  1.5");
    EXPECT_EQ(p.report(900ms, 3, 4, 7.0, 0), "") << "half a second counts from the last print";
    EXPECT_EQ(p.report(1001ms, 1, 3, 0.25, 1), "\rComputing reference images - Progress:  33 %  1.75");
    EXPECT_DOUBLE_EQ(p.printer.runTimeTotal(), 1.75);
}

// The records the renderer logs between stages start on their own line.
TEST(ProgressPrinter, TheLastImageOfAShownStageEndsItsLineAtOnce) {
    PrinterOnTestClock p;
    EXPECT_EQ(p.report(100ms, 4, 4, 0.25, 2), "") << "a stage shorter than half a second prints nothing";
    EXPECT_EQ(p.report(600ms, 1, 3, 0.5, 0), "\rComputing projections - Progress:  33 %  0.5");
    EXPECT_EQ(p.report(700ms, 3, 3, 0.25, 0), "\rComputing projections - Progress: 100 %  0.75\n");
    EXPECT_EQ(p.report(800ms, 1, 2, 0.25, 1), "") << "the next stage waits for its half second";
    EXPECT_EQ(p.report(1300ms, 2, 2, 0.25, 1), "\rComputing reference images - Progress: 100 %  1\n")
        << "a stage whose first line is its last image's ends it too";
    p.out.str("");
    p.printer.finish();
    EXPECT_EQ(p.out.str(), "") << "the line was ended already";
}

TEST(ProgressPrinter, NamesTheStageAndRightAlignsWholePercent) {
    struct Case {
        int done, total, step;
        const char* line;
    };
    const Case cases[] = {
        {1, 3, 2, "\rComputing dark images - Progress:  33 %  1"},
        {200, 200, 0, "\rComputing projections - Progress: 100 %  1\n"}, // a stage's last line ends
        {1, 300, 1, "\rComputing reference images - Progress:   0 %  1"},
        {7, 10, 9, "\rProgress:  70 %  1"},
        {0, 0, 0, "\rComputing projections - Progress:   0 %  1"}, // no division by zero
    };
    for (const Case& c : cases) {
        PrinterOnTestClock p;
        EXPECT_EQ(p.report(1s, c.done, c.total, 1.0, c.step), c.line);
    }
}

TEST(ProgressPrinter, FinishEndsAPrintedLineOnly) {
    PrinterOnTestClock quiet;
    quiet.report(1ms, 1, 2, 0.1, 0);
    quiet.printer.finish();
    EXPECT_EQ(quiet.out.str(), "");

    PrinterOnTestClock p;
    p.report(1s, 1, 2, 0.1, 0);
    p.out.str("");
    p.printer.finish();
    EXPECT_EQ(p.out.str(), "\n");
}

TEST(ProgressPrinter, ReportsFromManyThreadsNeitherInterleaveNorLoseRunTimes) {
    // Every clock reading is one second after the previous one, so every report prints.
    std::atomic<long> seconds{0};
    std::ostringstream out;
    ConsoleOutput console(out);
    ProgressPrinter printer(console, Clock::time_point{},
                            [&] { return Clock::time_point{} + std::chrono::seconds(++seconds); });
    constexpr int threads = 8;
    constexpr int reports = 500;
    std::vector<std::thread> team;
    for (int t = 0; t < threads; ++t) {
        team.emplace_back([&] {
            for (int i = 0; i < reports; ++i) {
                printer(i, 1, 2, 0.5, 0);
            }
        });
    }
    for (std::thread& thread : team) {
        thread.join();
    }
    EXPECT_DOUBLE_EQ(printer.runTimeTotal(), threads * reports * 0.5);
    std::istringstream lines(out.str());
    std::string line;
    std::getline(lines, line, '\r'); // nothing before the first line
    EXPECT_EQ(line, "");
    int count = 0;
    while (std::getline(lines, line, '\r')) {
        ++count;
        EXPECT_EQ(line.rfind("Computing projections - Progress:  50 %  ", 0), 0u) << line;
    }
    EXPECT_EQ(count, threads * reports);
}

// A record written while a progress line is open starts on a line of its own (it was glued onto the line),
// and the next report starts a new progress line; a record between progress lines adds no empty line.
TEST(ProgressPrinter, ARecordWhileTheLineIsOpenStartsOnALineOfItsOwn) {
    PrinterOnTestClock p;
    p.report(600ms, 1, 4, 0.5, 0);
    p.console.writeLine("[error]   Failed to write image data to tiff image file proj_0001.tif (File too large)");
    p.console.writeLine("[error]   The run stopped on the error above");
    p.time = p.start + 1200ms;
    p.printer(0, 2, 4, 0.5, 0);
    p.printer.finish();
    EXPECT_EQ(p.out.str(), "\rComputing projections - Progress:  25 %  0.5\n"
                           "[error]   Failed to write image data to tiff image file proj_0001.tif (File too large)\n"
                           "[error]   The run stopped on the error above\n"
                           "\rComputing projections - Progress:  50 %  1\n");
}

// Records from the renderer's threads while they report progress: every record is a whole line of its own.
TEST(ProgressPrinter, RecordsFromManyThreadsNeverShareALineWithTheProgress) {
    std::atomic<long> seconds{0};
    std::ostringstream out;
    ConsoleOutput console(out);
    ProgressPrinter printer(console, Clock::time_point{},
                            [&] { return Clock::time_point{} + std::chrono::seconds(++seconds); });
    std::vector<std::thread> team;
    for (int t = 0; t < 8; ++t) {
        team.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                if ((i + t) % 3 == 0) {
                    console.writeLine("record");
                } else {
                    printer(i, 1, 2, 0.5, 0);
                }
            }
        });
    }
    for (std::thread& thread : team) {
        thread.join();
    }
    printer.finish();
    std::istringstream lines(out.str());
    std::string line;
    int records = 0;
    while (std::getline(lines, line)) {
        if (line.find("record") != std::string::npos) {
            EXPECT_EQ(line, "record");
            ++records;
        } else {
            EXPECT_EQ(line.rfind("\rComputing projections - Progress:  50 %  ", 0), 0u) << line;
        }
    }
    int expected = 0;
    for (int t = 0; t < 8; ++t) {
        for (int i = 0; i < 200; ++i) {
            expected += (i + t) % 3 == 0 ? 1 : 0;
        }
    }
    EXPECT_EQ(records, expected);
}

// The console form of a record: the logging library's default, its control characters but line ends and tabs
// escaped, so that a NUL in a name does not end the line there.
TEST(ConsoleRecordLine, IsTheDefaultFormWithControlCharactersEscaped) {
    using namespace std::string_literals;
    const std::string stamp = "[2026-12-18 02:10:05.852160] [0x00007f1e4c0ab000]";
    EXPECT_EQ(consoleRecordLine(stamp, "[error]  ", "Object A: its mesh file \"ab\0c.stl\""s),
              stamp + " [error]   Object A: its mesh file \"ab\\u0000c.stl\"");
    EXPECT_EQ(consoleRecordLine(stamp, "[info]   ", "\n==== RUN TIME ====\n\tComponent\x1b[0m"),
              stamp + " [info]    \n==== RUN TIME ====\n\tComponent\\u001b[0m");
}

} // namespace
