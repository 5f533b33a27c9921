/*
 * Checks readFromTiffFile against files from the project's own writer, from libtiff and from bytes
 * laid out by hand. Successful reads are compared by type, size, pixel bytes and pixel size;
 * refused files by their message and, where it matters, by whether the exception is a
 * std::invalid_argument. Many tests go through readTiff, which turns an exception into an Outcome
 * so that a table of cases can run on. The later tests push at limits: strip layouts that do not
 * fit the page, sizes beyond the file, page counts, parallel reads and randomly damaged files. The
 * last one also changes process-wide logging settings, which it resets at its end.
 */
#include "image/ImageFileUtils.h"
#include "image/MemoryImageUtils.h"

#include "TiffFixtures.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <boost/filesystem/operations.hpp>
#include <boost/log/core.hpp>
#include <boost/log/expressions.hpp>
#include <gtest/gtest.h>

#include <numeric>
#include <random>
#include <thread>

namespace fs = boost::filesystem;
using boost::log::trivial::severity_level;

namespace {

// On failure image is null and message holds the exception text, so check failed before using
// image.
struct Outcome {
    bool failed = false;
    bool invalidArgument = false;
    std::string message;
    MemoryImagePtr image;
};

Outcome readTiff(const fs::path& path) {
    Outcome outcome;
    try {
        outcome.image = readFromTiffFile(path, -1, -1);
    } catch (const std::invalid_argument& e) {
        // std::invalid_argument derives from std::exception, so it has to be caught first or the
        // flag would never be set.
        outcome = {true, true, e.what(), nullptr};
    } catch (const std::exception& e) {
        outcome = {true, false, e.what(), nullptr};
    }
    return outcome;
}

// Fills the raw bytes, not the pixel values, with 3, 4, 5 and so on; after 255 the count goes on
// at 0. Neighbouring bytes differ, so swapped bytes or shifted rows show up for any pixel type.
MemoryImagePtr countingImage(ImageDataType type, std::size_t x, std::size_t y, std::size_t z) {
    MemoryImagePtr image = createMemoryImage(type, x, y, z);
    std::iota(image->storage.begin(), image->storage.end(), uint8_t{3});
    return image;
}

// Both axes get the same resolution. An empty unit leaves the unit tag out, which is a different
// case from RESUNIT_NONE.
TiffPage calibratedPage(float resolution, std::optional<uint16_t> unit) {
    TiffPage page;
    page.xResolution = resolution;
    page.yResolution = resolution;
    page.resolutionUnit = unit;
    return page;
}

} // namespace

TEST(TiffReader, WriterFilesReadBackWithTypeSizesPixelsAndPixelSize) {
    TempDir dir;
    // Relies on the enumerators from INT8 to FLOAT64 being consecutive; a pixel type added between
    // them is tested without further change.
    for (int type = INT8; type <= FLOAT64; ++type) {
        const MemoryImagePtr written = countingImage(static_cast<ImageDataType>(type), 5, 4, 3);
        written->pixelSizeX = 1e-05;
        written->pixelSizeY = 2.5e-05;
        const fs::path path = dir / ("t" + std::to_string(type) + ".tif");
        writeToTiffFile(path, *written);

        const MemoryImagePtr read = readFromTiffFile(path, -1, -1);
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->type, type);
        EXPECT_EQ(read->xSize, 5u);
        EXPECT_EQ(read->ySize, 4u);
        EXPECT_EQ(read->zSize, 3u);
        // Compares bytes, so patterns that happen to be NaN as floating-point pixels still count
        // as equal.
        EXPECT_EQ(read->storage, written->storage) << "type " << type;
        // The resolution is stored as a 32-bit float in pixels per centimetre.
        EXPECT_NEAR(read->pixelSizeX, 1e-05, 1e-05 * 1e-7) << "type " << type;
        // Pixel sizes are in metres: 2.5e-05 is stored as 0.01 / 2.5e-05 = 400 pixels per
        // centimetre. Rounding to a 32-bit float shifts a value by at most about 6e-8 of itself,
        // which the relative tolerance of 1e-7 covers.
        EXPECT_NEAR(read->pixelSizeY, 2.5e-05, 2.5e-05 * 1e-7) << "type " << type;
    }
}

