#pragma once

#include <map>
#include <mutex>
#include <string>

// Total time spent in each named stage of a run, summed over all threads, logged at the end of the run.
// Stages are kept in byte order of their names ("10. …" comes before "2. …").
class RunTimeSummary {
public:
    // Adds ms milliseconds to the stage; safe to call from several threads at once.
    void add(const std::string& stage, double ms);

    // Logs the header, one "\t<stage>\t<duration>" line per stage, and a closing line, each at info.
    void print(const std::string& header) const;

    // Accumulated milliseconds of a stage, 0 when it was never added.
    double total(const std::string& stage) const;

private:
    std::map<std::string, double> stages_;
    mutable std::mutex mutex_;
};

// "1 d 1 h 1 m 1 s 1 ms", leading zero units left out ("1 s 0 ms", "999 ms").
std::string formatDuration(double ms);
