/*
 * Gives a test its own folder for as long as a TempDir object lives, and reads and writes whole
 * files in binary mode, throwing when that fails.
 */
#include "support/TempDir.h"

#include <boost/filesystem/operations.hpp>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = boost::filesystem;

// Each % becomes a random hexadecimal digit, so tests running side by side are very unlikely to
// share a folder.
TempDir::TempDir() : path_(fs::temp_directory_path() / fs::unique_path("quillon-%%%%-%%%%-%%%%")) {
    fs::create_directories(path_);
}

TempDir::~TempDir() {
    boost::system::error_code ec;
    // The overload with an error code does not throw on a file system error, which must not leave
    // a destructor.
    fs::remove_all(path_, ec);
}

void writeFile(const fs::path& file, const std::string& bytes) {
    if (file.has_parent_path()) {
        fs::create_directories(file.parent_path());
    }
    std::ofstream out(file.string(), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        throw std::runtime_error("cannot write test fixture " + file.string());
    }
}

std::string readFile(const fs::path& file) {
    std::ifstream in(file.string(), std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + file.string());
    }
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

std::set<std::string> fileNamesIn(const boost::filesystem::path& folder) {
    std::set<std::string> names;
    // The iterator does not descend: a folder holding b.txt and sub/c.txt gives "b.txt" and "sub".
    for (const boost::filesystem::directory_entry& entry : boost::filesystem::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}