TEST(TiffReader, PagesWithoutPixelSizeGiveMinusOneAndOneInfoRecordEach) {
    TempDir dir;
    const MemoryImagePtr written = countingImage(FLOAT32, 3, 3, 3);
    writeToTiffFile(dir / "plain.tif", *written);
    // Created after the file is written, so that only records from the read are counted: one for
    // each of the three pages.
    LogCapture capture;
    const MemoryImagePtr read = readFromTiffFile(dir / "plain.tif", -1, -1);
    EXPECT_EQ(read->pixelSizeX, -1.0);
    EXPECT_EQ(read->pixelSizeY, -1.0);
    EXPECT_EQ(capture.messages(severity_level::info),
              std::vector<std::string>(3, "[TIFF] : No pixel resolution found"));
}

TEST(TiffReader, CalibrationRules) {
    struct Case {
        const char* name;
        TiffPage page;
        double pixelSize;
    };
    // The pixel size is the unit's length in metres over the resolution: 0.0254 / 300 = 8.4667e-05
    // for inches, 0.01 / 10000 = 1e-06 for centimetres. Without a usable unit no length can be
    // derived, and a resolution of zero would mean dividing by zero, so these cases give -1.
    const Case cases[] = {
        {"300 per inch", calibratedPage(300.0f, RESUNIT_INCH), 8.466666666666667e-05},
        {"10000 per cm", calibratedPage(10000.0f, RESUNIT_CENTIMETER), 1.0000000000000002e-06},
        {"no unit", calibratedPage(10000.0f, std::nullopt), -1.0},
        {"unit none", calibratedPage(10000.0f, RESUNIT_NONE), -1.0},
        {"zero resolution", calibratedPage(0.0f, RESUNIT_CENTIMETER), -1.0},
    };
    TempDir dir;
    for (const Case& c : cases) {
        writeTiffWithLibtiff(dir / "c.tif", {c.page});
        const Outcome outcome = readTiff(dir / "c.tif");
        ASSERT_FALSE(outcome.failed) << c.name << ": " << outcome.message;
        EXPECT_DOUBLE_EQ(outcome.image->pixelSizeX, c.pixelSize) << c.name;
        EXPECT_DOUBLE_EQ(outcome.image->pixelSizeY, c.pixelSize) << c.name;
    }
}

TEST(TiffReader, SampleFormatAndDepthGiveThePixelType) {
    struct Case {
        std::optional<uint16_t> sampleFormat;
        uint16_t bits;
        ImageDataType type;
    };
    // A page that has no sample format tag counts as unsigned, so 16 bits alone give UINT16.
    const Case cases[] = {{std::nullopt, 16, UINT16},
                          {SAMPLEFORMAT_INT, 32, INT32},
                          {SAMPLEFORMAT_UINT, 8, UINT8},
                          {SAMPLEFORMAT_IEEEFP, 64, FLOAT64},
                          {SAMPLEFORMAT_INT, 8, INT8}};
    TempDir dir;
    for (const Case& c : cases) {
        TiffPage page;
        page.sampleFormat = c.sampleFormat;
        page.bitsPerSample = c.bits;
        // Two identical pages also take the type through the comparison between directories, and
        // must end as two slices.
        writeTiffWithLibtiff(dir / "f.tif", {page, page});
        const Outcome outcome = readTiff(dir / "f.tif");
        ASSERT_FALSE(outcome.failed) << c.bits << ": " << outcome.message;
        EXPECT_EQ(outcome.image->type, c.type) << c.bits;
        EXPECT_EQ(outcome.image->zSize, 2u);
    }
}

