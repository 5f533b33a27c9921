// The CPU backprojection on small stacks the tests write: the voxel rule, slab and batch sizing, the
// volume file, cancellation, refused inputs and the thread count.

#include "PreprocessingFixtures.h"

#include "reconstruction/BackprojectionMath.h"
#include "reconstruction/BackprojectionRows.h"
#include "reconstruction/ReconstructionMatrices.h"
#include "support/TempDir.h"
#include "world/World.h"

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <mutex>
#include <random>
#include <vector>

namespace fs = boost::filesystem;

namespace {

// The parent directory is created first because an output stream doesn't create one. The floats go
// out as raw native bytes with no header, 4 bytes each, so 48 values make a file of 192 bytes. An
// empty vector still leaves an empty file. The stream closes on return, so the engine finds the
// whole stack.
void writeStack(const fs::path& path, const std::vector<float>& values) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path.string(), std::ios::binary);
    out.write(reinterpret_cast<const char*>(values.data()), static_cast<std::streamsize>(values.size() * 4));
}

// An engine on a stack of `n` projections of width × height, output "<dir>/rec".
std::shared_ptr<Reconstruction> stackEngine(const TempDir& dir, int width, int height, int n,
                                            const std::vector<float>& stack) {
    // The sizes are only what the engine is told to expect. They aren't compared with the length
    // of `stack` here, which lets a test hand over a stack that is too short. The input sits in
    // its own "tmp" directory, apart from the output, so a listing of `dir` shows at once whether
    // a volume file was left.
    auto engine = std::make_shared<Reconstruction>();
    engine->imageWidth = width;
    engine->imageHeight = height;
    engine->projectionCount = n;
    engine->processedProjectionsPath = (dir / "tmp" / "stack.raw").string();
    engine->outputPath = (dir / "rec").string();
    writeStack(engine->processedProjectionsPath, stack);
    return engine;
}

} // namespace

// Halves round away from zero: u = −0.5 gives column −1 (outside), −0.4 gives 0, W − 0.5 gives W (outside).
TEST(BackprojectionRule, RoundsHalvesAwayFromZero) {
    const int width = 4;
    const std::vector<float> ones(width, 1.0f);
    const struct {
        float u;
        float expected;
    } cases[] = {{-0.5f, 0.0f}, {-0.4f, 1.0f}, {width - 0.5f, 0.0f}, {width - 0.6f, 1.0f}, {1.5f, 1.0f}};
    // The voxel is the origin, so its column is c.u itself, and the one row is all ones: a sum of
    // 1 means some column was read, 0 that none was. With u = 1.5 the column is 2, inside the
    // four.
    for (const auto& c : cases) {
        const glm::mat4 m = straightView(c.u, 0.0f);
        EXPECT_EQ(backprojectVoxel(&m[0][0], 1, ones.data(), width, 1, 0, 0.0f, 0.0f, 0.0f), c.expected) << c.u;
    }
    // The row comes back already rounded: 2.5 gives 3, where rounding to even would give 2. The
    // temporary matrix lives until the end of the full expression, so the pointer into it stays
    // valid during the call.
    EXPECT_EQ(projectVoxel(&straightView(-0.5f, 2.5f)[0][0], 0.0f, 0.0f, 0.0f).v, 3.0f);
}

TEST(BackprojectionRule, NaNValuesAndRowsOutsideTheWindowAddNothing) {
    // Row by row: row 5 holds 1 and NaN, row 6 holds 4 and 8. The views at column 0 therefore read
    // 1 or 4, and the view at column 1 reads NaN or 8.
    const std::vector<float> block{1.0f, std::numeric_limits<float>::quiet_NaN(), 4.0f, 8.0f};
    const glm::mat4 views[3] = {straightView(0.0f, 5.0f), straightView(1.0f, 5.0f), straightView(0.0f, 6.0f)};
    // Window of rows 5 and 6, two columns; each view reads its own block.
    std::vector<float> blocks;
    for (int k = 0; k < 3; ++k) {
        blocks.insert(blocks.end(), block.begin(), block.end());
    }
    float matrices[48];
    for (int k = 0; k < 3; ++k) {
        // 64 bytes are the 16 floats of one matrix, stored column after column as glm keeps them.
        std::memcpy(matrices + 16 * k, &views[k][0][0], 64);
    }
    // z = 0: rows 5, 5, 6 -> 1 + NaN (skipped) + 4; z = 1: rows 6, 6, 7 (outside) -> 4 + 8.
    EXPECT_EQ(backprojectVoxel(matrices, 3, blocks.data(), 2, 2, 5, 0.0f, 0.0f, 0.0f), 5.0f);
    EXPECT_EQ(backprojectVoxel(matrices, 3, blocks.data(), 2, 2, 5, 0.0f, 0.0f, 1.0f), 12.0f);
}

