#pragma once

// TIFF files made by the tests themselves, with libtiff or byte by byte, and a look at written files through
// libtiff directly (never through the reader under test).

#include <boost/filesystem/path.hpp>
#include <tiffio.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// One page written through libtiff, zero-filled (pixel bytes may be given for 8-bit and wider samples).
struct TiffPage {
    uint32_t width = 4;
    uint32_t height = 3;
    uint16_t bitsPerSample = 16;
    std::optional<uint16_t> sampleFormat;
    uint16_t samplesPerPixel = 1;
    std::optional<uint16_t> orientation;
    std::optional<float> xResolution;
    std::optional<float> yResolution;
    std::optional<uint16_t> resolutionUnit;
    std::optional<uint32_t> rowsPerStrip;
    bool tiled = false;
    std::string pixels; // whole page in memory order; empty = zeros
};

void writeTiffWithLibtiff(const boost::filesystem::path& path, const std::vector<TiffPage>& pages);

// A classic little-endian TIFF built byte by byte: `pages` directories of 8-bit pixels, all sharing one
// uncompressed strip at offset 8, with the given rows-per-strip and strip counts (to make bad layouts).
struct CraftedTiffLayout {
    uint32_t width = 2;
    uint32_t height = 2;
    uint32_t rowsPerStrip = 2;
    uint32_t pages = 1;
    uint32_t stripCount = 1;       // offsets and byte counts listed per directory
    uint32_t storedPixelBytes = 0; // pixel bytes actually in the file; 0 = width·height
};
std::string craftedTiff(const CraftedTiffLayout& layout);

struct TiffCloser {
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
using TiffPtr = std::unique_ptr<TIFF, TiffCloser>;
TiffPtr openForReading(const boost::filesystem::path& path);

template <typename T> std::optional<T> tagValue(TIFF* tiff, uint32_t tag) {
    T value{};
    if (TIFFGetField(tiff, tag, &value) != 1) {
        return std::nullopt;
    }
    return value;
}

// The decoded bytes of one page, strip after strip.
std::string pageBytes(TIFF* tiff);
