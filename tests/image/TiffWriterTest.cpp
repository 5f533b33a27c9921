/*
 * Writes in-memory images with writeToTiffFile into a temporary folder and reads the files back
 * through libtiff, comparing tags, strips and raw pixel bytes with the source image. The helpers
 * feed this round trip: countingImage fills an image with a known byte pattern, sliceBytes gives
 * the expected bytes of one slice, and folderEntries shows what a write left on disk. Further
 * tests cover refused input, a system write error, threads writing at once, and the compressed
 * bytes compared with libtiff's own encoder. Each test has its own folder, so a count of the files
 * there concerns that test alone.
 */
#include "image/ImageFileUtils.h"
#include "image/MemoryImageUtils.h"

#include "TiffFixtures.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <thread>

namespace fs = boost::filesystem;
using boost::log::trivial::severity_level;

namespace {

// Lists the direct children of the folder only, in no particular order, so callers count entries
// or visit them all but do not rely on their sequence. Leftover temporary files show up here as
// extra entries.
std::vector<fs::path> folderEntries(const fs::path& folder) {
    std::vector<fs::path> entries;
    for (const auto& entry : fs::directory_iterator(folder)) {
        entries.push_back(entry.path());
    }
    return entries;
}

// An image whose bytes count up, so that any misplaced byte shows.
MemoryImagePtr countingImage(ImageDataType type, std::size_t x, std::size_t y, std::size_t z) {
    // The bytes run 1, 2, ... 255, 0, 1 and so on, repeating after 256. With rows of 400 bytes,
    // each row starts 144 further on (modulo 256) than the row before, so exchanged neighbouring
    // rows do not compare equal.
    MemoryImagePtr image = createMemoryImage(type, x, y, z);
    std::iota(image->storage.begin(), image->storage.end(), uint8_t{1});
    return image;
}

// Takes the slice as one run of bytes starting at row 0, without padding between rows. The
// explicit length matters: the pixel data contains zero bytes, at which a plain C string would
// end.
std::string sliceBytes(const MemoryImage& image, std::size_t z) {
    const std::size_t bytes = image.xSize * image.ySize * image.getBytesPerPixel();
    return std::string(static_cast<const char*>(image.getRawDataPtr(z, 0)), bytes);
}

} // namespace

TEST(TiffWriter, FloatPageCarriesTheWholeTagSet) {
    TempDir dir;
    MemoryImagePtr image = countingImage(FLOAT32, 100, 50, 1);
    // Pixel sizes are in metres while the tags count pixels per centimetre: 0.01 / 1e-05 = 1000,
    // the resolution expected below.
    image->pixelSizeX = 1e-05;
    image->pixelSizeY = 1e-05;
    writeToTiffFile(dir / "p.tif", *image);

    const TiffPtr tiff = openForReading(dir / "p.tif");
    ASSERT_TRUE(tiff);
    TIFF* t = tiff.get();
    EXPECT_FALSE(TIFFIsBigTIFF(t));
    EXPECT_EQ(TIFFNumberOfDirectories(t), 1u);
    EXPECT_EQ(tagValue<uint32_t>(t, TIFFTAG_SUBFILETYPE), 2u);
    EXPECT_EQ(tagValue<uint32_t>(t, TIFFTAG_IMAGEWIDTH), 100u);
    EXPECT_EQ(tagValue<uint32_t>(t, TIFFTAG_IMAGELENGTH), 50u);
    EXPECT_EQ(tagValue<uint16_t>(t, TIFFTAG_SAMPLEFORMAT), 3);
    EXPECT_EQ(tagValue<uint16_t>(t, TIFFTAG_BITSPERSAMPLE), 32);
    EXPECT_EQ(tagValue<uint16_t>(t, TIFFTAG_SAMPLESPERPIXEL), 1);
    EXPECT_EQ(tagValue<uint16_t>(t, TIFFTAG_PHOTOMETRIC), PHOTOMETRIC_MINISBLACK);
    EXPECT_EQ(tagValue<uint16_t>(t, TIFFTAG_ORIENTATION), ORIENTATION_TOPLEFT);
    EXPECT_EQ(tagValue<uint16_t>(t, TIFFTAG_COMPRESSION), 32946);
    // A tag that was not written comes back without a value, which is how the tests tell an absent
    // tag from one holding a default.
    EXPECT_FALSE(tagValue<uint16_t>(t, TIFFTAG_PREDICTOR).has_value());
    EXPECT_EQ(tagValue<float>(t, TIFFTAG_XRESOLUTION), 1000.0f);
    EXPECT_EQ(tagValue<float>(t, TIFFTAG_YRESOLUTION), 1000.0f);
    EXPECT_EQ(tagValue<uint16_t>(t, TIFFTAG_RESOLUTIONUNIT), RESUNIT_CENTIMETER);
    // Both start at 9, a value that neither field may have, so a field left unwritten by the call
    // cannot pass for a correct one.
    uint16_t page = 9, pages = 9;
    ASSERT_EQ(TIFFGetField(t, TIFFTAG_PAGENUMBER, &page, &pages), 1);
    EXPECT_EQ(page, 0);
    EXPECT_EQ(pages, 1);
    // libtiff hands out a pointer to its own string here; it must not be freed and is good only
    // while the file stays open on this page.
    char* software = nullptr;
    ASSERT_EQ(TIFFGetField(t, TIFFTAG_SOFTWARE, &software), 1);
    EXPECT_STREQ(software, "Tarvesk/Quillon");

    // 8192 bytes per strip at most: 20 rows of 400 bytes, so strips of 20, 20 and 10 rows.
    EXPECT_EQ(tagValue<uint32_t>(t, TIFFTAG_ROWSPERSTRIP), 20u);
    ASSERT_EQ(TIFFNumberOfStrips(t), 3u);
    // The buffer has room for a full strip of 20 × 400 = 8000 bytes, since size -1 asks for the
    // whole strip. The last strip must decode to its 10 real rows, 4000 bytes, without padding up
    // to a full strip.
    std::string strip(8000, '\0');
    EXPECT_EQ(TIFFReadEncodedStrip(t, 2, strip.data(), -1), 4000);
    EXPECT_EQ(pageBytes(t), sliceBytes(*image, 0));
}

