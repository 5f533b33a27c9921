// What a run finds in its output folder: the images of an earlier run it leaves, and the room of those it
// writes again.

#include "cmd/OutputFolder.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(OutputFolder, OnlyImagesTheRunWritesAgainCountAsReplaced) {
    // An earlier run of 3 projections, 2 references and 1 dark, its projections and references also per
    // component (2 components); files of other names are never counted.
    const std::vector<std::string> earlier = {
        "proj_0000.tif", "proj_0001.tif", "proj_0002.tif", "ref_0000.tif", "ref_0001.tif", "dark_0000.tif",
        "proj_0000_component_000.tif", "proj_0000_component_001.tif", "proj_0002_component_001.tif",
        "ref_0001_component_000.tif", "notes.txt", "rec_0000.tif"};
    TempDir dir;
    for (const std::string& name : earlier) {
        writeFile(dir / name, std::string(10, 'x'));
    }
    struct Case {
        const char* what;
        SeriesOutput output;
        int earlierImages;       // left as they are
        std::uint64_t replaced;  // bytes written again
    };
    const Case cases[] = {
        {"the same run", {{{"proj_", 3}, {"ref_", 2}, {"dark_", 1}}, 2}, 0, 100},
        {"the same series without components: every component image stays",
         {{{"proj_", 3}, {"ref_", 2}, {"dark_", 1}}, 0}, 4, 60},
        {"one component fewer", {{{"proj_", 3}, {"ref_", 2}, {"dark_", 1}}, 1}, 2, 80},
        {"a smaller run with components", {{{"proj_", 1}, {"ref_", 1}, {"dark_", 1}}, 2}, 5, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(countImagesOfEarlierRuns(dir.path().string(), c.output), c.earlierImages);
        EXPECT_EQ(replacedImageBytes(dir.path().string(), c.output), c.replaced);
    }
}

TEST(OutputFolder, DarkImagesHaveNoComponents) {
    const SeriesOutput output{{{"proj_", 2}, {"ref_", 1}, {"dark_", 3}}, 2};
    const std::uint64_t image = 4 * 16 * 12 + 4096;
    EXPECT_EQ(seriesOutputBytes(output, 16, 12), (2 * 3 + 1 * 3 + 3) * image);
}

} // namespace
