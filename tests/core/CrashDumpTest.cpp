#include "core/CrashDump.h"
#include "core/Logger.h"

#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <boost/filesystem/operations.hpp>
#include <boost/log/core.hpp>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <sstream>
#include <thread>
#include <vector>

namespace fs = boost::filesystem;
using boost::log::trivial::severity_level;

// Every test case runs in its own process with a fresh HOME (cmake/run-isolated.sh), so each may start
// "the program" once itself and once more in forked children.
namespace {

fs::path logFolder() {
    return applicationDataPath("Tarvesk", "Quillon") / "logs";
}

void startLogging() {
    initLogging(false, severity_level::info, "Tarvesk", "Quillon", "1.4.11");
}

std::vector<fs::path> filesEndingWith(const std::string& extension) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(logFolder())) {
        if (entry.path().extension() == extension) {
            files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

fs::path withExtension(fs::path file, const std::string& extension) {
    return file.replace_extension(extension);
}

// Runs start in different seconds, so their stems (and files) differ, as between real runs. Returns a
// little after the turn of the second: time(), which names the files, may lag the precise clock by a tick.
void waitForNextSecond() {
    const auto second = [] { return std::chrono::system_clock::now().time_since_epoch() / std::chrono::seconds(1); };
    const auto start = second();
    while (second() == start) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

std::string quoted(const fs::path& path) {
    std::ostringstream text;
    text << path;
    return text.str();
}

void frameOne() {}
void frameTwo() {}

} // namespace

TEST(CrashDump, AFatalSignalLeavesADumpThatTheNextStartAppendsToTheCrashedRunsLog) {
    // SIGSEGV and SIGABRT both end the run by SIGABRT once the dump is written.
    TempDir holding;
    for (const int crashSignal : {SIGABRT, SIGSEGV}) {
        SCOPED_TRACE(crashSignal);
        fs::path dump;
        fs::path crashedLog;
        // The dump is named at the start and the log at its first line, so both share their stem when the
        // run starts early in a second; a loaded machine may still split them, and that crash is tried again.
        for (int attempt = 0; attempt < 5 && crashedLog.empty(); ++attempt) {
            const pid_t child = fork();
            ASSERT_NE(child, -1);
            if (child == 0) {
                waitForNextSecond();
                startLogging();
                if (crashSignal == SIGABRT) {
                    std::abort();
                }
                std::raise(crashSignal);
                _exit(0); // not reached
            }
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFSIGNALED(status));
            EXPECT_EQ(WTERMSIG(status), SIGABRT);

            const auto dumps = filesEndingWith(".dump");
            ASSERT_EQ(dumps.size(), 1u);
            dump = dumps.front();
            const auto size = fs::file_size(dump);
            EXPECT_GT(size, 0u);
            EXPECT_EQ(size % 8, 0u);
            EXPECT_LE(size, 128u * 8u);
            if (fs::exists(withExtension(dump, ".log"))) {
                crashedLog = withExtension(dump, ".log");
            } else {
                for (const auto& log : filesEndingWith(".log")) {
                    fs::remove(log);
                }
                fs::remove(dump);
            }
        }
        ASSERT_FALSE(crashedLog.empty()) << "no crashed run whose log and dump were named in the same second";
        // Kept aside while the next child starts, since its start would recover them.
        fs::rename(dump, holding / (std::to_string(crashSignal) + ".dump"));
        fs::rename(crashedLog, holding / (std::to_string(crashSignal) + ".log"));
    }
    for (const auto& entry : fs::directory_iterator(holding.path())) {
        fs::rename(entry.path(), logFolder() / entry.path().filename());
    }

    waitForNextSecond();
    LogCapture capture;
    startLogging();
    for (const int crashSignal : {SIGABRT, SIGSEGV}) {
        SCOPED_TRACE(crashSignal);
        const fs::path dump = logFolder() / (std::to_string(crashSignal) + ".dump");
        EXPECT_FALSE(fs::exists(dump));
        EXPECT_FALSE(fs::exists(withExtension(dump, ".tmp")));
        EXPECT_TRUE(contains(capture.messages(severity_level::info),
                             "An existing dump file has been found for a previous run: " + quoted(dump)));
        const std::string log = readFile(withExtension(dump, ".log"));
        const std::string marker = "<error> Stack trace found in dump file \n";
        const auto at = log.find(marker);
        ASSERT_NE(at, std::string::npos) << log;
        EXPECT_LT(log.find("Starting Quillon application"), at); // appended after the crashed run's lines
        EXPECT_EQ(log.compare(at + marker.size(), 4, " 0# "), 0) << log.substr(at);
        EXPECT_EQ(log.back(), '\n');
    }
    // Only this run's own dump is left, untouched and empty.
    const auto dumps = filesEndingWith(".dump");
    ASSERT_EQ(dumps.size(), 1u);
    EXPECT_EQ(fs::file_size(dumps.front()), 0u);
}

TEST(CrashDump, ADumpOfARunningInstanceIsLeftAloneAndRemovedAtItsNormalExit) {
    int ready[2];
    int release[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(release), 0);
    fs::create_directories(logFolder());
    const auto logsBefore = filesEndingWith(".log");
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        close(ready[0]);
        close(release[1]);
        startLogging();
        char byte = 'r';
        const bool told = write(ready[1], &byte, 1) == 1;
        const bool released = read(release[0], &byte, 1) >= 0; // returns once the parent closes its end
        std::exit(told && released ? 0 : 1);                   // a normal exit, with static destructors
    }
    close(ready[1]);
    close(release[0]);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    const auto childDumps = filesEndingWith(".dump");
    ASSERT_EQ(childDumps.size(), 1u);
    const fs::path childDump = childDumps.front();
    // The log is named when its first line is written, which on a loaded machine may be a second after the
    // dump was named: the child's log is the one log file that its start added.
    std::vector<fs::path> childLogs;
    for (const auto& log : filesEndingWith(".log")) {
        if (std::find(logsBefore.begin(), logsBefore.end(), log) == logsBefore.end()) {
            childLogs.push_back(log);
        }
    }
    ASSERT_EQ(childLogs.size(), 1u);

    waitForNextSecond();
    LogCapture capture;
    startLogging();
    EXPECT_TRUE(fs::exists(childDump));
    EXPECT_TRUE(contains(capture.messages(severity_level::info),
                         "An existing dump file has been found, but it seems it is still in use by another "
                         "instance : " +
                             quoted(childDump)));
    EXPECT_EQ(readFile(childLogs.front()).find("<error>"), std::string::npos);

    close(release[1]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_FALSE(fs::exists(childDump));
    EXPECT_EQ(filesEndingWith(".dump").size(), 1u); // this run's own
}

TEST(CrashDump, TheRunsDumpIsLockedAndClosedOnExec) {
    startLogging();
    const auto dumps = filesEndingWith(".dump");
    ASSERT_EQ(dumps.size(), 1u);
    const fs::path ownDump = fs::canonical(dumps.front());

    const int other = open(ownDump.c_str(), O_RDONLY);
    ASSERT_NE(other, -1);
    EXPECT_NE(flock(other, LOCK_EX | LOCK_NB), 0);
    close(other);

    bool found = false;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        boost::system::error_code ec;
        if (fs::read_symlink(entry.path(), ec) == ownDump) {
            found = true;
            const int fd = std::stoi(entry.path().filename().string());
            EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);
        }
    }
    EXPECT_TRUE(found);
}

