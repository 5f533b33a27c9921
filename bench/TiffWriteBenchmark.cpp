// Throughput of the TIFF writer on a detector-sized float frame, the write every radiograph goes through.
#include "image/ImageFileUtils.h"
#include "image/MemoryImageUtils.h"

#include <benchmark/benchmark.h>
#include <boost/filesystem/operations.hpp>
#include <tiffio.h>

#include <cmath>
#include <random>

namespace fs = boost::filesystem;

namespace {

// A smooth transmission profile with Poisson-like noise: compresses like a real radiograph, not like zeros.
std::vector<float> radiographLikeFrame(std::size_t width, std::size_t height) {
    std::vector<float> frame(width * height);
    std::mt19937 random(12345);
    std::normal_distribution<float> noise(0.0f, 0.01f);
    for (std::size_t y = 0; y < height; ++y) {
        for (std::size_t x = 0; x < width; ++x) {
            const double r = std::hypot(double(x) - width / 2.0, double(y) - height / 2.0) / (width / 3.0);
            const float transmission = r < 1.0 ? static_cast<float>(std::exp(-2.0 * std::sqrt(1.0 - r * r))) : 1.0f;
            frame[y * width + x] = transmission + noise(random);
        }
    }
    return frame;
}

void BM_WriteFloatFrame(benchmark::State& state) {
    const auto size = static_cast<std::size_t>(state.range(0));
    std::vector<float> frame = radiographLikeFrame(size, size);
    MemoryImagePtr image = createMemoryImageFromBuffer(frame.data(), size, size, 1);
    image->pixelSizeX = image->pixelSizeY = 1e-05;
    const fs::path folder = fs::temp_directory_path() / fs::unique_path("quillon-bench-%%%%-%%%%");
    fs::create_directories(folder);
    const fs::path path = folder / "frame.tif";
    TIFFSetWarningHandler(nullptr); // libtiff's per-file note about the Deflate code is not what is measured
    for (auto _ : state) {
        writeToTiffFile(path, *image);
    }
    const auto bytes = static_cast<int64_t>(frame.size() * sizeof(float));
    state.SetBytesProcessed(state.iterations() * bytes);
    state.counters["compressed_ratio"] = double(bytes) / double(fs::file_size(path));
    fs::remove_all(folder);
}

} // namespace

BENCHMARK(BM_WriteFloatFrame)->Arg(2048)->Unit(benchmark::kMillisecond)->UseRealTime();
