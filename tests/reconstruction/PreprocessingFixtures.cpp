/*
 * Builds the input files and engines for the reconstruction tests and reads back what a run leaves
 * on disk. The SeriesFolder constructor names three series and writes each as uniform TIFFs;
 * engine() then hands those same paths to a new Reconstruction. Files outlive the engines, so a
 * later engine on the same folder meets an earlier one's results.
 */
#include "PreprocessingFixtures.h"

#include "image/ImageFileUtils.h"
#include "image/MemoryImageUtils.h"

#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

namespace fs = boost::filesystem;

void writeFloatImage(const fs::path& path, int width, int height, const std::vector<float>& pixels, double pixelSize) {
    const MemoryImagePtr image = createMemoryImage(FLOAT32, width, height, 1);
    // The vector's length sets the copy's size, so pixels must hold exactly width * height values.
    std::memcpy(image->data, pixels.data(), pixels.size() * sizeof(float));
    image->pixelSizeX = pixelSize;
    image->pixelSizeY = pixelSize;
    writeToTiffFile(path, *image);
}

void writeUniformImage(const fs::path& path, int width, int height, float value, double pixelSize) {
    writeFloatImage(path, width, height, std::vector<float>(static_cast<std::size_t>(width) * height, value),
                    pixelSize);
}

std::vector<std::string> seriesNames(const fs::path& folder, const std::string& prefix, int count) {
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) {
        char name[32];
        // Zero padding makes name order match index order up to 9999.
        std::snprintf(name, sizeof(name), "%04d.tif", i);
        names.push_back((folder / (prefix + name)).string());
    }
    return names;
}

SeriesFolder::SeriesFolder(const fs::path& where, int width, int height, int projectionCount, int referenceCount,
                           int darkCount)
    : folder(where), projections(seriesNames(where, "proj_", projectionCount)),
      references(seriesNames(where, "ref_", referenceCount)), darks(seriesNames(where, "dark_", darkCount)) {
    fs::create_directories(where);
    for (const std::string& name : projections) {
        writeUniformImage(name, width, height, 1.5f);
    }
    for (const std::string& name : references) {
        writeUniformImage(name, width, height, 2.0f);
    }
    for (const std::string& name : darks) {
        writeUniformImage(name, width, height, 1.0f);
    }
}

std::shared_ptr<Reconstruction> SeriesFolder::engine() const {
    auto reconstruction = std::make_shared<Reconstruction>();
    // Set before setInputFiles, after which processedProjectionsPath already lies in this
    // directory.
    reconstruction->temporaryDirectory = (folder / "tmp").string();
    reconstruction->setInputFiles(projections, {}, references, darks);
    reconstruction->doRampFilter = false;
    reconstruction->Nthreads = 1;
    return reconstruction;
}

std::vector<float> readFloats(const fs::path& path) {
    std::ifstream in(path.string(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Integer division drops a trailing partial float: 10 bytes give 2 values. A file that cannot
    // be opened gives an empty vector.
    std::vector<float> values(bytes.size() / sizeof(float));
    std::memcpy(values.data(), bytes.data(), values.size() * sizeof(float));
    return values;
}

std::vector<std::string> entries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    // Directory iteration order is unspecified; sorting lets tests compare against a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

glm::mat4 straightView(float column0, float row0) {
    // glm indexes m[column][row], and the zero column m[1] makes y drop out. With column0 10 and
    // row0 20, voxel (2, 9, 3) maps to (12, 23, 0, 1).
    glm::mat4 m(0.0f);
    m[0][0] = 1.0f;
    m[2][1] = 1.0f;
    m[3][0] = column0;
    m[3][1] = row0;
    m[3][3] = 1.0f;
    return m;
}
