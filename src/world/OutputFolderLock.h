#pragma once

// The folder a run writes its images into: one run at a time (QuillonCmd or Quillon, in any process), and
// no leftovers of a run that was killed while it wrote.

#include "core/FileLock.h"
#include "world/ImageFileNames.h"
#include "world/OutputFolderUser.h"

#include <boost/filesystem/path.hpp>

#include <stdexcept>
#include <string>
#include <vector>

// Raised by OutputFolderLock when another run holds the folder's lock: "Another run is writing into the
// projections folder " + folder when the holder does not say who it is, else a text that names it ("A
// reconstruction of Quillon is using the projections folder " + folder).
class OutputFolderInUse : public std::runtime_error {
public:
    OutputFolderInUse(const std::string& folder, OutputFolderUser holder);
    OutputFolderUser holder() const { return holder_; }

private:
    OutputFolderUser holder_;
};

// An advisory lock (flock) on the hidden file ".QuillonCmd.lock" in the folder, held while the object
// lives; the system releases it when the process ends, killed or not. Raises OutputFolderInUse when another
// run holds it, std::runtime_error with the system's message when the lock file cannot be made.
// The file's content says who holds the lock: one line "<user> <process id>" written once the lock is held
// (nothing for OutputFolderUser::Unknown) and emptied before it is released. Programs that only lock the file
// (older versions) neither read nor need it.
class OutputFolderLock {
public:
    // With FileLock::Create::Never a folder without the lock file, which no run holds then, gets none: nothing
    // is held and nothing is made.
    explicit OutputFolderLock(const std::string& folder, FileLock::Create create = FileLock::Create::IfMissing,
                              OutputFolderUser user = OutputFolderUser::Unknown);
    ~OutputFolderLock();
    OutputFolderLock(const OutputFolderLock&) = delete;
    OutputFolderLock& operator=(const OutputFolderLock&) = delete;

private:
    FileLock lock_;
    bool named_ = false; // this object wrote its user into the file
};

// Whether a run holds the lock of the folder now, judged by the lock itself (tried for an instant, as a run
// takes it), never by the process its lock file names: process ids come round again. False when the folder has
// no lock file, and when its lock cannot be tried (a lock file this user may not read).
bool outputFolderHeld(const std::string& folder);

// Who holds the lock of the folder: Unknown when no one holds it (outputFolderHeld), else as its lock file
// says, Unknown too when the file names nobody or a process that is not running (a holder that does not say
// who it is, after one that was killed).
OutputFolderUser outputFolderUser(const std::string& folder);

// The regular files of the folder (not symbolic links, not sub-folders), listed before the caller acts on
// them; the listing stops at the first error reading the folder (none when it cannot be opened).
std::vector<boost::filesystem::path> regularFilesIn(const std::string& folder);

// Removes the hidden temporary files that an interrupted write leaves ("." + a name of the images `kind` holds
// + "." + 12 hexadecimal digits + ".tmp"), in the projections folder also those of its record of an unfinished
// run (world/UnfinishedRun.h); nothing else. Only safe while the projections folder's lock is held (a
// reconstruction holds it while it writes into the other two): every writer of these files holds it, so none of
// them is alive to finish them. Returns how many were removed; a file that cannot be removed is logged and left.
int removeStaleImageTemporaries(const std::string& folder, ImageFolder kind = ImageFolder::Projections);
