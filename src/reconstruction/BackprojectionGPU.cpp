// The GPU backprojection: slab by slab on the device, each projection batch read through a layered texture.

#include "reconstruction/Reconstruction.h"

#include "core/ErrorReporting.h"
#include "core/Logger.h"
#include "image/ImageFFTGpu.h"
#include "image/TempSiblingFile.h"
#include "reconstruction/BackprojectionGpu.h"
#include "reconstruction/BackprojectionTexture.h"
#include "reconstruction/GpuMemoryWait.h"
#include "reconstruction/RunLog.h"
#include "renderer/RendererGpu.h"

#if defined(QUILLON_WITH_CUDA)
#include "reconstruction/GpuDeviceMemory.h"

#include <cuda_runtime.h>
#endif

#include <boost/filesystem/operations.hpp>
#include <omp.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>

namespace fs = boost::filesystem;

#if defined(QUILLON_WITH_CUDA)

namespace {

constexpr const char* runName = "backprojectionGPU";

// One projection batch on the device: a layered array of `layers` layers of rows × width floats and its
// texture object (point filtering, border addressing: 0 outside, unnormalised coordinates).
class LayeredTexture {
public:
    // Reserves room for `layers` projections without filling it; upload provides the values and
    // may use fewer layers.
    LayeredTexture(int width, int rows, int layers) {
        const cudaChannelFormatDesc channel = cudaCreateChannelDesc(32, 0, 0, 0, cudaChannelFormatKindFloat);
        // With cudaArrayLayered the depth of the extent counts separate layers, and the width is
        // in elements, not bytes.
        QUILLON_CUDA_CHECK(cudaMalloc3DArray(&array_, &channel, make_cudaExtent(width, rows, layers), cudaArrayLayered),
                           runName);
        cudaResourceDesc resource{};
        resource.resType = cudaResourceTypeArray;
        resource.res.array.array = array_;
        cudaTextureDesc description{};
        // Two address modes are enough, since a layer is chosen by an integer index and not by a
        // coordinate.
        description.addressMode[0] = cudaAddressModeBorder;
        description.addressMode[1] = cudaAddressModeBorder;
        description.filterMode = cudaFilterModePoint;
        description.readMode = cudaReadModeElementType;
        description.normalizedCoords = 0;
        QUILLON_CUDA_CHECK(cudaCreateTextureObject(&texture_, &resource, &description, nullptr), runName);
    }
    ~LayeredTexture() {
        // The texture object refers to the array, so it is destroyed before the array is freed.
        if (texture_ != 0) {
            cudaDestroyTextureObject(texture_);
        }
        cudaFreeArray(array_);
    }
    // A copy would hold the same two handles and release them a second time.
    LayeredTexture(const LayeredTexture&) = delete;
    LayeredTexture& operator=(const LayeredTexture&) = delete;

    // Copies the first `layers` projections into the array. The host data must be packed as
    // readStackWindow leaves it, row after row and projection after projection.
    void upload(const float* host, int width, int rows, int layers) {
        cudaMemcpy3DParms copy{};
        // The pitch is in bytes and has no padding: 1000 values per row give 4000. The const_cast
        // is needed because the CUDA type holds a plain pointer; a host-to-device copy only reads
        // from it.
        copy.srcPtr = make_cudaPitchedPtr(const_cast<float*>(host), sizeof(float) * width, width, rows);
        copy.dstArray = array_;
        // Because a CUDA array takes part in the copy, the width here is again in elements.
        copy.extent = make_cudaExtent(width, rows, layers);
        copy.kind = cudaMemcpyHostToDevice;
        QUILLON_CUDA_CHECK(cudaMemcpy3D(&copy), runName);
    }
    unsigned long long texture() const { return texture_; }

private:
    cudaArray_t array_ = nullptr;
    cudaTextureObject_t texture_ = 0;
};

// The device's memory query and allocation for waitForGpuMemory; polls once a second for ten minutes.
GpuMemoryAccess deviceMemoryAccess(Reconstruction& run) {
    GpuMemoryAccess access;
    access.query = [](std::size_t& freeBytes, std::size_t& totalBytes) {
        return cudaMemGetInfo(&freeBytes, &totalBytes) == cudaSuccess;
    };
    access.allocate = [](void** pointer, std::size_t bytes) { return cudaMalloc(pointer, bytes) == cudaSuccess; };
    // The run is captured by reference, so it must outlive the access object.
    access.cancelled = [&run] { return run.isCancelled(); };
    access.pause = [] { std::this_thread::sleep_for(std::chrono::seconds(1)); };
    return access;
}

// Allocates `bytes` through waitForGpuMemory; false when cancelled while waiting; raises on any other
// failure, so that no kernel ever runs on memory the run did not get.
bool allocateWaiting(GpuDeviceMemory& memory, std::size_t bytes, const GpuMemoryAccess& access,
                     const std::string& what) {
    const GpuMemoryResult result = waitForGpuMemory(&memory.pointer, bytes, access);
    if (result == GpuMemoryResult::Cancelled) {
        return false;
    }
    if (result != GpuMemoryResult::Allocated) {
        // Clears the error that a refused cudaMalloc leaves on this thread, so that a later status
        // check doesn't report it as its own.
        cudaGetLastError();
        THROW_WITH_STACKTRACE(std::runtime_error, gpuMemoryFailure(result, bytes, what));
    }
    return true;
}

} // namespace

