#include "support/ChildLockHolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The child runs only calls that are safe after a fork of a threaded program: no allocation, no locks.
[[noreturn]] void holdLock(const char* path, bool shared, int ready, int hold) {
    // Descriptors inherited from the test (its own locks among them) would keep those locks alive here.
    for (int fd = 3; fd < 4096; ++fd) {
        if (fd != ready && fd != hold) {
            ::close(fd);
        }
    }
    const int fd = ::open(path, O_RDWR | O_CREAT, 0644);
    char status = '0';
    if (fd >= 0 && ::flock(fd, (shared ? LOCK_SH : LOCK_EX) | LOCK_NB) == 0) {
        status = '1';
        char digits[24];
        int length = 0;
        for (long pid = ::getpid(); pid > 0; pid /= 10) {
            digits[length++] = static_cast<char>('0' + pid % 10);
        }
        char text[25];
        for (int i = 0; i < length; ++i) {
            text[i] = digits[length - 1 - i];
        }
        text[length] = '\n';
        // A window sharing a project's marker holds the record at its id as well.
        struct flock record {};
        record.l_type = F_RDLCK;
        record.l_whence = SEEK_SET;
        record.l_start = ::getpid();
        record.l_len = 1;
        const bool recorded = !shared || ::fcntl(fd, F_OFD_SETLK, &record) == 0;
        const bool placed = recorded && (shared ? ::lseek(fd, 0, SEEK_END) >= 0 : ::ftruncate(fd, 0) == 0);
        if (!placed || ::write(fd, text, static_cast<size_t>(length) + 1) < 0) {
            status = '0';
        }
    }
    (void)!::write(ready, &status, 1);
    char end = 0;
    (void)!::read(hold, &end, 1); // until the test closes its end
    ::_exit(0);
}

} // namespace

ChildLockHolder::ChildLockHolder(const std::string& path, Kind kind) {
    int ready[2];
    int hold[2];
    if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(hold, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "no pipe for the lock holder";
        return;
    }
    pid_ = ::fork();
    if (pid_ == 0) {
        holdLock(path.c_str(), kind == Kind::Shared, ready[1], hold[0]);
    }
    ::close(ready[1]);
    ::close(hold[0]);
    toChild_ = hold[1];
    char status = 0;
    const bool told = pid_ > 0 && ::read(ready[0], &status, 1) == 1;
    ::close(ready[0]);
    if (!told || status != '1') {
        ADD_FAILURE() << "the child process could not lock " << path;
    }
}

ChildLockHolder::~ChildLockHolder() {
    release();
}

void ChildLockHolder::release() {
    if (toChild_ >= 0) {
        ::close(toChild_);
        toChild_ = -1;
    }
    reap();
}

void ChildLockHolder::kill() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
    }
    release();
}

void ChildLockHolder::reap() {
    if (pid_ > 0) {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }
}
