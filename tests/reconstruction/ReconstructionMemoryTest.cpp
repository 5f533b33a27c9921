// The memory of a reconstruction, known once its inputs are set: each stage counted from what it allocates (the
// mean images, every thread's images and filters, the slab of slices and the window of the stack the
// backprojection holds), the largest of them beside the program, and a run that does not fit refused naming what
// to lower.

#include "reconstruction/ReconstructionMemory.h"
#include "reconstruction/BackprojectionMath.h"
#include "reconstruction/RadioFilters.h"
#include "reconstruction/Reconstruction.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>

namespace {

struct Sizes {
    std::int64_t width, height, projections, x, y, z;
    int threads;
    float deltaOverBeta;
};

std::unique_ptr<Reconstruction> reconstructionOf(const Sizes& s) {
    auto r = std::make_unique<Reconstruction>();
    r->imageWidth = s.width;
    r->imageHeight = s.height;
    r->projectionCount = s.projections;
    r->volumeSizeX = s.x;
    r->volumeSizeY = s.y;
    r->volumeSizeZ = s.z;
    r->Nthreads = s.threads;
    r->deltaOverBeta = s.deltaOverBeta;
    r->pixelSizeX = r->pixelSizeY = 1e-5f;
    r->sampleCameraDist = 0.1f;
    r->sourceSampleDist = 0.2f;
    r->waveLength = 3e-11f;
    return r;
}

} // namespace

TEST(ReconstructionMemory, EachStageHoldsWhatItAllocates) {
    constexpr std::uint64_t start = 300000000;
    const struct Case {
        const char* what;
        Sizes sizes;
    } cases[] = {
        {"the tab's small scan", {16, 16, 8, 8, 8, 4, 1, 0.0f}},
        {"the example's volume", {256, 256, 90, 256, 256, 256, 8, 0.0f}},
        {"a 1200-voxel cube from 1200 x 1200 images", {1200, 1200, 720, 1200, 1200, 1200, 8, 0.0f}},
        {"one slice of 20000 x 20000 voxels", {2048, 2048, 360, 20000, 20000, 1, 4, 0.0f}},
        {"with the Paganin filter", {1024, 1024, 360, 1024, 1024, 1024, 8, 500.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Sizes& s = c.sizes;
        const auto r = reconstructionOf(s);
        const ReconstructionMemoryEstimate estimate = estimateReconstructionMemory(*r, start);
        const double pixels = double(s.width) * double(s.height);
        // The backprojection's slab of slices and its window of a batch of projections, as it splits them.
        const Split slabs = slabSplit(s.x, s.y, s.z);
        const Split batches = batchSplit(s.projections, s.width, s.height);
        EXPECT_EQ(estimate.slabSlices, slabs.size);
        EXPECT_EQ(estimate.batchProjections, batches.size);
        EXPECT_EQ(estimate.slabBytes, static_cast<std::uint64_t>(4.0 * double(s.x) * double(s.y) * slabs.size));
        EXPECT_EQ(estimate.windowBytes, static_cast<std::uint64_t>(4.0 * pixels * batches.size));
        EXPECT_GE(double(estimate.backprojectBytes), double(estimate.slabBytes) + double(estimate.windowBytes) +
                                                         64.0 * s.projections + 4.0 * s.threads * s.x);
        // The two means, and per thread the image it filters, the image as read and the ramp's padded rows.
        const double rampRow = 8.0 * rampPaddedLength(static_cast<int>(s.width));
        EXPECT_GE(double(estimate.perThreadBytes), 8.0 * pixels + 2 * rampRow);
        if (s.deltaOverBeta > 0.0f) {
            const PaganinGrid grid = paganinGrid(
                static_cast<int>(s.width), static_cast<int>(s.height),
                paganinReach(r->paganinDistance(), s.deltaOverBeta, r->waveLength, r->pixelSizeX, r->pixelSizeY));
            EXPECT_GE(double(estimate.perThreadBytes), 8.0 * pixels + 8.0 * grid.width * grid.height);
        }
        EXPECT_GE(double(estimate.preprocessBytes), 8.0 * pixels + s.threads * double(estimate.perThreadBytes));
        EXPECT_GE(double(estimate.meanBytes), 12.0 * pixels);
        const double largest =
            std::max({double(estimate.meanBytes), double(estimate.preprocessBytes), double(estimate.backprojectBytes)});
        EXPECT_GE(double(estimate.bytes), double(start) + largest);
        EXPECT_LE(double(estimate.bytes), double(start) + 1.05 * largest + 64.0 * s.projections + (17 << 20));
    }
}

TEST(ReconstructionMemory, ARunBeyondTheMemoryAvailableIsRefusedNamingWhatToLower) {
    const auto cube = reconstructionOf({1200, 1200, 720, 1200, 1200, 1200, 8, 0.0f});
    const ReconstructionMemoryEstimate estimate = estimateReconstructionMemory(*cube, 100000000);
    const double beyond = double(estimate.bytes - estimate.startBytes);
    const auto justEnough = static_cast<std::uint64_t>(beyond / 0.9) + 1;
    EXPECT_TRUE(reconstructionMemoryFits(estimate, justEnough));
    EXPECT_FALSE(reconstructionMemoryFits(estimate, justEnough - 1000));
    EXPECT_TRUE(reconstructionMemoryFits(estimate, 0)) << "not known: not refused";
    const std::string refusal = reconstructionMemoryRefusal(*cube, estimate, 1000000000);
    EXPECT_EQ(refusal.rfind("The reconstruction needs up to ", 0), 0u) << refusal;
    for (const std::string words :
         {"the 0.100 GB the program holds now, more than the 0.900 GB it can use of the 1.000 GB available now",
          "a volume of 1200 x 1200 x 1200 voxels backprojected in slabs of ", "of the 720 projections of 1200 x 1200",
          "preprocessed on 8 threads (",
          ": lower the ROI (voxels) of the reconstruction, the Number of threads of the Advanced settings or the "
          "width and height of the projections"}) {
        EXPECT_NE(refusal.find(words), std::string::npos) << words << "\n" << refusal;
    }
    // Sizes of absurd magnitude read as more memory than any machine has.
    const auto absurd = reconstructionOf({4000000000, 4000000000, 1, 1, 1, 1, 1, 0.0f});
    EXPECT_EQ(estimateReconstructionMemory(*absurd, 0).bytes, std::numeric_limits<std::uint64_t>::max());
}
