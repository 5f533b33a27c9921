#pragma once

// Crash dumps of the GUI program: a file per run that a fatal signal fills with the raw return addresses
// of the crashing thread, and the recovery of earlier runs' dumps into their log files at the next start.
//
// The dump lives next to the run's log as "<stem>.dump" and holds 8-byte addresses, no header. It is
// removed at a normal exit, so a dump that survives always means a run that did not end normally. The
// running process holds an exclusive flock on its own dump, which is how the recovery of another instance
// tells a live dump from a dead run's.

#include <boost/filesystem/path.hpp>

#include <string>

// The run's stem: the local date and time now, formatted "%Y-%m-%d_%H-%M-%S".
std::string crashDumpRunStem();

// The stem openCrashDump was given: this run's start, at or before which none of its log files is named.
// Empty when no dump was opened (QuillonCmd, tests).
std::string currentRunStem();

// Opens (and locks) <logFolder>/<runStem>.dump and installs the SIGSEGV and SIGABRT handlers. A dump that
// cannot be opened is not reported: the handlers then only restore the default action.
void openCrashDump(const boost::filesystem::path& logFolder, const std::string& runStem);

// Writes every dump file of an earlier run found in logFolder into that run's log file (or, when that log
// is gone, into this run's log) and removes it. Skips this run's own dump and the locked dumps of other
// running instances. Does nothing when logFolder is not a folder.
void recoverCrashDumps(const boost::filesystem::path& logFolder, const std::string& runStem);
