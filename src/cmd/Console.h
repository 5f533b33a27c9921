#pragma once

// QuillonCmd's standard output, shared by its log records and its progress line. The progress line is left open
// ("\r" and no line end) for the next report to overwrite it; whatever writes a whole line ends it first, so that
// no record is glued onto it, whichever thread writes.

#include <boost/log/sinks/sync_frontend.hpp>
#include <boost/shared_ptr.hpp>

#include <mutex>
#include <ostream>
#include <string>

class ConsoleOutput {
public:
    explicit ConsoleOutput(std::ostream& out);
    ConsoleOutput(const ConsoleOutput&) = delete;
    ConsoleOutput& operator=(const ConsoleOutput&) = delete;

    // Writes text, which starts with "\r", over the open progress line, or as a new one; `endsLine` ends it.
    void writeProgress(const std::string& text, bool endsLine);
    // Ends an open progress line with a line end; nothing when none is open.
    void endProgressLine();
    // One whole line (text and a line end, flushed), after ending an open progress line.
    void writeLine(const std::string& text);

private:
    std::mutex mutex; // guards the stream and the flag below
    std::ostream& out;
    bool progressLineOpen = false;
};

// Standard output (std::cout) as QuillonCmd writes to it.
ConsoleOutput& standardOutput();

// The log record as the console shows it: "[2026-12-18 02:10:05.852160] [0x00007f1e4c0ab000] [error]   text",
// the logging library's default console form (local time, the writing thread, the severity), the message's
// control characters but line ends and tabs escaped (escapedControlCharacters): a NUL would end the line there.
std::string consoleRecordLine(const std::string& timeAndThread, const char* severity, const std::string& message);

// While it lives, QuillonCmd's log records of severity info and above go to `console`, one line each, in the
// form above; the records of lower severity (the stack traces of failures, see setStackTraceSeverity) go
// nowhere. It replaces the logging library's default console output, which writes records straight onto an
// open progress line and ends a record at a NUL.
class ConsoleLogSink {
public:
    explicit ConsoleLogSink(ConsoleOutput& console);
    ConsoleLogSink(const ConsoleLogSink&) = delete;
    ConsoleLogSink& operator=(const ConsoleLogSink&) = delete;
    ~ConsoleLogSink();

private:
    boost::shared_ptr<boost::log::sinks::sink> sink;
};
