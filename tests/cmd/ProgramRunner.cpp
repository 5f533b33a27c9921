/*
 * Starts a program with posix_spawn, polls until it ends or its time runs out, and gathers exit
 * status, output and peak memory into a ProgramResult. Output goes to files rather than pipes, so
 * the child cannot block on a full pipe while this process only polls. With QUILLON_CHILD_PEAK
 * defined, the spawned process is that helper, which gets the program as an argument and leaves
 * the peak in a file. The files in scratch have fixed names, so runs at the same time need
 * separate folders.
 */
#include "ProgramRunner.h"

#include "support/TempDir.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace {

// Owns the spawn file actions for the duration of one spawn.
class FileActions {
public:
    FileActions() { posix_spawn_file_actions_init(&actions); }
    ~FileActions() { posix_spawn_file_actions_destroy(&actions); }
    // A copy would destroy the same actions a second time.
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;
    posix_spawn_file_actions_t* get() { return &actions; }

private:
    posix_spawn_file_actions_t actions;
};

// This process's environment with `changes` ("NAME=value") in place of the variables of their names.
std::vector<std::string> changedEnvironment(const std::vector<std::string>& changes) {
    std::vector<std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string variable = *entry;
        // The name keeps its '=', so that a change "HOMEDIR=/x" does not drop an inherited HOME.
        const std::string name = variable.substr(0, variable.find('=') + 1);
        if (std::none_of(changes.begin(), changes.end(),
                         [&name](const std::string& change) { return change.rfind(name, 0) == 0; })) {
            variables.push_back(variable);
        }
    }
    variables.insert(variables.end(), changes.begin(), changes.end());
    return variables;
}

} // namespace

ProgramResult runProgram(const std::string& program, const std::vector<std::string>& arguments,
                         const boost::filesystem::path& workingDirectory, const boost::filesystem::path& scratch,
                         const std::vector<std::string>& environment) {
    const std::string outFile = (scratch / "stdout.txt").string();
    const std::string errFile = (scratch / "stderr.txt").string();
    FileActions actions;
    // The child carries out the actions in the order they were added, so both files are opened
    // before it changes directory.
    posix_spawn_file_actions_addopen(actions.get(), 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(actions.get(), 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addchdir_np(actions.get(), workingDirectory.c_str());

    // Through the helper that reports the program's own peak, where the build made it (see ChildPeak.cpp).
    const std::string peakFile = (scratch / "peak.txt").string();
#if defined(QUILLON_CHILD_PEAK)
    const std::string spawned = QUILLON_CHILD_PEAK;
    // A file left by an earlier run in this scratch folder would otherwise be taken for this run's
    // peak.
    boost::filesystem::remove(peakFile);
#else
    const std::string spawned = program;
#endif
    std::vector<char*> argv;
    // The helper expects the peak file, the program and then the program's arguments.
    if (spawned != program) {
        argv.push_back(const_cast<char*>(spawned.c_str()));
        argv.push_back(const_cast<char*>(peakFile.c_str()));
    }
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    // envp points into these strings, so the vector must stay unchanged until the spawn has
    // returned.
    std::vector<std::string> variables = changedEnvironment(environment);
    std::vector<char*> envp;
    for (std::string& variable : variables) {
        envp.push_back(variable.data());
    }
    envp.push_back(nullptr);

    pid_t pid = 0;
    // Under the helper, a program that cannot be executed does not throw here: the helper starts,
    // and its status is 127.
    if (posix_spawn(&pid, spawned.c_str(), actions.get(), nullptr, argv.data(), envp.data()) != 0) {
        throw std::runtime_error("cannot start " + program);
    }
    int wstatus = 0;
    struct rusage usage {};
    // Bounded: a run that hangs (a read that never ends) fails its test naming the command, before the test
    // runner's own timeout would end the test without a word.
    const auto deadline = std::chrono::steady_clock::now() + runBound;
    pid_t ended = 0;
    // wait4 gives 0 while the child runs, its pid once it has ended and -1 on failure, so a 0
    // after the loop means the deadline passed.
    while ((ended = wait4(pid, &wstatus, WNOHANG, &usage)) == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (ended == 0) {
        // Under the helper this kills the helper, and the program follows through its parent-death
        // signal. The wait afterwards leaves no zombie behind.
        kill(pid, SIGKILL);
        wait4(pid, &wstatus, 0, &usage);
        std::string command = program;
        for (const std::string& argument : arguments) {
            command += " " + argument;
        }
        throw std::runtime_error(command + " did not end within " + std::to_string(runBound.count()) +
                                 " s and was killed");
    }
    if (ended != pid) {
        throw std::runtime_error("cannot wait for " + program);
    }
    ProgramResult result;
    result.peakResidentKiB = usage.ru_maxrss;
    if (spawned != program) {
        // Without a peak file, as when the helper ended before writing it, the peak is reported as
        // 0.
        result.peakResidentKiB = boost::filesystem::exists(peakFile) ? std::stol(readFile(peakFile)) : 0;
    }
    // The helper raises the signal that ended the program on itself, so a crash gives -1 with or
    // without it.
    result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    result.output = readFile(outFile);
    result.errors = readFile(errFile);
    return result;
}

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    // Moving on by one character counts overlapping matches: "aa" occurs twice in "aaa".
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}
