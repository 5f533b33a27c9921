#include "image/MemoryImage.h"

#include "core/ErrorReporting.h"
#include "image/MemoryImageUtils.h"

#include <limits>
#include <stdexcept>

MemoryImage::MemoryImage(MemoryImage&& other) noexcept
    : xSize(std::exchange(other.xSize, 0)), ySize(std::exchange(other.ySize, 0)), zSize(std::exchange(other.zSize, 0)),
      type(std::exchange(other.type, INVALID)), pixelSizeX(std::exchange(other.pixelSizeX, -1.0)),
      pixelSizeY(std::exchange(other.pixelSizeY, -1.0)), data(std::exchange(other.data, nullptr)),
      storage(std::move(other.storage)) {
    other.storage.clear();
}

MemoryImage& MemoryImage::operator=(MemoryImage&& other) noexcept {
    if (this != &other) {
        xSize = std::exchange(other.xSize, 0);
        ySize = std::exchange(other.ySize, 0);
        zSize = std::exchange(other.zSize, 0);
        type = std::exchange(other.type, INVALID);
        pixelSizeX = std::exchange(other.pixelSizeX, -1.0);
        pixelSizeY = std::exchange(other.pixelSizeY, -1.0);
        data = std::exchange(other.data, nullptr);
        storage = std::move(other.storage);
        other.storage.clear();
    }
    return *this;
}

std::size_t MemoryImage::getBytesPerPixel() const {
    return getMemorySize(type);
}

const void* MemoryImage::getRawDataPtr(std::size_t z, std::size_t y) const {
    if (z >= zSize) {
        THROW_WITH_STACKTRACE(std::runtime_error, "Invalid z size, out of image bounds");
    }
    if (y >= ySize) {
        THROW_WITH_STACKTRACE(std::runtime_error, "Invalid y size, out of image bounds");
    }
    const std::size_t bytesPerPixel = getBytesPerPixel();
    // z < zSize and y < ySize, and the image's byte count fits in size_t, so this offset does too.
    return data + bytesPerPixel * ((z * ySize + y) * xSize);
}

void* MemoryImage::getRawDataPtr(std::size_t z, std::size_t y) {
    return const_cast<void*>(static_cast<const MemoryImage&>(*this).getRawDataPtr(z, y));
}

template <typename T> std::pair<double, double> MemoryImage::computeMinMax(std::size_t z, std::size_t count) const {
    // The start address is taken first, also for an empty range, so that its bound checks apply.
    const T* values = static_cast<const T*>(getRawDataPtr(z, 0));
    double minimum = std::numeric_limits<double>::max();
    double maximum = -std::numeric_limits<double>::max();
    for (std::size_t i = 0; i < count; ++i) {
        const double v = static_cast<double>(values[i]);
        // Strict comparisons: a NaN never replaces a bound, and of equal values the first one stays.
        if (v < minimum) {
            minimum = v;
        }
        if (v > maximum) {
            maximum = v;
        }
    }
    return {minimum, maximum};
}

std::pair<double, double> MemoryImage::minMaxOf(std::size_t z, std::size_t count) const {
    return visitPixelType(type, [&](auto pixel) { return computeMinMax<decltype(pixel)>(z, count); });
}

std::pair<double, double> MemoryImage::getMinMaxValues() const {
    return minMaxOf(0, xSize * ySize * zSize);
}

std::pair<double, double> MemoryImage::getMinMaxValues(std::size_t z) const {
    return minMaxOf(z, xSize * ySize);
}
