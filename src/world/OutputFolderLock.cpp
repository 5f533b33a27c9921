#include "world/OutputFolderLock.h"

#include "core/Logger.h"
#include "core/Utilities.h"
#include "image/TempSiblingFile.h"
#include "world/ImageFileNames.h"
#include "world/UnfinishedRun.h"

#include <boost/filesystem/operations.hpp>

#include <unistd.h>

#include <iterator>
#include <mutex>
#include <sstream>
#include <string>

namespace fs = boost::filesystem;

namespace {

const char* const lockFileName = ".QuillonCmd.lock";

// The words of the lock file's line, in the order of OutputFolderUser (Unknown has none).
const char* const userWords[] = {"",
                                 "QuillonCmd-simulation",
                                 "Quillon-simulation",
                                 "Quillon-reconstruction",
                                 "Quillon-deletion",
                                 "Quillon-question"};

std::string lockFilePath(const std::string& folder) {
    return (fs::path(folder) / lockFileName).string();
}

std::mutex holderProjectMutex;
std::string holderProject; // setLockHolderProject

// The users whose line names the window: those that hold a folder while a window waits (for an answer, or for
// the volume it reconstructs).
bool namesItsWindow(OutputFolderUser user) {
    return user == OutputFolderUser::Question || user == OutputFolderUser::Reconstruction;
}

std::string windowText(const OutputFolderHolder& holder) {
    if (holder.processId <= 0) {
        return std::string();
    }
    return " in the Quillon window of process " + std::to_string(holder.processId) +
           (holder.project.empty() ? std::string() : " with the project " + escapedControlCharacters(holder.project));
}

std::string inUseText(const std::string& folderName, const OutputFolderHolder& holder) {
    const std::string folder = escapedControlCharacters(folderName);
    switch (holder.user) {
    case OutputFolderUser::CommandLineSimulation:
        return "A simulation of QuillonCmd is writing into the projections folder " + folder;
    case OutputFolderUser::DesktopSimulation:
        return "A simulation of Quillon is writing into the projections folder " + folder;
    case OutputFolderUser::Reconstruction:
        return "A reconstruction of Quillon is using the projections folder " + folder + windowText(holder);
    case OutputFolderUser::Deletion:
        // A count of nothing left says nothing: the deletion may be at its other folders.
        return "A deletion of old images by Quillon is under way in the projections folder " + folder +
               (holder.imagesLeft > 0 ? ": at most " + std::to_string(holder.imagesLeft) + " image(s) left" : "");
    case OutputFolderUser::Question:
        return "A question of Quillon about deleting the images in the projections folder " + folder +
               " is waiting for its answer" + windowText(holder);
    case OutputFolderUser::Unknown:
        break;
    }
    return "Another run is writing into the projections folder " + folder;
}

// The holder a held lock's file names. Its process must be running: a holder that writes nothing (an older
// version) may follow one that was killed before it emptied the file.
OutputFolderHolder holderNamedIn(const std::string& lockFile) {
    std::istringstream line(FileLock::readText(lockFile));
    std::string word;
    long pid = 0;
    OutputFolderHolder holder;
    if (!(line >> word >> pid) || !isProcessRunning(pid)) {
        return holder;
    }
    for (int user = 1; user < static_cast<int>(std::size(userWords)); ++user) {
        if (word == userWords[user]) {
            holder.user = static_cast<OutputFolderUser>(user);
        }
    }
    long left = -1;
    if (holder.user == OutputFolderUser::Deletion && line >> left && left >= 0) {
        holder.imagesLeft = left;
    }
    // The line is the holder's, whose process runs and holds the lock now: the window it names is still there.
    if (namesItsWindow(holder.user)) {
        holder.processId = pid;
        std::getline(line >> std::ws, holder.project);
    }
    return holder;
}

std::string holderLine(OutputFolderUser user, long imagesLeft) {
    if (user == OutputFolderUser::Unknown) {
        return std::string();
    }
    std::string line = std::string(userWords[static_cast<int>(user)]) + " " + std::to_string(::getpid());
    if (user == OutputFolderUser::Deletion && imagesLeft >= 0) {
        line += " " + std::to_string(imagesLeft);
    }
    if (namesItsWindow(user)) {
        const std::lock_guard<std::mutex> guard(holderProjectMutex);
        // A line of its own: a name with a line break would end the line there.
        if (!holderProject.empty() && holderProject.find('\n') == std::string::npos) {
            line += " " + holderProject;
        }
    }
    return line + "\n";
}

} // namespace

OutputFolderInUse::OutputFolderInUse(const std::string& folder, OutputFolderHolder holder)
    : std::runtime_error(inUseText(folder, holder)), holder_(holder) {}

OutputFolderLock::OutputFolderLock(const std::string& folder, FileLock::Create create, OutputFolderUser user)
    : path_(lockFilePath(folder)), lock_(std::in_place, path_, create) {
    switch (lock_->state()) {
    case FileLock::State::Held:
        // A name left by a holder that was killed goes, whoever holds the lock now.
        setUser(user);
        return;
    case FileLock::State::Missing:
        return;
    case FileLock::State::HeldElsewhere:
        throw OutputFolderInUse(folder, holderNamedIn(lockFilePath(folder)));
    case FileLock::State::Failed:
        break;
    }
    throw std::runtime_error("Cannot lock the projections folder " + escapedControlCharacters(folder) + ": " +
                             escapedControlCharacters(lockFilePath(folder)) + ": " + lock_->error());
}

OutputFolderLock::~OutputFolderLock() {
    release();
}

void OutputFolderLock::release() {
    // Emptied while still held: a later holder that writes nothing (an older version) is not taken for this one.
    if (named_ && held()) {
        lock_->write(std::string());
    }
    named_ = false;
    lock_.reset();
}

bool OutputFolderLock::releaseRemovingFile() {
    const bool removed = held() && lock_->removeFile(path_);
    if (removed) {
        named_ = false; // nothing left to empty
    }
    release();
    return removed;
}

void OutputFolderLock::setUser(OutputFolderUser user, long imagesLeft) {
    if (!held()) {
        return;
    }
    user_ = user;
    named_ = user != OutputFolderUser::Unknown;
    lock_->write(holderLine(user, imagesLeft));
}

std::string outputFolderLockFile(const std::string& folder) {
    return lockFilePath(folder);
}

void setLockHolderProject(const std::string& projectFile) {
    const std::lock_guard<std::mutex> guard(holderProjectMutex);
    holderProject = projectFile;
}

bool outputFolderHeld(const std::string& folder) {
    return FileLock::probe(lockFilePath(folder)) == FileLock::Probe::Held;
}

OutputFolderUser outputFolderUser(const std::string& folder) {
    return outputFolderHolder(folder).user;
}

OutputFolderHolder outputFolderHolder(const std::string& folder) {
    return outputFolderHeld(folder) ? holderNamedIn(lockFilePath(folder)) : OutputFolderHolder();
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
                << "Cannot remove the temporary file \"" << escapedControlCharacters(file.string())
                << "\" of an interrupted run: " << removeError.message();
        }
    }
    return removed;
}
