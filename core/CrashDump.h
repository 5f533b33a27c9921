#pragma once

// Crash dumps of the GUI program: a file per run that a fatal signal fills with the raw stack, and the
// recovery of earlier runs' dumps into their log files at the next start.

#include <boost/filesystem/path.hpp>

#include <string>

// The run's stem: the local date and time now, formatted "%Y-%m-%d_%H-%M-%S".
std::string crashDumpRunStem();

// Opens <logFolder>/<runStem>.dump and installs the SIGSEGV and SIGABRT handlers.
void openCrashDump(const boost::filesystem::path& logFolder, const std::string& runStem);

// Writes every dump file of an earlier run found in logFolder into that run's log and removes it.
void recoverCrashDumps(const boost::filesystem::path& logFolder, const std::string& runStem);
