#pragma once

#include <QJsonObject>

#include <cstddef>
#include <string>

// The camera sensor. Pixel pitches in metres.
struct Screen {
    std::string name;
    double pixelSize_X = 1e-4;
    double pixelSize_Y = 1e-4;
    double darkCountOffset = 0;        // counts per frame
    double darkElectronPerSeconds = 0; // dark current
    double readoutDeviation = 0;       // electrons rms
    int encodingBits = 12;
    double maxCount = 4095;            // saturation of one frame, counts
    double countsPerElectron = 0.00178;
    double quantumEfficiency = 0.55;   // electrons per optical photon reaching a pixel
    double effectivePixelSurface = 1;  // sensitive fraction of the pixel area

    // Writes "pixelSize" as well as "pixelSize_X" for readers of the older single-pitch key.
    void write(QJsonObject& json) const;
    // Reads the keys present; the older keys "pixelSize" and "countPerElectron" are read first, so the
    // specific keys win. Always true.
    bool read(const QJsonObject& json);
    bool operator==(const Screen& other) const;
    bool operator!=(const Screen& other) const { return !(*this == other); }
    std::size_t hash() const;
};
