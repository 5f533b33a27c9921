#pragma once

// The typed three-dimensional raster in host memory that every image file, rendered frame and reconstructed
// volume passes through.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

// Pixel type. The numbering is fixed: the TIFF writer derives the sample format from the three groups
// (signed 0-3, unsigned 4-7, floating point 8-9), each integer group ordered by 1, 2, 4, 8 bytes.
enum ImageDataType : int32_t {
    INT8 = 0,
    INT16 = 1,
    INT32 = 2,
    INT64 = 3,
    UINT8 = 4,
    UINT16 = 5,
    UINT32 = 6,
    UINT64 = 7,
    FLOAT32 = 8,
    FLOAT64 = 9,
    INVALID = 10 // no pixel type: a sample format that cannot be mapped
};

// Pixels lie in one contiguous block, x fastest, then y, then z, starting at `data`. Either the image owns
// them (`storage` holds exactly the block and `data` points at its first byte) or they belong to a buffer
// the caller lends (`storage` empty). Images are made by createMemoryImage / createMemoryImageFromBuffer
// (image/MemoryImageUtils.h) and shared through MemoryImagePtr.
class MemoryImage {
public:
    std::size_t xSize = 0;
    std::size_t ySize = 0;
    std::size_t zSize = 0;
    ImageDataType type = INVALID;
    double pixelSizeX = -1.0; // metres; -1 means no pixel size
    double pixelSizeY = -1.0;
    uint8_t* data = nullptr;
    std::vector<uint8_t> storage;

    MemoryImage() = default;
    // A member-wise copy would leave `data` pointing into the source's storage, so images are not copied.
    MemoryImage(const MemoryImage&) = delete;
    MemoryImage& operator=(const MemoryImage&) = delete;
    // Moving keeps `data` valid (a moved vector keeps its buffer) and leaves the source empty.
    MemoryImage(MemoryImage&& other) noexcept;
    MemoryImage& operator=(MemoryImage&& other) noexcept;
    ~MemoryImage() = default;

    // getMemorySize(type); raises std::runtime_error "Unsupported image data type" for an invalid type.
    std::size_t getBytesPerPixel() const;

    // Address of the first pixel of row y of slice z. Raises std::runtime_error when z >= zSize, then when
    // y >= ySize, then for an invalid type.
    void* getRawDataPtr(std::size_t z, std::size_t y);
    const void* getRawDataPtr(std::size_t z, std::size_t y) const;

    // (minimum, maximum) over the whole image, or over slice z. NaN never counts; with no value counted the
    // result is (largest finite double, its negative).
    std::pair<double, double> getMinMaxValues() const;
    std::pair<double, double> getMinMaxValues(std::size_t z) const;

private:
    template <typename T> std::pair<double, double> computeMinMax(std::size_t z, std::size_t count) const;
    std::pair<double, double> minMaxOf(std::size_t z, std::size_t count) const;
};

using MemoryImagePtr = std::shared_ptr<MemoryImage>;