TEST(TiffWriter, SlicesBecomePagesWithSoftwareOnTheFirstOnly) {
    TempDir dir;
    // The stack has 3 × 7 × 5 × 2 = 210 bytes, fewer than 256, so no byte value occurs twice and a
    // page holding the wrong slice cannot match.
    const MemoryImagePtr image = countingImage(UINT16, 7, 5, 3);
    writeToTiffFile(dir / "stack.tif", *image);

    const TiffPtr tiff = openForReading(dir / "stack.tif");
    ASSERT_TRUE(tiff);
    ASSERT_EQ(TIFFNumberOfDirectories(tiff.get()), 3u);
    for (uint16_t z = 0; z < 3; ++z) {
        // Makes page z the current one; the tag and pixel reads that follow all refer to it.
        ASSERT_EQ(TIFFSetDirectory(tiff.get(), z), 1);
        uint16_t page = 9, pages = 9;
        ASSERT_EQ(TIFFGetField(tiff.get(), TIFFTAG_PAGENUMBER, &page, &pages), 1);
        EXPECT_EQ(page, z);
        EXPECT_EQ(pages, 3);
        EXPECT_EQ(tagValue<uint32_t>(tiff.get(), TIFFTAG_SUBFILETYPE), 2u);
        EXPECT_EQ(tagValue<uint16_t>(tiff.get(), TIFFTAG_SAMPLEFORMAT), 1);
        EXPECT_EQ(tagValue<uint16_t>(tiff.get(), TIFFTAG_BITSPERSAMPLE), 16);
        EXPECT_FALSE(tagValue<uint16_t>(tiff.get(), TIFFTAG_RESOLUTIONUNIT).has_value());
        char* software = nullptr;
        // TIFFGetField returns 0 for a missing tag, so pages 1 and 2 must give 0 and only page 0
        // gives 1.
        EXPECT_EQ(TIFFGetField(tiff.get(), TIFFTAG_SOFTWARE, &software), z == 0 ? 1 : 0) << "page " << z;
        EXPECT_EQ(pageBytes(tiff.get()), sliceBytes(*image, z)) << "page " << z;
    }
}

