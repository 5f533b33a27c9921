#include "core/Logger.h"
#include "core/RunLogFile.h"

#include "support/TempDir.h"

#include <boost/filesystem/operations.hpp>
#include <boost/log/core.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <regex>
#include <thread>
#include <vector>

#include <pwd.h>
#include <unistd.h>

namespace fs = boost::filesystem;
using boost::log::trivial::severity_level;

// Every test case runs in its own process with a fresh HOME (cmake/run-isolated.sh), so each may call
// initLogging once.
namespace {

fs::path logFolder() { return applicationDataPath("Tarvesk", "Quillon") / "logs"; }

std::vector<fs::path> logFiles(const fs::path& folder) {
    std::vector<fs::path> files;
    if (!fs::is_directory(folder)) {
        return files;
    }
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().extension() == ".log") {
            files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::string onlyLogFileContent() {
    boost::log::core::get()->flush();
    const auto files = logFiles(logFolder());
    EXPECT_EQ(files.size(), 1u);
    return files.empty() ? std::string() : readFile(files.front());
}

const std::string timePrefix = R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}: )";

} // namespace

TEST(ApplicationDataPath, JoinsHomeOrganisationAndApplication) {
    setenv("HOME", "/home/u", 1);
    EXPECT_EQ(applicationDataPath("Tarvesk", "Quillon"), fs::path("/home/u/Tarvesk/Quillon"));
}

TEST(ApplicationDataPath, FallsBackToTheAccountHomeWhenHomeIsUnset) {
    unsetenv("HOME");
    const passwd* account = getpwuid(getuid());
    ASSERT_NE(account, nullptr);
    EXPECT_EQ(applicationDataPath("Tarvesk", "Quillon"), fs::path(account->pw_dir) / "Tarvesk" / "Quillon");
}

TEST(InitLogging, CreatesTheFoldersAndWritesTheBannerInTheLineFormat) {
    initLogging(false, severity_level::info, "Tarvesk", "Quillon", "1.4.11");
    const std::string content = onlyLogFileContent();
    const std::regex banner(timePrefix + "<info> Starting Quillon application\n" + timePrefix +
                            "<info> ------------------------------\n" + timePrefix +
                            "<info> Application version : 1.4.11\n");
    EXPECT_TRUE(std::regex_match(content, banner)) << content;
    const auto name = logFiles(logFolder()).front().filename().string();
    EXPECT_TRUE(std::regex_match(name, std::regex(R"(\d{4}-\d{2}-\d{2}_\d{2}-\d{2}-\d{2}\.log)"))) << name;
}

TEST(InitLogging, CurrentLogFileNamesThisRunsFile) {
    EXPECT_TRUE(currentLogFile().empty());
    initLogging(false, severity_level::info, "Tarvesk", "Quillon", "1.4.11");
    const auto files = logFiles(logFolder());
    ASSERT_EQ(files.size(), 1u);
    ASSERT_FALSE(currentLogFile().empty());
    EXPECT_TRUE(fs::equivalent(currentLogFile(), files.front())) << currentLogFile();
}

TEST(InitLogging, WritesMultiLineMessagesWithoutPrefixOnContinuationLines) {
    initLogging(false, severity_level::warning, "Tarvesk", "Quillon", "1.4.11");
    BOOST_LOG_SEV(globalLogger(), severity_level::error) << "Associated stack : \n 0# f\n 1# g\n";
    BOOST_LOG_SEV(globalLogger(), severity_level::warning) << "next";
    const std::string content = onlyLogFileContent();
    EXPECT_TRUE(std::regex_match(content, std::regex(timePrefix + "<error> Associated stack : \n 0# f\n 1# g\n" +
                                                     timePrefix + "<warning> next\n")))
        << content;
}

