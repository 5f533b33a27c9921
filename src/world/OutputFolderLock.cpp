#include "world/OutputFolderLock.h"

#include "core/Logger.h"
#include "core/Utilities.h"
#include "image/TempSiblingFile.h"
#include "world/ImageFileNames.h"
#include "world/UnfinishedRun.h"

#include <boost/filesystem/operations.hpp>

#include <unistd.h>

#include <iterator>
#include <sstream>
#include <string>

namespace fs = boost::filesystem;

namespace {

const char* const lockFileName = ".QuillonCmd.lock";

// The words of the lock file's line, in the order of OutputFolderUser (Unknown has none).
const char* const userWords[] = {"", "QuillonCmd-simulation", "Quillon-simulation", "Quillon-reconstruction"};

std::string lockFilePath(const std::string& folder) {
    return (fs::path(folder) / lockFileName).string();
}

std::string inUseText(const std::string& folder, OutputFolderUser holder) {
    switch (holder) {
    case OutputFolderUser::CommandLineSimulation:
        return "A simulation of QuillonCmd is writing into the projections folder " + folder;
    case OutputFolderUser::DesktopSimulation:
        return "A simulation of Quillon is writing into the projections folder " + folder;
    case OutputFolderUser::Reconstruction:
        return "A reconstruction of Quillon is using the projections folder " + folder;
    case OutputFolderUser::Unknown:
        break;
    }
    return "Another run is writing into the projections folder " + folder;
}

// The holder a held lock's file names. Its process must be running: a holder that writes nothing (an older
// version) may follow one that was killed before it emptied the file.
OutputFolderUser userNamedIn(const std::string& lockFile) {
    std::istringstream line(FileLock::readText(lockFile));
    std::string word;
    long pid = 0;
    if (!(line >> word >> pid) || !isProcessRunning(pid)) {
        return OutputFolderUser::Unknown;
    }
    for (int user = 1; user < static_cast<int>(std::size(userWords)); ++user) {
        if (word == userWords[user]) {
            return static_cast<OutputFolderUser>(user);
        }
    }
    return OutputFolderUser::Unknown;
}

} // namespace

OutputFolderInUse::OutputFolderInUse(const std::string& folder, OutputFolderUser holder)
    : std::runtime_error(inUseText(folder, holder)), holder_(holder) {}

OutputFolderLock::OutputFolderLock(const std::string& folder, FileLock::Create create, OutputFolderUser user)
    : lock_(lockFilePath(folder), create) {
    switch (lock_.state()) {
    case FileLock::State::Held:
        // A name left by a holder that was killed goes, whoever holds the lock now.
        named_ = user != OutputFolderUser::Unknown;
        lock_.write(named_ ? std::string(userWords[static_cast<int>(user)]) + " " + std::to_string(::getpid()) + "\n"
                           : std::string());
        return;
    case FileLock::State::Missing:
        return;
    case FileLock::State::HeldElsewhere:
        throw OutputFolderInUse(folder, userNamedIn(lockFilePath(folder)));
    case FileLock::State::Failed:
        break;
    }
    throw std::runtime_error("Cannot lock the projections folder " + folder + ": " + lockFilePath(folder) + ": " +
                             lock_.error());
}

OutputFolderLock::~OutputFolderLock() {
    // Emptied while still held: a later holder that writes nothing (an older version) is not taken for this one.
    if (named_) {
        lock_.write(std::string());
    }
}

bool outputFolderHeld(const std::string& folder) {
    return FileLock::probe(lockFilePath(folder)) == FileLock::Probe::Held;
}

OutputFolderUser outputFolderUser(const std::string& folder) {
    return outputFolderHeld(folder) ? userNamedIn(lockFilePath(folder)) : OutputFolderUser::Unknown;
}

std::vector<fs::path> regularFilesIn(const std::string& folder) {
    std::vector<fs::path> files;
    boost::system::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        boost::system::error_code statusError;
        if (fs::symlink_status(it->path(), statusError).type() == fs::regular_file) {
            files.push_back(it->path());
        }
    }
    return files;
}

int removeStaleImageTemporaries(const std::string& folder, ImageFolder kind) {
    int removed = 0;
    for (const fs::path& file : regularFilesIn(folder)) {
        const std::string finalName = TempSiblingFile::finalNameOfTemporary(file.filename().string());
        const bool record = kind == ImageFolder::Projections && finalName == unfinishedRunFileName();
        if (finalName.empty() || (!record && !isGeneratedImageName(kind, finalName))) {
            continue;
        }
        boost::system::error_code removeError;
        if (fs::remove(file, removeError)) {
            ++removed;
        } else if (removeError) {
            BOOST_LOG_SEV(globalLogger(), boost::log::trivial::warning)
                << "Cannot remove the temporary file " << file << " of an interrupted run: " << removeError.message();
        }
    }
    return removed;
}