TEST(TiffWriter, EveryPixelTypeGetsItsSampleFormatAndDepth) {
    struct Case {
        ImageDataType type;
        uint16_t sampleFormat;
        uint16_t bits;
    };
    // The sample formats are those of the TIFF standard: 1 for unsigned integers, 2 for signed
    // integers, 3 for floating point. Signed and unsigned types of one depth differ in this tag
    // alone, so a wrong value would change how readers interpret the same bytes.
    const Case cases[] = {{INT8, 2, 8},    {INT16, 2, 16},  {INT32, 2, 32},  {INT64, 2, 64},   {UINT8, 1, 8},
                          {UINT16, 1, 16}, {UINT32, 1, 32}, {UINT64, 1, 64}, {FLOAT32, 3, 32}, {FLOAT64, 3, 64}};
    TempDir dir;
    for (const Case& c : cases) {
        const MemoryImagePtr image = countingImage(c.type, 6, 4, 1);
        // The number of the type goes into the name, so each case writes a new file instead of
        // replacing the one before.
        const fs::path path = dir / ("t" + std::to_string(c.type) + ".tif");
        writeToTiffFile(path, *image);
        const TiffPtr tiff = openForReading(path);
        ASSERT_TRUE(tiff) << c.type;
        EXPECT_EQ(tagValue<uint16_t>(tiff.get(), TIFFTAG_SAMPLEFORMAT), c.sampleFormat) << c.type;
        EXPECT_EQ(tagValue<uint16_t>(tiff.get(), TIFFTAG_BITSPERSAMPLE), c.bits) << c.type;
        EXPECT_EQ(pageBytes(tiff.get()), sliceBytes(*image, 0)) << c.type;
    }
}

TEST(TiffWriter, StripsHoldAtMost8192BytesAndAtLeastOneRow) {
    struct Case {
        ImageDataType type;
        std::size_t width;
        uint32_t rowsPerStrip;
    };
    // Rows per strip are 8192 divided by the bytes per row, rounded down, but at least 1. A row of
    // 2048 floats is exactly 8192 bytes and gives 1; 4096 floats are 16384 bytes, where the
    // division gives 0 and the minimum applies. Three UINT8 pixels give 8192 / 3 = 2730, which is
    // not cut down to the 3 rows the image has.
    const Case cases[] = {{FLOAT32, 2048, 1}, {FLOAT32, 4096, 1}, {FLOAT32, 100, 20}, {UINT8, 3, 2730}};
    TempDir dir;
    for (const Case& c : cases) {
        // The same name is used for all cases. The reader of the previous case was closed at the
        // end of its loop pass, so each write replaces a file that is no longer open here.
        writeToTiffFile(dir / "s.tif", *createMemoryImage(c.type, c.width, 3, 1));
        const TiffPtr tiff = openForReading(dir / "s.tif");
        ASSERT_TRUE(tiff);
        EXPECT_EQ(tagValue<uint32_t>(tiff.get(), TIFFTAG_ROWSPERSTRIP), c.rowsPerStrip) << c.width;
    }
}

TEST(TiffWriter, ResolutionOnlyWithAPositivePixelWidth) {
    TempDir dir;
    // Two slices, so that a message given once per page can be told from one given once per file.
    MemoryImagePtr image = createMemoryImage(FLOAT32, 4, 4, 2);
    {
        // The X size alone decides whether a resolution is attempted: the Y size here is valid,
        // yet neither tag is written, and leaving them out is normal and gives no warning.
        image->pixelSizeX = -1.0;
        image->pixelSizeY = 2e-05;
        LogCapture capture;
        writeToTiffFile(dir / "none.tif", *image);
        EXPECT_TRUE(capture.messages(severity_level::warning).empty());
        const TiffPtr tiff = openForReading(dir / "none.tif");
        EXPECT_FALSE(tagValue<float>(tiff.get(), TIFFTAG_XRESOLUTION).has_value());
        EXPECT_FALSE(tagValue<uint16_t>(tiff.get(), TIFFTAG_RESOLUTIONUNIT).has_value());
    }
    {
        // libtiff refuses the negative Y resolution: one warning per page, quoted path, page written anyway.
        image->pixelSizeX = 1e-05;
        image->pixelSizeY = -1.0;
        // Quotes in the file name show how the message escapes them: Boost prints a path between
        // double quotes and puts an ampersand before each quote inside it.
        const fs::path path = dir / "say \"hi\".tif";
        LogCapture capture;
        writeToTiffFile(path, *image);
        const auto warnings = capture.messages(severity_level::warning);
        ASSERT_EQ(warnings.size(), 2u);
        EXPECT_EQ(warnings[0], "Failed to write image resolution to tiff image file \"" +
                                   (dir / "say &\"hi&\".tif").string() + "\"");
        const TiffPtr tiff = openForReading(path);
        ASSERT_TRUE(tiff);
        EXPECT_EQ(TIFFNumberOfDirectories(tiff.get()), 2u);
        EXPECT_EQ(tagValue<float>(tiff.get(), TIFFTAG_XRESOLUTION), 1000.0f);
        // libtiff keeps both resolutions under one flag, so the refused Y resolution is stored as 0.
        EXPECT_EQ(tagValue<float>(tiff.get(), TIFFTAG_YRESOLUTION).value_or(0.0f), 0.0f);
        // The unit is left out once the resolution has been refused, although the X value did get
        // into the file.
        EXPECT_FALSE(tagValue<uint16_t>(tiff.get(), TIFFTAG_RESOLUTIONUNIT).has_value());
    }
}

