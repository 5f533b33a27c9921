#include "renderer/RendererGpu.h"

#include "core/ErrorReporting.h"
#include "core/GpuSupport.h"
#include "image/ImageFFTGpu.h"

#if defined(QUILLON_WITH_CUDA)
#include <cuda_runtime_api.h>
#endif

#include <stdexcept>
#include <string>
#include <utility>

namespace renderergpu {

namespace {

#if defined(QUILLON_WITH_CUDA)
int allocateFloats(float** buffer, std::size_t count) noexcept {
    return static_cast<int>(cudaMalloc(reinterpret_cast<void**>(buffer), count * sizeof(float)));
}
int releaseFloats(float* buffer) noexcept {
    return static_cast<int>(cudaFree(buffer));
}
#else
constexpr int noGpuSupport = -1;
int allocateFloats(float** buffer, std::size_t) noexcept {
    *buffer = nullptr;
    return noGpuSupport;
}
int releaseFloats(float*) noexcept {
    return 0;
}
#endif

} // namespace

void selectDevice(int id) {
#if defined(QUILLON_WITH_CUDA)
    const cudaError_t status = cudaSetDevice(id);
    if (status == cudaSuccess) {
        return;
    }
    cudaGetLastError(); // reported here: later launch checks must not report it again
    const std::string error = cudaGetErrorString(status);
#else
    const std::string error = gpuUnavailableReason();
#endif
    THROW_WITH_STACKTRACE(std::runtime_error,
                          "Setting GPU id to " + std::to_string(id) + " failed with the error: " + error);
}

DeviceTable::DeviceTable(const std::vector<float>& host) {
    if (host.empty()) {
        return;
    }
    float* allocated = nullptr;
    QUILLON_CUDA_CHECK(allocateFloats(&allocated, host.size()), "DeviceTable");
    buffer_ = allocated;
    try {
        QUILLON_CUDA_CHECK(tvk::gpu::copyToDevice(buffer_, host.data(), host.size() * sizeof(float)), "DeviceTable");
    } catch (...) {
        releaseFloats(std::exchange(buffer_, nullptr));
        throw;
    }
}

DeviceTable::~DeviceTable() {
    if (buffer_ != nullptr) {
        releaseFloats(buffer_); // a destructor never throws: release() is the checked way
    }
}

DeviceTable::DeviceTable(DeviceTable&& other) noexcept : buffer_(std::exchange(other.buffer_, nullptr)) {}

DeviceTable& DeviceTable::operator=(DeviceTable&& other) noexcept {
    std::swap(buffer_, other.buffer_);
    return *this;
}

void DeviceTable::release() {
    if (buffer_ != nullptr) {
        QUILLON_CUDA_CHECK(releaseFloats(std::exchange(buffer_, nullptr)), "DeviceTable");
    }
}

} // namespace renderergpu
