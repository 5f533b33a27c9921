#include "ResourceFile.h"

#include <boost/filesystem/operations.hpp>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace fs = boost::filesystem;

void writeResourceFile(const fs::path& file, const std::string& bytes) {
    fs::create_directories(file.parent_path());
    const fs::path temporary = file.parent_path() / (file.filename().string() + ".partial");
    {
        std::ofstream out(temporary.string(), std::ios::binary | std::ios::trunc);
        if (!out) {
            throw std::runtime_error("cannot open " + temporary.string() + " for writing");
        }
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (!out) {
            throw std::runtime_error("cannot write " + temporary.string());
        }
    }
    fs::rename(temporary, file);
}

std::string formatNumber(double value, int significantDigits) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*g", significantDigits, value);
    return text;
}

void appendInt32(std::string& bytes, std::int32_t value) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    for (int shift = 0; shift < 32; shift += 8) {
        bytes.push_back(static_cast<char>((bits >> shift) & 0xffu));
    }
}

void appendFloat32(std::string& bytes, float value) {
    std::int32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    appendInt32(bytes, bits);
}
