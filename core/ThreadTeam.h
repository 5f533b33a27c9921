#pragma once

// The thread teams of the OpenMP parallel regions. OpenMP's default team is OMP_NUM_THREADS (or the machine's
// cores), with no bound of its own: a variable of tens of thousands makes the thread library fail, or crash, at
// the first region that opens one. Both programs bound the default once at start (boundDefaultTeam), and every
// region without a thread count of its own opens defaultTeamSize() threads: also on the desktop program's
// worker threads, whose default OpenMP takes from the variable again, not from the main thread.

#include <string>

// The most threads one parallel region runs, whatever a setting, an option or the environment asks.
constexpr int maxTeamThreads = 1024;

// The calling thread's default team at its nesting level (the one a region without a thread count would
// open), within 1 to maxTeamThreads.
int defaultTeamSize();

// Bounds the calling thread's default team to maxTeamThreads; the programs call it first, on the main thread.
// Returns a warning naming OMP_NUM_THREADS and its value when the variable asks for more at some nesting
// level (every region is then bounded), or is not a list of thread counts (the thread library then ignores
// it: the warning names the count used), else nothing.
std::string boundDefaultTeam();

// While it lives, the calling thread's default team is at most `threads` (and at least 1): every region it
// opens with defaultTeamSize() threads, and the regions nested in its teams (unless OMP_NUM_THREADS gives the
// nested levels counts of their own), run no more. A run given a thread count holds one on each thread that
// runs it, so that a loop deep in a lower layer (an image written, a table sampled, a mesh read) keeps to the
// count too: a user who gives one thread gets one busy core. The former default comes back when it ends.
class DefaultTeamBound {
public:
    explicit DefaultTeamBound(int threads);
    ~DefaultTeamBound();
    DefaultTeamBound(const DefaultTeamBound&) = delete;
    DefaultTeamBound& operator=(const DefaultTeamBound&) = delete;

private:
    int former;
};
