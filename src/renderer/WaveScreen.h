#pragma once

// A free-standing screen of complex wave amplitude: the caller fills `wave` through the setters of the FFT
// image, `project` propagates it in free space to the detector of a two-distance geometry and leaves the
// intensity there, `saveAsPng` writes a grey picture of it.

#include "image/ImageFFT.h"

#include <string>

class WaveScreen {
public:
    // A zeroed screen of width × height values (both positive) on the GPU or the host, spatial data
    // current. Throws std::invalid_argument for a size that is not positive.
    WaveScreen(int width, int height, bool onGPU);

    // Propagates the current wave over the geometry (metres; d0 source to object, d1 object to detector) as
    // propagateWave does, on the screen's side; afterwards the real parts hold the intensity and the
    // imaginary parts are 0. GPU failures raise std::runtime_error naming "project".
    void project(double d0, double d1, double wavelength, double pixelSizeX, double pixelSizeY);

    // Writes the squared modulus of the current spatial values as an 8-bit grey PNG, the largest value
    // white, rows in data order; an all-zero screen is black. The file is replaced atomically; a file that
    // cannot be written raises std::runtime_error.
    void saveAsPng(const std::string& path);

    int width;
    int height;
    tvk::Image wave;
};