TEST(TiffWriter, FailedWriteLeavesNoFileAndKeepsTheEarlierOne) {
    TempDir dir;
    // ySize is not set here, and the expected message is about the y size. The width, slice count
    // and type are valid, so nothing else can be the cause.
    MemoryImage noRows;
    noRows.type = FLOAT32;
    noRows.xSize = 4;
    noRows.zSize = 1;
    MemoryImage badType;
    badType.type = INVALID;
    badType.xSize = badType.ySize = badType.zSize = 1;
    // This image is valid; its case below fails through the path alone, because the folder
    // "missing" is never created.
    const MemoryImagePtr good = createMemoryImage(UINT8, 2, 2, 1);

    struct Case {
        const MemoryImage* image;
        fs::path path;
        std::string message;
    };
    const Case cases[] = {
        {&noRows, dir / "rows.tif", "Invalid y size, out of image bounds"},
        {&badType, dir / "type.tif", "Unsupported image data type"},
        {good.get(), dir / "missing" / "a.tif",
         "Failed to open tiff image file for writing: " + (dir / "missing" / "a.tif").string() +
             " (No such file or directory)"},
    };
    // The loop checks the exact text and also that the folder is still empty, so neither a partial
    // image nor a temporary file may remain after any of the three failures.
    for (const Case& c : cases) {
        try {
            writeToTiffFile(c.path, *c.image);
            ADD_FAILURE() << "no failure for " << c.path;
        } catch (const std::exception& e) {
            EXPECT_EQ(e.what(), c.message);
        }
        EXPECT_TRUE(folderEntries(dir.path()).empty()) << c.path;
    }

    // An earlier file under the name survives a failed write and is replaced by a good one.
    writeFile(dir / "keep.tif", "earlier");
    // The target must stay untouched until the new content is complete. Opening it for writing
    // directly would already have emptied it before the failure.
    EXPECT_THROW(writeToTiffFile(dir / "keep.tif", noRows), std::runtime_error);
    EXPECT_EQ(readFile(dir / "keep.tif"), "earlier");
    writeToTiffFile(dir / "keep.tif", *createMemoryImage(UINT8, 2, 2, 1));
    EXPECT_TRUE(openForReading(dir / "keep.tif"));
    EXPECT_EQ(folderEntries(dir.path()).size(), 1u) << "no temporary file is left behind";
}

TEST(TiffWriter, BigTiffFromTwoGibibytesOfPixelData) {
    struct Case {
        std::uintmax_t pixelBytes;
        const char* mode;
    };
    // The limit is 2^31 bytes and belongs to BigTIFF, mode "w8"; one byte less still gives the
    // classic format. In image terms, 32768 × 16383 floats are 2147352576 bytes and stay classic,
    // while one more row gives exactly 2147483648. Classic TIFF has 32-bit offsets and cannot
    // address beyond 4 GiB, so the switch comes well before that.
    const Case cases[] = {{0, "w"},
                          {2147483647, "w"},
                          {2147483648, "w8"},
                          {32768ull * 16383 * 4, "w"},
                          {32768ull * 16384 * 4, "w8"},
                          {8ull << 30, "w8"}};
    for (const Case& c : cases) {
        EXPECT_STREQ(tiffWriteMode(c.pixelBytes), c.mode) << c.pixelBytes;
    }
}

