#include "image/TempSiblingFile.h"

#include <boost/filesystem/operations.hpp>

namespace fs = boost::filesystem;

TempSiblingFile::TempSiblingFile(const fs::path& finalPath)
    : finalPath_(finalPath),
      temporaryPath_(finalPath.parent_path() /
                     ("." + finalPath.filename().string() + "." + fs::unique_path("%%%%%%%%%%%%").string() + ".tmp")) {}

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
