// The CPU filters of one radiograph and the engine's small helpers, as tables of numeric facts.

#include "image/ImageFFT.h"
#include "reconstruction/RadioFilterMath.h"
#include "reconstruction/RadioFilters.h"
#include "reconstruction/Reconstruction.h"
#include "renderer/WavePropagation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <iostream>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr float infinity = std::numeric_limits<float>::infinity();

struct MinusLogCase {
    const char* what;
    float pixel;
    float flat;
    float dark;
    float expected;
};

const MinusLogCase minusLogCases[] = {
    {"half the flat", 0.5f, 1.0f, 0.0f, 0.6931472f},
    {"a pixel at its dark: the 1e-6 floor", 1.0f, 2.0f, 1.0f, 13.815511f},
    {"flat, dark and value equal (0/0)", 1.0f, 1.0f, 1.0f, 0.0f},
    {"below the dark", 0.5f, 2.0f, 1.0f, 13.815511f},
    {"a dead pixel, flat = dark < value (+inf)", 2.0f, 1.0f, 1.0f, 0.0f},
    {"no attenuation", 3.0f, 3.0f, 1.0f, 0.0f},
};

} // namespace

TEST(RadioFilters, MinusLogOfTheCorrectedTransmission) {
    for (const MinusLogCase& c : minusLogCases) {
        std::vector<float> image{c.pixel};
        flatDarkCorrectionMinusLog(image, {c.flat}, {c.dark}, 1, 1);
        EXPECT_NEAR(image[0], c.expected, 2e-6f) << c.what;
    }
}

// A uniform transmission has no frequency but 0, where the Paganin gain is 1: −ln v as without the filter,
// on a power-of-two image and on one that is not. Pixels of 1 µm, 10 cm, δ/β 1000, 0.5 Å.
TEST(RadioFilters, PaganinKeepsAUniformTransmission) {
    for (const auto& size : {std::pair<int, int>{16, 8}, std::pair<int, int>{12, 10}}) {
        const int width = size.first;
        const int height = size.second;
        const std::size_t count = static_cast<std::size_t>(width) * height;
        std::vector<float> image(count, 0.8f);
        flatDarkCorrection(image, std::vector<float>(count, 2.0f), std::vector<float>(count, 0.0f), height, width);
        paganinMinusLog(image, height, width, 1000.0f, 0.1f, 5e-11f, 1e-6f, 1e-6f);
        for (float value : image) {
            EXPECT_NEAR(value, -std::log(0.4f), 1e-5f) << width << " x " << height;
        }
    }
}

// One dead pixel (flat = dark) or one 0/0 pixel must not turn the whole retrieved image into NaN.
TEST(RadioFilters, PaganinBoundsDeadPixels) {
    const int width = 16;
    const int height = 16;
    const std::size_t count = static_cast<std::size_t>(width) * height;
    std::vector<float> flat(count, 2.0f);
    std::vector<float> image(count, 1.6f);
    flat[17] = 0.0f; // dead pixel: +inf
    image[40] = 0.0f;
    flat[40] = 0.0f; // 0/0: NaN
    flatDarkCorrection(image, flat, std::vector<float>(count, 0.0f), height, width);
    paganinMinusLog(image, height, width, 100.0f, 0.1f, 5e-11f, 1e-6f, 1e-6f);
    for (std::size_t k = 0; k < count; ++k) {
        EXPECT_TRUE(std::isfinite(image[k])) << k;
    }
    EXPECT_NEAR(image[200], -std::log(0.8f), 0.05f); // far from both, little changed
}

namespace {

// A transmission image of a scene that crosses the image's borders, seen by a detector and by one wider by
// `extraX` columns and `extraY` rows on each side, whose retrieval is then cropped to the detector: what a
// larger detector reads.
struct BorderScene {
    const char* what;
    int width, height;
    float pixelSizeX, pixelSizeY;
    float distance, deltaOverBeta, waveLength;
    int extraX, extraY;
    float (*transmission)(int x, int y); // x, y in the detector's pixels; the wider one's reach below 0
};

// A slab of μ·t 0.7 running past the left border and on over the left half of 1024 columns, a synchrotron's
// 20 keV, 0.2 m, δ/β of PMMA on 1 µm pixels: the filter's kernel falls as exp(−r/44 px), and each border
// sees its own side over more than ten times that (the edge in the middle weighs below 1e-5 at either).
float slabPastTheLeftBorder(int x, int) {
    return x < 512 ? std::exp(-0.7f) : 1.0f;
}

// The same slab, its rows of three thicknesses (μ·t 0.4, 0.5 and 0.6, row by row): a border whose level
// changes along it.
float ridgedSlabPastTheLeftBorder(int x, int y) {
    return x < 512 ? std::exp(-0.4f - 0.1f * static_cast<float>(((y % 3) + 3) % 3)) : 1.0f;
}

// A block of μ·t 1.2 across the top right corner of 64 × 48 pixels of 2 × 3 µm (δ/β 100: the kernel falls
// within 2.2 columns and 1.5 rows, and the block is 24 columns wide and 12 rows high); past the borders it
// runs on.
float blockAcrossTheCorner(int x, int y) {
    return x >= 40 && y < 12 ? std::exp(-1.2f) : 1.0f;
}

std::vector<float> sceneImage(const BorderScene& c, int marginX, int marginY) {
    const int width = c.width + 2 * marginX;
    const int height = c.height + 2 * marginY;
    std::vector<float> image(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            image[static_cast<std::size_t>(y) * width + x] = c.transmission(x - marginX, y - marginY);
        }
    }
    paganinMinusLog(image, height, width, c.deltaOverBeta, c.distance, c.waveLength, c.pixelSizeX, c.pixelSizeY);
    return image;
}

