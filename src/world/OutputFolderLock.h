#pragma once

// The folder a run writes its images into: one run at a time (QuillonCmd or Quillon, in any process), and
// no leftovers of a run that was killed while it wrote.

#include "core/FileLock.h"

#include <boost/filesystem/path.hpp>

#include <stdexcept>
#include <string>
#include <vector>

// Raised by OutputFolderLock when another run holds the folder's lock.
class OutputFolderInUse : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An advisory lock (flock) on the hidden file ".QuillonCmd.lock" in the folder, held while the object
// lives; the system releases it when the process ends, killed or not. Raises OutputFolderInUse ("Another run
// is writing into the projections folder " + folder) when another run holds it, std::runtime_error with the
// system's message when the lock file cannot be made.
class OutputFolderLock {
public:
    // With FileLock::Create::Never a folder without the lock file, which no run holds then, gets none: nothing
    // is held and nothing is made.
    explicit OutputFolderLock(const std::string& folder, FileLock::Create create = FileLock::Create::IfMissing);

private:
    FileLock lock_;
};

// The regular files of the folder (not symbolic links, not sub-folders), listed before the caller acts on
// them; the listing stops at the first error reading the folder (none when it cannot be opened).
std::vector<boost::filesystem::path> regularFilesIn(const std::string& folder);

// Removes the hidden temporary files that an interrupted image write leaves ("." + a generated image name +
// "." + 12 hexadecimal digits + ".tmp"); nothing else. Only safe while the folder's lock is held. Returns
// how many were removed; a file that cannot be removed is logged and left.
int removeStaleImageTemporaries(const std::string& folder);
