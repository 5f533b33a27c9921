// The GPU backprojection's voxel rule, batches and memory wait, run on the host: the texture read's twin
// against the CPU rule, the documented rounding differences, and waitForGpuMemory with a fake device.

#include "PreprocessingFixtures.h"

#include "reconstruction/BackprojectionRows.h"
#include "reconstruction/BackprojectionTexture.h"
#include "reconstruction/GpuMemoryWait.h"
#include "reconstruction/ReconstructionMatrices.h"
#include "world/World.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

// A cone-beam World on a random window of rows: the texture rule and the CPU rule give the same slab.
TEST(TexturedBackprojection, EqualsTheCpuRuleAwayFromExactHalves) {
    World world;
    world.width = 24;
    world.height = 16;
    world.n = 12;
    world.detector.screen.pixelSize_X = 1e-4;
    world.detector.screen.pixelSize_Y = 1e-4;
    world.updateAutoGeometry();
    const std::vector<glm::mat4> views = reconstructionMatrices(world);
    std::vector<float> matrices(views.size() * 16);
    for (std::size_t k = 0; k < views.size(); ++k) {
        std::memcpy(&matrices[k * 16], &views[k][0][0], 64);
    }
    // The window holds rows 3 to 12 of the 16, so a projected row can be on the detector and still
    // have no data in the block.
    const int rows = 10;
    const int firstRow = 3;
    std::mt19937 random(11);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    std::vector<float> block(views.size() * rows * 24);
    for (float& v : block) {
        v = value(random);
    }

    const int X = world.volumeSize_x;
    const int Y = world.volumeSize_y;
    const int c = 4;
    const int z0 = 6;
    std::vector<float> slab(static_cast<std::size_t>(X) * Y * c, 0.0f);
    // The texture wraps the block's own memory, one layer of 24 × 10 pixels for each view, so both
    // rules read the same values.
    backprojectSlabTextured(HostLayeredTexture{block.data(), 24, rows}, 12, slab.data(), c, Y, X, matrices.data(), z0,
                            firstRow);
    int reached = 0;
    for (int zs = 0; zs < c; ++zs) {
        for (int y = 0; y < Y; ++y) {
            for (int x = 0; x < X; ++x) {
                // The slab starts at plane z0, so the rule is given zs + z0 while the slab's index
                // uses zs alone: zs = 1 is plane 7 of the volume.
                const float cpu =
                    backprojectVoxel(matrices.data(), 12, block.data(), 24, rows, firstRow, static_cast<float>(x),
                                     static_cast<float>(y), static_cast<float>(zs + z0));
                reached += cpu != 0.0f;
                ASSERT_EQ(slab[(static_cast<std::size_t>(zs) * Y + y) * X + x], cpu) << x << ", " << y << ", " << zs;
            }
        }
    }
    // More than half of the voxels must have a nonzero sum. Otherwise the equality above could
    // hold merely because both sides are zero.
    EXPECT_GT(reached, X * Y * c / 2);

    // With a short scan's distance weight, the CPU row loop's sums.
    const float wAxis = 0.5f;
    // Clears the sums of the first pass, so the next comparison sees the weighted ones alone.
    std::fill(slab.begin(), slab.end(), 0.0f);
    backprojectSlabTextured(HostLayeredTexture{block.data(), 24, rows}, 12, slab.data(), c, Y, X, matrices.data(), z0,
                            firstRow, wAxis);
    const RowSamples batch{matrices.data(), 12, block.data(), 24, rows, firstRow, wAxis};
    int weighted = 0;
    for (int zs = 0; zs < c; ++zs) {
        for (int y = 0; y < Y; ++y) {
            std::vector<float> sums(static_cast<std::size_t>(X), 0.0f);
            accumulateRowSamplesScalar(batch, X, static_cast<float>(y), static_cast<float>(zs + z0), sums.data());
            for (int x = 0; x < X; ++x) {
                const float unweighted =
                    backprojectVoxel(matrices.data(), 12, block.data(), 24, rows, firstRow, static_cast<float>(x),
                                     static_cast<float>(y), static_cast<float>(zs + z0));
                // Counts the voxels that the weight changes. Without this, a weight ignored by
                // both rules would go unnoticed.
                weighted += sums[x] != unweighted;
                ASSERT_EQ(slab[(static_cast<std::size_t>(zs) * Y + y) * X + x], sums[x])
                    << x << ", " << y << ", " << zs;
            }
        }
    }
    EXPECT_GT(weighted, X * Y * c / 2);
}