const BorderScene borderScenes[] = {
    {"slab past the left border", 1024, 8, 1e-6f, 1e-6f, 0.2008f, 1986.73f, 6.1992e-11f, 512, 0, slabPastTheLeftBorder},
    {"ridged slab past the left border", 1024, 8, 1e-6f, 1e-6f, 0.2008f, 1986.73f, 6.1992e-11f, 512, 0,
     ridgedSlabPastTheLeftBorder},
    {"block across a corner", 64, 48, 2e-6f, 3e-6f, 0.05f, 100.0f, 5e-11f, 256, 256, blockAcrossTheCorner},
};

} // namespace

// Past the borders the filter sees each image continued as it is seen there, so a sample that crosses a
// border, even over the filter's reach, reads up to it what a wider detector reads there (within 1e-3 of
// the attenuation step), row by row, and the open beam on the far side stays open; a filter that wraps round
// the image mixes the two across the image.
TEST(RadioFilters, PaganinAtABorderReadsWhatAWiderDetectorReads) {
    for (const BorderScene& c : borderScenes) {
        SCOPED_TRACE(c.what);
        const std::vector<float> image = sceneImage(c, 0, 0);
        const std::vector<float> wider = sceneImage(c, c.extraX, c.extraY);
        const int widerWidth = c.width + 2 * c.extraX;
        double worst = 0.0;
        for (int y = 0; y < c.height; ++y) {
            for (int x = 0; x < c.width; ++x) {
                const double value = image[static_cast<std::size_t>(y) * c.width + x];
                const double reference = wider[static_cast<std::size_t>(y + c.extraY) * widerWidth + x + c.extraX];
                worst = std::max(worst, std::abs(value - reference));
            }
        }
        std::cout << c.what << ": largest difference from the wider detector " << worst << "\n";
        EXPECT_LT(worst, 1e-3);
    }
}