// A name from a file is written whole and in its order: a NUL ended the line the log viewer shows, an escape
// sequence recoloured a terminal, a right-to-left override turned the rest of the line round.
TEST(InitLogging, WritesControlCharactersOtherThanLineEndsAndTabsEscaped) {
    using namespace std::string_literals;
    initLogging(false, severity_level::warning, "Tarvesk", "Quillon", "1.4.11");
    BOOST_LOG_SEV(globalLogger(), severity_level::error) << "mesh \"a\0b\x1b[31m\r\u202Ec.stl\"\n\tnext line"s;
    const std::string content = onlyLogFileContent();
    EXPECT_TRUE(std::regex_match(
        content,
        std::regex(timePrefix + R"(<error> mesh "a\\u0000b\\u001b\[31m\\r\\u202ec\.stl")" + "\n\tnext line\n")))
        << content;
}

TEST(InitLogging, ThresholdKeepsEqualSeverityAndDropsLower) {
    struct Case {
        severity_level severity;
        bool written;
    };
    const Case cases[] = {{severity_level::trace, false},  {severity_level::info, false},
                          {severity_level::warning, true}, {severity_level::error, true},
                          {severity_level::fatal, true}};
    initLogging(false, severity_level::warning, "Tarvesk", "Quillon", "1.4.11");
    // Below the threshold the banner is dropped and no file is opened until the first record passes.
    EXPECT_TRUE(logFiles(logFolder()).empty());
    for (const Case& c : cases) {
        BOOST_LOG_SEV(globalLogger(), c.severity) << "record " << static_cast<int>(c.severity);
    }
    const std::string content = onlyLogFileContent();
    for (const Case& c : cases) {
        const std::string text = "record " + std::to_string(static_cast<int>(c.severity));
        EXPECT_EQ(content.find(text) != std::string::npos, c.written) << text;
    }
    EXPECT_EQ(content.find("Starting Quillon"), std::string::npos);
}

TEST(InitLogging, ConsoleSinkWritesTheBareMessage) {
    testing::internal::CaptureStdout();
    initLogging(true, severity_level::info, "Tarvesk", "Quillon", "1.4.11");
    std::cout.flush();
    const std::string console = testing::internal::GetCapturedStdout();
    EXPECT_EQ(console, "Starting Quillon application\n------------------------------\nApplication version : 1.4.11\n");
}

TEST(InitLogging, AnUnusableLogFolderNeitherThrowsNorStopsLogging) {
    // HOME is a regular file, so the log folder cannot be created below it.
    const fs::path home = fs::path(std::getenv("HOME")) / "not-a-folder";
    writeFile(home, "x");
    setenv("HOME", home.c_str(), 1);
    testing::internal::CaptureStderr();
    EXPECT_NO_THROW(initLogging(false, severity_level::info, "Tarvesk", "Quillon", "1.4.11"));
    EXPECT_NO_THROW(BOOST_LOG_SEV(globalLogger(), severity_level::error) << "still running");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Failed to create application data directory " + (home / "Tarvesk/Quillon/logs").string()),
              std::string::npos)
        << err;
}

TEST(InitLogging, ALogFolderRemovedDuringTheRunDoesNotMakeLoggingThrow) {
    initLogging(false, severity_level::info, "Tarvesk", "Quillon", "1.4.11");
    fs::remove_all(applicationDataPath("Tarvesk", "Quillon"));
    writeFile(applicationDataPath("Tarvesk", "Quillon"), "blocks the folder");
    std::this_thread::sleep_for(std::chrono::milliseconds(1100)); // a new second: a new file name
    EXPECT_NO_THROW(BOOST_LOG_SEV(globalLogger(), severity_level::error) << "after removal");
}

TEST(LogFileSink, RotatesWhenTheNextRecordWouldReachTheLimitAndKeepsTheFolderUnderItsSize) {
    TempDir dir;
    // Two older runs' files, registered by the scan at set-up; the older one must go first.
    writeFile(dir / "2020-01-01_00-00-00.log", std::string(1500, 'a'));
    writeFile(dir / "2020-01-02_00-00-00.log", std::string(1500, 'b'));
    fs::last_write_time(dir / "2020-01-01_00-00-00.log", std::time(nullptr) - 7200);
    fs::last_write_time(dir / "2020-01-02_00-00-00.log", std::time(nullptr) - 3600);
    writeFile(dir / "notes.txt", std::string(5000, 'n')); // not a log file: never counted nor deleted

    LogFileLimits limits;
    limits.rotationSize = 1000;
    limits.maxTotalSize = 3000;
    limits.minFreeSpace = 0;
    ASSERT_TRUE(addLogFileSink(dir.path(), limits));

    BOOST_LOG_SEV(globalLogger(), severity_level::info) << std::string(600, 'x'); // fits in the first file
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    BOOST_LOG_SEV(globalLogger(), severity_level::info) << std::string(600, 'y'); // 600 + 600 >= 1000: rotate
    boost::log::core::get()->flush();

    const auto files = logFiles(dir.path());
    ASSERT_FALSE(files.empty());
    EXPECT_FALSE(fs::exists(dir / "2020-01-01_00-00-00.log"));
    EXPECT_TRUE(fs::exists(dir / "notes.txt"));
    int runFiles = 0;
    for (const auto& f : files) {
        if (f.filename().string().rfind("2020-", 0) != 0) {
            ++runFiles;
        }
    }
    EXPECT_EQ(runFiles, 2); // the rotated file and the new one
    const std::string newest = readFile(files.back());
    EXPECT_NE(newest.find(std::string(600, 'y')), std::string::npos);
    EXPECT_EQ(newest.find(std::string(600, 'x')), std::string::npos);
}
