#pragma once

// Another program holding an advisory lock (flock) on a file, as another Quillon run or window does: a child
// process that creates the file when missing, locks it, writes its process id into it and keeps the lock
// until it is released (the child exits) or killed (SIGKILL, as a crash ends a program: the system drops the
// lock, the file stays). An exclusive holder replaces the file's content with its id; a shared one, as a window
// of Quillon marks the project it has open beside others, holds the record at its id (FileLock::holdRecord) and
// adds its id as a line at the end.

#include <sys/types.h>

#include <string>

class ChildLockHolder {
public:
    // Returns once the child holds the lock; a child that could not take it is a test failure.
    enum class Kind { Exclusive, Shared };
    explicit ChildLockHolder(const std::string& path, Kind kind = Kind::Exclusive);
    ~ChildLockHolder();
    ChildLockHolder(const ChildLockHolder&) = delete;
    ChildLockHolder& operator=(const ChildLockHolder&) = delete;

    pid_t pid() const { return pid_; }
    // The child ends, releasing the lock; waits for its end.
    void release();
    // The child is killed; waits for its end.
    void kill();

private:
    void reap();

    pid_t pid_ = -1;
    int toChild_ = -1;
};