// The margins of the Paganin grid: the distance past the image, the band's level (the median of values
// weighted exp(−k/decay) from the border pixel inwards, within eight decay lengths), and the margin pixels
// past a side, past the top or bottom and in a corner: a border value between its level and an open beam runs
// on, one outside that range (a fringe) fades within a few pixels into the nearer end of it.
TEST(RadioFilters, PaganinMarginsRunTheBorderOnWithinItsLevelAndAnOpenBeam) {
    const struct {
        int index, first, count, past;
    } indices[] = {{5, 4, 3, 0}, {3, 4, 3, 1}, {0, 4, 3, 4}, {7, 4, 3, 1}, {13, 4, 3, 7}, {-7, 0, 1, 7}};
    for (const auto& c : indices) {
        EXPECT_EQ(pixelsPast(c.index, c.first, c.count), c.past) << c.index << " of " << c.first << "+" << c.count;
    }

    // A slab edge one pixel inside the border (an open beam, then the slab) and a fringe at it: the level is
    // the slab's; a kernel narrower than a pixel takes the border pixel; reading from the far end works alike.
    std::vector<float> band(200, 0.8f);
    band[0] = 1.0f;
    band[1] = 0.7f;
    EXPECT_FLOAT_EQ(borderBandLevel(band.data(), 1, 200, 10.0f), 0.8f);
    EXPECT_FLOAT_EQ(borderBandLevel(band.data(), 1, 200, 1e-3f), 1.0f);
    EXPECT_FLOAT_EQ(borderBandLevel(band.data() + 199, -1, 200, 10.0f), 0.8f);
    // Half the weight lies within decay·ln 2 of the border: a step 5 pixels in for a decay of 10 pixels is
    // not the level, one 9 pixels in is. A band wider than the samples taken is read evenly spaced, and a
    // kernel wider than 128 pixels weighs the band as one of 128 does.
    std::vector<float> step(2000, 0.5f);
    std::fill_n(step.begin(), 5, 0.9f);
    EXPECT_FLOAT_EQ(borderBandLevel(step.data(), 1, 2000, 10.0f), 0.5f);
    std::fill_n(step.begin(), 9, 0.9f);
    EXPECT_FLOAT_EQ(borderBandLevel(step.data(), 1, 2000, 10.0f), 0.9f);
    std::fill_n(step.begin(), 300, 0.9f);
    EXPECT_FLOAT_EQ(borderBandLevel(step.data(), 1, 2000, 200.0f), 0.9f);
    // The weighted median itself: equal weights, one value, a weight that outweighs the rest, ties.
    const struct {
        std::vector<float> values, weights;
        float median;
    } medians[] = {{{5, 1, 4, 2, 3}, {1, 1, 1, 1, 1}, 3},
                   {{7}, {0.5f}, 7},
                   {{1, 2, 3, 9}, {1, 1, 1, 4}, 9},
                   {{2, 1, 2, 2, 1, 3}, {1, 1, 1, 1, 1, 1}, 2},
                   {{3, 1, 2}, {1, 0, 1}, 2}};
    for (auto m : medians) {
        float total = 0.0f;
        for (float w : m.weights) {
            total += w;
        }
        EXPECT_FLOAT_EQ(
            weightedMedian(m.values.data(), m.weights.data(), static_cast<int>(m.values.size()), 0.5f * total),
            m.median);
    }
    EXPECT_FLOAT_EQ(borderBandDecay(50.0f), 50.0f);
    EXPECT_FLOAT_EQ(borderBandDecay(500.0f), 128.0f);

    EXPECT_FLOAT_EQ(borderFade(0), 1.0f);
    EXPECT_NEAR(borderFade(2), std::exp(-1.0f), 1e-7f);
    EXPECT_FLOAT_EQ(marginTarget(0.9f, 0.8f), 0.9f); // between the level and an open beam: runs on
    EXPECT_FLOAT_EQ(marginTarget(1.2f, 0.8f), 1.0f); // a bright fringe: an open beam
    EXPECT_FLOAT_EQ(marginTarget(0.7f, 0.8f), 0.8f); // a dark fringe: the level
    EXPECT_FLOAT_EQ(marginTarget(1.1f, 1.3f), 1.1f); // a bright band

    // A 3 × 2 image at column 2 and row 1 of its grid, a bright fringe in its top left pixel; its levels set
    // by hand.
    const float image[] = {1.2f, 0.8f, 0.7f, 0.6f, 0.5f, 0.4f};
    const float rowLevels[] = {0.85f, 0.75f, 0.55f, 0.45f};
    float columnLevels[2 * 5];
    for (int k = 0; k < 10; ++k) {
        columnLevels[k] = 0.1f * static_cast<float>(k);
    }
    const float f1 = borderFade(1);
    const float f2 = borderFade(2);
    const float topLeft = fadedMarginValue(1.2f, 1.0f, f1);
    const float bottomRight = fadedMarginValue(0.4f, 0.45f, f2);
    const float bottomRightLevel = fadedMarginValue(0.5f, 0.9f, f2);
    const struct {
        const char* what;
        int x, y;
        float expected;
    } pixels[] = {
        {"past the left side, row 1: runs on", 0, 2, 0.6f},
        {"past the right side, row 0: fades into the level", 5, 1, fadedMarginValue(0.7f, 0.75f, f1)},
        {"past the bottom, column 1: runs on", 3, 4, 0.5f},
        {"past the top, column 0: the fringe fades into an open beam", 2, 0, topLeft},
        {"the top left corner", 1, 0, fadedMarginValue(topLeft, 1.0f, f1)},
        {"the bottom right corner", 6, 5, fadedMarginValue(bottomRight, bottomRightLevel, borderFade(3))},
    };
    for (const auto& p : pixels) {
        const float value = paganinMarginValue(image, 3, 3, 2, 2, 1, p.x, p.y, borderFade(pixelsPast(p.x, 2, 3)),
                                               borderFade(pixelsPast(p.y, 1, 2)), rowLevels, columnLevels);
        EXPECT_NEAR(value, p.expected, 1e-6f) << p.what;
    }
}

// What a border's own pixels say: the largest |1 − v| of its pixels and levels, and whether they lie outside
// the range from the band's level to an open beam by more than the tolerance and their noise.
TEST(RadioFilters, ABordersContentIsBeyondItsLevelAndAnOpenBeamWhereAFringeOrAnEdgeIs) {
    const int width = 40, height = 64;
    const auto border = [&](const std::function<float(int x, int y)>& transmission) {
        std::vector<float> image(static_cast<std::size_t>(width) * height);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                image[static_cast<std::size_t>(y) * width + x] = transmission(x, y);
            }
        }
        std::vector<float> rows(2 * height), columns(2 * (width + 2));
        for (int r = 0; r < height; ++r) {
            rowBandLevels(image.data(), width, width, r, borderBandSampling(width, 5.0f), rows.data());
        }
        for (int k = 0; k < width + 2; ++k) {
            columnBandLevels(image.data(), width, width, height, rows.data(), k, borderBandSampling(height, 5.0f),
                             columns.data());
        }
        float borders[12] = {};
        borderContent(image.data(), width, width, height, rows.data(), columns.data(), 0, paganinBorderTolerance,
                      borders);
        return std::pair<float, float>{borders[0], borders[4]};
    };
    std::mt19937 random(7);
    std::normal_distribution<float> noise(0.0f, 0.01f);
    const struct {
        const char* what;
        std::function<float(int, int)> transmission;
        float departure;
        bool beyond;
    } cases[] = {
        {"a slab across the border", [](int, int) { return 0.8f; }, 0.2f, false},
        {"a slab ending at the border", [](int x, int) { return x < 20 ? 0.8f : 1.0f; }, 0.2f, false},
        {"a fringe at the border", [](int x, int) { return x == 0 ? 1.05f : (x == 1 ? 0.97f : 1.0f); }, 0.05f, true},
        {"an edge a pixel inside", [](int x, int) { return x == 0 ? 1.0f : (x == 1 ? 0.7f : 0.8f); }, 0.2f, true},
        {"an open beam with 1 % noise", [&](int, int) { return 1.0f + noise(random); }, -1.0f, false},
    };
    for (const auto& c : cases) {
        const std::pair<float, float> left = border(c.transmission);
        if (c.departure >= 0.0f) {
            EXPECT_NEAR(left.first, c.departure, 1e-6f) << c.what;
        }
        EXPECT_EQ(left.second > 0.0f, c.beyond) << c.what << ": " << left.second;
    }
}

