#pragma once

// Projection, reference and dark series that the reconstruction tests write into a temporary folder.

#include "reconstruction/Reconstruction.h"

#include <boost/filesystem/path.hpp>
#include <glm/mat4x4.hpp>

#include <memory>
#include <string>
#include <vector>

// Writes a one-slice float TIFF of width x height pixels of pixel size `pixelSize` (m; -1 for none).
void writeFloatImage(const boost::filesystem::path& path, int width, int height, const std::vector<float>& pixels,
                     double pixelSize = 1e-5);
void writeUniformImage(const boost::filesystem::path& path, int width, int height, float value,
                       double pixelSize = 1e-5);

// Names "<prefix>0000.tif", "<prefix>0001.tif", … in `folder`.
std::vector<std::string> seriesNames(const boost::filesystem::path& folder, const std::string& prefix, int count);

// A folder with `projections` uniform projections of value 1.5, `references` references of 2 and `darks`
// darks of 1, all width x height, and an engine on them (temporary folder "<folder>/tmp", no matrices,
// no filter, one thread).
struct SeriesFolder {
    boost::filesystem::path folder;
    std::vector<std::string> projections;
    std::vector<std::string> references;
    std::vector<std::string> darks;

    SeriesFolder(const boost::filesystem::path& where, int width, int height, int projectionCount, int references = 30,
                 int darks = 30);
    std::shared_ptr<Reconstruction> engine() const;
};

// The floats of a raw file.
std::vector<float> readFloats(const boost::filesystem::path& path);

// Names of the entries of a folder (hidden temporaries included), sorted.
std::vector<std::string> entries(const boost::filesystem::path& folder);

// A parallel view for the backprojection: voxel (x, y, z) on column x + column0 and row z + row0.
glm::mat4 straightView(float column0, float row0);