// u = −0.5 reads column 0 on the GPU (floor(u + 0.5)) and is rejected on the CPU (rounding away from zero);
// u = W − 0.5 falls outside on both; u = −0.4 reads column 0 on both.
TEST(TexturedBackprojection, RoundsHalvesUpwards) {
    const int width = 4;
    const std::vector<float> ones(width, 1.0f);
    const HostLayeredTexture texture{ones.data(), width, 1};
    const struct {
        float u;
        float gpu;
        float cpu;
    } cases[] = {{-0.5f, 1.0f, 0.0f}, {-0.4f, 1.0f, 1.0f}, {width - 0.5f, 0.0f, 0.0f}, {-0.6f, 0.0f, 0.0f}};
    // With u = −0.6 the two rules agree again: floor(−0.1) and rounding both give −1, outside.
    // With u = 3.5 both give column 4, one past the last.
    for (const auto& c : cases) {
        const glm::mat4 m = straightView(c.u, 0.0f);
        EXPECT_EQ(backprojectVoxelTextured(&m[0][0], 1, texture, 0, 0.0f, 0.0f, 0.0f), c.gpu) << c.u;
        EXPECT_EQ(backprojectVoxel(&m[0][0], 1, ones.data(), width, 1, 0, 0.0f, 0.0f, 0.0f), c.cpu) << c.u;
    }
}

TEST(TexturedBackprojection, BatchesOfAtMost2048Layers) {
    // Layers of 10 · 100 pixels are so small that the layer limit decides, not the memory budget:
    // 3000 layers need two batches, evened out to 1500 each.
    const Split split = textureBatchSplit(3000, 10, 100);
    EXPECT_EQ(split.size, 1500);
    EXPECT_EQ(split.count, 2);
    const Split wide = textureBatchSplit(300, 511, 1023); // 2^27 / (511 · 1023) = 256
    EXPECT_EQ(wide.size, 150);
    EXPECT_EQ(wide.count, 2);
}

namespace {

// A device whose free memory grows by `step` bytes at every pause, up to its total.
struct FakeDevice {
    std::size_t freeBytes;
    std::size_t totalBytes;
    // With the default of 0 no memory is ever freed, so a wait can end only by the poll limit or a
    // cancel.
    std::size_t step = 0;
    bool refuse = false;
    bool cancelAfterPause = false;
    int pauses = 0;
    int allocations = 0;
    // Only its address is used, as a non-null result of an allocation.
    int storage = 0;

    // The callbacks hold `this`, so the device must outlive the returned access and must not be
    // replaced by a copy: the counters would then change in the old object.
    GpuMemoryAccess access() {
        GpuMemoryAccess a;
        a.query = [this](std::size_t& f, std::size_t& t) {
            f = freeBytes;
            t = totalBytes;
            return true;
        };
        a.allocate = [this](void** pointer, std::size_t) {
            // The pointer is set even when the allocation is then refused. The caller's pointer
            // must still end up null, so the wait can't simply pass this value on.
            ++allocations;
            *pointer = &storage;
            return !refuse;
        };
        // The cancel shows only after the first pause, so it meets a wait that has already begun.
        a.cancelled = [this] { return cancelAfterPause && pauses > 0; };
        // Stands in for sleeping: time passes by counting, and the free memory grows at once.
        a.pause = [this] {
            ++pauses;
            freeBytes = std::min(totalBytes, freeBytes + step);
        };
        a.pollLimit = 5;
        return a;
    }
};

} // namespace

TEST(GpuMemoryWait, CasesOfAFakeDevice) {
    // The device's braces give free bytes, total bytes, step, refuse and cancelAfterPause, in that
    // order. In the third case 100 + 3 · 300 = 1000 bytes are free after three pauses, and exactly
    // the requested amount is enough. A request of 3000 on a device of 2000 is turned down without
    // a pause or an allocation.
    const struct {
        const char* what;
        FakeDevice device;
        std::size_t request;
        GpuMemoryResult result;
        int pauses;
        int allocations;
    } cases[] = {
        {"enough free memory", {1000, 2000}, 500, GpuMemoryResult::Allocated, 0, 1},
        {"larger than the device", {1000, 2000}, 3000, GpuMemoryResult::LargerThanDevice, 0, 0},
        {"freed after three polls", {100, 2000, 300}, 1000, GpuMemoryResult::Allocated, 3, 1},
        {"never freed: the poll limit", {100, 2000}, 1000, GpuMemoryResult::TimedOut, 5, 0},
        {"cancelled while waiting", {100, 2000, 0, false, true}, 1000, GpuMemoryResult::Cancelled, 1, 0},
        {"allocation refused", {1000, 2000, 0, true}, 500, GpuMemoryResult::AllocationFailed, 0, 1},
    };
    // Each case is copied because the table is const and the wait changes the device's counters.
    // The access below is taken from this copy, whose counters are then checked.
    for (auto c : cases) {
        void* pointer = nullptr;
        EXPECT_EQ(waitForGpuMemory(&pointer, c.request, c.device.access()), c.result) << c.what;
        EXPECT_EQ(c.device.pauses, c.pauses) << c.what;
        EXPECT_EQ(c.device.allocations, c.allocations) << c.what;
        EXPECT_EQ(pointer != nullptr, c.result == GpuMemoryResult::Allocated) << c.what;
        // The failure text is empty exactly when the memory was allocated, so every other result
        // must come with a message.
        EXPECT_EQ(gpuMemoryFailure(c.result, c.request, "the slab").empty(), c.result == GpuMemoryResult::Allocated)
            << c.what;
    }
}