// Zero slices are accepted as input: the write must not throw and a file must exist afterwards.
// Only its existence is checked.
TEST(TiffWriter, ImageWithoutSlicesGivesAFileWithoutPages) {
    TempDir dir;
    writeToTiffFile(dir / "empty.tif", *createMemoryImage(FLOAT32, 4, 4, 0));
    EXPECT_TRUE(fs::exists(dir / "empty.tif"));
}

// The renderer, the Monte Carlo engine and the merge write from several threads at once.
TEST(TiffWriter, ConcurrentWritesOfDifferentFilesAreAllComplete) {
    TempDir dir;
    // All threads read this one image and none changes it, so it needs no lock. It must outlive
    // them, which the joins below ensure.
    const MemoryImagePtr image = countingImage(FLOAT32, 64, 48, 2);
    std::vector<std::thread> writers;
    for (int i = 0; i < 8; ++i) {
        // The thread number is captured by value because the loop changes i while earlier threads
        // are still running; by reference, two threads could build the same file name.
        writers.emplace_back([&, i] {
            for (int k = 0; k < 5; ++k) {
                writeToTiffFile(dir / ("w" + std::to_string(i) + "_" + std::to_string(k) + ".tif"), *image);
            }
        });
    }
    for (std::thread& t : writers) {
        t.join();
    }
    // 8 threads × 5 files = 40 entries. A lost file or a leftover temporary one changes the count.
    ASSERT_EQ(folderEntries(dir.path()).size(), 40u);
    for (const fs::path& path : folderEntries(dir.path())) {
        const TiffPtr tiff = openForReading(path);
        ASSERT_TRUE(tiff) << path;
        // The second page is the last one written, so finding it with the right pixels shows that
        // the file was carried through to its end.
        ASSERT_EQ(TIFFSetDirectory(tiff.get(), 1), 1);
        EXPECT_EQ(pageBytes(tiff.get()), sliceBytes(*image, 1)) << path;
    }
}

// Strips are compressed in parallel batches outside libtiff: each must be exactly what libtiff's own Deflate
// codec writes for it, across batch boundaries (1024 strips of 8 KiB per batch).
TEST(TiffWriter, StripsMatchLibtiffsOwnDeflateEncoding) {
    TempDir dir;
    // A row of 2048 floats is 8192 bytes, so each strip is one row and there are 1030 strips: one
    // full batch of 1024 and a second batch of 6.
    MemoryImagePtr image = createMemoryImage(FLOAT32, 2048, 1030, 1);
    float* pixels = static_cast<float*>(image->getRawDataPtr(0, 0));
    for (std::size_t i = 0; i < 2048 * 1030; ++i) {
        pixels[i] = static_cast<float>((i * 2654435761u) % 1000) * 0.001f; // compressible, not trivially so
    }
    writeToTiffFile(dir / "ours.tif", *image);

    TiffPtr reference(TIFFOpen((dir / "libtiff.tif").c_str(), "w"));
    ASSERT_TRUE(reference);
    TIFFSetField(reference.get(), TIFFTAG_IMAGEWIDTH, 2048);
    TIFFSetField(reference.get(), TIFFTAG_IMAGELENGTH, 1030);
    TIFFSetField(reference.get(), TIFFTAG_BITSPERSAMPLE, 32);
    TIFFSetField(reference.get(), TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP);
    TIFFSetField(reference.get(), TIFFTAG_ROWSPERSTRIP, 1);
    TIFFSetField(reference.get(), TIFFTAG_COMPRESSION, COMPRESSION_DEFLATE);
    // The Deflate bytes depend on the library that makes them, so equality can be expected only if
    // libtiff itself uses libdeflate. The value -1 stays in place if the tag cannot be read and
    // then also leads to the skip.
    int subcodec = -1;
    TIFFGetField(reference.get(), TIFFTAG_DEFLATE_SUBCODEC, &subcodec);
    if (subcodec != DEFLATE_SUBCODEC_LIBDEFLATE) {
        GTEST_SKIP() << "this libtiff compresses with zlib: valid Deflate, other bytes";
    }
    for (tstrip_t s = 0; s < 1030; ++s) {
        ASSERT_EQ(TIFFWriteEncodedStrip(reference.get(), s, pixels + s * 2048, 8192), 8192);
    }
    // Closing the reference writes its directory; until then the file cannot be opened and read as
    // a complete TIFF.
    reference.reset();

    const TiffPtr ours = openForReading(dir / "ours.tif");
    const TiffPtr theirs = openForReading(dir / "libtiff.tif");
    ASSERT_TRUE(ours && theirs);
    ASSERT_EQ(TIFFNumberOfStrips(ours.get()), 1030u);
    // Each buffer is twice the size of an uncompressed strip, which leaves room for a strip that
    // compression does not shrink.
    std::string a(16384, '\0'), b(16384, '\0');
    for (tstrip_t s = 0; s < 1030; ++s) {
        // The raw read returns the stored bytes without decompressing them, which is what makes
        // this a comparison of encoders. A failed read returns -1, which is raised to 0 below so
        // that it cannot turn into a huge unsigned length.
        const tmsize_t na = TIFFReadRawStrip(ours.get(), s, a.data(), 16384);
        const tmsize_t nb = TIFFReadRawStrip(theirs.get(), s, b.data(), 16384);
        ASSERT_EQ(a.substr(0, static_cast<std::size_t>(std::max<tmsize_t>(na, 0))),
                  b.substr(0, static_cast<std::size_t>(std::max<tmsize_t>(nb, 0))))
            << "strip " << s;
    }
    // The strips must also decode to the source pixels, which equality of the compressed bytes
    // alone would not show.
    EXPECT_EQ(pageBytes(ours.get()), sliceBytes(*image, 0));
}

