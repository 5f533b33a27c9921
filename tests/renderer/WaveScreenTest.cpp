#include "renderer/WaveScreen.h"

#include "renderer/WavePropagation.h"
#include "support/GpuTest.h"
#include "support/TempDir.h"

#include <QColor>
#include <QImage>
#include <QString>

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Values = std::vector<kiss_fft_cpx>;

// A wave of random amplitude and phase.
Values randomWave(int count, unsigned seed) {
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    Values values(static_cast<std::size_t>(count));
    for (auto& v : values) {
        const std::complex<float> c = std::polar(unit(generator), 6.2831853f * unit(generator));
        v = {c.real(), c.imag()};
    }
    return values;
}

QImage readPng(const boost::filesystem::path& file) {
    QImage picture;
    EXPECT_TRUE(picture.load(QString::fromStdString(file.string()), "PNG")) << file;
    return picture;
}

TEST(WaveScreen, ProjectLeavesTheIntensityOfAUniformWave) {
    WaveScreen screen(24, 10, false);
    screen.wave.fill({1.0f, 0.0f});
    screen.project(2.0, 2.0, 5e-11, 2e-6, 2e-6);
    for (const auto& v : screen.wave.getData()) {
        ASSERT_NEAR(v.r, 1.0f, 1e-5f);
        ASSERT_EQ(v.i, 0.0f);
    }
}

// The screen is the renderer's propagation applied to its own wave, on either side: the GPU screen
// propagates and keeps only the intensity, as the host one does.
TEST(WaveScreen, ProjectsOnTheGpuAsOnTheHost) {
    QUILLON_REQUIRE_GPU();
    const Values values = randomWave(40 * 30, 3);
    WaveScreen onHost(40, 30, false);
    WaveScreen onDevice(40, 30, true);
    onHost.wave.setIm(values);
    onDevice.wave.setIm(values);
    onHost.project(0.1, 0.9, 1e-10, 1e-6, 1e-6);
    onDevice.project(0.1, 0.9, 1e-10, 1e-6, 1e-6);
    const Values expected = onHost.wave.getData();
    const Values actual = onDevice.wave.getData();
    for (std::size_t k = 0; k < expected.size(); ++k) {
        ASSERT_NEAR(actual[k].r, expected[k].r, 1e-4f * std::max(1.0f, expected[k].r)) << "element " << k;
        ASSERT_EQ(actual[k].i, 0.0f) << "element " << k;
    }
}

TEST(WaveScreen, RejectsASizeThatIsNotPositive) {
    EXPECT_THROW(WaveScreen(0, 4, false), std::invalid_argument);
    EXPECT_THROW(WaveScreen(4, -1, false), std::invalid_argument);
}

// Grey level floor(|v|²·255.99/max |v|²): the brightest pixel is white, rows keep the data's order.
TEST(WaveScreenPicture, IsTheSquaredModulusScaledToTheBrightestPixel) {
    const int width = 4;
    const int height = 2;
    const Values values = {{0.0f, 0.0f},  {0.5f, 0.0f}, {0.0f, std::sqrt(0.5f)}, {0.6f, 0.8f},
                           {-1.0f, 0.0f}, {0.0f, 0.1f}, {0.3f, -0.4f},           {0.0f, 0.0f}};
    const int expectedGrey[] = {0, 63, 127, 255, 255, 2, 63, 0};
    WaveScreen screen(width, height, false);
    screen.wave.setIm(values);

    const TempDir dir;
    const auto file = dir / "screen.png";
    screen.saveAsPng(file.string());
    const QImage picture = readPng(file);
    ASSERT_EQ(picture.width(), width);
    ASSERT_EQ(picture.height(), height);
    for (int k = 0; k < width * height; ++k) {
        const QColor colour = picture.pixelColor(k % width, k / width);
        EXPECT_EQ(colour.red(), expectedGrey[k]) << "pixel " << k;
        EXPECT_EQ(colour.green(), expectedGrey[k]) << "pixel " << k;
        EXPECT_EQ(colour.blue(), expectedGrey[k]) << "pixel " << k;
    }
}

TEST(WaveScreenPicture, OfAnEmptyScreenIsBlack) {
    WaveScreen screen(8, 5, false);
    const TempDir dir;
    const auto file = dir / "black.png";
    screen.saveAsPng(file.string());
    const QImage picture = readPng(file);
    ASSERT_EQ(picture.size(), QSize(8, 5));
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 8; ++x) {
            EXPECT_EQ(picture.pixel(x, y), qRgb(0, 0, 0)) << x << ", " << y;
        }
    }
}

TEST(WaveScreenPicture, ReportsAFileThatCannotBeWritten) {
    WaveScreen screen(4, 4, false);
    const TempDir dir;
    const auto file = dir / "missing-folder" / "screen.png";
    EXPECT_THROW(screen.saveAsPng(file.string()), std::runtime_error);
    EXPECT_FALSE(boost::filesystem::exists(file));
}

} // namespace
