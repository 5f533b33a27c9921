#pragma once

// An advisory lock (flock) on one file, held while the object lives. The system releases it when the process
// ends, killed or not, so a lock file left behind by a killed program is free again. Each object opens the
// file anew: two locks of one process exclude each other as those of two processes do.

#include <string>

class FileLock {
public:
    enum class Create { IfMissing, Never };
    // An exclusive lock excludes every other lock; shared locks exclude only an exclusive one, so that several
    // holders can say together that they use the file.
    enum class Kind { Exclusive, Shared };
    enum class State {
        Held,          // this object holds the lock
        HeldElsewhere, // another object, of this process or another one, holds a lock that excludes this one
        Missing,       // the file does not exist (Create::Never)
        Failed,        // the file cannot be opened or locked: error() says why
    };

    // Tries once, without waiting; never throws. The file is opened without following a symbolic link, and a
    // file that is not regular or has other names (hard links) is Failed: it is never written.
    FileLock(const std::string& path, Create create, Kind kind = Kind::Exclusive);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    State state() const { return state_; }
    bool held() const { return state_ == State::Held; }
    // The system's message for Failed, or why the file can be no lock file; empty otherwise.
    const std::string& error() const { return error_; }
    // Replaces the locked file's content; false when the lock is not held or the write fails.
    bool write(const std::string& text);
    // Adds text at the end of the locked file; false when the lock is not held or the write fails.
    bool append(const std::string& text);
    // Removes the locked file's name `path` while the lock is held (the object keeps the lock until it ends):
    // another object that opened it before then takes no lock on it, and opens the path anew. False when the
    // lock is not held, or the name is no longer this file's.
    bool removeFile(const std::string& path);
    // Beside the lock on the whole file, a shared lock on its one byte at `offset` (which may lie past its end),
    // held as long as the object: a record by which one of several sharing holders says that it is still there
    // (a marker names its holders by their process ids, and each holds the byte at its id). False when the lock
    // is not held or the record cannot be taken.
    bool holdRecord(long offset);
    // Turns the exclusive lock held into a shared one, waiting for nothing. The system does not make the change
    // atomic: another object may take the file exclusively in between, and then this one waits for its end.
    bool share();

    // Whether any object of any process holds a lock (exclusive or shared) on the file at path, tried by taking
    // an exclusive lock for an instant, without making the file and without writing to it. Free also when the
    // file is missing; Unknown when it cannot be opened or locked (a file this user may not read).
    enum class Probe { Free, Held, Unknown };
    static Probe probe(const std::string& path);
    // Whether any object of any process holds the record at `offset` of the file at path (holdRecord); Free
    // when the file is missing, Unknown when it cannot be opened or tried.
    static Probe probeRecord(const std::string& path, long offset);
    // Whether another object, of any process, holds the file's lock exclusively: a shared lock cannot be taken
    // on it now (tried for an instant). False when no one holds it, or only shared holders do, or it cannot be
    // tried.
    static bool heldExclusively(const std::string& path);

    // The content of the file at path (at most 4 KiB); empty when it cannot be read.
    static std::string readText(const std::string& path);

private:
    int fd_ = -1;
    State state_ = State::Failed;
    std::string error_;
};
