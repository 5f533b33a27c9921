#include "image/EdfImage.h"
#include "image/ImageFileUtils.h"
#include "image/MemoryImageUtils.h"

#include "TiffFixtures.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace fs = boost::filesystem;
using boost::log::trivial::severity_level;

namespace {

struct Probe {
    int width = -7;
    int height = -7;
    std::string message;
    std::size_t errorRecords = 0;
};

Probe probe(const fs::path& path) {
    Probe result;
    LogCapture capture;
    try {
        getImageSize(path, result.width, result.height);
    } catch (const std::invalid_argument& e) {
        result.message = e.what();
    }
    result.errorRecords = capture.messages(severity_level::error).size();
    return result;
}

std::string edfHeader(const std::string& lines) {
    std::string header = "{\n" + lines;
    header.resize(1022, ' ');
    return header + "}\n";
}

} // namespace

TEST(ImageSize, ReadsTheHeaderOfTiffAndEdfFilesInAnyLetterCase) {
    TempDir dir;
    const MemoryImagePtr stack = createMemoryImage(UINT16, 20, 10, 3);
    for (const char* name : {"scan.tif", "scan.TIF", "scan.tiff"}) {
        writeToTiffFile(dir / name, *stack);
    }
    writeFile(dir / "frame.edf", edfHeader("Dim_1 = 2048 ;\nDim_2 = 1024 ;\n")); // the size needs no pixels
    writeFile(dir / "frame.EDF", edfHeader("Dim_1 = 2048 ;\nDim_2 = 1024 ;\n"));

    struct Case {
        const char* name;
        int width, height;
    };
    const Case cases[] = {{"scan.tif", 20, 10},
                          {"scan.TIF", 20, 10},
                          {"scan.tiff", 20, 10},
                          {"frame.edf", 2048, 1024},
                          {"frame.EDF", 2048, 1024}};
    for (const Case& c : cases) {
        const Probe result = probe(dir / c.name);
        EXPECT_EQ(result.message, "") << c.name;
        EXPECT_EQ(result.width, c.width) << c.name;
        EXPECT_EQ(result.height, c.height) << c.name;
    }
}

TEST(ImageSize, FailuresSayWhichFileAndWhetherTheyAreLogged) {
    TempDir dir;
    writeFile(dir / "noheight.edf", edfHeader("Dim_1 = 2048 ;\n"));
    writeFile(dir / "badheight.edf", edfHeader("Dim_1 = 2048 ;\nDim_2 = 10x4 ;\n"));

    struct Case {
        fs::path path;
        std::string message;
        std::size_t errorRecords; // 2 when raised with its stack trace, 0 when thrown directly
    };
    const Case cases[] = {
        {"volume.raw", "Unsupported file type: volume.raw", 2},
        {dir / "missing.tif", "Tiff image file " + (dir / "missing.tif").string() + " does not exists", 0},
        {dir / "missing.edf", "EDF image file " + (dir / "missing.edf").string() + " does not exists", 0},
        {dir / "noheight.edf", "Failed to read edf image size from file " + (dir / "noheight.edf").string(), 0},
        {dir / "badheight.edf", "Failed to read edf image size from file " + (dir / "badheight.edf").string(), 2},
    };
    for (const Case& c : cases) {
        const Probe result = probe(c.path);
        EXPECT_EQ(result.message, c.message);
        EXPECT_EQ(result.errorRecords, c.errorRecords) << c.path;
    }
    EXPECT_EQ(probe(dir / "badheight.edf").width, 2048) << "the width is stored before the height fails";

    // Every page of a TIFF file is checked, and a type the reader cannot allocate still has a size.
    TiffPage full;
    TiffPage preview;
    preview.width = 2;
    writeTiffWithLibtiff(dir / "mixed.tif", {full, preview, full});
    EXPECT_EQ(probe(dir / "mixed.tif").message, "[TIFF] : unconstant image size across directories");
    TiffPage twelveBit;
    twelveBit.bitsPerSample = 12;
    writeTiffWithLibtiff(dir / "twelve.tif", {twelveBit});
    EXPECT_EQ(probe(dir / "twelve.tif").width, 4);
}

