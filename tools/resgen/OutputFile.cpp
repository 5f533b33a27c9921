#include "OutputFile.h"

#include <boost/filesystem/operations.hpp>

#include <fstream>
#include <stdexcept>

void writeFileAtomically(const boost::filesystem::path& file, const std::string& bytes) {
    boost::filesystem::create_directories(file.parent_path());
    const boost::filesystem::path temporary = file.string() + ".tmp";
    {
        std::ofstream out(temporary.string(), std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (!out) {
            boost::system::error_code ignored;
            boost::filesystem::remove(temporary, ignored);
            throw std::runtime_error("cannot write " + temporary.string());
        }
    }
    boost::system::error_code error;
    boost::filesystem::rename(temporary, file, error);
    if (error) {
        boost::system::error_code ignored;
        boost::filesystem::remove(temporary, ignored);
        throw std::runtime_error("cannot rename " + temporary.string() + " to " + file.string() + ": " +
                                 error.message());
    }
}
