#pragma once

// The GPU side of an image series behind plain C++ declarations, so that the renderer compiles with or
// without the CUDA toolkit: choosing a thread's device and keeping the detector-side tables in device
// memory. Every CUDA call is checked; a build without GPU support fails each of them.

#include <cstddef>
#include <vector>

namespace renderergpu {

// Makes device `id` the calling thread's current device. A failure raises std::runtime_error "Setting GPU
// id to <id> failed with the error: <CUDA error text>": a run that asked for a device never goes on
// silently on another one.
void selectDevice(int id);

// A copy of a host table in the current device's memory, released with the object. An empty host table
// gives no buffer (get() is null). Allocation and copy failures raise std::runtime_error with the CUDA
// failure text.
class DeviceTable {
public:
    DeviceTable() = default;
    explicit DeviceTable(const std::vector<float>& host);
    ~DeviceTable();
    DeviceTable(DeviceTable&& other) noexcept;
    DeviceTable& operator=(DeviceTable&& other) noexcept;
    DeviceTable(const DeviceTable&) = delete;
    DeviceTable& operator=(const DeviceTable&) = delete;

    const float* get() const { return buffer_; }
    // Releases the buffer now; a failed release raises std::runtime_error.
    void release();

private:
    float* buffer_ = nullptr;
};

} // namespace renderergpu