TEST(BackprojectionRule, RowRangeOfABoxIgnoresNaNCorners) {
    // The bounds start crossed, the lowest at 2^31 and the highest at −2^31, so the first finite
    // row replaces both.
    float minRow = 2147483648.0f;
    float maxRow = -2147483648.0f;
    const glm::mat4 m = straightView(0.0f, 10.0f);
    // In a straight view the row is z plus the offset, here 10, so a box from z = 2 to z = 5
    // covers rows 12 to 15 whatever its x and y.
    updateProjectedRowRange(minRow, maxRow, &m[0][0], 7.0f, 7.0f, 2.0f, 5.0f);
    EXPECT_EQ(minRow, 12.0f);
    EXPECT_EQ(maxRow, 15.0f);
    glm::mat4 broken = m;
    broken[3][3] = 0.0f; // w = 0 at the origin corner: 10/0 and the rest are infinite or NaN
    broken[3][1] = 0.0f;
    // Ordinary values instead of the crossed start: a range already found must survive a box whose
    // corners all project to NaN.
    float a = 3.0f;
    float b = 4.0f;
    updateProjectedRowRange(a, b, &broken[0][0], 0.0f, 0.0f, 0.0f, 0.0f); // 0/0 at every corner
    EXPECT_EQ(a, 3.0f);
    EXPECT_EQ(b, 4.0f);
}

TEST(BackprojectionSizing, SlabsAndBatches) {
    // The expected sizes agree with a limit of 2^27 voxels a slab. A plane of 2048 × 2048 is 2^22
    // voxels, so 32 planes fit: 100 planes need 4 slabs of 25, and 33 need 2 of 17, the last one
    // holding 16. Planes of 8192 × 8192 fit twice, so 3 planes make slabs of 2 and 1.
    const struct {
        std::int64_t x, y, z, size, count;
    } slabs[] = {{2048, 2048, 100, 25, 4},
                 {2048, 2048, 1, 1, 1},
                 {64, 64, 10, 10, 1},
                 {8192, 8192, 3, 2, 2},
                 {2048, 2048, 33, 17, 2}};
    for (const auto& s : slabs) {
        const Split split = slabSplit(s.x, s.y, s.z);
        EXPECT_EQ(split.size, s.size) << s.x << " x " << s.y << " x " << s.z;
        EXPECT_EQ(split.count, s.count) << s.x << " x " << s.y << " x " << s.z;
    }
    // 2^27 / (1023 · 511) is 256 whole images, so 300 images need two batches, evened out to 150
    // each instead of 256 and 44.
    const Split batches = batchSplit(300, 1023, 511);
    EXPECT_EQ(batches.size, 150);
    EXPECT_EQ(batches.count, 2);
    EXPECT_EQ(batchSplit(5, 16384, 16384).size, 1); // one image over the budget still makes a batch
}

