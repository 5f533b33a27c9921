/*
 * Records which input files a derived file was made from, and later tells whether it may be
 * reused. The record is plain text in a second file beside the derived one: the inputs first, then
 * optionally a heading and notes. Matching compares the part before the heading and sidecarNotes
 * returns the part after it, so both rely on the layout writeSidecar produces.
 */
#include "reconstruction/InputSidecar.h"

#include "image/TempSiblingFile.h"
#include "world/ImageFileNames.h"

#include <boost/filesystem/operations.hpp>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <sstream>

namespace fs = boost::filesystem;

namespace {

// The modification time in nanoseconds: a series rewritten within the same second has the same sizes and
// the same second.
std::string identity(const std::string& path) {
    struct stat status {};
    // A file that cannot be examined still gets a line, so its later appearance changes the text
    // and breaks the match.
    if (::stat(path.c_str(), &status) != 0) {
        return path + " missing";
    }
    std::ostringstream line;
    // Seconds and nanoseconds become one number: 5 s and 7 ns give 5000000007. The 64-bit cast
    // comes before the multiplication.
    line << path << ' ' << status.st_size << ' '
         << static_cast<long long>(status.st_mtim.tv_sec) * 1000000000LL + status.st_mtim.tv_nsec << ' '
         << status.st_ino;
    return line.str();
}

// A file that cannot be opened reads as an empty string.
std::string readWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

std::string fileIdentities(const std::string& heading, const std::vector<std::string>& files) {
    std::string text = heading + " " + std::to_string(files.size()) + "\n";
    for (const std::string& file : files) {
        text += identity(file) + "\n";
    }
    return text;
}

std::string sidecarPath(const std::string& file) {
    const fs::path path(file);
    return (path.parent_path() / sidecarFileName(path.filename().string())).string();
}

bool sidecarMatches(const std::string& file, const std::string& inputs) {
    boost::system::error_code ec;
    if (!fs::exists(file, ec) || !fs::exists(sidecarPath(file), ec)) {
        return false;
    }
    const std::string text = readWholeFile(sidecarPath(file));
    // Without a heading find gives npos, and compare then takes the whole text; notes therefore
    // never influence the match.
    return text.compare(0, text.find(sidecarNotesHeading), inputs) == 0;
}

bool writeSidecar(const std::string& file, const std::string& inputs, const std::string& notes) {
    const std::string text = notes.empty() ? inputs : inputs + sidecarNotesHeading + notes;
    return writeFileAtomically(sidecarPath(file), text.data(), text.size());
}

std::string sidecarNotes(const std::string& file) {
    const std::string text = readWholeFile(sidecarPath(file));
    const std::size_t heading = text.find(sidecarNotesHeading);
    return heading == std::string::npos ? std::string()
                                        : text.substr(heading + std::string(sidecarNotesHeading).size());
}

void removeSidecar(const std::string& file) {
    boost::system::error_code ec;
    // The error code overload does not throw for a failed removal, and a sidecar that is already
    // absent is no error.
    fs::remove(sidecarPath(file), ec);
}
