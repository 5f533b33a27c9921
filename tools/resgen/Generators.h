#pragma once

// Each generator writes one part of the resources folder below `resources`, creating its folders, and
// throws std::runtime_error when it cannot.

#include <boost/filesystem/path.hpp>

void writeElementData(const boost::filesystem::path& resources);
void writeTubeSpectra(const boost::filesystem::path& resources);
void writeSynchrotronSpectra(const boost::filesystem::path& resources);
