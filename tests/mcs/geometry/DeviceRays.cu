#include "DeviceRays.h"

#include "MCS/geometry/ObjectIntersection.h"

#include <cuda_runtime.h>

#include <stdexcept>
#include <string>

namespace {

void check(cudaError_t status, const char* what) {
    if (status != cudaSuccess) {
        throw std::runtime_error(std::string(what) + ": " + cudaGetErrorString(status));
    }
}

__global__ void castRays_kernel(const BaseObject* object, const DeviceRay* rays, DeviceHit* hits, int count) {
    const int i = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    if (i < count) {
        DeviceHit h{0, rays[i].bound, rays[i].excluded};
        const DeviceRay& r = rays[i];
        const bool hit = r.exit ? exitObject(*object, r.origin, r.direction, h.distance, h.face)
                                : enterObject(*object, r.origin, r.direction, h.distance, h.face);
        h.hit = hit ? 1 : 0;
        hits[i] = h;
    }
}

} // namespace

std::vector<DeviceHit> castOnDevice(const BaseObject& object, const std::vector<DeviceRay>& rays) {
    const int count = static_cast<int>(rays.size());
    void* record = nullptr;
    DeviceRay* deviceRays = nullptr;
    DeviceHit* deviceHits = nullptr;
    check(cudaMalloc(&record, recordSize(object)), "cudaMalloc");
    check(cudaMemcpy(record, &object, recordSize(object), cudaMemcpyHostToDevice), "cudaMemcpy");
    check(cudaMalloc(&deviceRays, rays.size() * sizeof(DeviceRay)), "cudaMalloc");
    check(cudaMemcpy(deviceRays, rays.data(), rays.size() * sizeof(DeviceRay), cudaMemcpyHostToDevice), "cudaMemcpy");
    check(cudaMalloc(&deviceHits, rays.size() * sizeof(DeviceHit)), "cudaMalloc");
    castRays_kernel<<<(count + 127) / 128, 128>>>(static_cast<const BaseObject*>(record), deviceRays, deviceHits,
                                                  count);
    check(cudaGetLastError(), "castRays_kernel");
    std::vector<DeviceHit> hits(rays.size());
    check(cudaMemcpy(hits.data(), deviceHits, rays.size() * sizeof(DeviceHit), cudaMemcpyDeviceToHost), "cudaMemcpy");
    cudaFree(deviceHits);
    cudaFree(deviceRays);
    cudaFree(record);
    return hits;
}

std::vector<int> deviceInts(const int* device, int count) {
    std::vector<int> values(static_cast<std::size_t>(count));
    check(cudaMemcpy(values.data(), device, values.size() * sizeof(int), cudaMemcpyDeviceToHost), "cudaMemcpy");
    return values;
}
