#include "image/MemoryImage.h"
#include "image/MemoryImageUtils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>

namespace {

constexpr double largest = std::numeric_limits<double>::max();
const std::string badType = "Unsupported image data type";
const std::string zOutOfBounds = "Invalid z size, out of image bounds";
const std::string yOutOfBounds = "Invalid y size, out of image bounds";

template <typename F> std::string runtimeErrorOf(F&& call) {
    try {
        call();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "no std::runtime_error";
}

// A bare image of the given shape, as the factories would leave it, for bound and type tests.
MemoryImage shapedImage(ImageDataType type, std::size_t x, std::size_t y, std::size_t z) {
    MemoryImage image;
    image.type = type;
    image.xSize = x;
    image.ySize = y;
    image.zSize = z;
    return image;
}

template <typename T> MemoryImagePtr imageOf(std::vector<T>& values) {
    return createMemoryImageFromBuffer(values.data(), values.size(), 1, 1);
}

} // namespace

TEST(MemoryImage, BytesPerPixelFollowTheTypeTable) {
    const std::size_t expected[] = {1, 2, 4, 8, 1, 2, 4, 8, 4, 8};
    for (int type = INT8; type <= FLOAT64; ++type) {
        EXPECT_EQ(getMemorySize(static_cast<ImageDataType>(type)), expected[type]) << "type " << type;
    }
    for (const int type : {10, 11, -1, 1000}) {
        EXPECT_EQ(runtimeErrorOf([&] { getMemorySize(static_cast<ImageDataType>(type)); }), badType) << type;
    }
}

TEST(MemoryImage, CreatedImageOwnsZeroedPixelsWithoutPixelSize) {
    const MemoryImagePtr image = createMemoryImage(FLOAT32, 3, 2, 4);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->storage.size(), 96u);
    EXPECT_EQ(image->data, image->storage.data());
    EXPECT_EQ(std::count(image->storage.begin(), image->storage.end(), 0), 96);
    EXPECT_EQ(image->pixelSizeX, -1.0);
    EXPECT_EQ(image->pixelSizeY, -1.0);
    EXPECT_EQ(image->type, FLOAT32);
    EXPECT_EQ(image->getBytesPerPixel(), 4u);

    EXPECT_TRUE(createMemoryImage(UINT16, 5, 0, 3)->storage.empty());
    EXPECT_EQ(runtimeErrorOf([] { createMemoryImage(INVALID, 2, 2, 2); }), badType);
}

TEST(MemoryImage, SizesWhoseByteCountOverflowAreRefusedNotWrapped) {
    const std::size_t huge = std::size_t(1) << 32;
    // 2^32 · 2^32 wraps to 0 in size_t: without a check this would be a zero-byte buffer for a huge image.
    EXPECT_THROW(createMemoryImage(UINT8, huge, huge, 1), std::invalid_argument);
    EXPECT_THROW(createMemoryImage(FLOAT64, huge, huge / 8, 1), std::invalid_argument);
    EXPECT_THROW(imageByteCount(INT16, std::numeric_limits<std::size_t>::max(), 1, 1), std::invalid_argument);
    EXPECT_EQ(imageByteCount(INT16, 3, 5, 7), 210u);
    EXPECT_EQ(checkedProduct({}), std::optional<std::size_t>(1));
    EXPECT_EQ(checkedProduct({huge, huge}), std::nullopt);
}

TEST(MemoryImage, RowAddressChecksSliceThenRowThenType) {
    MemoryImagePtr image = createMemoryImage(FLOAT32, 3, 2, 4);
    EXPECT_EQ(image->getRawDataPtr(1, 1), image->data + 36);
    EXPECT_EQ(static_cast<const MemoryImage&>(*image).getRawDataPtr(3, 1), image->data + 84);

    struct Case {
        MemoryImage image;
        std::size_t z, y;
        std::string message;
    };
    Case cases[] = {
        {shapedImage(FLOAT32, 3, 2, 4), 4, 0, zOutOfBounds}, {shapedImage(FLOAT32, 3, 2, 4), 0, 2, yOutOfBounds},
        {shapedImage(FLOAT32, 3, 2, 4), 4, 2, zOutOfBounds}, {shapedImage(INVALID, 3, 2, 4), 0, 0, badType},
        {shapedImage(INVALID, 3, 2, 0), 0, 0, zOutOfBounds},
    };
    for (Case& c : cases) {
        EXPECT_EQ(runtimeErrorOf([&] { c.image.getRawDataPtr(c.z, c.y); }), c.message) << c.z << "," << c.y;
    }
}

TEST(MemoryImage, MinMaxSkipsNaNAndReadsEachTypeWithItsSign) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<float> mixed = {static_cast<float>(nan), 2.0f, -3.0f};
    EXPECT_EQ(imageOf(mixed)->getMinMaxValues(), std::make_pair(-3.0, 2.0));
    std::vector<float> onlyNaN = {static_cast<float>(nan), static_cast<float>(nan)};
    EXPECT_EQ(imageOf(onlyNaN)->getMinMaxValues(), std::make_pair(largest, -largest));

    std::vector<int8_t> signedBytes = {static_cast<int8_t>(0x80), 5};
    EXPECT_EQ(imageOf(signedBytes)->getMinMaxValues(), std::make_pair(-128.0, 5.0));
    std::vector<uint8_t> unsignedBytes = {0x80, 5};
    EXPECT_EQ(imageOf(unsignedBytes)->getMinMaxValues(), std::make_pair(5.0, 128.0));
    std::vector<uint64_t> allBits = {std::numeric_limits<uint64_t>::max(), 0};
    EXPECT_EQ(imageOf(allBits)->getMinMaxValues(), std::make_pair(0.0, 18446744073709551615.0));
    std::vector<int64_t> extremes = {std::numeric_limits<int64_t>::min(), 7};
    EXPECT_EQ(imageOf(extremes)->getMinMaxValues(), std::make_pair(-9223372036854775808.0, 7.0));
    std::vector<double> zeros = {-0.0, 0.0};
    const auto [zeroMin, zeroMax] = imageOf(zeros)->getMinMaxValues();
    EXPECT_TRUE(std::signbit(zeroMin) && std::signbit(zeroMax)) << "the first of equal values stays";
}

