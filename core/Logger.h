#pragma once

// The process-wide severity logger, the GUI program's logging set-up and the application data folder.
//
// Every log statement of the system reads
//     BOOST_LOG_SEV(globalLogger(), boost::log::trivial::info) << "text " << value;
// Writing a record never throws into the caller.

#include <boost/filesystem/path.hpp>
#include <boost/log/sources/record_ostream.hpp>
#include <boost/log/sources/severity_logger.hpp>
#include <boost/log/trivial.hpp>

#include <cstdint>
#include <string>

using QuillonLogger = boost::log::sources::severity_logger_mt<boost::log::trivial::severity_level>;

// The logger shared by every thread of the process, created on first use.
QuillonLogger& globalLogger();

// Set-up performed once by the GUI program before any other thread exists: severity filter, optional
// console sink, the run's log file in <applicationDataPath>/logs and the start banner.
void initLogging(bool console, const boost::log::trivial::severity_level& threshold, const std::string& organisation,
                 const std::string& application, const std::string& version);

// HOME (or, when HOME is unset, the account's home directory) joined with organisation and application.
// Throws std::runtime_error when no home directory can be found.
boost::filesystem::path applicationDataPath(const std::string& organisation, const std::string& application);

// Limits of the log files. The defaults are the product's; tests pass small ones to exercise rotation.
struct LogFileLimits {
    std::uintmax_t rotationSize = 104857600;  // 100 MiB per file
    std::uintmax_t maxTotalSize = 104857600;  // the log folder is kept under 100 MiB
    std::uintmax_t minFreeSpace = 104857600;  // oldest files go when the drive has less free space
};

// Adds the file sink that writes "%Y-%m-%d_%H-%M-%S.log" files into logFolder (step 7 of initLogging).
// Returns false, after writing a line to standard error, when logFolder is not a usable directory.
bool addLogFileSink(const boost::filesystem::path& logFolder, const LogFileLimits& limits = {});
