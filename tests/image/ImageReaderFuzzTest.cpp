// Damaged TIFF and EDF files: the image readers and the size probe either returns an image consistent with its sizes or
// raises a standard exception, never crashes or allocates without bound (the sanitizers watch the rest).

#include "image/EdfImage.h"
#include "image/ImageFileUtils.h"
#include "image/MemoryImageUtils.h"
#include "support/Fuzz.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <exception>
#include <random>
#include <string>
#include <vector>

namespace fs = boost::filesystem;

namespace {

std::vector<float> ramp(std::size_t count) {
    std::vector<float> values(count);
    for (std::size_t i = 0; i < count; ++i) {
        values[i] = static_cast<float>(i) * 0.5f - 3.0f;
    }
    return values;
}

// A float page, a 16-bit two-page stack and an EDF image, as the writers make them.
std::vector<std::string> seedFiles(const TempDir& dir) {
    std::vector<float> pixels = ramp(7 * 5);
    MemoryImagePtr single = createMemoryImageFromBuffer(pixels.data(), 7, 5, 1);
    single->pixelSizeX = single->pixelSizeY = 1e-4;
    writeToTiffFile(dir / "single.tif", *single);
    MemoryImagePtr stack = createMemoryImage(UINT16, 6, 4, 2);
    auto* words = static_cast<uint16_t*>(stack->getRawDataPtr(0, 0));
    for (std::size_t i = 0; i < 6 * 4 * 2; ++i) {
        words[i] = static_cast<uint16_t>(i * 977);
    }
    writeToTiffFile(dir / "stack.tif", *stack);
    EdfImage edf;
    edf.width = 6;
    edf.height = 4;
    edf.data = ramp(24);
    edf.write((dir / "seed.edf").string());
    return {readFile(dir / "single.tif"), readFile(dir / "stack.tif"), readFile(dir / "seed.edf")};
}

void expectConsistent(const MemoryImagePtr& image) {
    ASSERT_NE(image, nullptr);
    const std::size_t bytes = imageByteCount(image->type, image->xSize, image->ySize, image->zSize);
    if (bytes > 0) {
        const auto* first = static_cast<const unsigned char*>(image->getRawDataPtr(0, 0));
        volatile unsigned char last = first[bytes - 1]; // the whole block is there (the sanitizer checks)
        (void)last;
    }
}

// Runs a reader; true when it returned, false when it raised a standard exception.
template <class Read> bool readsOrRaises(Read&& read) {
    try {
        read();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

TEST(ImageReaderFuzz, DamagedFilesReadConsistentlyOrRaise) {
    TempDir dir;
    const std::vector<std::string> seeds = seedFiles(dir);
    std::mt19937 random(20261213u);
    int read = 0;
    int refused = 0;
    const int rounds = fuzzRounds(150);
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t s = 0; s < seeds.size(); ++s) {
            std::string bytes = mutateBytes(seeds[s], random);
            if (round % 3 == 2) {
                bytes = mutateBytes(bytes, random);
            }
            SCOPED_TRACE("round " + std::to_string(round) + ", seed " + std::to_string(s));
            const bool tiff = s < 2;
            const fs::path file = dir / (tiff ? "fuzz.tif" : "fuzz.edf");
            writeFile(file, bytes);
            const bool ok =
                readsOrRaises([&] { expectConsistent(tiff ? readFromTiffFile(file, -1, -1) : readFromEdfFile(file)); });
            (ok ? read : refused) += 1;
            int width = 0;
            int height = 0;
            readsOrRaises([&] { getImageSize(file, width, height); });
            if (HasFatalFailure()) {
                return;
            }
        }
    }
    // Both outcomes must be exercised for the run to mean anything.
    EXPECT_GT(read, rounds / 4);
    EXPECT_GT(refused, rounds / 4);
}

} // namespace