// Works in slabs like the CPU path, but takes one row window per slab over all projections and
// derives the batch size from it: the fewer rows a slab needs, the more projections may fit in one
// texture. Slab and matrices stay on the device for the whole run, while a texture lives for one
// batch.
void Reconstruction::backprojectionGPU() {
    checkBackprojectionInputs();
    // Must come before the allocations, as CUDA calls act on the thread's current device.
    renderergpu::selectDevice(gpuId);

    const std::int64_t X = volumeSizeX;
    const std::int64_t Y = volumeSizeY;
    const std::int64_t Z = volumeSizeZ;
    const std::int64_t W = imageWidth;
    const std::int64_t H = imageHeight;
    const std::int64_t N = projectionCount;
    const Split slabs = slabSplit(X, Y, Z);
    logInfo("========== GPU reconstruction - Backprojection ============");
    logBackprojectionSettings(slabs);

    const std::size_t sliceVoxels = static_cast<std::size_t>(X) * static_cast<std::size_t>(Y);
    const std::size_t slabBytes = sizeof(float) * sliceVoxels * static_cast<std::size_t>(slabs.size);
    const GpuMemoryAccess access = deviceMemoryAccess(*this);
    GpuDeviceMemory slab;
    GpuDeviceMemory matrices;
    // The slab is requested first, and a cancel there skips the second request. All matrices are
    // held at once, 64 bytes each, so 360 projections need just 23,040 bytes.
    if (!allocateWaiting(slab, slabBytes, access, "the volume slab") ||
        !allocateWaiting(matrices, 64 * static_cast<std::size_t>(N), access, "the projection matrices")) {
        return;
    }
    const float wAxis = distanceWeightAxis();
    std::vector<float> hostMatrices(static_cast<std::size_t>(N) * 16);
    for (std::int64_t k = 0; k < N; ++k) {
        const float* m = &projectionMatrices[static_cast<std::size_t>(k)][0][0];
        std::copy(m, m + 16, hostMatrices.begin() + k * 16);
    }
    QUILLON_CUDA_CHECK(
        cudaMemcpy(matrices.pointer, hostMatrices.data(), 64 * static_cast<std::size_t>(N), cudaMemcpyHostToDevice),
        runName);

    // The volume appears under its name only once complete: a cancel or a failure leaves nothing.
    TempSiblingFile volume{fs::path(volumePath())};
    std::ofstream out(volume.temporaryPath().string(), std::ios::binary | std::ios::trunc);
    if (!out) {
        THROW_WITH_STACKTRACE(std::runtime_error, "Cannot create the volume file " + volumePath());
    }
    int device = gpuId;
    cudaDeviceProp properties{};
    std::string name = "?";
    // The name serves only the progress text, so a failed query leaves "?" and doesn't stop the
    // run.
    if (cudaGetDevice(&device) == cudaSuccess && cudaGetDeviceProperties(&properties, device) == cudaSuccess) {
        name = properties.name;
    }
    startProgressStep(static_cast<int>(slabs.count),
                      "Backprojection GPU - " + name + " (id:" + std::to_string(device) + ")");

    // Both host buffers live outside the loops to keep their capacity from one slab or batch to
    // the next.
    std::vector<float> hostSlab;
    std::vector<float> block;
    for (std::int64_t i = 0; i < slabs.count; ++i) {
        if (isCancelled()) {
            return;
        }
        const std::int64_t z0 = i * slabs.size;
        const std::int64_t c = std::min(slabs.size, Z - z0);
        const std::size_t bytes = sizeof(float) * sliceVoxels * static_cast<std::size_t>(c);
        // The kernel adds to what the slab holds, so it starts from zero; only the c slices in use
        // are cleared. All-zero bytes are 0.0f.
        QUILLON_CUDA_CHECK(cudaMemset(slab.pointer, 0, bytes), runName);
        const RowWindow window = projectedRowWindow(hostMatrices.data(), N, X, Y, z0, c, H);
        if (window.rows > 0) {
            const int rows = window.rows;
            const int firstRow = window.firstRow;
            // Depends on the slab's row count, so the number of batches can change from slab to
            // slab and is logged inside the loop.
            const Split batches = textureBatchSplit(N, rows, W);
            logInfo("\tNumber of projection batches:" + std::to_string(batches.count) +
                    " Batch size:" + std::to_string(batches.size));
            // The batches are sub-steps of the slab's single progress step, so their count
            // restarts with each slab.
            subStepTotal = static_cast<int>(batches.count);
            subStepCount = 0;
            for (std::int64_t q = 0; q < batches.count; ++q) {
                if (isCancelled()) {
                    return;
                }
                const std::int64_t k0 = q * batches.size;
                const std::int64_t n = std::min(batches.size, N - k0);
                // Made with the full batch size even when the last batch has fewer projections;
                // upload and kernel are given n, so the spare layers go unread.
                LayeredTexture texture(static_cast<int>(W), rows, static_cast<int>(batches.size));
                if (!readStackWindow(k0, n, firstRow, rows, block)) {
                    return;
                }
                texture.upload(block.data(), static_cast<int>(W), rows, static_cast<int>(n));
                if (isCancelled()) {
                    return;
                }
                // The matrix pointer moves on by whole matrices, so that layer 0 meets the batch's
                // first one: k0 = 100 skips 1600 floats, or 6400 bytes. z0 and firstRow turn slab
                // slices and texture rows back into positions in the grid and on the detector.
                launchTexturedBackprojection(texture.texture(), static_cast<int>(n), static_cast<float*>(slab.pointer),
                                             static_cast<int>(c), static_cast<int>(Y), static_cast<int>(X),
                                             static_cast<const float*>(matrices.pointer) + 16 * k0,
                                             static_cast<int>(z0), firstRow, wAxis);
                // The launcher returns no status of its own, so a refused launch has to be picked
                // up here.
                QUILLON_CUDA_LAUNCH_CHECK(runName);
                QUILLON_CUDA_CHECK(cudaDeviceSynchronize(), runName); // the texture is released next
                ++subStepCount;
                const std::lock_guard<std::mutex> lock(progressMutex);
                // The finished share of the batches counts as a fraction of one step: with
                // stepCount 1 of 4 and 3 of 6 batches done, (0.5 + 1) / 4 = 0.375.
                reportStep((static_cast<float>(subStepCount) / static_cast<float>(subStepTotal) +
                            static_cast<float>(stepCount)) /
                           static_cast<float>(stepTotal));
            }
            if (isCancelled()) {
                return;
            }
            advanceProgressStep();
        }
        // Reached also when no projection touches the slab: its zeros are still written, because
        // skipping them would shift all later slices in the file.
        hostSlab.resize(sliceVoxels * static_cast<std::size_t>(c));
        QUILLON_CUDA_CHECK(cudaMemcpy(hostSlab.data(), slab.pointer, bytes, cudaMemcpyDeviceToHost), runName);
        out.write(reinterpret_cast<const char*>(hostSlab.data()), static_cast<std::streamsize>(bytes));
        if (!out) {
            THROW_WITH_STACKTRACE(std::runtime_error, "Cannot write the volume file " + volumePath());
        }
    }
    QUILLON_CUDA_CHECK(cudaDeviceSynchronize(), runName);
    QUILLON_CUDA_LAUNCH_CHECK(runName);
    // The file is closed and checked before commit, since buffered bytes may fail to reach the
    // disk only at this point.
    out.close();
    if (!out) {
        THROW_WITH_STACKTRACE(std::runtime_error, "Cannot write the volume file " + volumePath());
    }
    if (const boost::system::error_code ec = volume.commit()) {
        THROW_WITH_STACKTRACE(std::runtime_error, "Cannot store the volume file " + volumePath() + ": " + ec.message());
    }
}

#else

// Inputs are checked first here too, so wrong sizes or a short stack raise the same errors as in a
// CUDA build.
void Reconstruction::backprojectionGPU() {
    checkBackprojectionInputs();
    renderergpu::selectDevice(gpuId); // raises: this build has no GPU support
}

#endif
