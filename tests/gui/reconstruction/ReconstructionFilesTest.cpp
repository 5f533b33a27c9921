// The reconstruction tab's rules as plain functions: which files a run reads and in which order, the matrix
// of each angle, the result names and labels, the remaining-time text and the pixel read-out's units.

#include "interface/reconstruction/ReconstructionFiles.h"
#include "interface/reconstruction/ReconstructionStatusBarWidget.h"

#include "reconstruction/ReconstructionMatrices.h"
#include "support/TempDir.h"
#include "world/World.h"

#include <glm/vec4.hpp>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace fs = boost::filesystem;

TEST(ReconstructionFiles, OnlyTheRunsTifSeriesAreRead) {
    // Each rejected name breaks one part of the pattern: another prefix (projection_7.tif), no
    // digits at all (proj_.tif), a letter after the number (proj_7a.tif), a longer or other
    // extension. proj_7xtif would pass if a pattern let its dot stand for any character. The
    // number may have any of the lengths shown, with or without leading zeros.
    const struct {
        const char* name;
        SeriesKind kind;
    } cases[] = {
        {"proj_0007.tif", SeriesKind::Projection},
        {"ref_12.tif", SeriesKind::Flat},
        {"dark_0.tif", SeriesKind::Dark},
        {"proj_7.edf", SeriesKind::None},
        {"proj_7a.tif", SeriesKind::None},
        {"projection_7.tif", SeriesKind::None},
        {"proj_7.tiff", SeriesKind::None},
        {"proj_.tif", SeriesKind::None},
        {"proj_7xtif", SeriesKind::None},
        {"meanFlat_16x16.raw", SeriesKind::None},
        {"MCS_scatter_filtered_0000.tif", SeriesKind::None},
    };
    // The file name is streamed into the message because the kind alone would not tell which row
    // failed.
    for (const auto& c : cases) {
        EXPECT_EQ(projectionSeriesKind(c.name), c.kind) << c.name;
    }
}

// The order is by value, 1, 2, 10, whereas plain text order would put 0002 before 1. The folders
// carry digits on purpose: a key made of the digits of the whole path would compare 2024991,
// 20249910 and 2024990002 and put proj_0002 after proj_10. The 30-digit number exceeds a 64-bit
// integer, so the sort must neither throw nor wrap on it.
TEST(ReconstructionFiles, SortsByTheFileNumberIgnoringDigitsOfFolders) {
    std::vector<std::string> paths = {"/scan2024/run99/proj_10.tif", "/scan2024/run99/proj_0002.tif",
                                      "/scan2024/run99/proj_1.tif",
                                      "/scan2024/run99/proj_123456789012345678901234567890.tif"};
    sortByFileNumber(paths);
    EXPECT_EQ(paths, (std::vector<std::string>{"/scan2024/run99/proj_1.tif", "/scan2024/run99/proj_0002.tif",
                                               "/scan2024/run99/proj_10.tif",
                                               "/scan2024/run99/proj_123456789012345678901234567890.tif"}));
}

TEST(ReconstructionFiles, ListsTheThreeSeriesOfAFolderInNumberOrder) {
    TempDir dir;
    const fs::path folder = dir / "run7";
    // The files hold just the letter x, so they must be listed although they are not readable
    // images. The names are given out of order, and the folder name run7 has a digit of its own.
    for (const char* name : {"proj_0010.tif", "proj_0009.tif", "proj_0100.tif", "ref_0001.tif", "ref_0000.tif",
                             "dark_0000.tif", "proj_7.edf", "notes.txt", "meanFlat_8x8.raw"}) {
        writeFile(folder / name, "x");
    }
    const ProjectionSeries series = listProjectionSeries(folder);
    const auto names = [](const std::vector<std::string>& paths) {
        std::vector<std::string> result;
        for (const std::string& path : paths) {
            // The listed paths must keep their folder: a bare file name has an empty parent, which
            // differs from "run7".
            EXPECT_EQ(fs::path(path).parent_path(), fs::path(path).parent_path().parent_path() / "run7");
            result.push_back(fs::path(path).filename().string());
        }
        return result;
    };
    EXPECT_EQ(names(series.projections), (std::vector<std::string>{"proj_0009.tif", "proj_0010.tif", "proj_0100.tif"}));
    EXPECT_EQ(names(series.flats), (std::vector<std::string>{"ref_0000.tif", "ref_0001.tif"}));
    EXPECT_EQ(names(series.darks), (std::vector<std::string>{"dark_0000.tif"}));
}

// A relative folder is appended to the project folder; an absolute one comes back as given and the
// project folder plays no part.
TEST(ReconstructionFiles, RelativeFoldersLieInTheProject) {
    EXPECT_EQ(resolvedFolder("reconstructions", "/data/p1"), fs::path("/data/p1/reconstructions"));
    EXPECT_EQ(resolvedFolder("/elsewhere/rec", "/data/p1"), fs::path("/elsewhere/rec"));
}

