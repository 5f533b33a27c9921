#pragma once

// The CPU filters of one radiograph, in place on its pixels (rows one after the other, x fastest). Each
// does nothing when height or width is 0 or less. The per-pixel and per-frequency arithmetic is in
// RadioFilterMath.h, shared with the GPU kernels.

#include "reconstruction/ViewWeights.h"

#include <vector>

// image = (image − dark) / (flat − dark), value by value; no guard against a zero denominator.
void flatDarkCorrection(std::vector<float>& image, const std::vector<float>& meanFlat,
                        const std::vector<float>& meanDark, int height, int width);

// image = −ln of the bounded flat- and dark-corrected transmission (minusLogTransmission).
void flatDarkCorrectionMinusLog(std::vector<float>& image, const std::vector<float>& meanFlat,
                                const std::vector<float>& meanDark, int height, int width);

// Paganin phase retrieval of a transmission image, then −ln: the bounded transmission is multiplied in
// Fourier space by paganinGain over the image's own size (no padding), for a propagation distance in metres
// on the grid of the given pixel sizes. Pixel sizes, distance and wavelength must be positive
// (std::invalid_argument otherwise).
void paganinMinusLog(std::vector<float>& image, int height, int width, float deltaOverBeta, float distance,
                     float waveLength, float pixelSizeX, float pixelSizeY);

// Ramp filter along every row: each row, padded with zeros to the power of two not below twice its width,
// is convolved with the band-limited ramp kernel (rampKernelTap) under the apodisation window of rampWindow,
// and multiplied by scale (rampScale; 1 leaves it in cycles per sample). A cut-off index of 0 would make
// every weight 0 and is refused with std::invalid_argument.
void rampFilter(std::vector<float>& image, int height, int width, float apodizationStart, float scale);

// The ramp filter's weights of the `length` bins of a padded row: the transform of the band-limited ramp
// kernel times the apodisation window on that grid (apodizationStart bounded by boundedApodizationStart),
// times scale, divided by the length for the unnormalised inverse transform. Both the CPU and the GPU path
// filter with these weights.
std::vector<float> rampFilterWeights(int length, float apodizationStart, float scale);

// The padded length of the ramp filter's rows.
int rampPaddedLength(int width);

// The ramp's cut-off index for an image width, or std::invalid_argument naming the settings when it is 0.
int checkedRampCutoff(float apodizationStart, int width);

// Every column of a line-integral image of view `view` times its view weight (viewWeight); nothing when the
// geometry is unweighted.
void viewWeighting(std::vector<float>& image, int height, int width, const ViewWeightGeometry& geometry, int view);
