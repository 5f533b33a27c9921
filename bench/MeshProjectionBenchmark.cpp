// Speed and memory of the mesh projection.
//
// - BM_RasterizeMesh: one mesh of one million triangles (a UV sphere spanning 80 % of the detector width)
//   rasterised into the hit lists of a 1024² or 2048² screen, on 1 thread and on all threads. Reports
//   triangles per second, the hits, the bytes the hit lists hold and the growth of the process's peak
//   resident memory.
// - BM_ProjectObjects: the whole projection of one view (survey, rasterisation, sorting, intervals) of the same
//   mesh, its hit lists in bands of rows as the renderer keeps them.
// - BM_TallyObjectHits: the hits of that view counted per row, or their bounds as the memory estimate finds
//   them, on 1 thread.
// - BM_FiveObjectsPeakMemory: 2048² screens of a component with four sub-components (the million-triangle
//   sphere holding four 50 000-triangle spheres), as the renderer holds them on 8 threads: either 8 images
//   at once, each projected by one thread (a scan), or one image projected by 8 threads (a single view), the
//   hit lists in bands of rows. Reports the growth of the peak resident memory.
//
// Peak memory is the kernel's VmHWM after resetting it through /proc/self/clear_refs, minus the resident
// memory before the run (after malloc_trim); the meshes exist before. Run from build/release/bin:
// ./bench_mesh_projection

#include "renderer/HitLists.h"
#include "renderer/MeshProjection.h"
#include "renderer/ProjectionScreen.h"

#include "mesh/Mesh.h"

#include "PeakMemory.h"

#include <benchmark/benchmark.h>
#include <glm/gtc/matrix_transform.hpp>
#include <omp.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// A closed UV sphere of radius 0.5 (millimetres) with 2 × stacks × slices triangles.
Mesh uvSphere(int stacks, int slices) {
    Mesh mesh;
    const double pi = std::acos(-1.0);
    for (int i = 0; i <= stacks; ++i) {
        const double polar = pi * i / stacks;
        for (int j = 0; j < slices; ++j) {
            const double azimuth = 2 * pi * j / slices;
            mesh.vertices.emplace_back(static_cast<float>(0.5 * std::sin(polar) * std::cos(azimuth)),
                                       static_cast<float>(0.5 * std::cos(polar)),
                                       static_cast<float>(0.5 * std::sin(polar) * std::sin(azimuth)), 1.0f);
        }
    }
    const auto at = [slices](int i, int j) { return static_cast<std::uint32_t>(i * slices + (j % slices)); };
    for (int i = 0; i < stacks; ++i) {
        for (int j = 0; j < slices; ++j) {
            mesh.triangles.push_back({at(i, j), at(i + 1, j), at(i + 1, j + 1)});
            mesh.triangles.push_back({at(i, j), at(i + 1, j + 1), at(i, j + 1)});
        }
    }
    mesh.loaded = true;
    return mesh;
}

const Mesh& millionTriangleSphere() {
    static const Mesh mesh = uvSphere(500, 1000);
    return mesh;
}

const Mesh& smallSphere() {
    static const Mesh mesh = uvSphere(125, 200);
    return mesh;
}

// The World's cone beam (d0 = d1 = 0.3 m) with pixels such that a 1 mm sphere at the centre spans 80 % of
// the width.
struct View {
    glm::mat4 projection;
};

View coneBeam(int size) {
    const double d0 = 0.3, d1 = 0.3, distance = d0 + d1;
    const double pixel = 1e-3 * (distance / d0) / (0.8 * size);
    glm::dmat4 core(1.0);
    core[2][3] = 1.0 / distance;
    core[3][2] = -1.0;
    core[3][3] = 0.0;
    const glm::dmat4 look = glm::lookAt(glm::dvec3(0, 0, -d0), glm::dvec3(0, 0, -d0 - 1), glm::dvec3(0, 1, 0));
    const double centre = (size - 1) * 0.5;
    const glm::dmat4 mapping =
        glm::scale(glm::translate(glm::dmat4(1.0), glm::dvec3(centre, centre, 0)), glm::dvec3(1 / pixel, 1 / pixel, 1));
    const glm::dmat4 projection = mapping * core * look;
    return {glm::mat4(projection)};
}

glm::mat4 placed(double scale, const glm::dvec3& translation = glm::dvec3(0.0)) {
    return glm::mat4(glm::scale(glm::translate(glm::dmat4(1.0), translation), glm::dvec3(scale)));
}

int threadsOf(const benchmark::State& state) {
    return state.range(1) == 0 ? omp_get_max_threads() : static_cast<int>(state.range(1));
}