namespace {

// A textured disc of μ·t about 0.3 across the top left corner of 96 × 64 pixels of 1 µm, δ/β 300 at 5 cm
// and 0.5 Å: the kernel falls e-fold every 7.7 pixels.
float discAcrossTheCorner(int x, int y) {
    if (std::hypot(x - 10.0, y - 20.0) > 25.0) {
        return 1.0f;
    }
    return std::exp(-0.3f - 0.1f * std::sin(0.3f * static_cast<float>(x)) * std::cos(0.25f * static_cast<float>(y)));
}

} // namespace

// The changes the filter reports are those between the retrieval and the retrieval of the same image on a
// detector wider by 128 pixels on each side that sees an open beam there: the filter applies one transform to
// both the image and its margins' departure from an open beam.
TEST(RadioFilters, PaganinBorderChangesAreThoseOfAnOpenBeamPastTheBorders) {
    const int width = 96, height = 64, margin = 128;
    const float distance = 0.05f, deltaOverBeta = 300.0f, waveLength = 5e-11f, pixel = 1e-6f;
    std::vector<float> image(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            image[static_cast<std::size_t>(y) * width + x] = discAcrossTheCorner(x, y);
        }
    }
    const int openWidth = width + 2 * margin, openHeight = height + 2 * margin;
    std::vector<float> open(static_cast<std::size_t>(openWidth) * openHeight, 1.0f);
    for (int y = 0; y < height; ++y) {
        std::copy_n(image.begin() + static_cast<std::ptrdiff_t>(y) * width, width,
                    open.begin() + static_cast<std::ptrdiff_t>(y + margin) * openWidth + margin);
    }
    PaganinBorderSpread spread;
    paganinMinusLog(image, height, width, deltaOverBeta, distance, waveLength, pixel, pixel, &spread, 7);
    paganinMinusLog(open, openHeight, openWidth, deltaOverBeta, distance, waveLength, pixel, pixel);
    const auto change = [&](int x, int y) {
        return std::abs(image[static_cast<std::size_t>(y) * width + x] -
                        open[static_cast<std::size_t>(y + margin) * openWidth + x + margin]);
    };
    PaganinBorderSpread expected;
    for (int y = 0; y < height; ++y) {
        expected.left = std::max(expected.left, change(0, y));
        expected.right = std::max(expected.right, change(width - 1, y));
        for (int x = 0; x < width; ++x) {
            expected.largest = std::max(expected.largest, change(x, y));
            if (change(x, y) > paganinBorderTolerance) {
                expected.reach = std::max(expected.reach, pixelsFromBorder(x, y, width, height) + 1);
            }
        }
    }
    for (int x = 0; x < width; ++x) {
        expected.top = std::max(expected.top, change(x, 0));
        expected.bottom = std::max(expected.bottom, change(x, height - 1));
    }
    ASSERT_GT(expected.left, 0.05f);
    ASSERT_GT(expected.top, 0.05f);
    const float changes[][2] = {{spread.left, expected.left},
                                {spread.right, expected.right},
                                {spread.top, expected.top},
                                {spread.bottom, expected.bottom},
                                {spread.largest, expected.largest}};
    for (const auto& c : changes) {
        EXPECT_NEAR(c[0], c[1], 2e-5f);
    }
    EXPECT_NEAR(spread.reach, expected.reach, 1);
    EXPECT_LT(spread.reach, 60) << "the disc's far side, 35 pixels from the left and 45 from the top border";
    EXPECT_EQ(spread.projection, 7);
    // The warning names the two borders the disc crosses, the largest change, its projection and the reach.
    const std::string told = paganinBorderWarning(spread, pixel, pixel);
    EXPECT_EQ(told.rfind("Phase retrieval near the borders", 0), 0u) << told;
    EXPECT_NE(told.find(" left"), std::string::npos) << told;
    EXPECT_NE(told.find(" top"), std::string::npos) << told;
    EXPECT_EQ(told.find("right"), std::string::npos) << told;
    EXPECT_NE(told.find("most in projection 7"), std::string::npos) << told;
    EXPECT_NE(told.find("only within " + std::to_string(spread.reach) + " pixels (" + std::to_string(spread.reach) +
                        " µm) of the borders"),
              std::string::npos)
        << told;
    EXPECT_EQ(paganinBorderWarning(PaganinBorderSpread{}, pixel, pixel), "");
}

