#include "core/Logger.h"

#include "core/CrashDump.h"
#include "core/RunLogFile.h"
#include "core/Utilities.h"

#include <boost/core/null_deleter.hpp>
#include <boost/filesystem/operations.hpp>
#include <boost/log/attributes/clock.hpp>
#include <boost/log/core.hpp>
#include <boost/log/expressions.hpp>
#include <boost/log/expressions/formatters/wrap_formatter.hpp>
#include <boost/log/sinks/sync_frontend.hpp>
#include <boost/log/sinks/text_file_backend.hpp>
#include <boost/log/sinks/text_ostream_backend.hpp>
#include <boost/log/support/date_time.hpp>
#include <boost/log/utility/exception_handler.hpp>
#include <boost/make_shared.hpp>
#include <boost/weak_ptr.hpp>

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <stdexcept>

namespace logging = boost::log;
namespace sinks = boost::log::sinks;
namespace expr = boost::log::expressions;
namespace keywords = boost::log::keywords;
namespace fs = boost::filesystem;

QuillonLogger& globalLogger() {
    static QuillonLogger logger(keywords::severity = logging::trivial::info);
    return logger;
}

namespace {

constexpr const char* logFilePattern = "%Y-%m-%d_%H-%M-%S.log";

using FileSink = sinks::synchronous_sink<sinks::text_file_backend>;

// The sink added last by addLogFileSink; the logging core owns it.
boost::weak_ptr<FileSink>& lastFileSink() {
    static boost::weak_ptr<FileSink> sink;
    return sink;
}

fs::path homeDirectory() {
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        return fs::path(home);
    }
    // HOME can be missing under service managers and some sudo set-ups: ask the account database.
    if (const passwd* account = getpwuid(getuid());
        account != nullptr && account->pw_dir != nullptr && *account->pw_dir != '\0') {
        return fs::path(account->pw_dir);
    }
    throw std::runtime_error("Cannot find the home directory: HOME is not set and the account has none");
}

void addConsoleSink() {
    using ConsoleSink = sinks::synchronous_sink<sinks::text_ostream_backend>;
    auto backend = boost::make_shared<sinks::text_ostream_backend>(keywords::auto_newline_mode =
                                                                       sinks::auto_newline_mode::insert_if_missing);
    backend->add_stream(boost::shared_ptr<std::ostream>(&std::cout, boost::null_deleter()));
    // A console is watched live (and read through pipes): every record shows as soon as it is written.
    backend->auto_flush(true);
    logging::core::get()->add_sink(boost::make_shared<ConsoleSink>(backend));
}

} // namespace

fs::path applicationDataPath(const std::string& organisation, const std::string& application) {
    return homeDirectory() / organisation / application;
}

bool addLogFileSink(const fs::path& logFolder, const LogFileLimits& limits) {
    boost::system::error_code ec;
    if (!fs::is_directory(logFolder, ec)) {
        std::cerr << "Log folder " << logFolder.string() << " is not available: no log file is written" << std::endl;
        return false;
    }
    auto backend = boost::make_shared<sinks::text_file_backend>(
        keywords::file_name = (logFolder / logFilePattern).string(),
        keywords::open_mode = std::ios_base::out | std::ios_base::trunc, keywords::rotation_size = limits.rotationSize,
        keywords::auto_newline_mode = sinks::auto_newline_mode::insert_if_missing,
        keywords::enable_final_rotation = true);
    backend->set_file_collector(sinks::file::make_collector(keywords::target = logFolder,
                                                            keywords::max_size = limits.maxTotalSize,
                                                            keywords::min_free_space = limits.minFreeSpace));
    backend->scan_for_files();
    backend->auto_flush(true);

    auto sink = boost::make_shared<FileSink>(backend);
    // The message's control characters but its line ends and tabs escaped, as the console of the command-line
    // program escapes them: the log viewer shows a file's lines up to a NUL, and an escape sequence or a
    // right-to-left override in a name would recolour or turn round the lines of a terminal that shows the file.
    const auto escapedMessage = [](const logging::record_view& record, logging::formatting_ostream& stream) {
        if (const auto message = record[expr::smessage]) {
            stream << escapedControlCharacters(message.get(), "\n\t");
        }
    };
    sink->set_formatter(
        expr::stream << expr::format_date_time<boost::posix_time::ptime>("TimeStamp", "%Y-%m-%d %H:%M:%S") << ": <"
                     << logging::trivial::severity << "> " << expr::wrap_formatter(escapedMessage));
    logging::core::get()->add_sink(sink);
    lastFileSink() = sink;
    return true;
}

fs::path currentLogFile() {
    const boost::shared_ptr<FileSink> sink = lastFileSink().lock();
    if (!sink) {
        return {};
    }
    return sink->locked_backend()->get_current_file_name();
}

void initLogging(bool console, const logging::trivial::severity_level& threshold, const std::string& organisation,
                 const std::string& application, const std::string& version) {
    const fs::path logFolder = applicationDataPath(organisation, application) / "logs";

    boost::system::error_code ec;
    if (!fs::exists(logFolder, ec)) {
        fs::create_directories(logFolder, ec);
        if (ec) {
            std::cerr << "Failed to create application data directory " << logFolder.string() << std::endl;
        }
    }

    const std::string runStem = crashDumpRunStem();
    openCrashDump(logFolder, runStem);

    // A full disk or a removed log folder must never make a log statement throw into its caller.
    logging::core::get()->set_exception_handler(logging::make_exception_suppressor());

    globalLogger().add_attribute("TimeStamp", logging::attributes::local_clock());
    logging::core::get()->set_filter(logging::trivial::severity >= threshold);

    if (console) {
        addConsoleSink();
    }
    addLogFileSink(logFolder);

    BOOST_LOG_SEV(globalLogger(), logging::trivial::info) << "Starting " << application << " application";
    BOOST_LOG_SEV(globalLogger(), logging::trivial::info) << "------------------------------";
    BOOST_LOG_SEV(globalLogger(), logging::trivial::info) << "Application version : " << version;

    recoverCrashDumps(logFolder, runStem);
}
