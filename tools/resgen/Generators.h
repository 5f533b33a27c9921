#pragma once

// Each generator writes one part of the resources folder below `resources`, creating its folders, and
// throws std::runtime_error when it cannot.

#include <boost/filesystem/path.hpp>

void writeElementData(const boost::filesystem::path& resources);
void writeRayleighData(const boost::filesystem::path& resources);
void writeComptonData(const boost::filesystem::path& resources);
void writeMaterialCatalogue(const boost::filesystem::path& resources);
void writePrimitiveMeshes(const boost::filesystem::path& resources);
void writeDetectorPresets(const boost::filesystem::path& resources);
void writeTubeSpectra(const boost::filesystem::path& resources);
void writeSynchrotronSpectra(const boost::filesystem::path& resources);
