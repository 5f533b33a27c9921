// The records beside a shared lock: each holder of a file shared by several says by the byte at its number
// that it is still there, and a holder gone (released, or killed) says nothing any more, whatever the file lists.
// A holder may remove its lock file, which the next lock makes anew.

#include "core/FileLock.h"

#include "support/ChildLockHolder.h"
#include "support/TempDir.h"

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

TEST(FileLock, ARecordIsHeldWhileItsHolderIsThere) {
    TempDir dir;
    const std::string marker = (dir / ".scan.quil.lock").string();
    EXPECT_EQ(FileLock::probeRecord(marker, 100), FileLock::Probe::Free) << "no file";

    auto first = std::make_unique<FileLock>(marker, FileLock::Create::IfMissing, FileLock::Kind::Shared);
    auto second = std::make_unique<FileLock>(marker, FileLock::Create::IfMissing, FileLock::Kind::Shared);
    ASSERT_TRUE(first->holdRecord(100));
    ASSERT_TRUE(second->holdRecord(200));
    EXPECT_TRUE(second->holdRecord(100)) << "records are shared as the lock is";
    auto other = std::make_unique<ChildLockHolder>(marker, ChildLockHolder::Kind::Shared);
    const long child = other->pid();
    EXPECT_FALSE(FileLock::heldExclusively(marker));

    const struct {
        const char* step;
        std::function<void()> act;
        bool held100, held200, heldChild;
    } steps[] = {
        {"all there", [] {}, true, true, true},
        {"the second goes: the first still holds 100", [&] { second.reset(); }, true, false, true},
        {"the other process is killed", [&] { other->kill(); }, true, false, false},
        {"the first goes", [&] { first.reset(); }, false, false, false},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.step);
        step.act();
        const auto held = [&](long offset) { return FileLock::probeRecord(marker, offset) == FileLock::Probe::Held; };
        EXPECT_EQ(held(100), step.held100);
        EXPECT_EQ(held(200), step.held200);
        EXPECT_EQ(held(child), step.heldChild);
        EXPECT_FALSE(held(300)) << "a number nobody holds";
    }
    EXPECT_EQ(FileLock::probe(marker), FileLock::Probe::Free);
}

TEST(FileLock, AHolderAloneIsToldFromSharingOnes) {
    TempDir dir;
    const std::string marker = (dir / ".scan.quil.lock").string();
    EXPECT_FALSE(FileLock::heldExclusively(marker)) << "no file";
    {
        ChildLockHolder alone(marker);
        EXPECT_TRUE(FileLock::heldExclusively(marker));
        FileLock refused(marker, FileLock::Create::Never, FileLock::Kind::Shared);
        EXPECT_FALSE(refused.holdRecord(1)) << "no record without the lock";
    }
    {
        ChildLockHolder sharing(marker, ChildLockHolder::Kind::Shared);
        EXPECT_FALSE(FileLock::heldExclusively(marker));
        EXPECT_EQ(FileLock::probe(marker), FileLock::Probe::Held);
    }
    EXPECT_FALSE(FileLock::heldExclusively(marker));
}

// A holder that removes its lock file (a folder left as a run found it) removes only the file it holds, while it
// holds it: the next lock makes the file anew and is held, and a file put at the name since is not removed.
TEST(FileLock, AHolderRemovesOnlyTheFileItHolds) {
    TempDir dir;
    const std::string path = (dir / ".QuillonCmd.lock").string();
    {
        FileLock holder(path, FileLock::Create::IfMissing);
        ASSERT_TRUE(holder.held());
        EXPECT_TRUE(holder.removeFile(path));
        EXPECT_FALSE(boost::filesystem::exists(path));
        const FileLock next(path, FileLock::Create::IfMissing);
        EXPECT_TRUE(next.held()) << "a file made anew is no one's yet";
        EXPECT_FALSE(holder.removeFile(path)) << "another file is at the name now";
        EXPECT_TRUE(boost::filesystem::exists(path));
    }
    const FileLock never(path, FileLock::Create::Never);
    EXPECT_TRUE(never.held());
    FileLock released(path + ".other", FileLock::Create::Never);
    EXPECT_FALSE(released.removeFile(path)) << "a lock not held removes nothing";
    EXPECT_TRUE(boost::filesystem::exists(path));
}
