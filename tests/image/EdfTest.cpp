#include "image/EdfImage.h"
#include "image/ImageFileUtils.h"

#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace fs = boost::filesystem;
using boost::log::trivial::severity_level;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace {

const std::vector<float> sixValues = {1.5f, -2.0f, 3.25f, 0.0f, -0.5f, 1e6f};

std::string floatBytes(const std::vector<float>& values, bool bigEndian) {
    std::string bytes(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(float));
    if (bigEndian) {
        for (std::size_t i = 0; i < bytes.size(); i += 4) {
            std::swap(bytes[i], bytes[i + 3]);
            std::swap(bytes[i + 1], bytes[i + 2]);
        }
    }
    return bytes;
}

// An EDF file: "{", the header lines, blanks up to headerSize - 2, "}" and a line feed, then the pixels.
std::string edfFile(const std::string& lines, const std::vector<float>& pixels = sixValues,
                    std::size_t headerSize = 1024, bool bigEndian = false) {
    std::string header = "{\n" + lines;
    header.resize(headerSize - 2, ' ');
    return header + "}\n" + floatBytes(pixels, bigEndian);
}

const std::string size3x2 = "Dim_1 = 3 ;\nDim_2 = 2 ;\n";

std::vector<float> pixelsOf(const MemoryImage& image) {
    std::vector<float> pixels(image.xSize * image.ySize);
    std::memcpy(pixels.data(), image.data, pixels.size() * sizeof(float));
    return pixels;
}

} // namespace

TEST(EdfImage, WrittenFileReadsBackThroughBothReaders) {
    TempDir dir;
    EdfImage written;
    written.width = 3;
    written.height = 2;
    written.getDataRef() = sixValues;
    const fs::path path = dir / "frame.edf";
    written.write(path.string());

    const std::string bytes = readFile(path);
    ASSERT_EQ(bytes.size(), 1024u + 24u);
    EXPECT_EQ(bytes.substr(0, 105), "{\nHeaderID = EH:000001:000000:000000 ;\nImage = 0 ;\nSize = 24 ;\nDim_1 = 3 ;\n"
                                    "Dim_2 = 2 ;\nDataType = Float;\n");
    EXPECT_EQ(bytes.substr(1020, 4), "  }\n");

    LogCapture capture;
    const MemoryImagePtr image = readFromEdfFile(path);
    EXPECT_EQ(image->type, FLOAT32);
    EXPECT_EQ(image->xSize, 3u);
    EXPECT_EQ(image->ySize, 2u);
    EXPECT_EQ(image->zSize, 1u);
    EXPECT_EQ(pixelsOf(*image), sixValues) << "negative values are kept";
    EXPECT_EQ(image->pixelSizeX, -1.0);
    EXPECT_EQ(capture.messages(severity_level::warning),
              std::vector<std::string>{"Failed to read edf pixel size from file \"" + path.string() + "\""});

    CaptureStderr();
    const EdfImage read(path.string());
    EXPECT_EQ(GetCapturedStderr(), "WARNING missing pixel size in the EDF file : " + path.string() + "\n");
    EXPECT_EQ(read.getWidth(), 3);
    EXPECT_EQ(read.getHeight(), 2);
    EXPECT_EQ(read.getData(), sixValues);
    EXPECT_EQ(read.getPixelSizeX(), 0.001f);
}

