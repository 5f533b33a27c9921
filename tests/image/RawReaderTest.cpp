/*
 * Checks readFromRawFile, which gets pixel type, dimensions, first slice and slice count from its
 * caller because a raw file holds nothing but pixels. Small volumes are written to a temporary
 * directory and read back, and since each pixel holds its own index, a wrong offset shows as wrong
 * values and not only as a wrong size. One test covers reads that succeed, one the messages of
 * requests that are refused, and one a stream that the caller opened before the file changed.
 */
#include "image/ImageFileUtils.h"
#include "image/MemoryImageUtils.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <fstream>
#include <functional>

namespace fs = boost::filesystem;

namespace {

// A float volume whose value is the pixel's index, so every slice is recognisable.
std::vector<float> indexVolume(std::size_t pixels) {
    // A float holds whole numbers exactly up to 16777216, so even the 512 x 512 = 262144 pixels
    // used below stay distinct and can be compared for equality.
    std::vector<float> volume(pixels);
    for (std::size_t i = 0; i < pixels; ++i) {
        volume[i] = static_cast<float>(i);
    }
    return volume;
}

void writeVolume(const fs::path& path, const std::vector<float>& volume) {
    writeFile(path, std::string(reinterpret_cast<const char*>(volume.data()), volume.size() * sizeof(float)));
}

// For float images only, since the byte count is pixels times sizeof(float). The single copy
// starts at the first pixel and relies on the slices lying back to back.
std::vector<float> pixelsOf(const MemoryImage& image) {
    std::vector<float> pixels(image.xSize * image.ySize * image.zSize);
    std::memcpy(pixels.data(), image.getRawDataPtr(0, 0), pixels.size() * sizeof(float));
    return pixels;
}

} // namespace

TEST(RawReader, ReadsTheRequestedSlices) {
    TempDir dir;
    const std::vector<float> volume = indexVolume(4 * 3 * 100);
    writeVolume(dir / "volume.raw", volume);
    struct Case {
        std::size_t firstSlice;
        int count;
        std::size_t slices;
    };
    // A count of -1 means up to the last slice, so {2, -1} gives 100 - 2 = 98 slices. {99, 1} is
    // the last slice alone.
    const Case cases[] = {{0, -1, 100}, {99, 1, 1}, {2, -1, 98}, {0, 100, 100}, {40, 3, 3}};
    for (const Case& c : cases) {
        const MemoryImagePtr image = readFromRawFile(dir / "volume.raw", FLOAT32, 4, 3, 100, c.firstSlice, c.count);
        ASSERT_EQ(image->zSize, c.slices) << c.firstSlice << "," << c.count;
        EXPECT_EQ(image->xSize, 4u);
        EXPECT_EQ(image->ySize, 3u);
        // A raw file carries no pixel size, which the image reports as -1.
        EXPECT_EQ(image->pixelSizeX, -1.0);
        // A slice is 4 x 3 = 12 pixels, so the case {40, 3} expects the values 480 to 515.
        const auto first = volume.begin() + static_cast<std::ptrdiff_t>(12 * c.firstSlice);
        EXPECT_EQ(pixelsOf(*image), std::vector<float>(first, first + static_cast<std::ptrdiff_t>(12 * c.slices)))
            << c.firstSlice << "," << c.count;
    }

    writeVolume(dir / "frame.raw", indexVolume(512 * 512));
    const MemoryImagePtr frame = readFromRawFile(dir / "frame.raw", FLOAT32, 512, 512, 1, 0, -1);
    EXPECT_EQ(frame->zSize, 1u);
    EXPECT_EQ(pixelsOf(*frame).back(), 512.0f * 512.0f - 1.0f);
}

