// The projections folder's lock says who holds it: a refused run or deletion names a simulation of either
// program, a reconstruction, a deletion of old images (with the images it said it had left) or a question about
// deleting them, while a holder that does not say (an older version) and a name left behind by a holder that
// ended keep the generic text.

#include "world/OutputFolderLock.h"
#include "support/ChildLockHolder.h"
#include "support/TempDir.h"

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

namespace fs = boost::filesystem;

namespace {

class OutputFolderLockTest : public ::testing::Test {
protected:
    void SetUp() override { fs::create_directories(folder); }

    std::string lockFile() const { return (folder / ".QuillonCmd.lock").string(); }

    // A holder's lock, whatever it is, kept alive by the test.
    using Hold = std::shared_ptr<void>;

    Hold named(OutputFolderUser user) const {
        return std::make_shared<OutputFolderLock>(folder.string(), FileLock::Create::IfMissing, user);
    }
    // A program that only locks the file, as older versions do.
    Hold lockOnly() const { return std::make_shared<FileLock>(lockFile(), FileLock::Create::IfMissing); }

    TempDir dir;
    fs::path folder = dir / "projections";
};

TEST_F(OutputFolderLockTest, ARefusalNamesTheHolderItsLockFileNames) {
    const std::string generic = "Another run is writing into the projections folder ";
    pid_t otherPid = 0;
    const struct {
        const char* name;
        std::function<Hold()> hold;
        OutputFolderUser holder;
        std::string text; // the folder's name follows, unless the text names it already
        long imagesLeft = -1;
        std::function<std::string()> textOnceHeld = {}; // a text that names the holder's process, made once held
    } cases[] = {
        {"a simulation of QuillonCmd", [&] { return named(OutputFolderUser::CommandLineSimulation); },
         OutputFolderUser::CommandLineSimulation, "A simulation of QuillonCmd is writing into the projections folder "},
        {"a simulation of Quillon", [&] { return named(OutputFolderUser::DesktopSimulation); },
         OutputFolderUser::DesktopSimulation, "A simulation of Quillon is writing into the projections folder "},
        {"a reconstruction", [&] { return named(OutputFolderUser::Reconstruction); }, OutputFolderUser::Reconstruction,
         "A reconstruction of Quillon is using the projections folder " + folder.string() +
             " in the Quillon window of process " + std::to_string(::getpid())},
        {"a reconstruction of another process, in a window with a project",
         [&]() -> Hold {
             auto other = std::make_shared<ChildLockHolder>(lockFile());
             otherPid = other->pid();
             writeFile(lockFile(), "Quillon-reconstruction " + std::to_string(other->pid()) + " /p/scan 2 copy.quil\n");
             return other;
         },
         OutputFolderUser::Reconstruction, "", -1,
         [&] {
             return "A reconstruction of Quillon is using the projections folder " + folder.string() +
                    " in the Quillon window of process " + std::to_string(otherPid) +
                    " with the project /p/scan 2 copy.quil";
         }},
        {"another process that writes only its process id",
         [&] { return std::make_shared<ChildLockHolder>(lockFile()); }, OutputFolderUser::Unknown, generic},
        {"a holder that names nobody", [&] { return named(OutputFolderUser::Unknown); }, OutputFolderUser::Unknown,
         generic},
        {"a deletion of Quillon, with the images it has left",
         [&]() -> Hold {
             auto deletion = std::make_shared<OutputFolderLock>(folder.string(), FileLock::Create::IfMissing,
                                                                OutputFolderUser::Deletion);
             deletion->setUser(OutputFolderUser::Deletion, 812345);
             return deletion;
         },
         OutputFolderUser::Deletion,
         "A deletion of old images by Quillon is under way in the projections folder " + folder.string() +
             ": at most 812345 image(s) left",
         812345},
        {"a deletion of another process, with nothing left in the projections folder",
         [&]() -> Hold {
             auto other = std::make_shared<ChildLockHolder>(lockFile());
             writeFile(lockFile(), "Quillon-deletion " + std::to_string(other->pid()) + " 0\n");
             return other;
         },
         OutputFolderUser::Deletion, "A deletion of old images by Quillon is under way in the projections folder ", 0},
        {"a deletion that does not say its count", [&] { return named(OutputFolderUser::Deletion); },
         OutputFolderUser::Deletion, "A deletion of old images by Quillon is under way in the projections folder "},
        {"a question about deleting the images there", [&] { return named(OutputFolderUser::Question); },
         OutputFolderUser::Question,
         "A question of Quillon about deleting the images in the projections folder " + folder.string() +
             " is waiting for its answer in the Quillon window of process " + std::to_string(::getpid())},
        {"a question of a window with a project",
         [&]() -> Hold {
             setLockHolderProject("/p/scan.quil");
             Hold question = named(OutputFolderUser::Question);
             setLockHolderProject(std::string());
             return question;
         },
         OutputFolderUser::Question,
         "A question of Quillon about deleting the images in the projections folder " + folder.string() +
             " is waiting for its answer in the Quillon window of process " + std::to_string(::getpid()) +
             " with the project /p/scan.quil"},
        {"an older version after a holder that ended",
         [&] {
             named(OutputFolderUser::Reconstruction);
             return lockOnly();
         },
         OutputFolderUser::Unknown, generic},
        {"an older version after a holder that was killed",
         [&] {
             ChildLockHolder killed(lockFile());
             const pid_t pid = killed.pid();
             killed.kill();
             writeFile(lockFile(), "Quillon-simulation " + std::to_string(pid) + "\n");
             return lockOnly();
         },
         OutputFolderUser::Unknown, generic},
        {"an unknown word", [&] {
             Hold held = lockOnly();
             writeFile(lockFile(), "Quillon-preview " + std::to_string(::getpid()) + "\n");
             return held;
         },
         OutputFolderUser::Unknown, generic},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(lockFile());
        const Hold held = c.hold();
        const std::string text = c.textOnceHeld ? c.textOnceHeld() : c.text;
        EXPECT_EQ(outputFolderUser(folder.string()), c.holder);
        EXPECT_EQ(outputFolderHolder(folder.string()).imagesLeft, c.imagesLeft);
        try {
            OutputFolderLock refused(folder.string(), FileLock::Create::IfMissing, OutputFolderUser::DesktopSimulation);
            ADD_FAILURE() << "the second lock was taken";
        } catch (const OutputFolderInUse& e) {
            EXPECT_EQ(e.holder(), c.holder);
            EXPECT_EQ(e.imagesLeft(), c.imagesLeft);
            const bool named = text.find(folder.string()) != std::string::npos;
            EXPECT_EQ(e.what(), named ? text : text + folder.string());
        }
    }
}

// Its end or an early release (a question's lock that the deletion answering it lets go) alike.
TEST_F(OutputFolderLockTest, TheHoldersNameIsInTheFileWhileItHoldsTheLockOnly) {
    for (const bool released : {false, true}) {
        SCOPED_TRACE(released ? "released" : "ended");
        {
            OutputFolderLock run(folder.string(), FileLock::Create::IfMissing, OutputFolderUser::Reconstruction);
            EXPECT_EQ(readFile(lockFile()), "Quillon-reconstruction " + std::to_string(::getpid()) + "\n");
            if (released) {
                run.release();
                EXPECT_FALSE(run.held());
                EXPECT_FALSE(outputFolderHeld(folder.string()));
                run.setUser(OutputFolderUser::Deletion, 4); // nothing once released
            }
        }
        EXPECT_EQ(readFile(lockFile()), "") << "emptied before the lock goes";
        EXPECT_TRUE(fs::exists(lockFile())) << "the file stays, as older versions leave it";
        const OutputFolderLock another(folder.string());
        EXPECT_EQ(outputFolderUser(folder.string()), OutputFolderUser::Unknown);
    }
}

// Whether a run holds the folder is judged by the lock itself, never by the process its file names: a killed
// run's process id may be a running program's by now. A lock held by a program that names nobody is held all
// the same.
TEST_F(OutputFolderLockTest, AFolderIsHeldWhileItsLockIsWhateverItsFileNames) {
    const std::string runningProgram = std::to_string(::getpid());
    const struct {
        const char* name;
        std::function<Hold()> hold;
        std::string text; // written into the lock file once held ("" leaves it as the holder wrote it)
        bool held;
        OutputFolderUser user;
    } cases[] = {
        {"no lock file", [] { return Hold(); }, "", false, OutputFolderUser::Unknown},
        {"nobody holds it, the file names a running program", [&] { return Hold(); },
         "QuillonCmd-simulation " + runningProgram + "\n", false, OutputFolderUser::Unknown},
        {"a run of QuillonCmd", [&] { return named(OutputFolderUser::CommandLineSimulation); }, "", true,
         OutputFolderUser::CommandLineSimulation},
        {"another process that writes only its process id",
         [&] { return std::make_shared<ChildLockHolder>(lockFile()); }, "", true, OutputFolderUser::Unknown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(lockFile());
        const Hold held = c.hold();
        if (!c.text.empty()) {
            writeFile(lockFile(), c.text);
        }
        EXPECT_EQ(outputFolderHeld(folder.string()), c.held);
        EXPECT_EQ(outputFolderUser(folder.string()), c.user);
    }
}

// A holder writes its name into the lock file and empties it at its end: a file that has other names (a hard
// link put at the lock's name) is someone's file elsewhere, and anything but a regular file is no lock file.
// Such a lock is refused, as a symbolic link at its name is, and the file is neither emptied nor written.
TEST_F(OutputFolderLockTest, ALockFileThatIsAnotherFileTooIsRefusedAndLeftAsItIs) {
    const fs::path notes = dir / "notes.txt";
    const struct {
        const char* name;
        std::function<void()> put;
        std::string reason;
    } cases[] = {
        {"a hard link to a file of the user's", [&] { fs::create_hard_link(notes, lockFile()); },
         "the file has 2 names (hard links): it is another file too, and is left as it is; remove this name"},
        {"a symbolic link", [&] { fs::create_symlink(notes, lockFile()); }, "Too many levels of symbolic links"},
        {"a named pipe", [&] { ASSERT_EQ(::mkfifo(lockFile().c_str(), 0600), 0); }, "not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(notes, "the user's notes\n");
        fs::remove(lockFile());
        c.put();
        for (const FileLock::Create create : {FileLock::Create::IfMissing, FileLock::Create::Never}) {
            try {
                const OutputFolderLock run(folder.string(), create, OutputFolderUser::CommandLineSimulation);
                ADD_FAILURE() << "the lock was taken";
            } catch (const OutputFolderInUse& e) {
                ADD_FAILURE() << e.what();
            } catch (const std::runtime_error& e) {
                EXPECT_EQ(std::string(e.what()), "Cannot lock the projections folder " + folder.string() + ": " +
                                                     lockFile() + ": " + c.reason);
            }
        }
        EXPECT_EQ(readFile(notes), "the user's notes\n");
        EXPECT_FALSE(outputFolderHeld(folder.string()));
    }
}

// A run that holds the folder's lock removes what a killed writer of the folder left: the hidden temporaries of
// its images and of its record of an unfinished run, and nothing else.
TEST_F(OutputFolderLockTest, TheTemporariesOfAKilledWriterGoWhileTheLockIsHeld) {
    const char* const leftovers[] = {".proj_0001.tif.0123456789ab.tmp", "..unfinishedRun.json.0123456789ab.tmp",
                                     ".MCS_scatter_filtered_0000.tif.00000000ffff.tmp"};
    const char* const kept[] = {".notes.txt.0123456789ab.tmp", ".unfinishedRun.json", "..unfinishedRun.json.tmp",
                                "..unfinishedRun.json.0123456789AB.tmp", "notes.txt"};
    for (const char* name : leftovers) {
        writeFile(folder / name, "x");
    }
    for (const char* name : kept) {
        writeFile(folder / name, "x");
    }
    const OutputFolderLock run(folder.string(), FileLock::Create::IfMissing, OutputFolderUser::CommandLineSimulation);
    EXPECT_EQ(removeStaleImageTemporaries(folder.string()), 3);
    for (const char* name : leftovers) {
        EXPECT_FALSE(fs::exists(folder / name)) << name;
    }
    for (const char* name : kept) {
        EXPECT_TRUE(fs::exists(folder / name)) << name;
    }
    // The record is the projections folder's alone.
    writeFile(folder / "..unfinishedRun.json.0123456789ab.tmp", "x");
    EXPECT_EQ(removeStaleImageTemporaries(folder.string(), ImageFolder::Reconstructions), 0);
}

} // namespace
