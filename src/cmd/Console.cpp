#include "cmd/Console.h"

#include "core/Utilities.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/log/attributes/current_thread_id.hpp>
#include <boost/log/attributes/value_extraction.hpp>
#include <boost/log/core.hpp>
#include <boost/log/expressions.hpp>
#include <boost/log/sinks/basic_sink_backend.hpp>
#include <boost/log/trivial.hpp>
#include <boost/make_shared.hpp>

#include <cstdio>
#include <iostream>
#include <sstream>

namespace logging = boost::log;
using logging::trivial::severity_level;

namespace {

// The severity as the logging library's default console output writes it, padded to one width.
const char* severityText(const logging::value_ref<severity_level, logging::trivial::tag::severity>& severity) {
    if (!severity) {
        return "[-]      ";
    }
    switch (severity.get()) {
    case severity_level::trace:
        return "[trace]  ";
    case severity_level::debug:
        return "[debug]  ";
    case severity_level::info:
        return "[info]   ";
    case severity_level::warning:
        return "[warning]";
    case severity_level::error:
        return "[error]  ";
    case severity_level::fatal:
        return "[fatal]  ";
    }
    return "[-]      ";
}

// "[2026-12-18 02:10:05.852160] [0x00007f1e4c0ab000]": now, in local time, and the writing thread (the sink is
// synchronous: the thread that logs).
std::string timeAndThreadNow() {
    const boost::posix_time::ptime now = boost::posix_time::microsec_clock::local_time();
    const boost::gregorian::date date = now.date();
    const boost::posix_time::time_duration time = now.time_of_day();
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "[%04u-%02u-%02u %02u:%02u:%02u.%06u] ", static_cast<unsigned>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<unsigned>(time.hours()), static_cast<unsigned>(time.minutes()),
                  static_cast<unsigned>(time.seconds()), static_cast<unsigned>(time.fractional_seconds()));
    std::ostringstream text;
    text << stamp << '[' << logging::aux::this_thread::get_id() << ']';
    return text.str();
}

class ConsoleBackend : public logging::sinks::basic_sink_backend<logging::sinks::synchronized_feeding> {
public:
    explicit ConsoleBackend(ConsoleOutput& console) : console(console) {}

    void consume(const logging::record_view& record) {
        const auto message = record[logging::expressions::smessage];
        console.writeLine(consoleRecordLine(timeAndThreadNow(), severityText(record[logging::trivial::severity]),
                                            message ? message.get() : std::string()));
    }

private:
    ConsoleOutput& console;
};

} // namespace

ConsoleOutput::ConsoleOutput(std::ostream& out) : out(out) {}

void ConsoleOutput::writeProgress(const std::string& text, bool endsLine) {
    const std::lock_guard<std::mutex> lock(mutex);
    out << text;
    if (endsLine) {
        out << '\n';
    }
    out << std::flush;
    progressLineOpen = !endsLine;
}

void ConsoleOutput::endProgressLine() {
    const std::lock_guard<std::mutex> lock(mutex);
    if (progressLineOpen) {
        out << '\n' << std::flush;
        progressLineOpen = false;
    }
}

void ConsoleOutput::writeLine(const std::string& text) {
    const std::lock_guard<std::mutex> lock(mutex);
    if (progressLineOpen) {
        out << '\n';
        progressLineOpen = false;
    }
    out << text << '\n' << std::flush;
}

ConsoleOutput& standardOutput() {
    static ConsoleOutput console(std::cout);
    return console;
}

std::string consoleRecordLine(const std::string& timeAndThread, const char* severity, const std::string& message) {
    return timeAndThread + " " + severity + " " + escapedControlCharacters(message, "\n\t");
}

ConsoleLogSink::ConsoleLogSink(ConsoleOutput& console) {
    using Sink = logging::sinks::synchronous_sink<ConsoleBackend>;
    auto frontend = boost::make_shared<Sink>(boost::make_shared<ConsoleBackend>(console));
    frontend->set_filter(logging::trivial::severity >= severity_level::info);
    sink = frontend;
    logging::core::get()->add_sink(sink);
}

ConsoleLogSink::~ConsoleLogSink() {
    logging::core::get()->remove_sink(sink);
}
