#include "image/MemoryImageUtils.h"

#include "core/ErrorReporting.h"

#include <stdexcept>
#include <string>

void throwUnsupportedImageDataType() {
    THROW_WITH_STACKTRACE(std::runtime_error, "Unsupported image data type");
}

std::size_t getMemorySize(const ImageDataType& type) {
    switch (type) {
    case INT8:
    case UINT8:
        return 1;
    case INT16:
    case UINT16:
        return 2;
    case INT32:
    case UINT32:
    case FLOAT32:
        return 4;
    case INT64:
    case UINT64:
    case FLOAT64:
        return 8;
    default:
        throwUnsupportedImageDataType();
    }
}

std::optional<std::size_t> checkedProduct(std::initializer_list<std::size_t> factors) {
    std::size_t product = 1;
    for (const std::size_t factor : factors) {
        if (__builtin_mul_overflow(product, factor, &product)) {
            return std::nullopt;
        }
    }
    return product;
}

std::size_t imageByteCount(const ImageDataType& type, std::size_t xSize, std::size_t ySize, std::size_t zSize) {
    const std::size_t bytesPerPixel = getMemorySize(type);
    const std::optional<std::size_t> bytes = checkedProduct({xSize, ySize, zSize, bytesPerPixel});
    if (!bytes) {
        THROW_WITH_STACKTRACE(std::invalid_argument, "Image size " + std::to_string(xSize) + " x " +
                                                         std::to_string(ySize) + " x " + std::to_string(zSize) +
                                                         " of " + std::to_string(bytesPerPixel) +
                                                         "-byte pixels does not fit in memory");
    }
    return *bytes;
}

MemoryImagePtr createMemoryImage(const ImageDataType& type, std::size_t xSize, std::size_t ySize, std::size_t zSize) {
    auto image = std::make_shared<MemoryImage>();
    image->type = type;
    image->xSize = xSize;
    image->ySize = ySize;
    image->zSize = zSize;
    image->storage.resize(imageByteCount(type, xSize, ySize, zSize));
    image->data = image->storage.data();
    return image;
}

namespace {

template <typename T>
MemoryImagePtr wrapBuffer(T* buffer, ImageDataType type, std::size_t xSize, std::size_t ySize, std::size_t zSize) {
    auto image = std::make_shared<MemoryImage>();
    image->type = type;
    image->xSize = xSize;
    image->ySize = ySize;
    image->zSize = zSize;
    image->data = reinterpret_cast<uint8_t*>(buffer);
    return image;
}

} // namespace

MemoryImagePtr createMemoryImageFromBuffer(int8_t* buffer, std::size_t xSize, std::size_t ySize, std::size_t zSize) {
    return wrapBuffer(buffer, INT8, xSize, ySize, zSize);
}
MemoryImagePtr createMemoryImageFromBuffer(int16_t* buffer, std::size_t xSize, std::size_t ySize, std::size_t zSize) {
    return wrapBuffer(buffer, INT16, xSize, ySize, zSize);
}
MemoryImagePtr createMemoryImageFromBuffer(int32_t* buffer, std::size_t xSize, std::size_t ySize, std::size_t zSize) {
    return wrapBuffer(buffer, INT32, xSize, ySize, zSize);
}
MemoryImagePtr createMemoryImageFromBuffer(int64_t* buffer, std::size_t xSize, std::size_t ySize, std::size_t zSize) {
    return wrapBuffer(buffer, INT64, xSize, ySize, zSize);
}
MemoryImagePtr createMemoryImageFromBuffer(uint8_t* buffer, std::size_t xSize, std::size_t ySize, std::size_t zSize) {
    return wrapBuffer(buffer, UINT8, xSize, ySize, zSize);
}
MemoryImagePtr createMemoryImageFromBuffer(uint16_t* buffer, std::size_t xSize, std::size_t ySize, std::size_t zSize) {
    return wrapBuffer(buffer, UINT16, xSize, ySize, zSize);
}
MemoryImagePtr createMemoryImageFromBuffer(uint32_t* buffer, std::size_t xSize, std::size_t ySize, std::size_t zSize) {
    return wrapBuffer(buffer, UINT32, xSize, ySize, zSize);
}
MemoryImagePtr createMemoryImageFromBuffer(uint64_t* buffer, std::size_t xSize, std::size_t ySize, std::size_t zSize) {
    return wrapBuffer(buffer, UINT64, xSize, ySize, zSize);
}
MemoryImagePtr createMemoryImageFromBuffer(float* buffer, std::size_t xSize, std::size_t ySize, std::size_t zSize) {
    return wrapBuffer(buffer, FLOAT32, xSize, ySize, zSize);
}
MemoryImagePtr createMemoryImageFromBuffer(double* buffer, std::size_t xSize, std::size_t ySize, std::size_t zSize) {
    return wrapBuffer(buffer, FLOAT64, xSize, ySize, zSize);
}

std::vector<float> sliceAsFloats(const MemoryImage& image, std::size_t z) {
    const std::size_t count = image.xSize * image.ySize;
    // The bound and type checks of getRawDataPtr come first, also for an empty slice.
    const void* first = image.ySize > 0 ? image.getRawDataPtr(z, 0) : nullptr;
    if (count == 0) {
        return {};
    }
    if (!image.data) {
        THROW_WITH_STACKTRACE(std::invalid_argument, "The image holds no pixels");
    }
    if (!image.storage.empty() &&
        image.storage.size() < imageByteCount(image.type, image.xSize, image.ySize, image.zSize)) {
        THROW_WITH_STACKTRACE(std::invalid_argument,
                              "The image holds fewer bytes than its " + std::to_string(image.xSize) + " x " +
                                  std::to_string(image.ySize) + " x " + std::to_string(image.zSize) + " pixels need");
    }
    return visitPixelType(image.type, [&](auto pixel) {
        using T = decltype(pixel);
        const T* values = static_cast<const T*>(first);
        return std::vector<float>(values, values + count);
    });
}