TEST(BackprojectionRun, SumsEveryProjectionIntoTheVolumeFile) {
    TempDir dir;
    const int width = 6;
    const int height = 4;
    std::vector<float> stack(2 * width * height);
    for (std::size_t k = 0; k < stack.size(); ++k) {
        // Each pixel holds its own index, so a read from a wrong pixel shows in the sum. These
        // small whole numbers add exactly in float, which allows the exact comparison below.
        stack[k] = static_cast<float>(k);
    }
    auto engine = stackEngine(dir, width, height, 2, stack);
    // The first view shifts the column by one and the second the row by one. With x up to 4 and z
    // up to 2, columns reach 5 of 6 and rows 3 of 4, so both views see every voxel.
    engine->projectionMatrices = {straightView(1.0f, 0.0f), straightView(0.0f, 1.0f)};
    engine->volumeSizeX = 5;
    engine->volumeSizeY = 2;
    engine->volumeSizeZ = 3;
    engine->backprojection();

    const std::vector<float> volume = readFloats(dir / "rec_5x2x3.raw");
    ASSERT_EQ(volume.size(), 30u);
    for (int z = 0; z < 3; ++z) {
        for (int y = 0; y < 2; ++y) {
            for (int x = 0; x < 5; ++x) {
                // y appears in neither index because a straight view looks along it. For voxel (4,
                // 1, 2) the pixels are 2 · 6 + 5 = 17 and 24 + 3 · 6 + 4 = 46, and the sum 63
                // stands at index (2 · 2 + 1) · 5 + 4 = 29, the last of the file.
                const float first = stack[z * width + x + 1];
                const float second = stack[width * height + (z + 1) * width + x];
                EXPECT_EQ(volume[(z * 2 + y) * 5 + x], first + second) << x << ", " << y << ", " << z;
            }
        }
    }
}

// A slab that every projection sees beyond the detector is written as zeros without progress.
TEST(BackprojectionRun, ASlabOutsideTheDetectorIsZero) {
    TempDir dir;
    auto engine = stackEngine(dir, 4, 4, 1, std::vector<float>(16, 1.0f));
    // Row 1000 is far below the four detector rows, so the only slab has nothing to read.
    engine->projectionMatrices = {straightView(0.0f, 1000.0f)};
    engine->volumeSizeX = 4;
    engine->volumeSizeY = 4;
    engine->volumeSizeZ = 1;
    std::vector<float> reports;
    engine->setProgressCallback([&reports](float progress, float, const std::string&) { reports.push_back(progress); });
    engine->backprojection();
    EXPECT_EQ(readFloats(dir / "rec_4x4x1.raw"), std::vector<float>(16, 0.0f));
    EXPECT_EQ(reports, (std::vector<float>{0.0f})); // only the step's start
}

TEST(BackprojectionRun, CancelRemovesTheVolumeWithoutException) {
    TempDir dir;
    auto engine = stackEngine(dir, 8, 8, 1, std::vector<float>(64, 1.0f));
    engine->projectionMatrices = {straightView(0.0f, 0.0f)};
    engine->volumeSizeX = 8;
    engine->volumeSizeY = 8;
    engine->volumeSizeZ = 8;
    // The shared pointer is captured by reference: a copy stored in the engine's own callback
    // would keep the engine alive for good.
    engine->setProgressCallback([&engine](float progress, float, const std::string&) {
        if (progress > 0.3f) {
            // The flag is set under the engine's mutex, from inside the running backprojection.
            // std::mutex can't be locked twice by one thread, so the engine must not hold it while
            // it reports progress.
            std::lock_guard<std::mutex> lock(engine->mutex);
            engine->cancelled = true;
        }
    });
    EXPECT_NO_THROW(engine->backprojectionCPU());
    // Only the input directory is left: the partly written volume is gone, and the stack stays
    // where it was.
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"tmp"});
}

struct RefusedRun {
    const char* what;
    int width, height, projections;
    std::int64_t x, y, z;
    std::size_t stackValues; // written stack size; 0 writes no stack
    // True expects std::invalid_argument, false std::runtime_error. Neither type derives from the
    // other, so one can't pass for the other.
    bool invalidArgument;
};

// Each row spoils one thing and keeps the rest valid. The short stack, for example, needs 4 · 4 ·
// 2 = 32 values and gets 31.
const RefusedRun refusedRuns[] = {
    {"missing stack", 4, 4, 1, 4, 4, 4, 0, false},    {"short stack", 4, 4, 2, 4, 4, 4, 31, false},
    {"zero volume size", 4, 4, 1, 4, 0, 4, 16, true}, {"negative volume size", 4, 4, 1, -4, 4, 4, 16, true},
    {"no projection", 4, 4, 0, 4, 4, 4, 16, true},    {"zero image width", 0, 4, 1, 4, 4, 4, 16, true},
};

