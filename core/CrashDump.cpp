#include "core/CrashDump.h"

#include "core/Logger.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/filesystem/fstream.hpp>
#include <boost/filesystem/operations.hpp>
#include <boost/stacktrace/safe_dump_to.hpp>
#include <boost/stacktrace/stacktrace.hpp>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <locale>
#include <sstream>
#include <vector>

namespace fs = boost::filesystem;
using boost::log::trivial::severity_level;

namespace {

constexpr std::size_t maxDumpFrames = 128;

struct CrashDumpState;

// Set once the state exists, cleared when it goes: the handler must not run the static's initialisation
// guard, nor touch the state after its destruction at exit.
CrashDumpState* installedState = nullptr;

// The process's dump. Built before the handlers are installed, so the handler neither allocates nor
// locks: it only collects into `frames` and calls write, close, signal and raise.
struct CrashDumpState {
    // One slot more than the dump holds: the frame collector ends the frames with a zero address.
    const void* frames[maxDumpFrames + 1] = {};
    std::string path;
    std::string runStem;
    std::atomic<int> fd{-1};

    CrashDumpState() = default;
    CrashDumpState(const CrashDumpState&) = delete;
    CrashDumpState& operator=(const CrashDumpState&) = delete;

    // Normal exit. The name goes first and the descriptor (with its lock) after, so that another instance's
    // recovery can never take the lock of a dump that is about to disappear and report a false crash.
    ~CrashDumpState() {
        installedState = nullptr;
        if (!path.empty()) {
            boost::system::error_code ignored;
            fs::remove(path, ignored);
        }
        const int open = fd.exchange(-1);
        if (open != -1) {
            ::close(open);
        }
    }
};

static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs a lock-free descriptor");

CrashDumpState& crashDumpState() {
    static CrashDumpState state;
    return state;
}

extern "C" void crashSignalHandler(int signalNumber) {
    std::signal(signalNumber, SIG_DFL);
    if (installedState == nullptr) {
        return;
    }
    // Exchanging claims the dump: a second signal, or a second crashing thread, finds -1 and writes nothing.
    const int fd = installedState->fd.exchange(-1);
    if (fd == -1) {
        return;
    }
    // Skips this handler; the collector skips itself. The count includes the terminating zero.
    const std::size_t collected =
        boost::stacktrace::safe_dump_to(1, installedState->frames, sizeof(installedState->frames));
    const std::size_t frames = collected > 0 ? collected - 1 : 0;
    if (frames > 0) {
        const ssize_t written = ::write(fd, installedState->frames, frames * sizeof(installedState->frames[0]));
        static_cast<void>(written); // nothing more can be done about a failed write while crashing
    }
    ::close(fd);
    // Default action first: a handler of SIGSEGV must not re-enter itself for this SIGABRT and return.
    std::signal(SIGABRT, SIG_DFL);
    std::raise(SIGABRT);
}

// Reads at most maxDumpFrames addresses (a dump never holds more; a larger file is not one of ours).
boost::stacktrace::stacktrace readDump(const fs::path& dump) {
    const void* frames[maxDumpFrames] = {};
    fs::ifstream in(dump, std::ios::binary);
    in.read(reinterpret_cast<char*>(frames), sizeof(frames));
    return boost::stacktrace::stacktrace::from_dump(frames, static_cast<std::size_t>(in.gcount()));
}

std::string traceText(const boost::stacktrace::stacktrace& trace) {
    std::ostringstream text;
    text << trace;
    return text.str();
}

// A descriptor that holds the flock of a dump while it is being recovered.
class DumpLock {
public:
    explicit DumpLock(const fs::path& dump) : fd_(::open(dump.c_str(), O_RDONLY | O_CLOEXEC)) {
        if (fd_ != -1 && ::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~DumpLock() {
        if (fd_ != -1) {
            ::close(fd_);
        }
    }
    DumpLock(const DumpLock&) = delete;
    DumpLock& operator=(const DumpLock&) = delete;

    bool held() const { return fd_ != -1; }

private:
    int fd_;
};

bool appendToFile(const fs::path& file, const std::string& text) {
    fs::ofstream out(file, std::ios::out | std::ios::app | std::ios::binary);
    out << text;
    out.close();
    return !out.fail();
}

void recoverDump(const fs::path& dump) {
    // Renaming alone does not tell a dead run's dump from a live instance's: a running instance holds
    // the lock of its own dump until it exits.
    const DumpLock lock(dump);
    fs::path claimed = dump;
    claimed.replace_extension(".tmp");
    boost::system::error_code ec;
    if (lock.held()) {
        fs::rename(dump, claimed, ec);
    }
    if (!lock.held() || ec) {
        BOOST_LOG_SEV(globalLogger(), severity_level::info)
            << "An existing dump file has been found, but it seems it is still in use by another instance : " << dump;
        return;
    }
    BOOST_LOG_SEV(globalLogger(), severity_level::info)
        << "An existing dump file has been found for a previous run: " << dump;

    const std::string trace = traceText(readDump(claimed));
    fs::path crashedLog = dump;
    crashedLog.replace_extension(".log");
    if (!fs::exists(crashedLog, ec) ||
        !appendToFile(crashedLog, "<error> Stack trace found in dump file \n" + trace + "\n")) {
        BOOST_LOG_SEV(globalLogger(), severity_level::warning)
            << "Log associated to dump file wasn't found. Writing the dump content here.\n"
            << trace;
    }
    fs::remove(claimed, ec);
    if (ec) {
        BOOST_LOG_SEV(globalLogger(), severity_level::warning) << "Failed to delete previous dump file " << dump;
    }
}

} // namespace

std::string crashDumpRunStem() {
    std::ostringstream stem;
    stem.imbue(std::locale(stem.getloc(), new boost::posix_time::time_facet("%Y-%m-%d_%H-%M-%S")));
    stem << boost::posix_time::second_clock::local_time();
    return stem.str();
}

std::string currentRunStem() {
    return installedState == nullptr ? std::string() : installedState->runStem;
}

void openCrashDump(const fs::path& logFolder, const std::string& runStem) {
    CrashDumpState& state = crashDumpState();
    state.path = (logFolder / (runStem + ".dump")).string();
    state.runStem = runStem;
    // Close-on-exec: a child program must not inherit the dump, nor keep its lock after this run ends.
    // Truncated only once locked: an instance started in the same second owns that name, and neither its
    // dump nor its file is ours to touch.
    int fd = ::open(state.path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd != -1 && (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::ftruncate(fd, 0) != 0)) {
        ::close(fd);
        fd = -1;
    }
    if (fd == -1) {
        state.path.clear(); // not ours: the exit-time clean-up must leave that name alone
    }
    state.fd.store(fd);
    // The first unwinding of a process loads and initialises the unwinder, which allocates: do it now,
    // not in the handler.
    boost::stacktrace::safe_dump_to(0, state.frames, sizeof(state.frames));
    installedState = &state;
    std::signal(SIGSEGV, crashSignalHandler);
    std::signal(SIGABRT, crashSignalHandler);
}

void recoverCrashDumps(const fs::path& logFolder, const std::string& runStem) {
    boost::system::error_code ec;
    if (!fs::is_directory(logFolder, ec)) {
        return;
    }
    // Listed first: the recovery renames entries of the folder it walks.
    const std::string ownDump = runStem + ".dump";
    std::vector<fs::path> dumps;
    for (const fs::directory_entry& entry : fs::directory_iterator(logFolder)) {
        const fs::path& file = entry.path();
        if (!fs::is_directory(entry.status()) && file.extension() == ".dump" && file.filename() != ownDump) {
            dumps.push_back(file);
        }
    }
    for (const fs::path& dump : dumps) {
        recoverDump(dump);
    }
}
