#include "FftTestSupport.h"

#include "image/HostFft.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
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

TEST(HostFft, AnEmptySizeIsRefused) {
    for (const Size& size : {Size{0, 4}, Size{4, 0}, Size{-2, 2}}) {
        EXPECT_FALSE(HostFft2d::supports(size.width, size.height)) << nameOf(size);
        EXPECT_THROW(HostFft2d(size.width, size.height, false), std::invalid_argument) << nameOf(size);
    }
}

} // namespace
