#include "cmd/ProgressPrinter.h"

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
    ProgressPrinter printer{out, start, [this] { return time; }};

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
    ProgressPrinter printer(out, Clock::time_point{},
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

} // namespace
