#pragma once

// Who may read and write a file: its owner, its group and its permission bits, taken from one file and given
// to another, so that a file written anew in place of it (a save through a temporary file renamed over it) or a
// copy of its content (an autosave of a project) is open to the same users and to no others.

#include <sys/types.h>

#include <optional>
#include <string>

struct FileAccess {
    uid_t owner = 0;
    gid_t group = 0;
    mode_t permissions = 0; // the nine read, write and execute bits

    // The access of the file at path, a symbolic link followed; nothing when there is no such file.
    static std::optional<FileAccess> of(const std::string& path);
};

// Gives the open file `fd` the owner, group and permissions of `access` as far as the process may: the owner
// where the system lets it (a program run as root), the group where the process belongs to it. A group that
// cannot be given leaves the file no more readable than `access` allows: its group bits are cut to those that
// every other user has. False, with the system's reason in `why` when given, only when the permissions cannot be
// set; an owner or a group refused is no failure.
bool applyFileAccess(int fd, const FileAccess& access, std::string* why = nullptr);
