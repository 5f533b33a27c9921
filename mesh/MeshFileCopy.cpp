/*
 * Finds a file name in a folder under which a mesh can be stored without replacing anything.
 * Candidate names are tried in turn: a free name receives the copy, a name holding the same bytes
 * is reused, and a name taken by other content leads to the next candidate. Failures are logged
 * and returned as an empty path, so callers must test for it.
 */
#include "mesh/MeshFileCopy.h"

#include "core/Logger.h"

#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>

namespace fs = boost::filesystem;

bool sameFileContent(const fs::path& a, const fs::path& b) {
    std::ifstream first(a.string(), std::ios::binary | std::ios::ate);
    std::ifstream second(b.string(), std::ios::binary | std::ios::ate);
    // Both streams were opened at their end, so tellg gives the file sizes and files of different
    // length are told apart without reading them.
    if (!first || !second || first.tellg() != second.tellg()) {
        return false;
    }
    first.seekg(0);
    second.seekg(0);
    // This form of std::equal has no end for the second range; it relies on the equal sizes
    // established above.
    return std::equal(std::istreambuf_iterator<char>(first), std::istreambuf_iterator<char>(),
                      std::istreambuf_iterator<char>(second));
}

fs::path copyMeshIntoFolder(const fs::path& source, const fs::path& folder) {
    fs::path candidate = source.filename();
    for (int n = 1;; ++n) {
        const fs::path target = folder / candidate;
        boost::system::error_code error;
        const fs::file_type type = fs::status(target, error).type();
        // A name whose status cannot be read is neither free nor comparable.
        if (type == fs::status_error) {
            BOOST_LOG_SEV(globalLogger(), boost::log::trivial::error)
                << "Failed to copy mesh data from " << source.string() << " to " << target.string() << ": "
                << error.message();
            return fs::path();
        }
        if (type == fs::file_not_found) {
            BOOST_LOG_SEV(globalLogger(), boost::log::trivial::info)
                << "Copying mesh data from " << source.string() << " to " << target.string();
            // A failure here is not tested on its own: copy_file sets error again, and it fails
            // when the folder is missing.
            fs::create_directories(folder, error);
            // Never over an existing file: a copy that finds one in its way fails instead.
            fs::copy_file(source, target, fs::copy_options::none, error);
            if (error) {
                BOOST_LOG_SEV(globalLogger(), boost::log::trivial::error)
                    << "Failed to copy mesh data from " << source.string() << " to " << target.string() << ": "
                    << error.message();
                return fs::path();
            }
            return candidate;
        }
        if (sameFileContent(source, target)) {
            return candidate;
        }
        BOOST_LOG_SEV(globalLogger(), boost::log::trivial::info)
            << "Mesh data from " << source.string() << " has the same name but a different content as "
            << target.string();
        // The number is added to the source's stem, not to the last candidate: part.stl,
        // part_1.stl, part_2.stl, never part_1_2.stl.
        candidate = source.stem().string() + "_" + std::to_string(n) + source.extension().string();
    }
}
