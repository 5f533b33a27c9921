#pragma once

// The flat panel of a Monte Carlo run: the photons that reach the detector box are binned by position into
// a direct image (never scattered) and a scatter image, each photon adding its energy times the detector's
// sensitivity at that energy. The images are sums over every pass since the last reset, kept in double
// precision and handed out as floats. In GPU mode the images and the curve also live on the device, and the
// photons are binned where they are.

#include "MCS/detector/FlatPanelBinning.h"
#include "MCS/processes/Particle.h"

#include <string>
#include <vector>

class FlatPanelDetector {
public:
    FlatPanelDetector() = default;
    ~FlatPanelDetector();
    FlatPanelDetector(const FlatPanelDetector&) = delete;
    FlatPanelDetector& operator=(const FlatPanelDetector&) = delete;

    // One value per equal bin of [E_min, E_max) (eV). Replaces the host curve only; call before init.
    void setSensitivityCurve(const std::vector<float>& curve, float E_min, float E_max);
    // Allocates the images (and in GPU mode the device images and curve) and zeroes them. Throws
    // std::runtime_error "FlatPanelDetector::init - Missing sensitivity curve." without a curve.
    void init();
    // Zeroes both images. Throws std::runtime_error before init.
    void reset();
    // Bins the photons: device photons in GPU mode, host photons otherwise.
    void addParticles(const Particle* photons, unsigned n);
    std::vector<float> getDirectImage();
    std::vector<float> getScatterImage();
    // Writes "MCS_direct.tif", "MCS_scatter.tif" and "MCS_total.tif" (their sum) into output_dir, each
    // replacing any earlier file atomically.
    void saveImages();

    // The grid as the binning function takes it, with the host (device) arrays.
    FlatPanelGrid hostGrid() const;
    FlatPanelGrid deviceGrid() const;

    bool use_gpu = false;
    std::string output_dir = "./";
    double* image_direct = nullptr; // sums, nb_pixels_x × nb_pixels_y, x fastest
    double* image_scatter = nullptr;
    double* d_image_direct = nullptr;
    double* d_image_scatter = nullptr;
    int nb_pixels_x = 0;
    int nb_pixels_y = 0;
    float pixel_size_x = 1.0f; // metres
    float pixel_size_y = 1.0f;
    float origin_x = 0.0f; // detector centre, metres
    float origin_y = 0.0f;
    int nb_sensitivity = 0;
    float* sensitivity = nullptr;
    float sensitivity_E_min = 0.0f; // eV
    float sensitivity_E_max = 0.0f; // eV
    float* d_sensitivity = nullptr;

private:
    std::size_t pixelCount() const;
    // The sums of an image as the float image the callers read and write.
    std::vector<float> floatImage(const double* sums) const;
    // Throws the message of reset when the images (host, and device in GPU mode) are not allocated.
    void requireImages() const;
    void releaseHost() noexcept;
    void releaseDevice() noexcept;
    // GPU side (FlatPanelDetector.cpp with GPU support): device images and curve, zeroing, copies, kernel.
    void allocateDevice();
    void zeroDevice();
    void copyImagesToHost();
    void launchBinning(const Particle* d_photons, unsigned n);
};
