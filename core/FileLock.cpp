#include "core/FileLock.h"

#include "core/Utilities.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

namespace {

int lockOperation(FileLock::Kind kind) {
    return (kind == FileLock::Kind::Exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
}

// Why the open file cannot serve as a lock file; empty when it can. A holder writes into its lock file, and a
// file that has other names (a hard link put at the lock's name) is someone's file elsewhere, which a write
// would change or empty: it is refused as a symbolic link is. Anything but a regular file is no lock file
// either.
std::string unusableLockFile(int fd) {
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        return std::strerror(errno);
    }
    if (!S_ISREG(status.st_mode)) {
        return "not a regular file";
    }
    if (status.st_nlink > 1) {
        return "the file has " + std::to_string(status.st_nlink) +
               " names (hard links): it is another file too, and is left as it is; remove this name";
    }
    return {};
}

} // namespace

FileLock::FileLock(const std::string& path, Create create, Kind kind) {
    const int flags = O_RDWR | O_CLOEXEC | O_NOFOLLOW | (create == Create::IfMissing ? O_CREAT : 0);
    // A holder may remove the file while it holds the lock (a folder left as a run found it): a lock taken on the
    // file it removed, opened before it went, is no one's lock. Opened anew then, a few times at most.
    for (int attempt = 0; attempt < 3; ++attempt) {
        fd_ = ::open(path.c_str(), flags, 0644);
        if (fd_ < 0) {
            if (errno == ENOENT && create == Create::Never) {
                state_ = State::Missing;
            } else {
                error_ = std::strerror(errno);
            }
            return;
        }
        if (std::string unusable = unusableLockFile(fd_); !unusable.empty()) {
            ::close(fd_);
            fd_ = -1;
            error_ = std::move(unusable);
            return;
        }
        if (::flock(fd_, lockOperation(kind)) == 0) {
            struct stat status {};
            if (::fstat(fd_, &status) == 0 && status.st_nlink == 0) {
                ::close(fd_);
                fd_ = -1;
                continue;
            }
            state_ = State::Held;
            return;
        }
        const int failure = errno;
        ::close(fd_);
        fd_ = -1;
        if (failure == EWOULDBLOCK) {
            state_ = State::HeldElsewhere;
        } else {
            error_ = std::strerror(failure);
        }
        return;
    }
    state_ = State::HeldElsewhere; // removed and made again under this one each time: others use it
}

bool FileLock::removeFile(const std::string& path) {
    if (!held()) {
        return false;
    }
    // Only the file this object holds: one put at its name meanwhile is someone else's.
    struct stat own {};
    struct stat atName {};
    if (::fstat(fd_, &own) != 0 || ::lstat(path.c_str(), &atName) != 0 || own.st_dev != atName.st_dev ||
        own.st_ino != atName.st_ino) {
        return false;
    }
    return ::unlink(path.c_str()) == 0;
}

FileLock::~FileLock() {
    if (fd_ >= 0) {
        ::close(fd_); // releases the lock
    }
}

// Written over the old content, then cut to its length: a reader never finds the file empty between the two (a
// holder that says how far it has come rewrites its line while others read it). A shorter line leaves the old
// one's end after its own newline only until the cut.
bool FileLock::write(const std::string& text) {
    return held() && ::lseek(fd_, 0, SEEK_SET) == 0 && writeAllBytes(fd_, text.data(), text.size()) &&
           ::ftruncate(fd_, static_cast<off_t>(text.size())) == 0;
}

bool FileLock::append(const std::string& text) {
    return held() && ::lseek(fd_, 0, SEEK_END) >= 0 && writeAllBytes(fd_, text.data(), text.size());
}

namespace {

// Open file description locks: they belong to the descriptor's open file, not to the process, so that two
// objects of one process hold records of their own, and the close of another descriptor of the file (a probe
// of this process) releases none. They do not meet the whole-file flock.
struct flock recordRange(short type, long offset) {
    struct flock range {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = offset;
    range.l_len = 1;
    return range;
}

// The file opened to be tried, not made, without following a link; a file this user may only read as well.
int openToProbe(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0 && (errno == EACCES || errno == EROFS)) {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    }
    return fd;
}

} // namespace

bool FileLock::holdRecord(long offset) {
    if (!held() || offset < 0) {
        return false;
    }
    struct flock range = recordRange(F_RDLCK, offset);
    return ::fcntl(fd_, F_OFD_SETLK, &range) == 0;
}

bool FileLock::share() {
    if (!held()) {
        return false;
    }
    int result = 0;
    do {
        result = ::flock(fd_, LOCK_SH);
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

FileLock::Probe FileLock::probe(const std::string& path) {
    // Read access is enough to lock on a local file system: a lock file another user made, in a folder this
    // user may only read, is judged as well.
    const int fd = openToProbe(path);
    if (fd < 0) {
        return errno == ENOENT ? Probe::Free : Probe::Unknown;
    }
    Probe found = Probe::Free;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        found = errno == EWOULDBLOCK ? Probe::Held : Probe::Unknown;
    }
    ::close(fd); // releases the instant's lock
    return found;
}

FileLock::Probe FileLock::probeRecord(const std::string& path, long offset) {
    if (offset < 0) {
        return Probe::Unknown;
    }
    const int fd = openToProbe(path);
    if (fd < 0) {
        return errno == ENOENT ? Probe::Free : Probe::Unknown;
    }
    // Asked without taking anything: a lock that would exclude an exclusive one on the byte is a holder's record.
    struct flock range = recordRange(F_WRLCK, offset);
    Probe found = Probe::Unknown;
    if (::fcntl(fd, F_OFD_GETLK, &range) == 0) {
        found = range.l_type == F_UNLCK ? Probe::Free : Probe::Held;
    }
    ::close(fd);
    return found;
}

bool FileLock::heldExclusively(const std::string& path) {
    const int fd = openToProbe(path);
    if (fd < 0) {
        return false;
    }
    const bool exclusive = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd); // releases the instant's lock
    return exclusive;
}

std::string FileLock::readText(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        return std::string();
    }
    char buffer[4096];
    const ssize_t count = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    return count > 0 ? std::string(buffer, static_cast<std::size_t>(count)) : std::string();
}
