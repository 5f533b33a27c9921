#include "renderer/WaveScreen.h"

#include "core/ErrorReporting.h"
#include "renderer/FresnelPropagator.h"
#include "renderer/WavePropagation.h"

#include <QImage>
#include <QSaveFile>
#include <QString>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <stdexcept>
#include <vector>

namespace {

int checkedSize(int size, const char* what) {
    if (size <= 0) {
        THROW_WITH_STACKTRACE(std::invalid_argument, std::string("WaveScreen: the ") + what +
                                                         " must be positive, not " + std::to_string(size));
    }
    return size;
}

// Grey level of a squared modulus against the largest one: 255.99 spreads the range evenly over 0…255.
int greyLevel(float squared, float largest) {
    if (largest <= 0.0f) {
        return 0;
    }
    const double level = std::floor(static_cast<double>(squared) * 255.99 / static_cast<double>(largest));
    return static_cast<int>(std::clamp(level, 0.0, 255.0));
}

QImage greyPicture(const std::vector<kiss_fft_cpx>& values, int width, int height) {
    std::vector<float> squared(values.size());
    std::transform(values.begin(), values.end(), squared.begin(),
                   [](const kiss_fft_cpx& value) { return squaredModulus(value).r; });
    const float largest = squared.empty() ? 0.0f : *std::max_element(squared.begin(), squared.end());

    QImage picture(width, height, QImage::Format_RGB888);
    for (int row = 0; row < height; ++row) {
        uchar* line = picture.scanLine(row);
        for (int column = 0; column < width; ++column) {
            const auto grey =
                static_cast<uchar>(greyLevel(squared[static_cast<std::size_t>(row) * width + column], largest));
            line[3 * column] = grey;
            line[3 * column + 1] = grey;
            line[3 * column + 2] = grey;
        }
    }
    return picture;
}

} // namespace

WaveScreen::WaveScreen(int columns, int rows, bool onGPU)
    : width(checkedSize(columns, "width")), height(checkedSize(rows, "height")),
      wave(static_cast<std::size_t>(columns), static_cast<std::size_t>(rows), onGPU, false) {}

void WaveScreen::project(double d0, double d1, double wavelength, double pixelSizeX, double pixelSizeY) {
    propagateWave(wave, d0, d1, wavelength, pixelSizeX, pixelSizeY, "project");
}

void WaveScreen::saveAsPng(const std::string& path) {
    const QImage picture = greyPicture(wave.getData(), width, height);
    QSaveFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::WriteOnly) || !picture.save(&file, "PNG") || !file.commit()) {
        THROW_WITH_STACKTRACE(std::runtime_error,
                              "Failed to write wave screen picture " + path + ": " + file.errorString().toStdString());
    }
}
