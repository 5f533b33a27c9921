#pragma once

#include <boost/filesystem/path.hpp>

#include <set>
#include <string>

// A fresh folder under the system's temporary folder, removed with everything in it on destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const boost::filesystem::path& path() const { return path_; }
    boost::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    boost::filesystem::path path_;
};

// Writes bytes to a file (creating parent folders), for fixtures that tests make themselves.
void writeFile(const boost::filesystem::path& file, const std::string& bytes);
std::string readFile(const boost::filesystem::path& file);

// The names of the entries of a folder (files and sub-folders), sorted.
std::set<std::string> fileNamesIn(const boost::filesystem::path& folder);
