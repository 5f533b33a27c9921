#include "core/CrashDump.h"

#include <boost/date_time/posix_time/posix_time.hpp>

#include <locale>
#include <sstream>

std::string crashDumpRunStem() {
    std::ostringstream stem;
    stem.imbue(std::locale(stem.getloc(), new boost::posix_time::time_facet("%Y-%m-%d_%H-%M-%S")));
    stem << boost::posix_time::second_clock::local_time();
    return stem.str();
}

// The dump file and its signal handlers are not written yet: a crash leaves only the log.
void openCrashDump(const boost::filesystem::path& /*logFolder*/, const std::string& /*runStem*/) {}

void recoverCrashDumps(const boost::filesystem::path& /*logFolder*/, const std::string& /*runStem*/) {}
