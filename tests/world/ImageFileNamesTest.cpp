// The vocabulary of output images: kinds with their words, units and labels, series file names, which names
// count as a project's generated images and what each is, and directories relative to the project directory.

#include "world/ImageFileNames.h"
#include "world/ImageType.h"

#include <gtest/gtest.h>

#include <string>

TEST(ImageType, WordsUnitsAndLabelsOfTheElevenKinds) {
    const struct {
        int kind;
        const char* name;
        const char* unit;
        const char* label;
    } kinds[] = {
        {PROJECTION_IMAGE, "proj", "counts", "Counts (ADU)"},
        {FLAT_IMAGE, "flat", "counts", "Counts (ADU)"},
        {DARK_IMAGE, "dark", "counts", "Counts (ADU)"},
        {ATTENUATION_IMAGE, "attenuation", "%", "Attenuation (%)"},
        {PHASE_SHIFT_IMAGE, "phaseShift", "rad", "Phase shift (radians)"},
        {INTERSECTION_LENGTH_IMAGE, "intersectionLength", "m", "Intersection length (meters)"},
        {FACES_CROSSED_IMAGE, "nbrFaceCrossed", "", "Intersections (#)"},
        {MCS_TOTAL_IMAGE, "MCS_total", "counts", "Counts (ADU)"},
        {MCS_DIRECT_IMAGE, "MCS_direct", "counts", "Counts (ADU)"},
        {MCS_SCATTER_IMAGE, "MCS_scatter", "counts", "Counts (ADU)"},
        {MCS_SCATTER_FILTERED_IMAGE, "MCS_scatter_filtered", "counts", "Counts (ADU)"},
        {-1, "", "", ""},
        {imageTypeCount, "", "", ""},
        {1000, "", "", ""},
    };
    for (const auto& k : kinds) {
        EXPECT_EQ(imageTypeName(k.kind), k.name) << "kind " << k.kind;
        EXPECT_EQ(imageTypeUnit(k.kind).toStdString(), k.unit) << "kind " << k.kind;
        EXPECT_EQ(imageTypeLabel(k.kind).toStdString(), k.label) << "kind " << k.kind;
    }
}

TEST(ImageFileNames, SeriesIndicesHaveAtLeastFourDigits) {
    EXPECT_EQ(imageSeriesFileName("proj_", 0, ".tif"), "proj_0000.tif");
    EXPECT_EQ(imageSeriesFileName("ref_", 12, ".edf"), "ref_0012.edf");
    EXPECT_EQ(imageSeriesFileName("dark_", 9999, ".tif"), "dark_9999.tif");
    EXPECT_EQ(imageSeriesFileName("proj_", 12345, ".tif"), "proj_12345.tif");
    EXPECT_EQ(imageSeriesFileName("/p/projections/MCS_scatter_filtered_", 40, ".tif"),
              "/p/projections/MCS_scatter_filtered_0040.tif");
}

TEST(ImageFileNames, OnlyTheEnginesOwnNamesCountAsGeneratedImages) {
    using F = ImageFolder;
    const struct {
        F folder;
        const char* name;
        bool generated;
    } names[] = {
        // Series of the renderer, in each extension it may write.
        {F::Projections, "proj_0000.tif", true},
        {F::Projections, "proj_0001.edf", true},
        {F::Projections, "ref_0012.raw", true},
        {F::Projections, "dark_12345.tif", true},
        {F::Projections, "proj_0012_component_003.tif", true},
        // Single images named by their kind, Monte Carlo images, previews, mean images.
        {F::Projections, "flat_0000.tif", true},
        {F::Projections, "phaseShift_0000.tif", true},
        {F::Projections, "nbrFaceCrossed_0000.edf", true},
        {F::Projections, "MCS_scatter_filtered_0040.tif", true},
        {F::Projections, "MCS_direct.tif", true},
        {F::Projections, "preview_attenuation_0000.tif", true},
        {F::Projections, "preview_MCS_total_0000.tif", true},
        {F::Projections, "meanFlat_1024x512.raw", true},
        // Anything else stays, even with an image extension.
        {F::Projections, "photo.tif", false},
        {F::Projections, "image.TIF", false},
        {F::Projections, "proj_0000.TIF", false},
        {F::Projections, "proj_0000.tiff", false},
        {F::Projections, "proj_0000.tif.bak", false},
        {F::Projections, "proj_12.tif", false},
        {F::Projections, "proj_00a0.tif", false},
        {F::Projections, "my_proj_0000.tif", false},
        {F::Projections, "proj_0000_copy.tif", false},
        {F::Projections, "Proj_0000.tif", false},
        {F::Projections, "rec_256x256x128.raw", false},
        {F::Projections, "project.quil", false},
        // Reconstructions: volumes and single slices.
        {F::Reconstructions, "rec_256x256x128.raw", true},
        {F::Reconstructions, "slice_64_256x256x1.raw", true},
        {F::Reconstructions, "rec_256x256x128.tif", true},
        {F::Reconstructions, "rec_256x256.raw", false},
        {F::Reconstructions, "volume.raw", false},
        {F::Reconstructions, "proj_0000.tif", false},
        // The temporary folder: the preprocessed stack and the mean images.
        {F::Temporary, "processedProjs_1024x512x2048.raw", true},
        {F::Temporary, "meanDark_1024x512.raw", true},
        {F::Temporary, "processedProjs_1024x512.raw", false},
        {F::Temporary, "proj_0000.tif", false},
        {F::Temporary, "scratch.raw", false},
    };
    for (const auto& n : names) {
        EXPECT_EQ(isGeneratedImageName(n.folder, n.name), n.generated)
            << n.name << " in folder " << static_cast<int>(n.folder);
    }
}

