#pragma once

// Pixel sizes and the factories of MemoryImage.

#include "image/MemoryImage.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>

// Bytes per pixel: 1, 2, 4, 8, 1, 2, 4, 8, 4, 8 for INT8 ... FLOAT64. Raises std::runtime_error
// "Unsupported image data type" for any other value.
std::size_t getMemorySize(const ImageDataType& type);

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