TEST(RawReader, RequestsOutsideTheFileFailWithTheirMessage) {
    TempDir dir;
    const fs::path volume = dir / "volume.raw";
    writeVolume(volume, indexVolume(4 * 3 * 5));
    const fs::path short1000 = dir / "short.raw";
    writeFile(short1000, std::string(1000, '\0'));
    const fs::path missing = dir / "missing.raw";

    const std::string readError = "Error while reading data from raw image file " + volume.string();
    const std::string zError = "Invalid z size, out of image bounds";
    struct Case {
        fs::path path;
        ImageDataType type;
        std::size_t x, y, zTotal, firstSlice;
        int count;
        std::string message;
    };
    // Two slices from slice 4 run one past the 5 in the file and fail in the read, as INT_MAX
    // does. Slice 5 is accepted as a start but leaves 0 slices, hence the z size message, while 7
    // is beyond the file. The short file is measured against the full 10 x 10 x 3 x 4 = 1200
    // bytes, even for one slice. A missing file is reported ahead of an invalid type. 2^40 x 2^40
    // wraps to 0 in 64 bits, so the size check cannot rest on the plain product.
    const Case cases[] = {
        {volume, FLOAT32, 4, 3, 5, 4, 2, readError},
        {volume, FLOAT32, 4, 3, 5, 0, INT_MAX, readError},
        {volume, FLOAT32, 4, 3, 5, 0, 0, zError},
        {volume, FLOAT32, 4, 3, 5, 5, -1, zError},
        {volume, FLOAT32, 4, 3, 5, 1, -2, "Invalid slice count -2 for raw image file " + volume.string()},
        {volume, FLOAT32, 4, 3, 5, 7, -1, "First slice 7 is beyond the 5 slices of raw image file " + volume.string()},
        {volume, FLOAT32, 4, 3, 5, 7, 1, "First slice 7 is beyond the 5 slices of raw image file " + volume.string()},
        {short1000, FLOAT32, 10, 10, 3, 0, -1,
         "Incorrect file size: " + short1000.string() + ". Size is 1000 but should be 1200"},
        {short1000, FLOAT32, 10, 10, 3, 2, 1,
         "Incorrect file size: " + short1000.string() + ". Size is 1000 but should be 1200"},
        {missing, INVALID, 4, 3, 5, 0, -1, "Raw image file " + missing.string() + " does not exists"},
        {volume, INVALID, 4, 3, 5, 0, -1, "Unsupported image data type"},
        {volume, UINT8, std::size_t(1) << 40, std::size_t(1) << 40, 1, 0, -1,
         "Image size 1099511627776 x 1099511627776 x 1 of 1-byte pixels does not fit in memory"},
    };
    for (const Case& c : cases) {
        try {
            readFromRawFile(c.path, c.type, c.x, c.y, c.zTotal, c.firstSlice, c.count);
            // Reached only when the read returned; it records the failure and the remaining cases
            // still run.
            ADD_FAILURE() << "no failure for " << c.message;
        } catch (const std::exception& e) {
            EXPECT_EQ(e.what(), c.message);
        }
    }
}

// A file opened by the caller reads as it was when opened: deleted meanwhile (by another thread or program), or
// replaced under its name by a file of another length.
TEST(RawReader, AnOpenedFileReadsAsItWasWhenOpened) {
    TempDir dir;
    const fs::path path = dir / "volume.raw";
    const std::vector<float> volume = indexVolume(4 * 3 * 5);
    // After either change the path is useless for checks: it names nothing, or a file of 7 bytes
    // instead of the 4 x 3 x 5 x 4 = 240 expected. Existence and size must therefore come from the
    // stream.
    const struct {
        const char* name;
        std::function<void()> change;
    } cases[] = {
        {"deleted", [&path] { fs::remove(path); }},
        {"replaced",
         [&dir, &path] {
             writeFile(dir / "other.raw", std::string(7, '\0'));
             fs::rename(dir / "other.raw", path);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Written afresh in each round, because the first change leaves no volume under this name.
        writeVolume(path, volume);
        std::ifstream in(path.string(), std::ios::binary);
        ASSERT_TRUE(in.is_open());
        c.change();
        const MemoryImagePtr image = readFromRawFile(in, path, FLOAT32, 4, 3, 5, 3, 2);
        ASSERT_EQ(image->zSize, 2u);
        // Slices 3 and 4, at 12 pixels each, are the pixels from 36 up to but not including 60.
        EXPECT_EQ(pixelsOf(*image), std::vector<float>(volume.begin() + 36, volume.begin() + 60));
    }
}
