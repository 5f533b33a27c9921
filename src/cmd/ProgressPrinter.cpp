#include "cmd/ProgressPrinter.h"

#include <iomanip>
#include <sstream>
#include <utility>

namespace {

constexpr auto printInterval = std::chrono::nanoseconds(499999999);

const char* stageLabel(int step) {
    switch (step) {
    case 0:
        return "Computing projections - ";
    case 1:
        return "Computing reference images - ";
    case 2:
        return "Computing dark images - ";
    default:
        return "";
    }
}

// Whole percent done, 0 for a report without images to do (no division by zero).
int percentDone(int done, int total) {
    return total > 0 ? static_cast<int>(done * 100.0 / total) : 0;
}

} // namespace

ProgressPrinter::ProgressPrinter(ConsoleOutput& console, Clock::time_point start,
                                 std::function<Clock::time_point()> now)
    : console(console), now(std::move(now)), lastPrint(start) {}

void ProgressPrinter::operator()(int /*current*/, int done, int total, double runTime, int step) {
    const std::lock_guard<std::mutex> lock(mutex);
    // The last image of a stage whose line shows ends that line, whenever it comes, and a line that a stage's
    // last image prints first is ended too: the renderer's records between stages must not be glued to it (in
    // a file, "\r" overwrites nothing). The renderer reports a stage's images in the order of their counts, so
    // its last report is the one of its last image.
    const bool endsStage = total > 0 && done == total;
    if (!(printed && endsStage) && now() - lastPrint <= printInterval) {
        return;
    }
    lastPrint = now();
    printedRunTime += runTime;
    std::ostringstream text;
    text << '\r' << stageLabel(step) << "Progress: " << std::setw(3) << percentDone(done, total) << " %  "
         << printedRunTime;
    console.writeProgress(text.str(), endsStage);
    printed = !endsStage;
}

void ProgressPrinter::finish() {
    const std::lock_guard<std::mutex> lock(mutex);
    console.endProgressLine();
    printed = false;
}

double ProgressPrinter::runTimeTotal() {
    const std::lock_guard<std::mutex> lock(mutex);
    return printedRunTime;
}