// Each fixture departs from a readable page in one respect, so that the expected message can be
// traced to a single cause. Structural faults are reported as std::invalid_argument, unsupported
// pixel types as another exception; callers may tell them apart by that.
TEST(TiffReader, FilesItCannotTakeFailWithTheirMessage) {
    TiffPage rgb;
    rgb.samplesPerPixel = 3;
    rgb.bitsPerSample = 8;
    TiffPage tiled;
    // Whole multiples of the 16-pixel tiles.
    tiled.width = tiled.height = 32;
    tiled.tiled = true;
    TiffPage upsideDown;
    upsideDown.orientation = ORIENTATION_BOTLEFT;
    TiffPage preview;
    // The plain page before it is 4 pixels wide, so the second directory no longer matches the
    // first.
    preview.width = 2;
    TiffPage eightBit;
    eightBit.bitsPerSample = 8;
    auto withFormat = [](uint16_t format, uint16_t bits) {
        TiffPage page;
        page.sampleFormat = format;
        page.bitsPerSample = bits;
        return page;
    };
    TiffPage twelveBit;
    twelveBit.bitsPerSample = 12;
    TiffPage oneBit;
    oneBit.bitsPerSample = 1;
    const TiffPage plain;
    // The same number with different units: 300 per centimetre is 3.33e-05 m a pixel, 300 per inch
    // 8.47e-05 m. Comparing the bare resolutions would miss the difference.
    const TiffPage perCm = calibratedPage(300.0f, RESUNIT_CENTIMETER);
    const TiffPage perInch = calibratedPage(300.0f, RESUNIT_INCH);

    const std::string calibration = "[TIFF] : unconstant image calibration across directories";
    const std::string badType = "Unsupported image data type";
    struct Case {
        const char* name;
        std::vector<TiffPage> pages;
        std::string message;
        bool invalidArgument;
    };
    const Case cases[] = {
        {"RGB", {rgb}, "[TIFF] : unsupported samples per pixels", true},
        {"tiled", {tiled}, "[TIFF] : Failed to read image data", true},
        {"orientation 4", {upsideDown}, "[TIFF] : Unsupported orientation", true},
        {"reduced preview page", {plain, preview}, "[TIFF] : unconstant image size across directories", true},
        {"8 then 16 bits", {eightBit, plain}, "[TIFF] : unconstant image data type across directories", true},
        {"pixel size, then none", {perCm, plain}, calibration, true},
        {"none, then pixel size", {plain, perCm}, calibration, true},
        {"centimetres, then inches", {perCm, perInch}, calibration, true},
        {"16-bit float", {withFormat(SAMPLEFORMAT_IEEEFP, 16)}, badType, false},
        {"complex integer", {withFormat(SAMPLEFORMAT_COMPLEXINT, 64)}, badType, false},
        {"void samples", {withFormat(SAMPLEFORMAT_VOID, 8), withFormat(SAMPLEFORMAT_VOID, 8)}, badType, false},
        {"12 bits", {twelveBit}, badType, false},
        {"1 bit", {oneBit}, badType, false},
    };
    TempDir dir;
    for (const Case& c : cases) {
        writeTiffWithLibtiff(dir / "bad.tif", c.pages);
        const Outcome outcome = readTiff(dir / "bad.tif");
        // EXPECT and not ASSERT, so that one wrong case does not hide the ones after it.
        EXPECT_TRUE(outcome.failed) << c.name;
        EXPECT_EQ(outcome.message, c.message) << c.name;
        EXPECT_EQ(outcome.invalidArgument, c.invalidArgument) << c.name;
    }

    const fs::path missing = dir / "missing.tif";
    EXPECT_EQ(readTiff(missing).message, "Tiff image file " + missing.string() + " does not exists");
    // This file exists, so it gets past the check for a missing file and fails only when opened as
    // TIFF.
    writeFile(dir / "text.tif", "not an image\n");
    EXPECT_EQ(readTiff(dir / "text.tif").message,
              "Failed to open tiff image file for reading: " + (dir / "text.tif").string());
}