// The kinds the questions before a deletion count by: each generated name by what it is, a sidecar apart
// whatever it goes with.
TEST(ImageFileNames, EachGeneratedFileIsOfTheKindItsNameSays) {
    using K = GeneratedFileKind;
    const struct {
        const char* name;
        K kind;
    } names[] = {
        {"proj_0000.tif", K::Radiograph},
        {"proj_12345.edf", K::Radiograph},
        {"ref_0009.tif", K::Reference},
        {"flat_0000.tif", K::Reference},
        {"dark_0004.tif", K::Dark},
        {"proj_0012_component_003.tif", K::ComponentImage},
        {"ref_0000_component_001.tif", K::ComponentImage},
        {"attenuation_0000.tif", K::OtherKind},
        {"phaseShift_0000.tif", K::OtherKind},
        {"intersectionLength_0000.edf", K::OtherKind},
        {"nbrFaceCrossed_0000.tif", K::OtherKind},
        {"MCS_scatter_filtered_0040.tif", K::MonteCarlo},
        {"MCS_direct.tif", K::MonteCarlo},
        {"preview_proj_0000.tif", K::Preview},
        {"preview_MCS_total_0000.tif", K::Preview},
        {"meanFlat_256x256.raw", K::MeanImage},
        {"meanDark_1024x512.raw", K::MeanImage},
        {"rec_256x256x128.raw", K::Volume},
        {"slice_64_256x256x1.raw", K::Slice},
        {"processedProjs_256x256x90.raw", K::ProcessedStack},
        {"meanFlat_256x256.raw.inputs", K::Sidecar},
        {"processedProjs_256x256x90.raw.inputs", K::Sidecar},
    };
    for (const auto& n : names) {
        EXPECT_EQ(generatedFileKind(n.name), n.kind) << n.name;
    }
}

TEST(ImageFileNames, RelativePathInsideTheBaseOnly) {
    const struct {
        const char* base;
        const char* path;
        const char* relative;
    } cases[] = {
        {"/data/p1", "/data/p1/projections", "projections"},
        {"/data/p1", "/data/p1/./out/../recon", "recon"},
        {"/data/p1", "/data/p1/a/b", "a/b"},
        {"/data/p1", "/data/p2", ""},
        {"/data/p1", "/data/p10/projections", ""},
        {"/data/p1", "/data/p1", ""},
        {"/data/p1", "/data", ""},
        {"/data/p1", "/data/p1/../p1/x", "x"},
        {"/data/p1", "/data/p1/..", ""},
        // Trailing separators, as the loading worker's "/projections/" presets have them.
        {"/data/p1/", "/data/p1/projections", "projections"},
        {"/data/p1/", "/data/p1/projections/", "projections"},
        {"/data/p1", "/data/p1/projections/", "projections"},
        {"/data/p1/", "/data/p1/", ""},
        {"/data/p1/.", "/data/p1/recon", "recon"},
        // Relative bases and paths compare lexically; an absolute path is never inside a relative base.
        {"p1", "p1/projections", "projections"},
        {"p1", "/p1/projections", ""},
        {"/", "/data", "data"},
        {"", "/data/p1", ""},
        {"", "data", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(relativePath(c.base, c.path), c.relative) << "base " << c.base << ", path " << c.path;
    }
}
