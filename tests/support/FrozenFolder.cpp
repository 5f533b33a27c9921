#include "support/FrozenFolder.h"

#include <boost/filesystem/operations.hpp>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <utility>

namespace fs = boost::filesystem;

namespace {

// Sets or clears the immutable attribute of the folder; false when the file system or the user cannot.
bool setImmutable(const fs::path& folder, bool on) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
}

// Whether an entry can be made in the folder now.
bool writable(const fs::path& folder) {
    const fs::path probe = folder / ".frozen-probe";
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    ::close(fd);
    ::unlink(probe.c_str());
    return true;
}

} // namespace

FrozenFolder::FrozenFolder(fs::path folder) : folder_(std::move(folder)) {
    if (::geteuid() == 0) {
        immutable_ = setImmutable(folder_, true);
    } else {
        fs::permissions(folder_, fs::owner_read | fs::owner_exe);
    }
    frozen_ = !writable(folder_);
}

FrozenFolder::~FrozenFolder() {
    if (immutable_) {
        setImmutable(folder_, false);
    } else if (::geteuid() != 0) {
        boost::system::error_code ignored;
        fs::permissions(folder_, fs::owner_all, ignored);
    }
}
