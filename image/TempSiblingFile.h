#pragma once

#include "core/FileAccess.h"

#include <boost/filesystem/path.hpp>
#include <boost/system/error_code.hpp>

#include <cstddef>
#include <optional>
#include <string>

// A temporary file name beside a final path, for writes that must never leave a partial file under the final
// name: write to temporaryPath(), then commit() renames it onto the final path (replacing any file there).
// Until then, and whenever the commit fails, the destructor removes the temporary file.
//
// The temporary name ends in ".tmp", so folder listings that pick images by extension never see it.
class TempSiblingFile {
public:
    explicit TempSiblingFile(const boost::filesystem::path& finalPath);
    ~TempSiblingFile();
    TempSiblingFile(const TempSiblingFile&) = delete;
    TempSiblingFile& operator=(const TempSiblingFile&) = delete;

    const boost::filesystem::path& finalPath() const { return finalPath_; }
    const boost::filesystem::path& temporaryPath() const { return temporaryPath_; }

    // Moves the temporary file onto the final path. Returns the failure, if any (the temporary file is then
    // still removed by the destructor).
    boost::system::error_code commit();

    // The final file name that a temporary file name of ours stands for, or "" when `name` is not one (for
    // tidying up after a killed writer).
    static std::string finalNameOfTemporary(const std::string& name);

private:
    boost::filesystem::path finalPath_;
    boost::filesystem::path temporaryPath_;
    bool committed_ = false;
};

// Writes `count` bytes into a new temporary sibling of `path` (made by this call alone, never through a symbolic
// link), then renames it onto `path`: a link at `path` is replaced, not written through, and a failed write
// leaves any earlier file whole. False on any failure, with the system's reason in `why` when given. With
// `access`, the file is open to those users alone (applyFileAccess) from its making, else to those the
// process's file mode creation mask lets in.
bool writeFileAtomically(const boost::filesystem::path& path, const char* bytes, std::size_t count,
                         std::string* why = nullptr, const std::optional<FileAccess>& access = std::nullopt);
