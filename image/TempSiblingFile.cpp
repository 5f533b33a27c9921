#include "image/TempSiblingFile.h"

#include <boost/filesystem/operations.hpp>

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