TEST(TiffReader, StripLayouts) {
    TempDir dir;
    CraftedTiffLayout oneStrip; // rows per strip all bits set: one strip for the whole page
    oneStrip.rowsPerStrip = 4294967295u;
    writeFile(dir / "one.tif", craftedTiff(oneStrip));
    const Outcome read = readTiff(dir / "one.tif");
    ASSERT_FALSE(read.failed) << read.message;
    // craftedTiff fills its pixels with 0x11, and the default page has 2 x 2 of them.
    EXPECT_EQ(read.image->storage, std::vector<uint8_t>(4, 0x11));

    TiffPage stripPerRow;
    // Five strips of four bytes each. The letters differ, so a strip that is lost, repeated or out
    // of order changes the text.
    stripPerRow.rowsPerStrip = 1;
    stripPerRow.height = 5;
    stripPerRow.bitsPerSample = 8;
    stripPerRow.pixels = "abcdefghijklmnopqrst";
    writeTiffWithLibtiff(dir / "rows.tif", {stripPerRow});
    const Outcome rows = readTiff(dir / "rows.tif");
    ASSERT_FALSE(rows.failed) << rows.message;
    EXPECT_EQ(std::string(rows.image->storage.begin(), rows.image->storage.end()), stripPerRow.pixels);

    // Layouts that do not tile the page are refused; none may loop or read past the image.
    CraftedTiffLayout zeroRows;
    // With zero rows to a strip, a loop that advances by rows per strip would never get to the end
    // of the page.
    zeroRows.rowsPerStrip = 0;
    CraftedTiffLayout tooFewStrips;
    tooFewStrips.height = 4;
    tooFewStrips.rowsPerStrip = 1;
    // Two strips of one row cover only 2 of the 4 rows, which would leave the rest of the image
    // unfilled.
    tooFewStrips.stripCount = 2;
    CraftedTiffLayout tooManyStrips;
    tooManyStrips.height = 2;
    tooManyStrips.rowsPerStrip = 2;
    // The first strip already holds both rows, so copying the other two would write behind the
    // image.
    tooManyStrips.stripCount = 3;
    for (const CraftedTiffLayout& layout : {zeroRows, tooFewStrips, tooManyStrips}) {
        writeFile(dir / "bad.tif", craftedTiff(layout));
        const Outcome outcome = readTiff(dir / "bad.tif");
        // Either result is accepted, because it depends on libtiff whether such a layout is mended
        // or passed on as it is.
        if (outcome.failed) {
            EXPECT_TRUE(outcome.invalidArgument) << outcome.message;
        } else { // libtiff repaired the layout: the page must then be whole
            EXPECT_EQ(outcome.image->storage.size(), std::size_t(layout.width) * layout.height);
        }
    }
}

// A damaged header must not make the reader allocate and zero-fill gigabytes before the first strip fails.
TEST(TiffReader, HeaderSizesFarBeyondTheFileAreRefusedBeforeAllocating) {
    TempDir dir;
    CraftedTiffLayout huge;
    huge.width = 200000;
    huge.height = 100000;
    huge.rowsPerStrip = 100000;
    // The directory claims 200000 x 100000 = 20000000000 bytes of pixels while the file stores 4,
    // so comparing the two is enough to refuse it.
    huge.storedPixelBytes = 4;
    writeFile(dir / "huge.tif", craftedTiff(huge));
    EXPECT_EQ(readTiff(dir / "huge.tif").message, "[TIFF] : Image size 200000 x 100000 x 1 does not fit the file size");
    int width = 0;
    int height = 0;
    getImageSize(dir / "huge.tif", width, height); // the header alone is fine for the size probe
    EXPECT_EQ(width, 200000);
    EXPECT_EQ(height, 100000);
}

TEST(TiffReader, PageCountsBeyondTheSixteenBitListAreRefused) {
    TempDir dir;
    struct Case {
        uint32_t pages;
        std::string message;
    };
    // 65534 pages is the most that can be read. One more and two more fail with different
    // messages, so both sides of the step are pinned down.
    const Case cases[] = {{65535, "[TIFF] : Failed to get number of directories"},
                          {65536, "[TIFF] : Too many directories (65536), at most 65534 can be read"}};
    for (const Case& c : cases) {
        CraftedTiffLayout layout;
        layout.pages = c.pages;
        // All pages share one strip, so a page adds only its 102-byte directory, and 65536 of them
        // make a file of under 7 MB.
        writeFile(dir / "many.tif", craftedTiff(layout));
        EXPECT_EQ(readTiff(dir / "many.tif").message, c.message);
    }
    CraftedTiffLayout several;
    // More than 255, so a page count squeezed into one byte would show.
    several.pages = 300;
    writeFile(dir / "several.tif", craftedTiff(several));
    EXPECT_EQ(readTiff(dir / "several.tif").image->zSize, 300u);
}

