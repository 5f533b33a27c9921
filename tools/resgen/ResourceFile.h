#pragma once

// Writing the generated files: every file is written to a temporary file in its own folder and then
// renamed over the real name, so an interrupted build never leaves half a file under a real name.

#include <boost/filesystem/path.hpp>

#include <cstdint>
#include <string>

void writeResourceFile(const boost::filesystem::path& file, const std::string& bytes);

// A number as text, "%.<digits>g" in the C locale: the text files stay byte-identical between runs.
std::string formatNumber(double value, int significantDigits);

// Little-endian binary values appended to a byte buffer, whatever the host's byte order.
void appendInt32(std::string& bytes, std::int32_t value);
void appendFloat32(std::string& bytes, float value);
