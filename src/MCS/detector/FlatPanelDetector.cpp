/*
 * Accumulates detected photons into a direct and a scatter image, on the host or on the GPU as
 * use_gpu says, and hands them out as float images or TIFF files. The order of calls is
 * setSensitivityCurve, init, then addParticles as often as needed; reset starts a new sum in the
 * same buffers. With use_gpu the sums grow on the device, and the host arrays are only refreshed
 * from it when images are asked for. Both paths describe the panel by a FlatPanelGrid, differing
 * in the pointers it carries.
 */
#include "MCS/detector/FlatPanelDetector.h"

#include "MCS/global/global.h"
#include "MCS/processes/DeviceTables.h"
#include "core/ErrorReporting.h"
#include "core/ThreadTeam.h"
#include "image/ImageFileUtils.h"
#include "image/MemoryImageUtils.h"

#include <omp.h>

#include <algorithm>
#include <stdexcept>

#if defined(QUILLON_WITH_CUDA)
#include <cuda_runtime_api.h>
#endif

FlatPanelDetector::~FlatPanelDetector() {
    releaseDevice();
    releaseHost();
    delete[] sensitivity;
}

std::size_t FlatPanelDetector::pixelCount() const {
    // Negative sizes count as zero. The casts come before the product because 50000 × 50000 =
    // 2.5e9 would overflow an int.
    return static_cast<std::size_t>(std::max(nb_pixels_x, 0)) * static_cast<std::size_t>(std::max(nb_pixels_y, 0));
}

// The new array is filled before the old one is freed, so a failed allocation keeps the previous
// curve. The device copy is made by init, so with use_gpu a new curve takes effect at the next
// init.
void FlatPanelDetector::setSensitivityCurve(const std::vector<float>& curve, float E_min, float E_max) {
    float* copy = new float[curve.size()];
    std::copy(curve.begin(), curve.end(), copy);
    delete[] sensitivity;
    sensitivity = copy;
    nb_sensitivity = static_cast<int>(curve.size());
    sensitivity_E_min = E_min;
    sensitivity_E_max = E_max;
}

void FlatPanelDetector::init() {
    if (sensitivity == nullptr) {
        throw std::runtime_error("FlatPanelDetector::init - Missing sensitivity curve.");
    }
    // Freeing first lets init be called again after the pixel counts change. The new arrays hold
    // indeterminate values until reset zeroes them.
    releaseHost();
    image_direct = new double[pixelCount()];
    image_scatter = new double[pixelCount()];
    if (use_gpu) {
        releaseDevice();
        allocateDevice();
    }
    reset();
}

void FlatPanelDetector::requireImages() const {
    if (image_direct == nullptr || image_scatter == nullptr ||
        (use_gpu && (d_image_direct == nullptr || d_image_scatter == nullptr))) {
        throw std::runtime_error(
            "FlatPanelDetector::reset - Radios not allocated. Call FlatPanelDetector::init before.");
    }
}

void FlatPanelDetector::reset() {
    requireImages();
    std::fill(image_direct, image_direct + pixelCount(), 0.0);
    std::fill(image_scatter, image_scatter + pixelCount(), 0.0);
    if (use_gpu) {
        zeroDevice();
    }
}

FlatPanelGrid FlatPanelDetector::hostGrid() const {
    // Positional initialisation: the order must follow the fields of FlatPanelGrid, as swapping
    // two of the same type would still compile.
    return FlatPanelGrid{image_direct, image_scatter,  nb_pixels_x,       nb_pixels_y,
                         pixel_size_x, pixel_size_y,   origin_x,          origin_y,
                         sensitivity,  nb_sensitivity, sensitivity_E_min, sensitivity_E_max};
}

// Same geometry as the host grid, but its three pointers are device addresses, which host code
// must not dereference.
FlatPanelGrid FlatPanelDetector::deviceGrid() const {
    FlatPanelGrid grid = hostGrid();
    grid.image_direct = d_image_direct;
    grid.image_scatter = d_image_scatter;
    grid.sensitivity = d_sensitivity;
    return grid;
}

void FlatPanelDetector::addParticles(const Particle* photons, unsigned n) {
    requireImages();
    if (use_gpu) {
        // Here photons must point to device memory, while the loop below reads it as host memory.
        launchBinning(photons, n);
        return;
    }
    const FlatPanelGrid grid = hostGrid();
#pragma omp parallel num_threads(defaultTeamSize())
    {
        // The team size is asked inside the region because OpenMP may grant fewer threads than
        // requested; chunks cut for the requested number would leave photons unbinned.
        const ThreadChunk chunk =
            threadChunk(n, static_cast<unsigned>(omp_get_num_threads()), static_cast<unsigned>(omp_get_thread_num()));
        for (unsigned i = chunk.first; i < chunk.last; ++i) {
            flatPanelParticleAdd(photons[i], grid);
        }
    }
}

std::vector<float> FlatPanelDetector::floatImage(const double* sums) const {
    // Each double sum is narrowed to float here, after all additions are done.
    return sums == nullptr ? std::vector<float>() : std::vector<float>(sums, sums + pixelCount());
}