void BM_RasterizeMesh(benchmark::State& state) {
    const Mesh& mesh = millionTriangleSphere();
    const int size = static_cast<int>(state.range(0));
    const int threads = threadsOf(state);
    const View view = coneBeam(size);
    const glm::mat4 modelView = placed(0.001);
    double peak = 0, bytes = 0, hits = 0;
    for (auto _ : state) {
        const PeakMemory memory;
        HitLists lists(size, size);
        rasterizeMeshHits(mesh, modelView, view.projection, lists, threads);
        benchmark::DoNotOptimize(lists.hitCount());
        state.PauseTiming();
        peak = std::max(peak, memory.grownMiB());
        bytes = static_cast<double>(lists.memoryBytes());
        hits = static_cast<double>(lists.hitCount());
        state.ResumeTiming();
    }
    state.counters["triangles/s"] =
        benchmark::Counter(static_cast<double>(mesh.triangles.size()), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["threads"] = threads;
    state.counters["hits"] = hits;
    state.counters["listMiB"] = bytes / (1024.0 * 1024.0);
    state.counters["peakMiB"] = peak;
}

void BM_ProjectObjects(benchmark::State& state) {
    const Mesh& mesh = millionTriangleSphere();
    const int size = static_cast<int>(state.range(0));
    const int threads = threadsOf(state);
    const View view = coneBeam(size);
    ProjectedComponent component;
    component.body.meshes = {&mesh};
    component.body.model = placed(0.001);
    component.body.density = 1000;
    double peak = 0;
    for (auto _ : state) {
        const PeakMemory memory;
        std::vector<ProjectionScreen> screens;
        screens.emplace_back(size, size);
        projectObjects({component}, glm::mat4(1.0f), view.projection, screens, threads, {}, HitStorage::Bands);
        benchmark::DoNotOptimize(screens[0].values.data());
        state.PauseTiming();
        peak = std::max(peak, memory.grownMiB());
        state.ResumeTiming();
    }
    state.counters["triangles/s"] =
        benchmark::Counter(static_cast<double>(mesh.triangles.size()), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["threads"] = threads;
    state.counters["peakMiB"] = peak;
}

// The hits of the same view tallied per row without computing or storing them, on one thread: range(1) 0
// counts them (countObjectHits), 1 bounds them as the projection reserves them and the memory estimate finds
// them (rowHitBounds). Its cost beside BM_ProjectObjects/<size>/1.
void BM_TallyObjectHits(benchmark::State& state) {
    const Mesh& mesh = millionTriangleSphere();
    const int size = static_cast<int>(state.range(0));
    const bool bounds = state.range(1) == 1;
    const View view = coneBeam(size);
    ProjectedObject object;
    object.meshes = {&mesh};
    object.model = placed(0.001);
    double hits = 0;
    for (auto _ : state) {
        const RowHitCounts rows = bounds ? rowHitBounds(object, glm::mat4(1.0f), view.projection, size, size)
                                         : countObjectHits(object, glm::mat4(1.0f), view.projection, size, size);
        state.PauseTiming();
        hits = 0;
        for (const std::uint64_t row : rows.rows) {
            hits += static_cast<double>(row);
        }
        state.ResumeTiming();
    }
    state.SetLabel(bounds ? "bounds" : "count");
    state.counters["triangles/s"] =
        benchmark::Counter(static_cast<double>(mesh.triangles.size()), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["hits"] = hits;
}

// A component (the million-triangle sphere) with four 50 000-triangle spheres inside it.
ProjectedComponent fiveObjects() {
    ProjectedComponent component;
    component.body.meshes = {&millionTriangleSphere()};
    component.body.model = placed(0.001);
    component.body.density = 1000;
    const double offsets[4][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
    for (const auto& offset : offsets) {
        ProjectedObject inclusion;
        inclusion.meshes = {&smallSphere()};
        inclusion.model = placed(0.0003, glm::dvec3(offset[0] * 1.5e-4, offset[1] * 1.5e-4, 0));
        inclusion.density = 2000;
        component.subComponents.push_back(inclusion);
    }
    return component;
}

// range(0): 0 = 8 images at once on one thread each, 1 = one image on 8 threads.
void BM_FiveObjectsPeakMemory(benchmark::State& state) {
    const int size = 2048;
    const int threads = 8;
    const bool oneImage = state.range(0) == 1;
    const View view = coneBeam(size);
    const ProjectedComponent component = fiveObjects();
    double peak = 0, listBytes = 0;
    for (auto _ : state) {
        const PeakMemory memory;
        const int images = oneImage ? 1 : threads;
        std::vector<double> bytes(static_cast<std::size_t>(images), 0.0);
#pragma omp parallel for num_threads(images) schedule(static, 1)
        for (int image = 0; image < images; ++image) {
            std::vector<ProjectionScreen> screens;
            for (int j = 0; j < 5; ++j) {
                screens.emplace_back(size, size);
            }
            // A scan's slightly different angles per image.
            const glm::mat4 scene = glm::rotate(glm::mat4(1.0f), 0.1f * static_cast<float>(image), glm::vec3(0, 1, 0));
            projectObjects({component}, scene, view.projection, screens, oneImage ? threads : 1, {}, HitStorage::Bands);
            for (const ProjectionScreen& screen : screens) {
                bytes[static_cast<std::size_t>(image)] +=
                    static_cast<double>(screen.hits.memoryBytes() + screen.values.capacity() * sizeof(float));
            }
        }
        state.PauseTiming();
        peak = std::max(peak, memory.grownMiB());
        listBytes = 0;
        for (double b : bytes) {
            listBytes += b;
        }
        state.ResumeTiming();
    }
    state.SetLabel(oneImage ? "one image on 8 threads" : "8 images on 1 thread each");
    state.counters["screens"] = oneImage ? 5 : 40;
    state.counters["screenMiB"] = listBytes / (1024.0 * 1024.0);
    state.counters["peakMiB"] = peak;
}

} // namespace

// Arguments: screen size, threads (0: all).
void sizesAndThreads(benchmark::internal::Benchmark* b) {
    for (int size : {1024, 2048}) {
        for (int threads : {1, 0}) {
            b->Args({size, threads});
        }
    }
    b->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(BM_RasterizeMesh)->Apply(sizesAndThreads);
BENCHMARK(BM_ProjectObjects)->Apply(sizesAndThreads);
// Arguments: screen size; 0 the count, 1 the bounds.
BENCHMARK(BM_TallyObjectHits)->ArgsProduct({{1024, 2048}, {0, 1}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FiveObjectsPeakMemory)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