TEST(MemoryImage, MinMaxOfOneSliceAndOfDegenerateShapes) {
    std::vector<uint16_t> slices = {1, 9, 4, 2, 30, 20};
    const MemoryImagePtr image = createMemoryImageFromBuffer(slices.data(), 2, 1, 3);
    EXPECT_EQ(image->getMinMaxValues(1), std::make_pair(2.0, 4.0));
    EXPECT_EQ(image->getMinMaxValues(2), std::make_pair(20.0, 30.0));
    EXPECT_EQ(runtimeErrorOf([&] { image->getMinMaxValues(3); }), zOutOfBounds);

    EXPECT_EQ(shapedImage(FLOAT32, 0, 2, 2).getMinMaxValues(), std::make_pair(largest, -largest));
    EXPECT_EQ(runtimeErrorOf([] { shapedImage(FLOAT32, 2, 2, 0).getMinMaxValues(); }), zOutOfBounds);
    EXPECT_EQ(runtimeErrorOf([] { shapedImage(FLOAT32, 2, 0, 2).getMinMaxValues(); }), yOutOfBounds);
    EXPECT_EQ(runtimeErrorOf([] { shapedImage(INVALID, 2, 0, 0).getMinMaxValues(); }), badType);
}

TEST(MemoryImage, SliceAsFloatsConvertsEveryPixelTypeAndRefusesWhatItCannotRead) {
    std::vector<uint8_t> bytes = {0, 255, 7, 8, 9, 10};
    EXPECT_EQ(sliceAsFloats(*createMemoryImageFromBuffer(bytes.data(), 2, 1, 3), 1), std::vector<float>({7, 8}));
    std::vector<int16_t> shorts = {-32768, 32767};
    EXPECT_EQ(sliceAsFloats(*imageOf(shorts), 0), std::vector<float>({-32768, 32767}));
    std::vector<uint16_t> words = {65535, 1};
    EXPECT_EQ(sliceAsFloats(*imageOf(words), 0), std::vector<float>({65535, 1}));
    std::vector<double> doubles = {0.1, -1e10};
    EXPECT_EQ(sliceAsFloats(*imageOf(doubles), 0), std::vector<float>({0.1f, -1e10f}));
    std::vector<uint64_t> huge = {std::numeric_limits<uint64_t>::max()};
    EXPECT_EQ(sliceAsFloats(*imageOf(huge), 0), std::vector<float>({18446744073709551615.0f}));

    EXPECT_EQ(runtimeErrorOf([&] { sliceAsFloats(*imageOf(words), 1); }), zOutOfBounds);
    EXPECT_EQ(runtimeErrorOf([] { sliceAsFloats(shapedImage(INVALID, 2, 2, 1), 0); }), badType);
    EXPECT_TRUE(sliceAsFloats(shapedImage(FLOAT32, 0, 3, 1), 0).empty());
    // No buffer, or an owned buffer shorter than the sizes claim: refused, never read past.
    EXPECT_THROW(sliceAsFloats(shapedImage(FLOAT32, 2, 2, 1), 0), std::invalid_argument);
    const MemoryImagePtr shortBuffer = createMemoryImage(UINT8, 4, 4, 1);
    shortBuffer->type = FLOAT32;
    EXPECT_THROW(sliceAsFloats(*shortBuffer, 0), std::invalid_argument);
}

TEST(MemoryImage, WrappedBufferIsSharedNotCopied) {
    std::vector<float> frame(6, 1.0f);
    {
        MemoryImagePtr image = createMemoryImageFromBuffer(frame.data(), 3, 2, 1);
        EXPECT_TRUE(image->storage.empty());
        EXPECT_EQ(image->type, FLOAT32);
        frame[4] = 42.0f;
        EXPECT_EQ(static_cast<const float*>(image->getRawDataPtr(0, 1))[1], 42.0f);
        static_cast<float*>(image->getRawDataPtr(0, 0))[0] = -5.0f;
    }
    EXPECT_EQ(frame[0], -5.0f) << "writes through the image reach the buffer, which outlives the image";
    EXPECT_EQ(frame.size(), 6u);
}

TEST(MemoryImage, MovingKeepsPixelsReachableAndEmptiesTheSource) {
    static_assert(!std::is_copy_constructible_v<MemoryImage> && !std::is_copy_assignable_v<MemoryImage>,
                  "a copy would share the source's storage");
    MemoryImagePtr source = createMemoryImage(INT32, 2, 2, 1);
    static_cast<int32_t*>(source->getRawDataPtr(0, 1))[1] = 77;
    MemoryImage moved(std::move(*source));
    EXPECT_EQ(moved.data, moved.storage.data());
    EXPECT_EQ(static_cast<const int32_t*>(moved.getRawDataPtr(0, 1))[1], 77);
    EXPECT_EQ(source->data, nullptr);
    EXPECT_EQ(source->zSize, 0u);

    MemoryImage assigned;
    assigned = std::move(moved);
    EXPECT_EQ(static_cast<const int32_t*>(assigned.getRawDataPtr(0, 1))[1], 77);
    EXPECT_EQ(moved.data, nullptr);
}