TEST(CrashDump, EmptyDumpsAndDumpsWithoutALogAreRecovered) {
    fs::create_directories(logFolder());
    // A run killed outright leaves an empty dump: the marker line is appended with an empty trace.
    const fs::path emptyDump = logFolder() / "2020-01-01_00-00-00.dump";
    writeFile(emptyDump, "");
    writeFile(withExtension(emptyDump, ".log"), "2020-01-01 00:00:00: <info> earlier run\n");
    // A crashed run whose log was deleted: its trace goes into this run's log.
    const fs::path orphanDump = logFolder() / "2020-01-02_00-00-00.dump";
    const void* frames[] = {reinterpret_cast<const void*>(&frameOne), reinterpret_cast<const void*>(&frameTwo)};
    writeFile(orphanDump, std::string(reinterpret_cast<const char*>(frames), sizeof(frames)));
    // Left alone: a ".tmp" that an earlier start could not delete, and a folder whose name ends in ".dump".
    writeFile(logFolder() / "2020-01-03_00-00-00.tmp", "stale");
    fs::create_directories(logFolder() / "folder.dump");

    LogCapture capture;
    startLogging();

    EXPECT_FALSE(fs::exists(emptyDump));
    EXPECT_EQ(readFile(withExtension(emptyDump, ".log")),
              "2020-01-01 00:00:00: <info> earlier run\n<error> Stack trace found in dump file \n\n");

    EXPECT_FALSE(fs::exists(orphanDump));
    EXPECT_FALSE(fs::exists(withExtension(orphanDump, ".log")));
    const std::string warningStart = "Log associated to dump file wasn't found. Writing the dump content here.\n";
    const auto warnings = capture.messages(severity_level::warning);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings.front().rfind(warningStart, 0), 0u) << warnings.front();
    EXPECT_NE(warnings.front().find(" 0# "), std::string::npos) << warnings.front();
    EXPECT_NE(warnings.front().find(" 1# "), std::string::npos) << warnings.front();
    EXPECT_EQ(warnings.front().find(" 2# "), std::string::npos) << warnings.front();

    EXPECT_TRUE(fs::exists(logFolder() / "2020-01-03_00-00-00.tmp"));
    EXPECT_TRUE(fs::is_directory(logFolder() / "folder.dump"));
}