TEST(EdfImage, WriteRefusesWhatItCannotWriteWholeAndLeavesNoFile) {
    TempDir dir;
    EdfImage image;
    EXPECT_EQ(image.getWidth(), 0);
    EXPECT_EQ(image.getHeight(), 0);
    image.width = 3;
    image.height = 2;
    image.getDataRef() = {1.0f, 2.0f};
    EXPECT_THROW(image.write((dir / "short.edf").string()), std::invalid_argument);
    image.getDataRef() = sixValues;
    EXPECT_THROW(image.write((dir / "missing" / "a.edf").string()), std::invalid_argument);
    image.width = 65536;
    image.height = 65536;
    EXPECT_THROW(image.write((dir / "huge.edf").string()), std::invalid_argument);
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(EdfImage, ReadsAnyHeaderLengthAndTakesThePixelsFromTheEnd) {
    TempDir dir;
    struct Case {
        const char* name;
        std::string bytes;
        int width;
        float pixelSize;
        std::string report;
    };
    const Case cases[] = {
        {"2048-byte header", edfFile(size3x2 + "optic_used = 0.75 um ;\n", sixValues, 2048), 3, 0.75f, ""},
        {"no blanks around '='", edfFile("Dim_1=3 ;\nDim_2 = 2 ;\noptic_used = 2 ;\n"), 3, 2.0f, ""},
        {"no blank before ';'", edfFile("Dim_1 = 3;\nDim_2 = 2 ;\noptic_used = -1 ;\n"), 3, -1.0f, ""},
        {"bytes after the pixels", edfFile(size3x2 + "optic_used = 1 ;\n") + "xxxx", 3, 1.0f, ""},
    };
    for (const Case& c : cases) {
        const fs::path path = dir / "in.edf";
        writeFile(path, c.bytes);
        CaptureStderr();
        const EdfImage image(path.string());
        EXPECT_EQ(GetCapturedStderr(), c.report) << c.name;
        EXPECT_EQ(image.getWidth(), c.width) << c.name;
        EXPECT_EQ(image.getHeight(), 2) << c.name;
        EXPECT_EQ(image.getPixelSizeX(), c.pixelSize) << c.name;
        if (std::string(c.name) == "bytes after the pixels") {
            EXPECT_NE(image.getData(), sixValues) << "taken from the end, shifted by the extra bytes";
        } else {
            EXPECT_EQ(image.getData(), sixValues) << c.name;
        }
    }

    writeFile(dir / "negative.edf", edfFile("Dim_1 = -3 ;\nDim_2 = 2 ;\n"));
    CaptureStderr();
    const EdfImage negative((dir / "negative.edf").string());
    EXPECT_EQ(GetCapturedStderr(), "Invalid EDF file : " + (dir / "negative.edf").string() + "\n");
    EXPECT_EQ(negative.getWidth(), 0);
    EXPECT_TRUE(negative.getData().empty());
}

TEST(EdfReader, HeaderEdgeCases) {
    TempDir dir;
    const fs::path path = dir / "in.edf";
    const std::string sizeError = "Failed to read edf image size from file " + path.string();
    const std::string dataError = "Error while reading data from raw image file " + path.string();

    struct Case {
        const char* name;
        std::string bytes;
        std::string message; // empty: the read succeeds with sixValues
        double pixelSize;
        bool pixelSizeWarning;
    };
    const Case cases[] = {
        {"standard", edfFile(size3x2 + "optic_used = 7.5e-06 ;\n"), "", 7.5e-06, false},
        {"blank-padded values", edfFile("Dim_1 =    3    ;\nDim_2 = 2\t ;\noptic_used =  2e-05  ;\n"), "", 2e-05,
         false},
        {"optic_used with a unit", edfFile(size3x2 + "optic_used = 0.75 um ;\n"), "", -1.0, true},
        {"optic_used of 0", edfFile(size3x2 + "optic_used = 0 ;\n"), "", -1.0, false},
        {"optic_used last, unterminated", edfFile(size3x2 + "optic_used = 3e-06"), "", 3e-06, false},
        {"2048-byte header, keys past 1024",
         edfFile(std::string(1100, ' ') + size3x2 + "optic_used = 1e-05 ;\n", sixValues, 2048), "", 1e-05, false},
        {"big-endian", edfFile(size3x2 + "ByteOrder = HighByteFirst ;\noptic_used = 1 ;\n", sixValues, 1024, true), "",
         1.0, false},
        {"little-endian named", edfFile(size3x2 + "ByteOrder = LowByteFirst ;\noptic_used = 1 ;\n"), "", 1.0, false},
        {"FloatValue type", edfFile(size3x2 + "DataType = FloatValue ;\noptic_used = 1 ;\n"), "", 1.0, false},
        {"NUL before the height", edfFile(std::string("Dim_1 = 3 ;\n\0", 13) + "Dim_2 = 2 ;\n"), sizeError, 0, false},
        {"no blanks around '='", edfFile("Dim_1=3 ;\nDim_2 = 2 ;\n"), sizeError, 0, false},
        {"no blank before ';'", edfFile("Dim_1 = 3;\nDim_2 = 2 ;\n"), sizeError, 0, false},
        {"negative width", edfFile("Dim_1 = -3 ;\nDim_2 = 2 ;\n"), sizeError, 0, false},
        {"integer pixels", edfFile(size3x2 + "DataType = UnsignedShort ;\n"),
         "Unsupported edf data type UnsignedShort in file " + path.string(), 0, false},
        {"unknown byte order", edfFile(size3x2 + "ByteOrder = Middle ;\n"),
         "Unsupported edf byte order Middle in file " + path.string(), 0, false},
        {"too few pixels", edfFile(size3x2, {1.0f, 2.0f}), dataError, 0, true},
        {"sizes that overflow", edfFile("Dim_1 = 4294967296 ;\nDim_2 = 4294967296 ;\n"),
         "Image size 4294967296 x 4294967296 x 1 of 4-byte pixels does not fit in memory", 0, true},
        {"huge sizes, small file", edfFile("Dim_1 = 100000 ;\nDim_2 = 100000 ;\n"), dataError, 0, true},
        {"short file without brace", "Dim_1 = 3 ;\nDim_2 = 2 ;\n", dataError, 0, true},
    };
    for (const Case& c : cases) {
        writeFile(path, c.bytes);
        LogCapture capture;
        try {
            const MemoryImagePtr image = readFromEdfFile(path);
            EXPECT_TRUE(c.message.empty()) << c.name << ": no failure";
            EXPECT_EQ(pixelsOf(*image), sixValues) << c.name;
            EXPECT_EQ(image->pixelSizeX, c.pixelSize) << c.name;
            EXPECT_EQ(image->pixelSizeY, c.pixelSize) << c.name;
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(e.what(), c.message) << c.name;
        }
        EXPECT_EQ(capture.messages(severity_level::warning).size(), c.pixelSizeWarning ? 1u : 0u) << c.name;
    }
}

TEST(EdfReader, DegenerateSizesAndMissingFile) {
    TempDir dir;
    writeFile(dir / "w0.edf", edfFile("Dim_1 = 0 ;\nDim_2 = 2 ;\n", {}));
    const MemoryImagePtr empty = readFromEdfFile(dir / "w0.edf");
    EXPECT_EQ(empty->xSize, 0u);
    EXPECT_TRUE(empty->storage.empty());

    writeFile(dir / "h0.edf", edfFile("Dim_1 = 2 ;\nDim_2 = 0 ;\n", {}));
    EXPECT_THROW(
        {
            try {
                readFromEdfFile(dir / "h0.edf");
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "Invalid y size, out of image bounds");
                throw;
            }
        },
        std::runtime_error);

    const fs::path missing = dir / "missing.edf";
    try {
        readFromEdfFile(missing);
        ADD_FAILURE();
    } catch (const std::invalid_argument& e) {
        EXPECT_EQ(e.what(), "EDF image file " + missing.string() + " does not exists");
    }
}