std::vector<float> FlatPanelDetector::getDirectImage() {
    if (use_gpu) {
        copyImagesToHost();
    }
    return floatImage(image_direct);
}

std::vector<float> FlatPanelDetector::getScatterImage() {
    if (use_gpu) {
        copyImagesToHost();
    }
    return floatImage(image_scatter);
}

namespace {

void writeImage(float* pixels, int width, int height, float pixelSizeX, float pixelSizeY, const std::string& path) {
    MemoryImagePtr image =
        createMemoryImageFromBuffer(pixels, static_cast<std::size_t>(width), static_cast<std::size_t>(height), 1);
    image->pixelSizeX = pixelSizeX;
    image->pixelSizeY = pixelSizeY;
    writeToTiffFile(path, *image);
}

} // namespace

void FlatPanelDetector::saveImages() {
    requireImages();
    if (use_gpu) {
        copyImagesToHost();
    }
    std::vector<float> direct = floatImage(image_direct);
    std::vector<float> scatter = floatImage(image_scatter);
    writeImage(direct.data(), nb_pixels_x, nb_pixels_y, pixel_size_x, pixel_size_y, output_dir + "/MCS_direct.tif");
    writeImage(scatter.data(), nb_pixels_x, nb_pixels_y, pixel_size_x, pixel_size_y, output_dir + "/MCS_scatter.tif");
    std::vector<float> total(pixelCount());
    for (std::size_t i = 0; i < total.size(); ++i) {
        // Added in double and rounded once. With 16777217 and 1 this gives 16777218, whereas
        // adding the two float images would give 16777216.
        total[i] = static_cast<float>(image_direct[i] + image_scatter[i]);
    }
    writeImage(total.data(), nb_pixels_x, nb_pixels_y, pixel_size_x, pixel_size_y, output_dir + "/MCS_total.tif");
}

void FlatPanelDetector::releaseHost() noexcept {
    delete[] image_direct;
    delete[] image_scatter;
    // Null pointers make a second release harmless, for instance when an allocation in init throws
    // and the destructor runs later.
    image_direct = nullptr;
    image_scatter = nullptr;
}

#if defined(QUILLON_WITH_CUDA)

// Overwrites the three device pointers, so releaseDevice has to run before it or the earlier
// buffers leak.
void FlatPanelDetector::allocateDevice() {
    const std::size_t bytes = pixelCount() * sizeof(double);
    HandleError(cudaMalloc(reinterpret_cast<void**>(&d_image_direct), bytes), __FILE__, __LINE__);
    HandleError(cudaMalloc(reinterpret_cast<void**>(&d_image_scatter), bytes), __FILE__, __LINE__);
    d_sensitivity = copyArrayToDevice(sensitivity, static_cast<std::size_t>(nb_sensitivity));
}

void FlatPanelDetector::zeroDevice() {
    const std::size_t bytes = pixelCount() * sizeof(double);
    // cudaMemset sets bytes, which works here because a double with all bytes zero is 0.0.
    HandleError(cudaMemset(d_image_direct, 0, bytes), __FILE__, __LINE__);
    HandleError(cudaMemset(d_image_scatter, 0, bytes), __FILE__, __LINE__);
}

// Replaces the host sums rather than adding to them, so repeated calls do not count photons twice.
void FlatPanelDetector::copyImagesToHost() {
    const std::size_t bytes = pixelCount() * sizeof(double);
    HandleError(cudaMemcpy(image_direct, d_image_direct, bytes, cudaMemcpyDeviceToHost), __FILE__, __LINE__);
    HandleError(cudaMemcpy(image_scatter, d_image_scatter, bytes, cudaMemcpyDeviceToHost), __FILE__, __LINE__);
}

void FlatPanelDetector::launchBinning(const Particle* d_photons, unsigned n) {
    kernelFlatPanelParticleAddLaunch(d_photons, n, deviceGrid());
}

void FlatPanelDetector::releaseDevice() noexcept {
    releaseDeviceBytesQuietly({d_image_direct, d_image_scatter, d_sensitivity});
    d_image_direct = nullptr;
    d_image_scatter = nullptr;
    d_sensitivity = nullptr;
}

#else

namespace {
// Without GPU support, init with use_gpu set ends here through allocateDevice, giving the reason
// instead of falling back to the host.
[[noreturn]] void noGpu() {
    THROW_WITH_STACKTRACE(std::runtime_error, "The flat panel has no GPU images: " + gpuUnavailableReason());
}
} // namespace

void FlatPanelDetector::allocateDevice() {
    noGpu();
}
void FlatPanelDetector::zeroDevice() {
    noGpu();
}
void FlatPanelDetector::copyImagesToHost() {
    noGpu();
}
void FlatPanelDetector::launchBinning(const Particle*, unsigned) {
    noGpu();
}
// Empty rather than throwing, since the destructor calls it in every build and nothing was
// allocated on a device.
void FlatPanelDetector::releaseDevice() noexcept {}

#endif