// A voxel projects 3.5 detector columns further with the rotation axis 3.5 pixels off centre, at every angle.
TEST(ReconstructionFiles, RotationAxisOffsetShiftsEveryVoxelAlongTheColumns) {
    // The geometry is computed once, before either set of matrices, so the rotation axis is the
    // only input that differs between them.
    World world;
    world.width = 32;
    world.height = 16;
    world.n = 6;
    world.angleRange = 180.0;
    world.autoGeomConfig = true;
    world.updateAutoGeometry();
    world.rotationAxis = 0.0f;
    const std::vector<glm::mat4> centred = reconstructionMatrices(world);
    world.rotationAxis = 3.5f;
    const std::vector<glm::mat4> shifted = reconstructionMatrices(world);
    ASSERT_EQ(centred.size(), 6u);
    ASSERT_EQ(shifted.size(), 6u);
    for (std::size_t i = 0; i < centred.size(); ++i) {
        for (const glm::vec4 voxel : {glm::vec4(0, 0, 0, 1), glm::vec4(31, 5, 15, 1), glm::vec4(16, 30, 8, 1)}) {
            const glm::vec4 a = centred[i] * voxel;
            const glm::vec4 b = shifted[i] * voxel;
            // The matrices are projective, so x and y become detector column and row only after
            // division by w. A voxel at column 10.2 with the centred axis must land at 13.7 with
            // the shifted one, while its row stays the same.
            EXPECT_NEAR(b.x / b.w - a.x / a.w, 3.5, 1e-3) << i;
            EXPECT_NEAR(b.y / b.w, a.y / a.w, 1e-4) << i;
        }
    }
}

TEST(ReconstructionFiles, ResultStemsAndLabels) {
    EXPECT_EQ(volumeStem(256, 256, 128), "rec_256x256x128");
    EXPECT_EQ(sliceStem(64, 256, 256), "slice_64_256x256x1");
    // The labels are asked for a volume of 8 x 8 x 4. Stems of other sizes, without a slice number
    // or with trailing text give an empty label. The slice number is not held against the slice
    // count: slice_10 is accepted although the volume has 4 slices.
    const struct {
        const char* stem;
        const char* label;
    } cases[] = {
        {"rec_8x8x4", "Volume"}, {"slice_2_8x8x1", "Slice 2"}, {"slice_10_8x8x1", "Slice 10"}, {"rec_6x6x4", ""},
        {"slice_2_6x6x1", ""},   {"slice__8x8x1", ""},         {"meanFlat_8x8", ""},           {"rec_8x8x4x", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(resultLabel(c.stem, 8, 8, 4), c.label) << c.stem;
        // Many stems share the empty label, so only a recognised stem can be recovered from its
        // label.
        if (*c.label) {
            EXPECT_EQ(stemOfLabel(c.label, 8, 8, 4), c.stem) << c.label;
        }
    }
}

// Labels sort as text; only ".raw" files count (a ".tif" alone cannot be shown), and only those of the
// present sizes.
TEST(ReconstructionFiles, ListsRawResultsOfThePresentSizesSortedAsText) {
    TempDir dir;
    for (const char* name : {"rec_8x8x4.raw", "slice_5_8x8x1.raw", "slice_10_8x8x1.raw", "slice_7_8x8x1.tif",
                             "rec_6x6x4.raw", "slice_3_6x6x1.raw", "readme.raw"}) {
        writeFile(dir / name, "x");
    }
    // The wanted stem becomes the selected label. Slice 10 comes before Slice 5 because the
    // character 1 sorts before 5.
    const ResultList results = listResults(dir.path(), 8, 8, 4, "slice_5_8x8x1");
    EXPECT_EQ(results.labels, (std::set<std::string>{"Slice 10", "Slice 5", "Volume"}));
    EXPECT_EQ(results.selected, "Slice 5");
    // Slice 7 exists only as a .tif, so it has no entry and nothing is selected; a missing folder
    // gives an empty list instead of an exception.
    EXPECT_EQ(listResults(dir.path(), 8, 8, 4, "slice_7_8x8x1").selected, "");
    EXPECT_TRUE(listResults(dir / "missing", 8, 8, 4, "").labels.empty());
}

TEST(ReconstructionFiles, RemainingTimeText) {
    // The unit is chosen before rounding, so 59.96 reads 60.0 seconds, not one minute. Exactly
    // 3600 still reads as 60 minutes; 3725.5 splits into 1 x 3600 + 2 x 60 + 5.5. Minutes are
    // padded to two characters and seconds to four, hence the double spaces.
    const struct {
        double seconds;
        const char* text;
    } cases[] = {
        {59.96, "Time remaining: 60.0 seconds"},
        {61.0, "Time remaining:  1 minutes  1.0 seconds"},
        {3600.0, "Time remaining: 60 minutes  0.0 seconds"},
        {3725.5, "Time remaining: 1 hours  2 minutes  5.5 seconds"},
        {0.0, "Time remaining:  0.0 seconds"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(remainingTimeText(c.seconds).toStdString(), c.text) << c.seconds;
    }
}

TEST(ReconstructionStatusBarUnits, BandsBySizeOfTheLargerCoordinate) {
    // The factor turns metres into the unit. The rows at the band limits are delicate: as floats,
    // 1e-6f lies just below 1e-6, but 0.001f and 0.1f lie just above their decimal values.
    // Comparing with float instead of double limits can therefore move a limit value into the
    // neighbouring band.
    const struct {
        float magnitude;
        const char* name;
        double factor;
    } cases[] = {
        {5e-7f, "Nanometers", 1e9},   {1e-6f, "Nanometers", 1e9},    {0.0004f, "Micrometers", 1e6},
        {0.001f, "Millimeters", 1e3}, {0.0012f, "Millimeters", 1e3}, {0.1f, "Centimeters", 1e2},
        {0.5f, "Centimeters", 1e2},   {1.0f, "Meters", 1.0},         {2.5f, "Meters", 1.0},
    };
    for (const auto& c : cases) {
        const PositionUnit unit = positionUnit(c.magnitude);
        EXPECT_STREQ(unit.name, c.name) << c.magnitude;
        EXPECT_EQ(unit.factor, c.factor) << c.magnitude;
    }
}
