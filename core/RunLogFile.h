#pragma once

// Which log file this run writes, for the parts of the program that list the log folder.

#include <boost/filesystem/path.hpp>

// The file the log file sink added last (addLogFileSink, Logger.h) writes now; after a rotation, the newest
// one. Empty before any file was opened or when no file sink was added. The log sending dialog never offers
// this run's own log.
boost::filesystem::path currentLogFile();
