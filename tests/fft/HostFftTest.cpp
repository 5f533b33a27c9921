#include "FftTestSupport.h"

#include "image/HostFft.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using ffttest::closeTo;
using ffttest::randomValues;
using ffttest::referenceDft;
using ffttest::Values;
using tvk::HostFft2d;

namespace {

struct Size {
    int width;
    int height;
};

std::string nameOf(const Size& size) {
    return std::to_string(size.width) + " x " + std::to_string(size.height);
}

// Every stage kind, alone and mixed, in the column pass (height) and the row pass (width): radices 4 and 2,
// the special radices 3 and 5, other small primes through the plain stage (7, 11, 61, the largest below the
// chirp's bound), lengths with a larger prime factor through the chirp convolution (67, 2·127, 2·509, 1009,
// 3·1009), more lines than one block, and a row length that is not a multiple of the vector width.
const Size lineSizes[] = {{2, 1},  {3, 1},   {5, 1},   {7, 1},    {1, 6},    {1, 9},    {1, 25},   {1, 30},  {60, 1},
                          {1, 77}, {121, 1}, {1, 210}, {243, 1},  {1, 250},  {1000, 1}, {1, 1000}, {61, 1},  {1, 61},
                          {67, 1}, {1, 67},  {254, 1}, {1, 1018}, {1009, 1}, {1, 1009}, {3027, 1}, {1, 3027}};
const Size imageSizes[] = {{12, 10}, {48, 45}, {100, 36}, {7, 11}, {64, 30}, {33, 17}, {67, 40}, {10, 134}};

Values transformed(const Values& values, const Size& size, bool inverse, float divisor) {
    Values result(values.size());
    HostFft2d(size.width, size.height, inverse).transform(values.data(), result.data(), divisor);
    return result;
}

// What filtering by a weight per frequency gives through the plain transforms: forward, weight(k, spectrum[k])
// for every frequency k (row-major), inverse divided by the element count.
template <class Weight> Values filteredThroughTransforms(const Values& values, const Size& size, const Weight& weight) {
    Values spectrum = transformed(values, size, false, 1.0f);
    for (std::size_t k = 0; k < spectrum.size(); ++k) {
        spectrum[k] = weight(k, spectrum[k]);
    }
    return transformed(spectrum, size, true, static_cast<float>(values.size()));
}

// The same for a separable weight columnFactors[x]·rowFactors[y].
Values separablyFiltered(const Values& values, const Size& size, const Values& columnFactors,
                         const Values& rowFactors) {
    const auto width = static_cast<std::size_t>(size.width);
    return filteredThroughTransforms(values, size, [&](std::size_t k, const kiss_fft_cpx& point) {
        return point * columnFactors[k % width] * rowFactors[k / width];
    });
}

TEST(HostFft, AgreesWithTheDefinitionForEveryFactorisation) {
    std::vector<Size> sizes(std::begin(lineSizes), std::end(lineSizes));
    sizes.insert(sizes.end(), std::begin(imageSizes), std::end(imageSizes));
    for (const Size& size : sizes) {
        SCOPED_TRACE(nameOf(size));
        const int n = size.width * size.height;
        const Values values = randomValues(n, 7);
        EXPECT_TRUE(
            closeTo(transformed(values, size, false, 1.0f), referenceDft(values, size.width, size.height, -1), 2e-5));
        EXPECT_TRUE(closeTo(transformed(values, size, true, static_cast<float>(n)),
                            referenceDft(values, size.width, size.height, +1, true), 2e-5));
    }
}

// One buffer as source and destination gives the very values of a transform into another buffer.
TEST(HostFft, InPlaceEqualsOutOfPlace) {
    for (const Size& size : {Size{64, 32}, Size{48, 45}, Size{1, 1009}, Size{254, 131}}) {
        SCOPED_TRACE(nameOf(size));
        for (const bool inverse : {false, true}) {
            Values values = randomValues(size.width * size.height, 3);
            const Values expected = transformed(values, size, inverse, 3.0f);
            HostFft2d(size.width, size.height, inverse).transform(values.data(), values.data(), 3.0f);
            EXPECT_TRUE(closeTo(values, expected, 0.0));
        }
    }
}

// The fused filters give what a forward transform, the product with the weights and an inverse transform
// give, to single-precision rounding, for every stage kind in either pass; the final rows are handed over
// once each, in order, after their values are written.
TEST(HostFft, FusedFiltersEqualTransformWeightAndInverse) {
    for (const Size& size : {Size{64, 32}, Size{48, 45}, Size{67, 40}, Size{10, 134}, Size{1, 30}, Size{33, 1}}) {
        SCOPED_TRACE(nameOf(size));
        const int n = size.width * size.height;
        const Values values = randomValues(n, 11);
        const Values columnFactors = randomValues(size.width, 12);
        const Values rowFactors = randomValues(size.height, 13);
        std::vector<float> weights(static_cast<std::size_t>(n));
        for (int k = 0; k < n; ++k) {
            weights[static_cast<std::size_t>(k)] = 0.5f + std::cos(0.37f * static_cast<float>(k));
        }
        HostFft2d forward(size.width, size.height, false);
        HostFft2d inverse(size.width, size.height, true);
        // The separable filter in either order of its passes, the convolution.
        for (const int filter : {0, 1, 2}) {
            const bool separable = filter < 2;
            SCOPED_TRACE(filter == 0 ? "separable" : filter == 1 ? "separable, rows first" : "convolution");
            const Values expected =
                separable ? separablyFiltered(values, size, columnFactors, rowFactors)
                          : filteredThroughTransforms(values, size, [&](std::size_t k, const kiss_fft_cpx& point) {
                                return tvk::complexScale(point, weights[k]);
                            });

            Values data = values;
            int nextRow = 0;
            Values handedOver(data.size());
            const HostFft2d::RowHook finishRows = [&](kiss_fft_cpx* rows, int first, int count) {
                EXPECT_EQ(first, nextRow);
                EXPECT_EQ(rows, data.data() + static_cast<std::size_t>(first) * size.width);
                std::copy(rows, rows + static_cast<std::ptrdiff_t>(count) * size.width,
                          handedOver.begin() + static_cast<std::ptrdiff_t>(first) * size.width);
                nextRow = first + count;
            };
            if (separable) {
                forward.filterSeparable(data.data(), inverse, columnFactors.data(), rowFactors.data(), finishRows,
                                        filter == 1);
            } else {
                forward.convolve(data.data(), inverse, weights.data(), finishRows);
            }
            EXPECT_EQ(nextRow, size.height);
            EXPECT_TRUE(closeTo(data, expected, 2e-5));
            EXPECT_TRUE(closeTo(handedOver, data, 0.0));
        }
    }
}

// A wave beside the sample holds one value down each column (or along each row): such lines skip the transforms
// of the pass that goes first and must still come out as the transforms give them, whatever the weight at
// frequency 0 (1 for a propagator, anything else for a general filter), in images whose other lines vary, at
// powers of two and other sizes.
TEST(HostFft, LinesOfOneValueAreFilteredLikeAnyOther) {
    for (const Size& size : {Size{64, 32}, Size{48, 45}, Size{160, 30}, Size{10, 134}}) {
        for (const bool rowsFirst : {false, true}) {
            SCOPED_TRACE(nameOf(size) + (rowsFirst ? ", rows of one value, rows first" : ", columns of one value"));
            const int n = size.width * size.height;
            Values values = randomValues(n, 21);
            // Every column (row) before the middle and the last one hold one value each, a different one per line.
            const int lines = rowsFirst ? size.height : size.width;
            const int points = rowsFirst ? size.width : size.height;
            for (int line = 0; line < lines; ++line) {
                if (line < lines / 2 || line == lines - 1) {
                    for (int k = 1; k < points; ++k) {
                        const int at = rowsFirst ? line * size.width + k : k * size.width + line;
                        const int start = rowsFirst ? line * size.width : line;
                        values[static_cast<std::size_t>(at)] = values[static_cast<std::size_t>(start)];
                    }
                }
            }
            Values columnFactors = randomValues(size.width, 22);
            Values rowFactors = randomValues(size.height, 23);
            for (const bool unitAtZero : {false, true}) {
                SCOPED_TRACE(unitAtZero ? "weight 1 at frequency 0" : "random weights");
                if (unitAtZero) {
                    rowFactors[0] = kiss_fft_cpx{1.0f, 0.0f};
                    columnFactors[0] = kiss_fft_cpx{1.0f, 0.0f};
                }
                const Values expected = separablyFiltered(values, size, columnFactors, rowFactors);
                Values data = values;
                HostFft2d forward(size.width, size.height, false);
                HostFft2d inverse(size.width, size.height, true);
                forward.filterSeparable(data.data(), inverse, columnFactors.data(), rowFactors.data(), {}, rowsFirst);
                EXPECT_TRUE(closeTo(data, expected, 2e-5));
            }
        }
    }
}

TEST(HostFft, LineLengthsAreCutIntoTheirStageRadices) {
    const struct {
        int n;
        std::vector<int> radices;
    } cases[] = {{1, {}},
                 {2, {2}},
                 {8, {4, 2}},
                 {1024, {4, 4, 4, 4, 4}},
                 {12, {4, 3}},
                 {1000, {4, 2, 5, 5, 5}},
                 {2 * 3 * 7 * 49, {2, 3, 7, 7, 7}},
                 {1009, {1009}},
                 {3 * 1009, {3, 1009}}};
    for (const auto& c : cases) {
        EXPECT_EQ(HostFft2d::radicesOf(c.n), c.radices) << c.n;
    }
}

// Where a thread's scratch vector lands depends on what the thread allocated before; the block must start on a
// cache line whatever that was (a block 16 bytes into a line made the vector stages up to twice as slow). Each
// case runs on a thread of its own, whose scratch is new, after an allocation of `before` bytes that shifts
// the heap's next block; the sizes give blocks from a few KiB (the heap) to megabytes (mapped pages). The
// address checker's allocator happens to put blocks of these sizes on cache lines; the C library's does not.
TEST(HostFft, EveryThreadsScratchBlockStartsOnACacheLine) {
    const Size sizes[] = {{48, 45}, {100, 36}, {1009, 16}, {1024, 1024}, {1125, 1125}};
    for (const Size& size : sizes) {
        for (const std::size_t before : {1, 24, 40, 56, 200}) {
            std::uintptr_t block = 0;
            std::uintptr_t shifted = 0; // kept, so that the allocation cannot be left out
            std::thread([&] {
                const std::vector<char> shift(before, 'x');
                shifted = reinterpret_cast<std::uintptr_t>(shift.data());
                block = reinterpret_cast<std::uintptr_t>(HostFft2d(size.width, size.height, false).threadScratch());
            }).join();
            EXPECT_NE(shifted, 0u);
            EXPECT_EQ(block % 64, 0u) << nameOf(size) << " after " << before << " bytes";
        }
    }
}

TEST(HostFft, AnEmptySizeIsRefused) {
    for (const Size& size : {Size{0, 4}, Size{4, 0}, Size{-2, 2}}) {
        EXPECT_FALSE(HostFft2d::supports(size.width, size.height)) << nameOf(size);
        EXPECT_THROW(HostFft2d(size.width, size.height, false), std::invalid_argument) << nameOf(size);
    }
}

} // namespace
