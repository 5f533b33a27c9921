#pragma once

// Copies of the plain arrays that scene records point to. Host arrays are malloc'd blocks, like the growable
// arrays that hold the child lists, so one release function frees every host array of a record. Device
// arrays are mirrors on the current CUDA device; each CUDA result is checked with the file and line of the
// caller. A build without GPU support has no device mirrors: asking for one throws std::runtime_error.

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>

namespace arraycopies {

void* hostCopy(const void* values, std::size_t bytes);
void* deviceCopy(const void* values, std::size_t bytes, const char* file, int line);
void releaseDevice(void* array, const char* file, int line);

} // namespace arraycopies

// A malloc'd copy of count values; null for none. Throws std::bad_alloc when memory runs out.
template <class T> T* copyToHost(const T* values, std::size_t count) {
    return static_cast<T*>(arraycopies::hostCopy(values, count * sizeof(T)));
}

// Frees a host array and forgets it.
template <class T> void releaseHostArray(T*& array) noexcept {
    std::free(array);
    array = nullptr;
}

// Replaces *device by a device copy of count host values (the previous copy, if any, is released first).
template <class T> void mirrorOnDevice(T*& device, const T* host, std::size_t count, const char* file, int line) {
    if (device != nullptr) {
        arraycopies::releaseDevice(device, file, line);
        device = nullptr;
    }
    device = static_cast<T*>(arraycopies::deviceCopy(host, count * sizeof(T), file, line));
}

// Frees a device array, if any, and forgets it.
template <class T> void releaseDeviceArray(T*& device, const char* file, int line) {
    if (device != nullptr) {
        T* array = device;
        device = nullptr;
        arraycopies::releaseDevice(array, file, line);
    }
}
