/*
 * Backs the engine with error texts for CUDA calls, a device choice, printed or logged reports, a
 * colour ramp and an even split of work among threads. The report texts are built by functions
 * that return strings, and thin wrappers send them to the log or to standard output. The functions
 * share no state apart from the logger and the current CUDA device, which set_gpu_device selects
 * and resetGpu clears.
 */
#include "MCS/global/global.h"

#include "core/GpuSupport.h"
#include "core/Logger.h"

#include <cmath>
#include <cstdio>
#include <iomanip>
#include <sstream>

#if defined(QUILLON_WITH_CUDA)

void HandleError(cudaError_t error, const char* file, int line) {
    if (error == cudaSuccess) {
        return;
    }
    THROW_WITH_STACKTRACE(std::runtime_error, cudaCallErrorText(cudaGetErrorString(error), file, line));
}

void cuda_error_check(const char* prefix, const char* name) {
    // Peeking leaves the error in place, so cudaGetLastError below can still fetch it for the text
    // and reset it in the same call.
    if (cudaPeekAtLastError() == cudaSuccess) {
        return;
    }
    THROW_WITH_STACKTRACE(std::runtime_error,
                          kernelLaunchErrorText(prefix, cudaGetErrorString(cudaGetLastError()), name));
}

void logCudaError(cudaError_t error, const char* file, int line) noexcept {
    if (error != cudaSuccess) {
        BOOST_LOG_SEV(globalLogger(), boost::log::trivial::error)
            << cudaCallErrorText(cudaGetErrorString(error), file, line);
    }
}

#endif

std::string cudaCallErrorText(const std::string& cudaErrorText, const char* file, int line) {
    return cudaErrorText + " in " + file + " at " + std::to_string(line);
}

std::string kernelLaunchErrorText(const char* prefix, const std::string& cudaErrorText, const char* name) {
    // The three parts are joined without separators, so the caller's prefix and name must bring
    // their own spaces.
    return prefix + cudaErrorText + name;
}

void set_gpu_device(int id, float minimum_major) {
    const int count = gpuDeviceCount();
    // Must come before the modulo below, which would divide by zero without a device.
    if (count == 0) {
        THROW_WITH_STACKTRACE(std::runtime_error, "No CUDA device found");
    }
#if defined(QUILLON_WITH_CUDA)
    // Ids past the last device wrap round: id 5 with 2 devices selects device 1.
    const int device = id % count;
    cudaDeviceProp properties{};
    cudaGetDeviceProperties(&properties, device);
    // Only the major number of the device counts, so a minimum of 3.5 rejects a device of major 3
    // and needs 4.
    if (minimum_major > static_cast<float>(properties.major)) {
        char minimum[64];
        std::snprintf(minimum, sizeof minimum, "%f", minimum_major);
        THROW_WITH_STACKTRACE(std::runtime_error,
                              std::string("Your device isn't compatible with the minimum required CUDA version: ") +
                                  minimum);
    }
    cudaSetDevice(device);
    BOOST_LOG_SEV(globalLogger(), boost::log::trivial::info) << "CUDA device used: " << properties.name;
#else
    static_cast<void>(id);
    static_cast<void>(minimum_major);
#endif
}

void resetGpu() {
    BOOST_LOG_SEV(globalLogger(), boost::log::trivial::info) << "Reset GPU to clear all data allocated.";
#if defined(QUILLON_WITH_CUDA)
    cudaDeviceReset();
#endif
}

std::string memoryUsageText(const std::string& label, unsigned bytes) {
    static const char* const units[] = {"B", "kB", "MB", "GB"};
    // Zero bytes have no logarithm: they are written in bytes, like any count below 1000.
    const int k = bytes < 1000 ? 0 : static_cast<int>(std::log(static_cast<double>(bytes)) / std::log(1000.0));
    // For 1500000 bytes the logarithm ratio is about 2.06, so k is 2 and the text shows 1.5 MB.
    // The largest 32-bit count, about 4.29e9, gives k = 3, the last unit.
    const float value = static_cast<float>(bytes / std::pow(1000.0, k));
    std::ostringstream text;
    text << "[Memory usage]" << label << value << units[k];
    return text.str();
}

void printMemoryUsage(const std::string& label, unsigned bytes) {
    BOOST_LOG_SEV(globalLogger(), boost::log::trivial::info) << memoryUsageText(label, bytes);
}

std::string runTimeText(const std::string& label, double seconds) {
    const int h = static_cast<int>(seconds / 3600.0);
    seconds -= 3600.0 * h;
    const int m = static_cast<int>(seconds / 60.0);
    seconds -= 60.0 * m;
    const int s = static_cast<int>(seconds);
    // Truncated, not rounded. 3725.5 s leaves 125.5 after the hour, 5.5 after two minutes, then 5
    // s and 500 ms.
    const int ms = static_cast<int>((seconds - s) * 1000.0);
    std::string text = "[\033[32;01mRun time\033[00m] " + label + ": ";
    if (h != 0) {
        text += std::to_string(h) + " h ";
    }
    if (m != 0) {
        text += std::to_string(m) + " m ";
    }
    if (s != 0) {
        text += std::to_string(s) + " s ";
    }
    // Milliseconds are written even when zero, so the text has at least one figure; 3600.25 s
    // reads 1 h 250 ms.
    return text + std::to_string(ms) + " ms\n";
}

void printRunTime(const std::string& label, double seconds) {
    std::fputs(runTimeText(label, seconds).c_str(), stdout);
}

glm::vec3 jetColour(float value, float min, float max) {
    glm::vec3 colour(1.0f, 1.0f, 1.0f);
    if (value < min) {
        value = min;
    }
    if (value > max) {
        value = max;
    }
    const float d = max - min;
    // The negated test also catches a reversed range and a NaN width.
    if (!(d > 0.0f)) {
        // An empty range has no bands: the top of the ramp rather than 0 / 0.
        return glm::vec3(1.0f, 0.0f, 0.0f);
    }
    // The band limits are compared in double precision.
    if (value < min + 0.25 * d) {
        // Each band sets two channels and leaves the third at 1, and neighbouring bands meet at
        // the same colour. Over 0 to 4, value 0.5 gives (0, 0.5, 1), 1 gives cyan, 2 green, 3
        // yellow and 4 red.
        colour.r = 0.0f;
        colour.g = 4.0f * (value - min) / d;
    } else if (value < min + 0.5 * d) {
        colour.r = 0.0f;
        colour.b = static_cast<float>(1.0 + 4.0 * (min + 0.25 * d - value) / d);
    } else if (value < min + 0.75 * d) {
        colour.r = static_cast<float>(4.0 * (value - min - 0.5 * d) / d);
        colour.b = 0.0f;
    } else {
        colour.g = static_cast<float>(1.0 + 4.0 * (min + 0.75 * d - value) / d);
        colour.b = 0.0f;
    }
    return colour;
}

ThreadChunk threadChunk(unsigned count, unsigned threads, unsigned thread) {
    const unsigned chunk = count / threads;
    const unsigned extra = count % threads;
    // Each earlier thread with an extra item shifts the start by one. Ten items on 4 threads give
    // [0,3), [3,6), [6,8), [8,10). threads must not be zero; with fewer items than threads the
    // last shares are empty.
    const unsigned first = thread * chunk + (thread < extra ? thread : extra);
    return {first, first + chunk + (thread < extra ? 1u : 0u)};
}

glm::vec3 make_vec3(float x, float y, float z) {
    return glm::vec3(x, y, z);
}

glm::vec3 make_vec3(glm::vec3 v) {
    return v;
}
