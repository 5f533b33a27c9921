#pragma once

// Runs the built QuillonCmd as a child process, as a script would, and collects what it printed.

#include <boost/filesystem/path.hpp>

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

struct ProgramResult {
    int status = -1;          // exit status as the shell sees it (0 to 255); -1 when the program did not exit
    std::string output;       // standard output: the log records (the logging library's default console form),
                              // the echo of the arguments and the progress line
    std::string errors;       // standard error
    long peakResidentKiB = 0; // the largest resident set the program reached, in KiB: its own where the build
                              // runs it through quillon-child-peak, else no less than this process's peak
};

// How long a run may take before it is killed and its test fails: below the test runner's timeout.
constexpr std::chrono::seconds runBound{270};

// program with arguments (argument 0 is the program path), in workingDirectory, with this process's
// environment and the "NAME=value" entries of `environment` in place of the variables of the same names;
// standard output and error go through files in scratch, which must exist. Throws when the program does not
// end within runBound.
ProgramResult runProgram(const std::string& program, const std::vector<std::string>& arguments,
                         const boost::filesystem::path& workingDirectory, const boost::filesystem::path& scratch,
                         const std::vector<std::string>& environment = {});

// How many times part occurs in text (a message printed once, or more often).
std::size_t occurrences(const std::string& text, const std::string& part);
