#include "world/OutputFolderLock.h"

#include "core/Logger.h"
#include "image/TempSiblingFile.h"
#include "world/ImageFileNames.h"

#include <boost/filesystem/operations.hpp>

namespace fs = boost::filesystem;

namespace {

const char* const lockFileName = ".QuillonCmd.lock";

} // namespace

OutputFolderLock::OutputFolderLock(const std::string& folder, FileLock::Create create)
    : lock_((fs::path(folder) / lockFileName).string(), create) {
    switch (lock_.state()) {
    case FileLock::State::Held:
    case FileLock::State::Missing:
        return;
    case FileLock::State::HeldElsewhere:
        throw OutputFolderInUse("Another run is writing into the projections folder " + folder);
    case FileLock::State::Failed:
        break;
    }
    throw std::runtime_error("Cannot lock the projections folder " + folder + ": " +
                             (fs::path(folder) / lockFileName).string() + ": " + lock_.error());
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

int removeStaleImageTemporaries(const std::string& folder) {
    int removed = 0;
    for (const fs::path& file : regularFilesIn(folder)) {
        const std::string finalName = TempSiblingFile::finalNameOfTemporary(file.filename().string());
        if (finalName.empty() || !isGeneratedImageName(ImageFolder::Projections, finalName)) {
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