TEST(BackprojectionRun, RefusesBeforeAnyVolumeFile) {
    for (const RefusedRun& c : refusedRuns) {
        // A new directory for each case, so a file left by one can't be counted against the next.
        TempDir dir;
        auto engine = stackEngine(dir, c.width, c.height, c.projections, std::vector<float>(c.stackValues, 1.0f));
        if (c.stackValues == 0) {
            // The helper has written an empty file even for no values. Removing it makes the stack
            // truly missing, while its directory stays for the listing at the end.
            fs::remove(engine->processedProjectionsPath);
        }
        // One matrix for each projection, so a wrong matrix count isn't what gets the run refused.
        // The max keeps a negative count from turning into a huge unsigned size.
        engine->projectionMatrices.assign(static_cast<std::size_t>(std::max(c.projections, 0)), straightView(0, 0));
        engine->volumeSizeX = c.x;
        engine->volumeSizeY = c.y;
        engine->volumeSizeZ = c.z;
        if (c.invalidArgument) {
            EXPECT_THROW(engine->backprojection(), std::invalid_argument) << c.what;
        } else {
            try {
                engine->backprojection();
                // Reached only when nothing was thrown. It records the failure without leaving the
                // loop, so the remaining cases still run.
                ADD_FAILURE() << c.what;
            } catch (const std::runtime_error& error) {
                if (c.stackValues == 0) {
                    EXPECT_STREQ(error.what(), "Backprojection couldn't be run, no preprocessed projections found.");
                }
            }
        }
        EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"tmp"}) << c.what;
    }
}

// A World's cone-beam geometry on a random stack: one thread and three give the same bytes.
TEST(BackprojectionRun, ThreadCountDoesNotChangeTheVolume) {
    World world;
    world.width = 24;
    world.height = 16;
    world.n = 12;
    world.detector.screen.pixelSize_X = 1e-4;
    world.detector.screen.pixelSize_Y = 1e-4;
    // Called once the detector and the number of projections are set, since the volume sizes and
    // matrices used below are taken from the World afterwards.
    world.updateAutoGeometry();
    // The fixed seed gives the same stack at every run of the test.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    std::vector<float> stack(24 * 16 * 12);
    for (float& v : stack) {
        v = value(random);
    }
    std::vector<float> volumes[2];
    const int threads[2] = {1, 3};
    for (int run = 0; run < 2; ++run) {
        TempDir dir;
        auto engine = stackEngine(dir, 24, 16, 12, stack);
        engine->projectionMatrices = reconstructionMatrices(world);
        engine->volumeSizeX = world.volumeSize_x;
        engine->volumeSizeY = world.volumeSize_y;
        engine->volumeSizeZ = world.volumeSize_z;
        engine->Nthreads = threads[run];
        engine->backprojection();
        volumes[run] = readFloats(dir / "rec_24x24x16.raw");
    }
    // The size is checked first, because two empty volumes would also compare equal.
    ASSERT_EQ(volumes[0].size(), 24u * 24u * 16u);
    // Float addition depends on its order, so exact equality needs the views added to each voxel
    // in the same order however the work is divided among threads.
    EXPECT_EQ(volumes[0], volumes[1]);

    // Each voxel is the scalar voxel rule's sum over the whole stack.
    const std::vector<glm::mat4> views = reconstructionMatrices(world);
    std::vector<float> matrices;
    for (const glm::mat4& m : views) {
        matrices.insert(matrices.end(), &m[0][0], &m[0][0] + 16);
    }
    std::vector<float> expected;
    for (int z = 0; z < 16; ++z) {
        for (int y = 0; y < 24; ++y) {
            for (int x = 0; x < 24; ++x) {
                // x runs fastest, then y, then z, as in the volume file. First row 0 and 16 rows
                // make the whole stack one window.
                expected.push_back(backprojectVoxel(matrices.data(), 12, stack.data(), 24, 16, 0, static_cast<float>(x),
                                                    static_cast<float>(y), static_cast<float>(z)));
            }
        }
    }
    EXPECT_EQ(volumes[0], expected);
}