namespace {

// The Paganin retrieval of one image worked out pixel by pixel, as the GPU path's kernels do it: every band
// level by itself, every margin pixel by paganinMarginValue, every bin's gain, every retrieved pixel's bound
// by retrievalChangeBound, every row summed up by borderRowSummary.
struct PixelByPixel {
    std::vector<float> values;
    PaganinBorderSpread spread;
};

PixelByPixel retrievedPixelByPixel(std::vector<float> image, int height, int width, float deltaOverBeta, float distance,
                                   float waveLength, float pixelX, float pixelY, std::int64_t index) {
    const PaganinGrid grid =
        paganinGrid(width, height, paganinReach(distance, deltaOverBeta, waveLength, pixelX, pixelY));
    const NegativeTails tails = paganinNegativeTails(grid, pixelX, pixelY, distance, deltaOverBeta, waveLength);
    const double decay = paganinDecayLength(distance, deltaOverBeta, waveLength);
    const float decayX = static_cast<float>(decay / pixelX);
    const float decayY = static_cast<float>(decay / pixelY);
    for (float& value : image) {
        value = boundedTransmission(value);
    }
    std::vector<float> rowLevels(2 * static_cast<std::size_t>(height));
    std::vector<float> columnLevels(2 * static_cast<std::size_t>(width + 2));
    for (int r = 0; r < height; ++r) {
        rowBandLevels(image.data(), width, width, r, borderBandSampling(width, borderBandDecay(decayX)),
                      rowLevels.data());
    }
    for (int k = 0; k < width + 2; ++k) {
        columnBandLevels(image.data(), width, width, height, rowLevels.data(), k,
                         borderBandSampling(height, borderBandDecay(decayY)), columnLevels.data());
    }
    std::vector<float> summaries(static_cast<std::size_t>(paganinSummaryFloats(height)));
    float* borders = summaries.data() + 4 * static_cast<std::size_t>(height);
    float departure = 0.0f;
    float brightness = 0.0f;
    for (int b = 0; b < 4; ++b) {
        borderContent(image.data(), width, width, height, rowLevels.data(), columnLevels.data(), b,
                      paganinBorderTolerance, borders);
        departure = std::max(departure, borders[b]);
        brightness = std::max(brightness, borders[8 + b]);
    }
    tvk::Image filtered =
        tvk::Image::inPlace(static_cast<std::size_t>(grid.width), static_cast<std::size_t>(grid.height));
    kiss_fft_cpx* padded = filtered.getDataPtr();
    std::vector<float> gain(static_cast<std::size_t>(grid.width) * grid.height);
    for (int r = 0; r < grid.height; ++r) {
        for (int c = 0; c < grid.width; ++c) {
            const std::size_t k = static_cast<std::size_t>(r) * grid.width + c;
            const int x = c - grid.left;
            const int y = r - grid.top;
            if (x >= 0 && x < width && y >= 0 && y < height) {
                padded[k] = kiss_fft_cpx{image[static_cast<std::size_t>(y) * width + x], 0.0f};
            } else {
                const float value = paganinMarginValue(image.data(), width, width, height, grid.left, grid.top, c, r,
                                                       borderFade(pixelsPast(c, grid.left, width)),
                                                       borderFade(pixelsPast(r, grid.top, height)), rowLevels.data(),
                                                       columnLevels.data());
                padded[k] = kiss_fft_cpx{value, std::fabs(1.0f - value)};
            }
            gain[k] =
                paganinBinGain(c, r, grid.width, grid.height, pixelX, pixelY, distance, deltaOverBeta, waveLength);
        }
    }
    PixelByPixel result;
    result.values.resize(image.size());
    std::vector<float> changes(static_cast<std::size_t>(width));
    filtered.convolve(gain.data(), [&](kiss_fft_cpx* rows, int first, int count) {
        for (int k = 0; k < count; ++k) {
            const int r = first + k - grid.top;
            for (int c = 0; r >= 0 && r < height && c < width; ++c) {
                const kiss_fft_cpx retrieved = rows[static_cast<std::size_t>(k) * grid.width + grid.left + c];
                const float value = minusLogTransmission(retrieved.r);
                result.values[static_cast<std::size_t>(r) * width + c] = value;
                const float negative =
                    negativeWeightPast(tails, std::min(c, width - 1 - c), std::min(r, height - 1 - r));
                changes[c] = retrievalChangeBound(value, retrieved.r,
                                                  marginMoveBound(retrieved.i, negative, departure, brightness),
                                                  smallestTransmission, paganinBorderTolerance);
            }
            if (r >= 0 && r < height) {
                borderRowSummary(changes.data(), width, r, height, paganinBorderTolerance,
                                 summaries.data() + 4 * static_cast<std::size_t>(r));
            }
        }
    });
    result.spread.addImage(summaries.data(), height, index);
    result.spread.decayX = decayX;
    result.spread.decayY = decayY;
    return result;
}

// Deterministic noise of a given spread, image by image.
std::vector<float> noisyImage(int width, int height, float sigma, unsigned seed,
                              const std::function<float(int, int)>& transmission) {
    std::mt19937 generator(seed);
    std::normal_distribution<float> noise(0.0f, sigma);
    std::vector<float> image(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            image[static_cast<std::size_t>(y) * width + x] =
                transmission(x, y) + (sigma > 0.0f ? noise(generator) : 0.0f);
        }
    }
    return image;
}

