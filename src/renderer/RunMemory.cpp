#include "renderer/RunMemory.h"

#include "renderer/ImageSeries.h"
#include "world/World.h"

#include <algorithm>
#include <limits>

namespace {

constexpr std::uint64_t tableBytesPerPixel = 3 * sizeof(float);     // intensity fall-off, optical transfer, blur
constexpr std::uint64_t imageBytesPerPixel = 2 * 2 * sizeof(float); // the summed image and the wave, complex
constexpr std::uint64_t screenBytesPerPixel = sizeof(float);        // path lengths of one object
constexpr std::uint64_t outputBytesPerPixel = sizeof(float);        // real part handed to the writer

// a × b, saturated: a detector of absurd size must read as needing all the memory there is, not wrap.
std::uint64_t saturatedProduct(std::uint64_t a, std::uint64_t b) {
    if (a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a) {
        return std::numeric_limits<std::uint64_t>::max();
    }
    return a * b;
}

} // namespace

RunMemoryEstimate estimateRunMemory(const World& world) {
    RunMemoryEstimate estimate;
    estimate.objects = world.getNumberOfObjects();
    estimate.threads = seriesThreadCount(world.getNcpu(), std::max(world.n, 1), static_cast<int>(world.GPUids.size()));
    const std::uint64_t pixels = saturatedProduct(static_cast<std::uint64_t>(std::max(world.width, 0)),
                                                  static_cast<std::uint64_t>(std::max(world.height, 0)));
    const std::uint64_t perSlot =
        imageBytesPerPixel + outputBytesPerPixel + saturatedProduct(screenBytesPerPixel, estimate.objects);
    const std::uint64_t perPixel =
        tableBytesPerPixel + saturatedProduct(static_cast<std::uint64_t>(estimate.threads), perSlot);
    estimate.bytes = saturatedProduct(pixels, perPixel);
    return estimate;
}
