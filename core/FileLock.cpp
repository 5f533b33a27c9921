#include "core/FileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

FileLock::FileLock(const std::string& path, Create create) {
    const int flags = O_RDWR | O_CLOEXEC | O_NOFOLLOW | (create == Create::IfMissing ? O_CREAT : 0);
    fd_ = ::open(path.c_str(), flags, 0644);
    if (fd_ < 0) {
        if (errno == ENOENT && create == Create::Never) {
            state_ = State::Missing;
        } else {
            error_ = std::strerror(errno);
        }
        return;
    }
    if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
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
}

FileLock::~FileLock() {
    if (fd_ >= 0) {
        ::close(fd_); // releases the lock
    }
}

bool FileLock::write(const std::string& text) {
    if (!held() || ::ftruncate(fd_, 0) != 0) {
        return false;
    }
    const ssize_t written = ::pwrite(fd_, text.data(), text.size(), 0);
    return written == static_cast<ssize_t>(text.size());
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