struct StackCase {
    const char* what;
    int width, height;
    float pixelX, pixelY;
    float distance, deltaOverBeta, waveLength;
    float noise;
    float (*transmission)(int x, int y, int image);
    bool otherPixelsEveryOtherImage; // every other image's pixels twice as high: a second geometry
};

// A rod of μ·t up to 1.4 standing across the top and bottom borders, off the middle by the image's index.
float rodAcrossTopAndBottom(int x, int, int image) {
    const float off = static_cast<float>(x - 40 - 3 * image) / 18.0f;
    return off * off < 1.0f ? std::exp(-1.4f * std::sqrt(1.0f - off * off)) : 1.0f;
}

// A slab across the left border, and a fringe one pixel inside the right border.
float slabAndFringe(int x, int, int image) {
    if (x < 30 + image) {
        return std::exp(-0.5f);
    }
    return x == 126 ? 1.1f : (x == 125 ? 0.9f : 1.0f);
}

// Brighter than an open beam along the top rows, a pixel at 0 and one 0/0 in the middle.
float brightTopAndDeadPixels(int x, int y, int image) {
    if (x == 20 && y == 10 + image) {
        return 0.0f;
    }
    if (x == 25 && y == 12) {
        return std::numeric_limits<float>::quiet_NaN();
    }
    return y < 3 ? 1.08f : (x < 10 ? 0.7f : 0.95f);
}

// An image narrower and lower than its border bands: a gradient.
float gradient(int x, int y, int) {
    return 0.5f + 0.1f * static_cast<float>(x) + 0.05f * static_cast<float>(y);
}

const StackCase stackCases[] = {
    // 40 keV, M·d1 0.5 m, 150 µm pixels, δ/β 1000: a kernel of 0.23 pixel, which rings: the bound passes 1e-3
    // over the whole image, each pixel's exact change taken where it may raise a figure.
    {"a kernel narrower than a pixel, a rod across two borders, noise", 96, 64, 1.5e-4f, 1.5e-4f, 0.5f, 1000.0f,
     3.1e-11f, 0.01f, rodAcrossTopAndBottom, false},
    {"a kernel of 11 pixels, a slab across the left border and a fringe at the right", 128, 24, 2e-6f, 2e-6f, 0.2f,
     1986.73f, 6.2e-11f, 0.002f, slabAndFringe, false},
    {"a border brighter than an open beam, a dark and a dead pixel", 48, 40, 1e-6f, 1e-6f, 0.05f, 300.0f, 5e-11f, 0.0f,
     brightTopAndDeadPixels, false},
    {"an image smaller than its border bands, pixels 1 x 2 µm", 5, 3, 1e-6f, 2e-6f, 0.05f, 300.0f, 5e-11f, 0.0f,
     gradient, false},
    {"two geometries in one stack", 64, 32, 1e-6f, 1e-6f, 0.05f, 300.0f, 5e-11f, 0.005f, slabAndFringe, true},
};

} // namespace

