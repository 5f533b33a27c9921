#pragma once

// The progress line of a run on standard output: at most one line every half second, each overwriting the
// previous one ("\r", no newline), with the stage, the percentage done and the sum of the run times of the
// printed reports; the last image of a stage whose line shows prints its line at once, and every line of a
// stage's last image is ended by a newline. The renderer reports from several threads, so every report holds
// a lock: two reports must neither interleave their text nor lose a run time. The line is written through the
// console the log records share (ConsoleOutput), which ends it before any record.

#include "cmd/Console.h"

#include <chrono>
#include <functional>
#include <mutex>

class ProgressPrinter {
public:
    using Clock = std::chrono::steady_clock;

    // start: the time of the run's start, which also counts as the last print, so that a run shorter than
    // half a second prints nothing. now: the monotonic clock (tests pass their own).
    ProgressPrinter(ConsoleOutput& console, Clock::time_point start,
                    std::function<Clock::time_point()> now = Clock::now);

    // The renderer's progress report: `done` of `total` images of stage `step` (0 projections, 1 reference
    // images, 2 dark images) done, `runTime` seconds spent since its previous report; `current` is not used.
    // A report less than half a second after the last print does nothing else than take the lock and read
    // the clock, unless it ends a stage whose line shows. Safe to call from several threads at once.
    void operator()(int current, int done, int total, double runTime, int step);

    // Ends the progress line with a newline when one is open, so that what follows starts on a line of its own.
    void finish();

    // Sum of the run times of the printed reports, seconds.
    double runTimeTotal();

private:
    ConsoleOutput& console;
    std::function<Clock::time_point()> now;
    std::mutex mutex; // guards everything below
    Clock::time_point lastPrint;
    double printedRunTime = 0.0;
    bool printed = false;
};