// The reconstruction reads its projections from several threads at once.
TEST(TiffReader, ConcurrentReadsGiveTheSameImage) {
    TempDir dir;
    const MemoryImagePtr written = countingImage(UINT16, 33, 17, 4);
    writeToTiffFile(dir / "shared.tif", *written);
    std::vector<std::thread> readers;
    // Sized before the threads start, and each thread writes only its own element, so no lock is
    // needed. With std::vector<bool> neighbouring elements could share a byte and the writes would
    // race.
    std::vector<int> matches(8, 0);
    for (int i = 0; i < 8; ++i) {
        // i is captured by value because the loop goes on changing it while the threads run.
        readers.emplace_back([&, i] {
            for (int k = 0; k < 10; ++k) {
                // The comparison adds 1 for a match and 0 otherwise, so a thread whose reads all
                // agree ends at 10.
                matches[i] += readFromTiffFile(dir / "shared.tif", -1, -1)->storage == written->storage;
            }
        });
    }
    // The counts may be read only after each thread has been joined.
    for (std::thread& t : readers) {
        t.join();
    }
    EXPECT_EQ(matches, std::vector<int>(8, 10));
}

// Damaged files from instruments and disks: a few hundred mutated copies of valid small files must each give
// an image or an exception, never a crash, a hang or a sanitizer report.
TEST(TiffReader, MutatedFilesNeverCrash) {
    // Hundreds of damaged files would flood the output, so records below fatal are dropped and
    // libtiff's own error and warning handlers are switched off for the run.
    boost::log::core::get()->set_filter(boost::log::trivial::severity >= severity_level::fatal);
    const TIFFErrorHandler previousError = TIFFSetErrorHandler(nullptr);
    const TIFFErrorHandler previousWarning = TIFFSetWarningHandler(nullptr);

    TempDir dir;
    MemoryImagePtr source = countingImage(UINT16, 9, 7, 3);
    source->pixelSizeX = source->pixelSizeY = 2e-05;
    writeToTiffFile(dir / "deflate.tif", *source);
    TiffPage page;
    page.width = 6;
    page.height = 5;
    // Five rows at two to a strip give strips of 2, 2 and 1 rows, so the short last strip is among
    // the mutated structures too.
    page.rowsPerStrip = 2;
    page.xResolution = page.yResolution = 300.0f;
    page.resolutionUnit = RESUNIT_INCH;
    writeTiffWithLibtiff(dir / "plain.tif", {page, page});
    const std::string seeds[] = {readFile(dir / "deflate.tif"), readFile(dir / "plain.tif")};

    // The fixed seed makes the generator give the same numbers in each run, so a failing copy can
    // be produced again.
    std::mt19937 random(20240611);
    const uint8_t special[] = {0x00, 0xff, 0x7f, 0x80, 0x01};
    int images = 0;
    int failures = 0;
    for (int copy = 0; copy < 400; ++copy) {
        // The two seed files take turns, 200 copies each.
        std::string bytes = seeds[copy % 2];
        const int changes = 1 + static_cast<int>(random() % 4);
        for (int k = 0; k < changes; ++k) {
            const std::size_t at = random() % bytes.size();
            // About one change in three writes a boundary value, which is likelier to upset sizes,
            // counts and offsets; the others keep the low byte of a random number.
            bytes[at] = static_cast<char>(random() % 3 == 0 ? special[random() % 5] : random());
        }
        // Every tenth copy, 40 in all, is also cut short, to anything from an empty file to one
        // byte less than its full length.
        if (copy % 10 == 9) {
            bytes.resize(random() % bytes.size());
        }
        const fs::path path = dir / "mutated.tif";
        writeFile(path, bytes);
        try {
            const MemoryImagePtr image = readFromTiffFile(path, -1, -1);
            // A damaged header may still give an image, but its storage must then fit the type and
            // sizes it reports.
            ASSERT_EQ(image->storage.size(), imageByteCount(image->type, image->xSize, image->ySize, image->zSize));
            ++images;
        } catch (const std::exception&) {
            ++failures;
        }
        // The size probe has a try block of its own so that it also runs on files the full read
        // refused. Throwing is an acceptable result here.
        try {
            int width = 0;
            int height = 0;
            getImageSize(path, width, height);
        } catch (const std::exception&) {
        }
    }
    // Each copy ends in exactly one of the two counters. The checks below make sure the mutations
    // are neither so mild that nothing fails nor so harsh that nothing can be read.
    EXPECT_EQ(images + failures, 400);
    EXPECT_GT(failures, 0);
    EXPECT_GT(images, 0);

    // Handlers and log filter belong to the whole process; left as they were, they would silence
    // later tests in the same program. reset_filter removes the filter altogether and does not
    // bring back an earlier one.
    TIFFSetErrorHandler(previousError);
    TIFFSetWarningHandler(previousWarning);
    boost::log::core::get()->reset_filter();
}