// The retrieval of a stack, its images shared out over threads, gives every image the values and bounds, to
// the bit, of the image worked out by itself pixel by pixel: what it makes once per image size and pixel size
// and once per border band is what each pixel would have taken, and the exact changes it leaves out never
// raise a figure.
TEST(RadioFilters, PaganinOfAStackGivesEachImageItsPixelByPixelRetrieval) {
    constexpr int images = 6;
    for (const StackCase& c : stackCases) {
        SCOPED_TRACE(c.what);
        const PaganinRetrieval retrieval(c.deltaOverBeta, c.distance, c.waveLength);
        std::vector<std::vector<float>> stack;
        std::vector<PaganinBorderSpread> spreads(images);
        for (int k = 0; k < images; ++k) {
            stack.push_back(noisyImage(c.width, c.height, c.noise, 17u + static_cast<unsigned>(k),
                                       [&](int x, int y) { return c.transmission(x, y, k); }));
        }
        const auto pixelY = [&](int k) {
            return c.otherPixelsEveryOtherImage && k % 2 == 1 ? 2.0f * c.pixelY : c.pixelY;
        };
        std::vector<PixelByPixel> expected;
        for (int k = 0; k < images; ++k) {
            expected.push_back(retrievedPixelByPixel(stack[k], c.height, c.width, c.deltaOverBeta, c.distance,
                                                     c.waveLength, c.pixelX, pixelY(k), k));
        }
        std::vector<std::thread> threads;
        for (int t = 0; t < 3; ++t) {
            threads.emplace_back([&, t] {
                for (int k = t; k < images; k += 3) {
                    retrieval(stack[k], c.height, c.width, c.pixelX, pixelY(k), &spreads[k], k);
                }
            });
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
        for (int k = 0; k < images; ++k) {
            const PaganinBorderSpread& got = spreads[k];
            const PaganinBorderSpread& want = expected[k].spread;
            EXPECT_EQ(stack[k], expected[k].values) << "image " << k;
            const float figures[][2] = {{got.left, want.left},
                                        {got.right, want.right},
                                        {got.top, want.top},
                                        {got.bottom, want.bottom},
                                        {got.largest, want.largest},
                                        {got.leftBeyond, want.leftBeyond},
                                        {got.rightBeyond, want.rightBeyond},
                                        {got.topBeyond, want.topBeyond},
                                        {got.bottomBeyond, want.bottomBeyond},
                                        {got.decayX, want.decayX},
                                        {got.decayY, want.decayY}};
            for (const auto& figure : figures) {
                EXPECT_EQ(figure[0], figure[1]) << "image " << k << ", figure " << (&figure - figures);
            }
            EXPECT_EQ(got.reach, want.reach) << "image " << k;
            EXPECT_EQ(got.projection, k);
        }
        if (c.transmission == rodAcrossTopAndBottom) {
            EXPECT_EQ(expected[0].spread.reach, 32) << "the bound passes 1e-3 everywhere";
        }
    }
}

// The Paganin grid: the reach past every border (at least 32 columns and 16 rows, the GPU path's old
// margins), rounded up to a transform length, the image in its middle; a reach past the limit is cut.
TEST(RadioFilters, PaganinGridHoldsTheReachPastEveryBorder) {
    const struct {
        int width, height;
        PaganinReach reach;
        int gridWidth, gridHeight, left, top;
        bool cut;
    } cases[] = {
        {512, 8, {307, 307}, 1536, 1024, 512, 508, false},      // 20 keV, 0.2 m, δ/β of PMMA, 1 µm
        {20, 12, {0, 0}, 128, 64, 54, 26, false},               // p(W + 64) × p(H + 32)
        {100, 50, {5000, 3000}, 2560, 2560, 1230, 1255, true},  // cut to 1024 each side
        {2048, 16, {2500, 2500}, 6144, 4608, 2048, 2296, true}, // cut to the image's larger side
    };
    for (const auto& c : cases) {
        const PaganinGrid grid = paganinGrid(c.width, c.height, c.reach);
        const std::string what = std::to_string(c.width) + " x " + std::to_string(c.height);
        EXPECT_EQ(grid.width, c.gridWidth) << what;
        EXPECT_EQ(grid.height, c.gridHeight) << what;
        EXPECT_EQ(grid.left, c.left) << what;
        EXPECT_EQ(grid.top, c.top) << what;
        EXPECT_EQ(grid.reachCut, c.cut) << what;
    }
    EXPECT_EQ(paganinReach(0.2008f, 1986.73f, 6.1992e-11f, 1e-6f, 2e-6f).columns, 307);
    EXPECT_EQ(paganinReach(0.2008f, 1986.73f, 6.1992e-11f, 1e-6f, 2e-6f).rows, 154);
}

TEST(RadioFilters, PaganinRefusesAMissingPixelSize) {
    std::vector<float> image(16, 0.5f);
    EXPECT_THROW(paganinMinusLog(image, 4, 4, 100.0f, 0.1f, 5e-11f, -1.0f, -1.0f), std::invalid_argument);
}

// With the apodisation starting at the Nyquist frequency, the filter is the linear convolution with the
// ramp kernel (1/4 at 0, −1/(π²n²) at odd n): an impulse comes back as the kernel, with no wrap-around from
// the other end of the row. Only the Nyquist bin is windowed, which changes a value by at most 1/64.
TEST(RadioFilters, RampIsTheLinearConvolutionWithTheRampKernel) {
    const int width = 32;
    EXPECT_EQ(rampPaddedLength(width), 64);
    EXPECT_EQ(rampPaddedLength(33), 128);
    for (int position : {0, 13, 31}) {
        std::vector<float> row(width, 0.0f);
        row[position] = 1.0f;
        rampFilter(row, 1, width, 1.0f, 2.0f);
        for (int x = 0; x < width; ++x) {
            EXPECT_NEAR(row[x], 2.0f * rampKernelTap(std::abs(x - position)), 2.0f / 64.0f) << position << ", " << x;
        }
    }
}

// apodizationStart 0.5 on 8 points: cut-off 2, ramp 0, 1 below it, then (cos((t − 2)·3.1415/2) + 1)·1.
TEST(RadioFilters, RampWeightsOfWidthEight) {
    const float a = boundedApodizationStart(0.5f);
    const int cutoff = rampCutoffIndex(a, 8);
    ASSERT_EQ(cutoff, 2);
    const float expected[8] = {0.0f, 1.0f, 2.0f, 1.0f, 0.0f, 1.0f, 2.0f, 1.0f};
    for (int bin = 0; bin < 8; ++bin) {
        EXPECT_NEAR(rampWeight(bin, 8, cutoff, a, 1.0f), expected[bin], 1e-4f) << bin;
        EXPECT_NEAR(rampWeight(bin, 8, cutoff, a, 0.25f), 0.25f * expected[bin], 1e-4f) << bin;
    }
    EXPECT_EQ(boundedApodizationStart(0.0f), 0.01f);
    EXPECT_EQ(boundedApodizationStart(2.0f), 0.999f);
    EXPECT_EQ(rampWindow(0, 8, cutoff, a), 1.0f);
    EXPECT_EQ(rampWindow(1, 8, cutoff, a), 1.0f);
    EXPECT_NEAR(rampWindow(3, 8, cutoff, a), 1.0f / 3.0f, 1e-4f);
}

// A cut-off index of 0 would zero every projection: width 100 with apodizationStart 0.01 is refused.
TEST(RadioFilters, RampRefusesACutoffOfZero) {
    std::vector<float> image(100, 1.0f);
    EXPECT_THROW(rampFilter(image, 1, 100, 0.01f, 1.0f), std::invalid_argument);
    EXPECT_EQ(checkedRampCutoff(0.01f, 200), 1);
}

TEST(RadioFilters, NothingHappensWithoutPixels) {
    std::vector<float> image;
    flatDarkCorrection(image, {}, {}, 0, 5);
    flatDarkCorrectionMinusLog(image, {}, {}, 5, 0);
    paganinMinusLog(image, 0, 0, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f);
    rampFilter(image, -1, 4, 0.5f, 1.0f);
    EXPECT_FLOAT_EQ(rampScale(180, 1e-5f), 3.1415927f / (180 * 1e-5f));
    EXPECT_TRUE(image.empty());
}

TEST(ReconstructionHelpers, ThreadSplitOfTenOverFour) {
    const IndexBlock expected[4] = {{0, 3}, {3, 3}, {6, 2}, {8, 2}};
    for (int t = 0; t < 4; ++t) {
        const IndexBlock block = staticBlock(10, 4, t);
        EXPECT_EQ(block.first, expected[t].first) << t;
        EXPECT_EQ(block.size, expected[t].size) << t;
    }
}

TEST(ReconstructionHelpers, SizesAndDurations) {
    const std::pair<int, int> powers[] = {{1, 1}, {512, 512}, {513, 1024}, {1000, 1024}, {1025, 2048}};
    for (const auto& p : powers) {
        EXPECT_EQ(nextPowerOfTwo(p.first), p.second) << p.first;
    }
    for (int n = 1, power = 1; n <= 262144; ++n) {
        if (n > power) {
            power *= 2;
        }
        ASSERT_EQ(nextPowerOfTwo(n), power) << n;
    }
    const std::pair<int, int> multiples[] = {{0, 0}, {1, 512}, {512, 512}, {513, 1024}};
    for (const auto& m : multiples) {
        EXPECT_EQ(roundUpTo512(m.first), m.second) << m.first;
    }
    const std::pair<int, const char*> durations[] = {
        {0, "0s"}, {59, "59s"}, {3600, "1h 0m 0s"}, {3723, "1h 2m 3s"}, {90061, "1d 1h 1m 1s"}, {86400, "1d 0h 0m 0s"}};
    for (const auto& d : durations) {
        EXPECT_EQ(formatDurationSeconds(d.first), d.second) << d.first;
    }
}

// The Paganin distance on the detector's pixels is M·d1; a parallel beam (d0 = +∞) gives d1.
TEST(ReconstructionHelpers, PaganinDistanceFollowsTheMagnification) {
    EXPECT_EQ(detectorGridPropagationDistance(std::numeric_limits<double>::infinity(), 0.2), 0.2);
    EXPECT_DOUBLE_EQ(detectorGridPropagationDistance(1.0, 9.0), 90.0);
    Reconstruction engine;
    engine.sampleCameraDist = 0.9f;
    EXPECT_FLOAT_EQ(engine.paganinDistance(), 0.9f);
    EXPECT_EQ(engine.magnification(), 1.0);
    engine.sourceSampleDist = 0.1f;
    engine.pixelSizeX = 1e-5f;
    EXPECT_NEAR(engine.magnification(), 10.0, 1e-6);
    EXPECT_NEAR(engine.paganinDistance(), 9.0f, 1e-5f);
    EXPECT_NEAR(engine.pixelSizeAtRotationAxis(), 1e-6f, 1e-12f);
}
