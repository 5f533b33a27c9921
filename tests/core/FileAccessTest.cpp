// A file written anew takes the owner, group and permissions of another one as far as the process may, and is
// never open to more users than that file: run as root, and as an unprivileged user (a child process that drops
// root's rights) in or out of the file's group.

#include "core/FileAccess.h"

#include "support/TempDir.h"

#include <boost/filesystem/operations.hpp>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = boost::filesystem;

namespace {

constexpr uid_t otherUser = 4242;
constexpr gid_t otherGroup = 4343;
constexpr uid_t nobody = 65534;

struct Outcome {
    bool applied = false;
    uid_t owner = 0;
    gid_t group = 0;
    mode_t permissions = 0;
};

Outcome outcomeOf(int fd, bool applied) {
    struct stat status {};
    Outcome outcome;
    outcome.applied = applied && ::fstat(fd, &status) == 0;
    outcome.owner = status.st_uid;
    outcome.group = status.st_gid;
    outcome.permissions = status.st_mode & 0777;
    return outcome;
}

// A new file of the user `nobody` (in the group `nobody` and, with `inOtherGroup`, in otherGroup) given `access`
// by a child process running as that user: the test's own rights stay root's. The file is made here and handed
// over open, as a file nobody made (a test's folder may be closed to other users).
Outcome applyAsNobody(const fs::path& file, const FileAccess& access, bool inOtherGroup) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    int result[2];
    if (fd < 0 || ::fchown(fd, nobody, nobody) != 0 || ::pipe(result) != 0) {
        ADD_FAILURE() << "no file of nobody's, or no pipe";
        if (fd >= 0) {
            ::close(fd);
        }
        return {};
    }
    const pid_t child = ::fork();
    if (child == 0) {
        const gid_t groups[] = {nobody, otherGroup};
        Outcome outcome;
        if (::setgroups(inOtherGroup ? 2 : 1, groups) == 0 && ::setgid(nobody) == 0 && ::setuid(nobody) == 0) {
            outcome = outcomeOf(fd, applyFileAccess(fd, access));
        }
        (void)!::write(result[1], &outcome, sizeof outcome);
        ::_exit(0);
    }
    ::close(result[1]);
    ::close(fd);
    Outcome outcome;
    if (::read(result[0], &outcome, sizeof outcome) != static_cast<ssize_t>(sizeof outcome)) {
        ADD_FAILURE() << "the child process told nothing";
    }
    ::close(result[0]);
    ::waitpid(child, nullptr, 0);
    return outcome;
}

} // namespace

TEST(FileAccess, IsReadFromAFileThroughALinkAndIsNothingWithoutOne) {
    TempDir dir;
    writeFile(dir / "project.quil", "{}");
    ASSERT_EQ(::chmod((dir / "project.quil").c_str(), 0640), 0);
    fs::create_symlink(dir / "project.quil", dir / "link.quil");
    const std::optional<FileAccess> access = FileAccess::of((dir / "link.quil").string());
    ASSERT_TRUE(access);
    EXPECT_EQ(access->permissions, 0640u);
    EXPECT_EQ(access->owner, ::geteuid());
    EXPECT_FALSE(FileAccess::of((dir / "missing.quil").string()));
}

TEST(FileAccess, TakesTheOwnerAndGroupItMayAndIsNeverMoreOpenThanTheFile) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "changing a file's owner, and acting as another user, needs root";
    }
    TempDir dir;
    const struct {
        const char* name;
        mode_t permissions;
        bool asNobody;
        bool inOtherGroup;
        uid_t owner;
        gid_t group;
        mode_t expected;
    } cases[] = {
        {"root: the owner and group kept", 0640, false, false, otherUser, otherGroup, 0640},
        {"root: a private file", 0600, false, false, otherUser, otherGroup, 0600},
        {"a member of the group keeps it, not the owner", 0640, true, true, nobody, otherGroup, 0640},
        {"another user: the group's reading goes with the group", 0640, true, false, nobody, nobody, 0600},
        {"another user: the group keeps what everyone has", 0664, true, false, nobody, nobody, 0644},
        {"execute bits are kept, nothing beyond the nine bits", 0750, true, true, nobody, otherGroup, 0750},
    };
    int made = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const FileAccess access{otherUser, otherGroup, c.permissions};
        const fs::path file = dir / ("file" + std::to_string(made++));
        Outcome outcome;
        if (c.asNobody) {
            outcome = applyAsNobody(file, access, c.inOtherGroup);
        } else {
            const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
            ASSERT_GE(fd, 0);
            outcome = outcomeOf(fd, applyFileAccess(fd, access));
            ::close(fd);
        }
        EXPECT_TRUE(outcome.applied);
        EXPECT_EQ(outcome.owner, c.owner);
        EXPECT_EQ(outcome.group, c.group);
        EXPECT_EQ(outcome.permissions, c.expected);
    }
}
