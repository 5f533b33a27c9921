#pragma once

// The folder a run writes its images into: one run at a time (QuillonCmd or Quillon, in any process), and
// no leftovers of a run that was killed while it wrote.

#include "core/FileLock.h"
#include "world/ImageFileNames.h"
#include "world/OutputFolderUser.h"

#include <boost/filesystem/path.hpp>

#include <optional>

#include <stdexcept>
#include <string>
#include <vector>

// Who holds a folder's lock, as its lock file says (OutputFolderUser), and for a deletion how many images it had
// left in the projections folder when it last said so: at most that many are left now (a deletion only removes,
// and the lock keeps every writer out). -1 when it does not say.
// A question or a reconstruction of Quillon also says which window it is: its process and the project file open
// there (empty when the window has none, or the file does not say).
struct OutputFolderHolder {
    OutputFolderUser user = OutputFolderUser::Unknown;
    long imagesLeft = -1;
    long processId = 0;
    std::string project;
};

// Raised by OutputFolderLock when another run holds the folder's lock: "Another run is writing into the
// projections folder " + folder when the holder does not say who it is, else a text that names it ("A
// reconstruction of Quillon is using the projections folder " + folder; "A deletion of old images by Quillon is
// under way in the projections folder " + folder + ": at most 812345 image(s) left" when it says its count; "A
// question of Quillon about deleting the images in the projections folder " + folder + " is waiting for its
// answer"), a question or a reconstruction followed by the window that holds it (" in the Quillon window of
// process 1234 with the project /p/scan.quil").
class OutputFolderInUse : public std::runtime_error {
public:
    OutputFolderInUse(const std::string& folder, OutputFolderHolder holder);
    OutputFolderUser holder() const { return holder_.user; }
    const OutputFolderHolder& holderSaid() const { return holder_; }
    // A deletion's images left, at most (OutputFolderHolder); -1 when not said.
    long imagesLeft() const { return holder_.imagesLeft; }

private:
    OutputFolderHolder holder_;
};

// An advisory lock (flock) on the hidden file ".QuillonCmd.lock" in the folder, held while the object
// lives; the system releases it when the process ends, killed or not. Raises OutputFolderInUse when another
// run holds it, std::runtime_error with the system's message when the lock file cannot be made.
// The file's content says who holds the lock: one line "<user> <process id>" written once the lock is held
// (nothing for OutputFolderUser::Unknown), a deletion's with the images it has left at the end ("<user>
// <process id> <images left>"), a question's or a reconstruction's with the project file of its window
// (setLockHolderProject) as the rest of the line, and emptied before it is released. Programs that only lock the file
// (older versions) neither read nor need it; those that read it take its first two words.
class OutputFolderLock {
public:
    // With FileLock::Create::Never a folder without the lock file, which no run holds then, gets none: nothing
    // is held and nothing is made.
    explicit OutputFolderLock(const std::string& folder, FileLock::Create create = FileLock::Create::IfMissing,
                              OutputFolderUser user = OutputFolderUser::Unknown);
    ~OutputFolderLock();
    OutputFolderLock(const OutputFolderLock&) = delete;
    OutputFolderLock& operator=(const OutputFolderLock&) = delete;

    // Whether this object holds the lock (false for a missing file with FileLock::Create::Never, and once
    // released).
    bool held() const { return lock_ && lock_->held(); }
    OutputFolderUser user() const { return user_; }
    // The holder's work changes (a run deletes the previous images before it writes its own): the file names
    // `user` from now on, a deletion with `imagesLeft` when it is not negative. Nothing for a lock not held.
    void setUser(OutputFolderUser user, long imagesLeft = -1);
    // Lets the lock go now, as the end of the object does (its line in the file emptied first): for a holder
    // that must give the folder up at a given moment (before the busy flag of the work it did goes).
    void release();
    // Lets the lock go and removes its file, which goes while the lock is held (FileLock::removeFile): for a
    // holder that made the file and leaves the folder as it found it. False when the file stays (not held, or
    // another file at its name).
    bool releaseRemovingFile();

private:
    std::string path_;             // the lock file's
    std::optional<FileLock> lock_; // empty once released
    OutputFolderUser user_ = OutputFolderUser::Unknown;
    bool named_ = false; // this object wrote its user into the file
};

// The path of the folder's lock file (which may not exist).
std::string outputFolderLockFile(const std::string& folder);

// The project file this process's window has open (empty: none), which the lock lines of its questions and
// reconstructions name from now on, so that another program refused by them says which window to look at.
void setLockHolderProject(const std::string& projectFile);

// Whether a run holds the lock of the folder now, judged by the lock itself (tried for an instant, as a run
// takes it), never by the process its lock file names: process ids come round again. False when the folder has
// no lock file, and when its lock cannot be tried (a lock file this user may not read).
bool outputFolderHeld(const std::string& folder);

// Who holds the lock of the folder: Unknown when no one holds it (outputFolderHeld), else as its lock file
// says, Unknown too when the file names nobody or a process that is not running (a holder that does not say
// who it is, after one that was killed).
OutputFolderUser outputFolderUser(const std::string& folder);
// The same, with what a deletion says of the images it has left.
OutputFolderHolder outputFolderHolder(const std::string& folder);

// The regular files of the folder (not symbolic links, not sub-folders), listed before the caller acts on
// them; the listing stops at the first error reading the folder (none when it cannot be opened).
std::vector<boost::filesystem::path> regularFilesIn(const std::string& folder);

// Removes the hidden temporary files that an interrupted write leaves ("." + a name of the images `kind` holds
// + "." + 12 hexadecimal digits + ".tmp"), in the projections folder also those of its record of an unfinished
// run (world/UnfinishedRun.h); nothing else. Only safe while the projections folder's lock is held (a
// reconstruction holds it while it writes into the other two): every writer of these files holds it, so none of
// them is alive to finish them. Returns how many were removed; a file that cannot be removed is logged and left.
int removeStaleImageTemporaries(const std::string& folder, ImageFolder kind = ImageFolder::Projections);
