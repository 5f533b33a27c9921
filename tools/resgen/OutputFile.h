#pragma once

#include <boost/filesystem/path.hpp>

#include <string>

// Writes `bytes` to `file` through a temporary file in the same folder and a rename, so that a generator
// that stops half-way never leaves a truncated file under its real name. Creates the parent folders.
// Throws std::runtime_error when the file cannot be written.
void writeFileAtomically(const boost::filesystem::path& file, const std::string& bytes);
