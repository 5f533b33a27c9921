#include "core/RunTimeSummary.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>

using boost::log::trivial::severity_level;

TEST(FormatDuration, LeavesOutLeadingZeroUnits) {
    const struct {
        double ms;
        const char* text;
    } cases[] = {
        {0.0, "0 ms"},
        {999.9, "999 ms"},
        {1000.0, "1 s 0 ms"},
        {61234.5, "1 m 1 s 234 ms"},
        {3600000.0, "1 h 0 m 0 s 0 ms"},
        {86400000.0 + 3600000.0 + 60000.0 + 1000.0 + 1.0, "1 d 1 h 1 m 1 s 1 ms"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatDuration(c.ms), c.text) << c.ms;
    }
}

TEST(RunTimeSummary, SumsStagesFromManyThreads) {
    RunTimeSummary summary;
    summary.add("1. Init noise", 5);
    summary.add("1. Init noise", 7);
    EXPECT_EQ(summary.total("1. Init noise"), 12);
#pragma omp parallel for num_threads(4)
    for (int i = 0; i < 1000; ++i) {
        summary.add("2. Init images", 1);
    }
    EXPECT_EQ(summary.total("2. Init images"), 1000);
    EXPECT_EQ(summary.total("never added"), 0);
}

TEST(RunTimeSummary, PrintsStagesInByteOrderBetweenHeaderAndClosingLine) {
    RunTimeSummary summary;
    summary.add("2. Init images", 1500);
    summary.add("10. Computing final intensity (with noise if enabled)", 20);
    LogCapture capture;
    summary.print("header");
    EXPECT_EQ(capture.messages(severity_level::info),
              (std::vector<std::string>{"header", "\t10. Computing final intensity (with noise if enabled)\t20 ms",
                                        "\t2. Init images\t1 s 500 ms",
                                        "=============================================="}));
}

TEST(RunTimeSummary, EmptySummaryPrintsHeaderAndClosingLineOnly) {
    LogCapture capture;
    RunTimeSummary().print("\n============ RUN TIME SUMMARY CPU ============");
    EXPECT_EQ(capture.messages(severity_level::info).size(), 2u);
}
