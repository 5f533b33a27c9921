#pragma once

// The progress line of a run on standard output: at most one line every half second, each overwriting the
// previous one ("\r", no newline), with the stage, the percentage done and the sum of the run times of the
// printed reports.

#include <chrono>
#include <functional>
#include <ostream>

class ProgressPrinter {
public:
    using Clock = std::chrono::steady_clock;

    // start: the time of the run's start, which also counts as the last print, so that a run shorter than
    // half a second prints nothing. now: the monotonic clock (tests pass their own).
    ProgressPrinter(std::ostream& out, Clock::time_point start, std::function<Clock::time_point()> now = Clock::now);

    // The renderer's progress report: `done` of `total` images of stage `step` (0 projections, 1 reference
    // images, 2 dark images) done, `runTime` seconds spent since its previous report; `current` is not used.
    // A report less than half a second after the last print does nothing else than read the clock.
    void operator()(int current, int done, int total, double runTime, int step);

    // Ends the progress line with a newline when one was printed, so that what follows starts on a line of
    // its own.
    void finish();

    // Sum of the run times of the printed reports, seconds.
    double runTimeTotal() const { return printedRunTime; }

private:
    std::ostream& out;
    std::function<Clock::time_point()> now;
    Clock::time_point lastPrint;
    double printedRunTime = 0.0;
    bool printed = false;
};