// A write that the system refuses (here the file-size limit standing in for a full disk) says why, and
// leaves neither the image nor its temporary file. libtiff's own words about it ("TIFFAppendToStrip: Write
// error at scanline ...", "IO error writing tag data." when the file is closed) are neither printed on standard
// error, where they landed on QuillonCmd's progress line, nor logged: the failure says it.
TEST(TiffWriter, AFailedWriteGivesTheSystemsReason) {
    TempDir dir;
    TempDir scratch;
    // 512 × 512 floats are 1 MiB, 16 times the limit of 64 KiB set below. The pixels must not
    // compress well, or the file could fit and nothing would fail.
    MemoryImagePtr image = createMemoryImage(FLOAT32, 512, 512, 1);
    auto* pixels = static_cast<uint32_t*>(image->getRawDataPtr(0, 0));
    uint32_t state = 12345u;
    for (std::size_t i = 0; i < 512 * 512; ++i) {
        state = state * 1664525u + 1013904223u; // incompressible bits: the file stays near 1 MiB
        pixels[i] = state;
    }
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN); // a refused write, not a killed process
    struct rlimit limited = saved;
    // Only the soft limit is lowered. An unprivileged process may raise it again up to the hard
    // limit, which the restoring call after the write depends on.
    limited.rlim_cur = 64 * 1024;
    // Standard error is redirected at the descriptor, so output is caught whichever library prints
    // it. The capture file lives in its own folder, because the image folder must be empty at the
    // end.
    const int errors = ::open((scratch / "stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(errors, 0);
    // Text still buffered from before must go to the real standard error; flushed later, it would
    // land in the capture file and fail the test.
    std::fflush(stderr);
    const int savedErrors = ::dup(2);
    ASSERT_EQ(::dup2(errors, 2), 2);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    // The capture covers the write only and is set up after the redirection, so log messages and
    // direct prints are checked separately.
    LogCapture capture;
    std::string message;
    try {
        writeToTiffFile(dir / "big.tif", *image);
    } catch (const std::invalid_argument& error) {
        message = error.what();
    }
    ::setrlimit(RLIMIT_FSIZE, &saved);
    // Limit and signal handling belong to the whole process, so both are put back before any check
    // runs; otherwise later tests would write under the 64 KiB limit.
    std::signal(SIGXFSZ, previousHandler);
    // This flush comes before the descriptor is restored, so that text buffered during the write
    // ends up in the capture file and is seen by the check.
    std::fflush(stderr);
    ::dup2(savedErrors, 2);
    ::close(savedErrors);
    ::close(errors);
    EXPECT_EQ(readFile(scratch / "stderr.txt"), "");
    EXPECT_TRUE(capture.messages(severity_level::warning).empty());
    // EFBIG is the error for exceeding the file-size limit. Its text has to appear next to the
    // final path, not the name of a temporary file.
    EXPECT_NE(message.find("tiff image file " + (dir / "big.tif").string() + " (" + std::strerror(EFBIG) + ")"),
              std::string::npos)
        << message;
    EXPECT_TRUE(fs::is_empty(dir.path()));
}
