#include "core/FileAccess.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

std::optional<FileAccess> FileAccess::of(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        return std::nullopt;
    }
    return FileAccess{status.st_uid, status.st_gid, static_cast<mode_t>(status.st_mode & 0777)};
}

namespace {

// Whether the file `fd` ends up with the group: a change of owner needs the privilege that a change to any
// group has as well; without it, a process may still give its own file a group it belongs to.
bool takeOwnerAndGroup(int fd, const FileAccess& access) {
    struct stat status {};
    if (::fstat(fd, &status) == 0 && status.st_uid == access.owner && status.st_gid == access.group) {
        return true;
    }
    if (::fchown(fd, access.owner, access.group) == 0) {
        return true;
    }
    return ::fchown(fd, static_cast<uid_t>(-1), access.group) == 0;
}

} // namespace

bool applyFileAccess(int fd, const FileAccess& access, std::string* why) {
    mode_t permissions = access.permissions & 0777;
    if (!takeOwnerAndGroup(fd, access)) {
        const mode_t others = permissions & 07;
        permissions = (permissions & ~static_cast<mode_t>(070)) | (permissions & (others << 3));
    }
    if (::fchmod(fd, permissions) != 0) {
        if (why != nullptr) {
            *why = std::strerror(errno);
        }
        return false;
    }
    return true;
}
