#include "image/TempSiblingFile.h"

#include "core/Utilities.h"

#include <boost/filesystem/operations.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <regex>

namespace fs = boost::filesystem;

namespace {

// Hidden, unique, and short enough for any file system: the final name is cut so that the temporary one
// stays far below the usual 255-byte name limit.
fs::path temporaryName(const fs::path& finalPath) {
    const std::string stem = finalPath.filename().string().substr(0, 128);
    return "." + stem + "." + fs::unique_path("%%%%%%%%%%%%").string() + ".tmp";
}

} // namespace

std::string TempSiblingFile::finalNameOfTemporary(const std::string& name) {
    static const std::regex pattern(R"(\.(.+)\.[0-9a-f]{12}\.tmp)");
    std::smatch match;
    return std::regex_match(name, match, pattern) ? match[1].str() : std::string();
}

TempSiblingFile::TempSiblingFile(const fs::path& finalPath)
    : finalPath_(finalPath), temporaryPath_(finalPath.parent_path() / temporaryName(finalPath)) {}

TempSiblingFile::~TempSiblingFile() {
    if (!committed_) {
        boost::system::error_code ignored; // nothing to remove when the write never created the file
        fs::remove(temporaryPath_, ignored);
    }
}

boost::system::error_code TempSiblingFile::commit() {
    boost::system::error_code ec;
    fs::rename(temporaryPath_, finalPath_, ec); // POSIX rename replaces the target atomically
    committed_ = !ec;
    return ec;
}

bool writeFileAtomically(const fs::path& path, const char* bytes, std::size_t count, std::string* why,
                         const std::optional<FileAccess>& access) {
    TempSiblingFile file(path);
    const auto fail = [why](const std::string& reason) {
        if (why != nullptr) {
            *why = reason;
        }
        return false;
    };
    // O_EXCL: a file (or a link) already under the temporary name is never written into. A file for a few users
    // is made for the process's user alone, and opened to them before it holds a byte.
    const int fd = ::open(file.temporaryPath().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          access ? 0600 : 0666);
    if (fd < 0) {
        return fail(file.temporaryPath().string() + ": " + std::strerror(errno));
    }
    std::string refused;
    if (access && !applyFileAccess(fd, *access, &refused)) {
        ::close(fd);
        return fail(file.temporaryPath().string() + ": " + refused);
    }
    const bool written = writeAllBytes(fd, bytes, count) && ::fsync(fd) == 0;
    const int writeError = errno;
    if (::close(fd) != 0 || !written) {
        return fail(file.temporaryPath().string() + ": " + std::strerror(written ? errno : writeError));
    }
    if (const boost::system::error_code ec = file.commit()) {
        return fail(ec.message());
    }
    return true;
}
