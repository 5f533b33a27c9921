// Time to load a binary STL of one million triangles (file read, triangle and vertex lists, VTK polygon
// data). The file is written once into a temporary folder, so the figure is mostly from the page cache.

#include "mesh/Mesh.h"

#include <benchmark/benchmark.h>
#include <boost/filesystem/operations.hpp>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <random>
#include <stdexcept>
#include <vector>

namespace fs = boost::filesystem;

namespace {

constexpr std::uint32_t triangleCount = 1000000;

class BinaryStlFile {
public:
    BinaryStlFile() : folder_(fs::temp_directory_path() / fs::unique_path("quillon-bench-%%%%-%%%%")) {
        fs::create_directories(folder_);
        std::vector<char> bytes(84 + 50 * static_cast<std::size_t>(triangleCount), '\0');
        std::memcpy(bytes.data() + 80, &triangleCount, 4); // little-endian hosts only, as this bench runs
        std::mt19937 random(7);
        std::uniform_real_distribution<float> coordinate(-50.0f, 50.0f);
        for (std::size_t i = 0; i < triangleCount; ++i) {
            float values[9];
            for (float& v : values) {
                v = coordinate(random);
            }
            std::memcpy(bytes.data() + 84 + 50 * i + 12, values, sizeof values);
        }
        std::ofstream out(file().string(), std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out) {
            throw std::runtime_error("cannot write " + file().string());
        }
    }
    ~BinaryStlFile() {
        boost::system::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    BinaryStlFile(const BinaryStlFile&) = delete;
    BinaryStlFile& operator=(const BinaryStlFile&) = delete;

    fs::path file() const { return folder_ / "million.stl"; }

private:
    fs::path folder_;
};

void loadMillionTriangleBinaryStl(benchmark::State& state) {
    const BinaryStlFile stl;
    const std::string path = stl.file().string();
    for (auto _ : state) {
        Mesh mesh;
        const std::string message = mesh.load(path);
        if (!message.empty() || mesh.triangles.size() != triangleCount) {
            state.SkipWithError(message.c_str());
            break;
        }
        benchmark::DoNotOptimize(mesh.polyData.GetPointer());
    }
    state.counters["triangles"] = triangleCount;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(fs::file_size(path)));
}

} // namespace

BENCHMARK(loadMillionTriangleBinaryStl)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
