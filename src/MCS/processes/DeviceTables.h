#pragma once

// Device copies of the engine's host tables (materials, cross sections). Every CUDA call goes through
// HandleError; a build without GPU support raises std::runtime_error instead, so only GPU mode may call
// these. Empty arrays need no device memory and stay null.

#include <cstddef>
#include <initializer_list>

void* copyBytesToDevice(const void* host, std::size_t bytes);
void releaseDeviceBytes(void* device);
// For destructors: releases what is still held and only logs failures (the device may have been reset).
void releaseDeviceBytesQuietly(std::initializer_list<void*> devices) noexcept;

template <class T> T* copyArrayToDevice(const T* host, std::size_t count) {
    return static_cast<T*>(copyBytesToDevice(host, count * sizeof(T)));
}

template <class T> void releaseDeviceArray(T*& device) {
    T* const released = device;
    device = nullptr;
    releaseDeviceBytes(released);
}