// The AVX2 row loop gives the scalar loop's sums to the last bit: on cone-beam views of a World, and on
// views that put voxels on the half-pixel edges (−0.5 and W − 0.5 on both axes), at w = 0, far off the
// detector, and on NaN and −0 pixels, for rows whose length is no multiple of eight.
TEST(BackprojectionRows, TheAvx2LoopGivesTheScalarSumsBitForBit) {
    // Running AVX2 instructions on a processor without them would end the test program, so the
    // check comes before any call of that loop.
    if (!avx2RowsAvailable()) {
        GTEST_SKIP() << "this processor has no AVX2: the scalar loop runs";
    }
    const int width = 37;
    const int height = 23;
    const int firstRow = 3;
    const int rows = 15;
    World world;
    world.width = width;
    world.height = height;
    world.n = 9;
    world.detector.screen.pixelSize_X = 1e-4;
    world.detector.screen.pixelSize_Y = 1e-4;
    world.updateAutoGeometry();
    std::vector<glm::mat4> views = reconstructionMatrices(world);
    // The float next to −0.5 on the side of zero must round to 0. Adding a half away from zero and
    // truncating would give −1, since 0.49999997 + 0.5 rounds to 1 in float.
    const float below = std::nextafter(-0.5f, 0.0f);
    // Voxel x = 40 lands on 36.5 = W − 0.5 with the fourth offset, just outside, and on 35.5 with
    // the fifth, the last column. ±3e9 lie beyond the range of a 32-bit integer.
    for (const float column0 : {-0.5f, below, 0.5f, width - 0.5f - 40.0f, width - 0.5f - 41.0f, 3e9f, -3e9f}) {
        // The window is rows 3 to 17. At z = 0 the first offset, 2.5, rounds to row 3, just
        // inside, and the second, 1.5, to row 2, outside. The third, 15.5, reaches 17.5 at z = 2,
        // which rounds to 18, just past the end.
        for (const float row0 : {firstRow - 0.5f, firstRow - 0.5f - 1.0f, firstRow + rows - 0.5f - 2.0f, 1e12f}) {
            views.push_back(straightView(column0, row0));
        }
    }
    glm::mat4 atInfinity = straightView(0.0f, 0.0f);
    atInfinity[3][3] = 0.0f; // w = 0 for every voxel
    views.push_back(atInfinity);
    views.push_back(straightView(std::numeric_limits<float>::quiet_NaN(), 4.0f));

    std::vector<float> matrices;
    for (const glm::mat4& m : views) {
        matrices.insert(matrices.end(), &m[0][0], &m[0][0] + 16);
    }
    std::mt19937 random(11);
    std::uniform_real_distribution<float> value(-2.0f, 2.0f);
    std::vector<float> block(views.size() * rows * width);
    for (std::size_t i = 0; i < block.size(); ++i) {
        // The periods 17 and 19 share no factor with the width 37, so the NaN and −0 pixels fall
        // on different columns from row to row.
        block[i] = i % 17 == 0 ? std::numeric_limits<float>::quiet_NaN() : i % 19 == 0 ? -0.0f : value(random);
    }
    // Without and with the distance weight of a short scan.
    for (const float wAxis : {0.0f, 0.5f}) {
        const RowSamples batch{
            matrices.data(), static_cast<int>(views.size()), block.data(), width, rows, firstRow, wAxis};
        // 41 leaves one voxel after five groups of eight, 40 and 8 leave none, and 3 never fills a
        // group.
        for (const int X : {41, 40, 8, 3}) {
            for (const float z : {0.0f, 2.0f, 5.0f, 17.0f}) {
                for (const float y : {0.0f, 1.0f, 36.0f}) {
                    std::vector<float> scalar(X, 0.5f);
                    std::vector<float> avx2(X, 0.5f);
                    accumulateRowSamplesScalar(batch, X, y, z, scalar.data());
                    accumulateRowSamplesAvx2(batch, X, y, z, avx2.data());
                    // Comparing bytes also tells −0 from +0 and accepts identical NaNs, which ==
                    // would not.
                    EXPECT_EQ(std::memcmp(scalar.data(), avx2.data(), scalar.size() * sizeof(float)), 0)
                        << "wAxis " << wAxis << ", X " << X << ", y " << y << ", z " << z;
                }
            }
        }
    }
}