TEST(FileNumbers, SortsByTheFileNamesNumber) {
    struct Case {
        std::vector<std::string> input;
        std::vector<std::string> sorted;
    };
    const std::string run = "/data/run20240611123456789/";
    const Case cases[] = {
        {{"proj_10.tif", "proj_9.tif", "proj_0100.tif"}, {"proj_9.tif", "proj_10.tif", "proj_0100.tif"}},
        // Digits of folder names do not count, however long.
        {{run + "proj_10.tif", run + "proj_2.tif", run + "proj_1.tif"},
         {run + "proj_1.tif", run + "proj_2.tif", run + "proj_10.tif"}},
        {{"/a9/p_2.tif", "/a1/p_3.tif", "/a5/p_1.tif"}, {"/a5/p_1.tif", "/a9/p_2.tif", "/a1/p_3.tif"}},
        // Numbers beyond any integer type still order by value; leading zeros do not count.
        {{"s_12345678901234567890.tif", "s_99.tif", "s_0000000000000000000000100.tif"},
         {"s_99.tif", "s_0000000000000000000000100.tif", "s_12345678901234567890.tif"}},
        // The last run of digits is the number; equal numbers order by the whole name.
        {{"scan2_proj_3.tif", "scan1_proj_3.tif", "scan9_proj_1.tif"},
         {"scan9_proj_1.tif", "scan1_proj_3.tif", "scan2_proj_3.tif"}},
        {{"ref.tif", "dark.tif", "proj_0.tif", "proj_1.tif"}, {"dark.tif", "proj_0.tif", "ref.tif", "proj_1.tif"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> names = c.input;
        std::sort(names.begin(), names.end(), compareFileNumbers);
        EXPECT_EQ(names, c.sorted);
    }
    // A strict order: irreflexive and never true both ways.
    for (const char* name : {"ref.tif", "proj_7.tif", ""}) {
        EXPECT_FALSE(compareFileNumbers(name, name)) << name;
    }
    EXPECT_NE(compareFileNumbers("ref.tif", "dark.tif"), compareFileNumbers("dark.tif", "ref.tif"));
    EXPECT_NE(compareFileNumbers("p_01.tif", "p_1.tif"), compareFileNumbers("p_1.tif", "p_01.tif"));
}

TEST(ImageList, PathsAndImagesByIndex) {
    TempDir dir;
    MemoryImagePtr tiffImage = createMemoryImage(FLOAT32, 4, 3, 1);
    writeToTiffFile(dir / "proj_1.tif", *tiffImage);
    EdfImage edf;
    edf.width = 4;
    edf.height = 3;
    edf.getDataRef().assign(12, 2.0f);
    edf.write((dir / "proj_2.edf").string());
    const std::vector<std::string> list = {(dir / "proj_1.tif").string(), (dir / "proj_2.edf").string(),
                                           (dir / "proj_3.TIF").string()};

    EXPECT_EQ(getImagePath(list, 1), dir / "proj_2.edf");
    EXPECT_EQ(loadImage(list, 0)->xSize, 4u);
    EXPECT_EQ(loadImage(list, 1)->ySize, 3u);
    {
        LogCapture capture;
        EXPECT_EQ(getImagePath(list, 3), fs::path());
        EXPECT_EQ(capture.messages(severity_level::error),
                  std::vector<std::string>{"Trying to get an image with index 3 while the number of images is 3"});
    }
    {
        LogCapture capture;
        EXPECT_EQ(loadImage(list, 5), nullptr);
        EXPECT_EQ(capture.messages(severity_level::error),
                  std::vector<std::string>{"Trying to get an image with index 5 while the number of images is 3"});
    }
    {
        LogCapture capture;
        EXPECT_EQ(loadImage(list, 2), nullptr);
        EXPECT_EQ(capture.messages(severity_level::error),
                  std::vector<std::string>{"Unsupported image file extension for file path \"" +
                                           (dir / "proj_3.TIF").string() + "\": only \".tif\" and \".edf\" are read"});
    }
    const std::vector<std::string> missing = {(dir / "gone.tif").string()};
    try {
        loadImage(missing, 0);
        ADD_FAILURE() << "a missing file is a reader failure";
    } catch (const std::invalid_argument& e) {
        EXPECT_EQ(e.what(), "Tiff image file " + missing[0] + " does not exists");
    }
}
