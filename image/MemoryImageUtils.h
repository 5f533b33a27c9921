#pragma once

// Pixel sizes and the factories of MemoryImage.

#include "image/MemoryImage.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <vector>

// Bytes per pixel: 1, 2, 4, 8, 1, 2, 4, 8, 4, 8 for INT8 ... FLOAT64. Raises std::runtime_error
// "Unsupported image data type" for any other value.
std::size_t getMemorySize(const ImageDataType& type);

// Raises std::runtime_error "Unsupported image data type".
[[noreturn]] void throwUnsupportedImageDataType();

// Calls f with a value-initialised pixel of the type's C++ type (f(uint16_t{}) for UINT16) and returns its
// result; raises "Unsupported image data type" for any other value. One switch for every typed loop.
template <typename F> decltype(auto) visitPixelType(ImageDataType type, F&& f) {
    switch (type) {
    case INT8:
        return f(int8_t{});
    case INT16:
        return f(int16_t{});
    case INT32:
        return f(int32_t{});
    case INT64:
        return f(int64_t{});
    case UINT8:
        return f(uint8_t{});
    case UINT16:
        return f(uint16_t{});
    case UINT32:
        return f(uint32_t{});
    case UINT64:
        return f(uint64_t{});
    case FLOAT32:
        return f(float{});
    case FLOAT64:
        return f(double{});
    default:
        throwUnsupportedImageDataType();
    }
}

// The pixels of slice z as 32-bit floats, x fastest (the conversion rounds 32- and 64-bit integers and
// doubles to the nearest float). Raises as getRawDataPtr does for z out of bounds and an invalid type, and
// std::invalid_argument when the image holds no pixel buffer or owns fewer bytes than its sizes need.
std::vector<float> sliceAsFloats(const MemoryImage& image, std::size_t z);

// The product of the factors, or nothing when it does not fit in size_t.
std::optional<std::size_t> checkedProduct(std::initializer_list<std::size_t> factors);

// xSize·ySize·zSize·getMemorySize(type). Raises "Unsupported image data type" for an invalid type and
// std::invalid_argument when the byte count does not fit in size_t (sizes from callers and file headers
// must never wrap into a short buffer).
std::size_t imageByteCount(const ImageDataType& type, std::size_t xSize, std::size_t ySize, std::size_t zSize);

// A new image that owns its zero-filled pixels; pixel sizes -1. Raises as imageByteCount does.
MemoryImagePtr createMemoryImage(const ImageDataType& type, std::size_t xSize, std::size_t ySize, std::size_t zSize);

// An image over the caller's buffer, which must hold xSize·ySize·zSize elements and outlive every use of
// the image's pixels. Nothing is copied, checked or freed.
MemoryImagePtr createMemoryImageFromBuffer(int8_t* buffer, std::size_t xSize, std::size_t ySize, std::size_t zSize);
MemoryImagePtr createMemoryImageFromBuffer(int16_t* buffer, std::size_t xSize, std::size_t ySize, std::size_t zSize);
MemoryImagePtr createMemoryImageFromBuffer(int32_t* buffer, std::size_t xSize, std::size_t ySize, std::size_t zSize);
MemoryImagePtr createMemoryImageFromBuffer(int64_t* buffer, std::size_t xSize, std::size_t ySize, std::size_t zSize);
MemoryImagePtr createMemoryImageFromBuffer(uint8_t* buffer, std::size_t xSize, std::size_t ySize, std::size_t zSize);
MemoryImagePtr createMemoryImageFromBuffer(uint16_t* buffer, std::size_t xSize, std::size_t ySize, std::size_t zSize);
MemoryImagePtr createMemoryImageFromBuffer(uint32_t* buffer, std::size_t xSize, std::size_t ySize, std::size_t zSize);
MemoryImagePtr createMemoryImageFromBuffer(uint64_t* buffer, std::size_t xSize, std::size_t ySize, std::size_t zSize);
MemoryImagePtr createMemoryImageFromBuffer(float* buffer, std::size_t xSize, std::size_t ySize, std::size_t zSize);
MemoryImagePtr createMemoryImageFromBuffer(double* buffer, std::size_t xSize, std::size_t ySize, std::size_t zSize);
