#pragma once

#include <boost/filesystem/path.hpp>

// A folder in which no entry can be made or removed while the object lives, for any user, root included:
// the file system's immutable attribute as root (which ignores permissions), a folder without write
// permission otherwise. Files already there keep their content and can still be opened. frozen() is false
// where neither works (a file system without the attribute): the test then skips.
class FrozenFolder {
public:
    explicit FrozenFolder(boost::filesystem::path folder);
    ~FrozenFolder();
    FrozenFolder(const FrozenFolder&) = delete;
    FrozenFolder& operator=(const FrozenFolder&) = delete;

    bool frozen() const { return frozen_; }

private:
    boost::filesystem::path folder_;
    bool immutable_ = false;
    bool frozen_ = false;
};
