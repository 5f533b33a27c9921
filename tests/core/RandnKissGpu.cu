#include "RandnKissGpu.h"

#include <cuda_runtime.h>

namespace {

__global__ void seed_kernel(RandnKiss* states, std::uint32_t seed, int streams) {
    const int i = blockIdx.x * blockDim.x + threadIdx.x;
    if (i < streams) {
        states[i].seedFromIndex(seed, static_cast<std::uint32_t>(i));
    }
}

__global__ void draw_kernel(RandnKiss* states, int streams, int draws, std::uint32_t* words, float* normals) {
    const int i = blockIdx.x * blockDim.x + threadIdx.x;
    if (i < streams) {
        KissState words_state = states[i].state;
        for (int d = 0; d < draws; ++d) {
            words[i * draws + d] = kissNextWord(words_state);
            normals[i * draws + d] = states[i].randn();
        }
    }
}

template <typename T> struct DeviceArray {
    T* data = nullptr;
    explicit DeviceArray(std::size_t n) {
        if (cudaMalloc(&data, n * sizeof(T)) != cudaSuccess) {
            data = nullptr;
        }
    }
    ~DeviceArray() { cudaFree(data); }
    DeviceArray(const DeviceArray&) = delete;
    DeviceArray& operator=(const DeviceArray&) = delete;
};

} // namespace

bool drawRandnKissOnGpu(std::uint32_t seed, int streams, int draws, std::vector<RandnKiss>& seeded,
                        std::vector<std::uint32_t>& words, std::vector<float>& normals) {
    const std::size_t values = static_cast<std::size_t>(streams) * draws;
    DeviceArray<RandnKiss> states(streams);
    DeviceArray<std::uint32_t> deviceWords(values);
    DeviceArray<float> deviceNormals(values);
    if (states.data == nullptr || deviceWords.data == nullptr || deviceNormals.data == nullptr) {
        return false;
    }
    const int block = 128;
    const int grid = (streams + block - 1) / block;
    seed_kernel<<<grid, block>>>(states.data, seed, streams);
    seeded.assign(streams, RandnKiss(KissState{}));
    if (cudaGetLastError() != cudaSuccess ||
        cudaMemcpy(seeded.data(), states.data, streams * sizeof(RandnKiss), cudaMemcpyDeviceToHost) != cudaSuccess) {
        return false;
    }
    draw_kernel<<<grid, block>>>(states.data, streams, draws, deviceWords.data, deviceNormals.data);
    words.resize(values);
    normals.resize(values);
    return cudaGetLastError() == cudaSuccess &&
           cudaMemcpy(words.data(), deviceWords.data, values * sizeof(std::uint32_t), cudaMemcpyDeviceToHost) ==
               cudaSuccess &&
           cudaMemcpy(normals.data(), deviceNormals.data, values * sizeof(float), cudaMemcpyDeviceToHost) ==
               cudaSuccess;
}
