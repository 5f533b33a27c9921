// Ray–mesh tests of the Monte Carlo geometry on one thread, testing every triangle or walking the regular
// octree, and the octree's build time.
//
// Setting: a closed latitude–longitude sphere of radius 0.5 mesh units with about 10 000 or 1 000 000
// triangles, posed as a sample is (scale 0.001, no rotation). Rays start uniformly in a cube 1.5 times the
// sphere's size (so most start inside its bounding box, as photons in flight do), point in uniformly random
// directions and have no bound. One ray test is one Meshed::intersect call (hit or miss).
//
// Run: bench_mesh_rays [--benchmark_filter=...]; items_per_second is ray tests per second.

#include "MCS/geometry/Meshed.h"

#include <benchmark/benchmark.h>
#include <glm/geometric.hpp>

#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

namespace {

// rings × segments quads, the polar ones as single triangles: 2 × segments × (rings - 1) triangles.
std::vector<glm::vec3> latitudeLongitudeSphere(int rings, int segments) {
    const float pi = 3.14159265358979f;
    const auto point = [&](int ring, int segment) {
        const float theta = pi * static_cast<float>(ring) / static_cast<float>(rings);
        const float phi = 2.0f * pi * static_cast<float>(segment % segments) / static_cast<float>(segments);
        if (ring == 0 || ring == rings) {
            return glm::vec3(0.0f, 0.0f, 0.5f * std::cos(theta));
        }
        return 0.5f * glm::vec3(std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta));
    };
    std::vector<glm::vec3> vertices;
    for (int r = 0; r < rings; ++r) {
        for (int s = 0; s < segments; ++s) {
            const glm::vec3 a = point(r, s), b = point(r + 1, s), c = point(r + 1, s + 1), d = point(r, s + 1);
            if (r != 0) {
                vertices.insert(vertices.end(), {a, b, d});
            }
            if (r != rings - 1) {
                vertices.insert(vertices.end(), {b, c, d});
            }
        }
    }
    return vertices;
}

std::vector<glm::vec3> sphereOf(long triangles) {
    // 2 s (r - 1) ≈ triangles with s = 2 r.
    const int rings = static_cast<int>(std::lround(std::sqrt(triangles / 4.0))) + 1;
    return latitudeLongitudeSphere(rings, 2 * rings);
}

std::shared_ptr<Meshed> posedSphere(long triangles) {
    auto mesh = makeObject<Meshed>(false);
    mesh->setTriangles(sphereOf(triangles));
    mesh->rotation = glm::mat3(0.001f);
    mesh->inverse_rotation = glm::mat3(1000.0f);
    mesh->position = glm::vec3(0.0f);
    return mesh;
}

struct Ray {
    glm::vec3 origin;
    glm::vec3 direction;
};

std::vector<Ray> randomRays(int count) {
    std::mt19937 random(28);
    std::uniform_real_distribution<float> around(-0.75e-3f, 0.75e-3f);
    std::normal_distribution<float> gauss;
    std::vector<Ray> rays(count);
    for (Ray& ray : rays) {
        ray.origin = glm::vec3(around(random), around(random), around(random));
        ray.direction = glm::normalize(glm::vec3(gauss(random), gauss(random), gauss(random)));
    }
    return rays;
}

// Builds the octree quietly (the build reports its progress on standard output).
void buildQuietly(Meshed& mesh, unsigned cells) {
    std::FILE* saved = stdout;
    stdout = std::fopen("/dev/null", "w");
    mesh.build_regular_octree(cells, cells, cells);
    std::fclose(stdout);
    stdout = saved;
}

// Arguments: triangles, cells per axis (0: every triangle is tested).
void BM_MeshRayTests(benchmark::State& state) {
    auto mesh = posedSphere(state.range(0));
    if (state.range(1) > 0) {
        buildQuietly(*mesh, static_cast<unsigned>(state.range(1)));
    }
    const std::vector<Ray> rays = randomRays(4096);
    std::size_t next = 0;
    int hits = 0;
    for (auto _ : state) {
        const Ray& ray = rays[next];
        next = (next + 1) % rays.size();
        float distance = 3.4028235e38f;
        int face = -1;
        hits += mesh->intersect(ray.origin, ray.direction, distance, face);
        benchmark::DoNotOptimize(distance);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["triangles"] = mesh->nb_vertices / 3;
    state.counters["hit_fraction"] = static_cast<double>(hits) / static_cast<double>(state.iterations());
    if (state.range(1) > 0) {
        state.counters["listed_per_cell"] =
            static_cast<double>(mesh->octree_list_size) / std::pow(static_cast<double>(state.range(1)), 3.0);
    }
}

BENCHMARK(BM_MeshRayTests)
    ->ArgNames({"triangles", "cells"})
    ->Args({10000, 0})
    ->Args({10000, 16})
    ->Args({10000, 32})
    ->Args({10000, 64})
    ->Args({1000000, 0})
    ->Args({1000000, 64})
    ->Args({1000000, 128})
    ->Args({1000000, 256})
    ->Unit(benchmark::kNanosecond);

// Arguments: triangles, cells per axis. Time per build (all threads of the machine).
void BM_OctreeBuild(benchmark::State& state) {
    auto mesh = posedSphere(state.range(0));
    for (auto _ : state) {
        buildQuietly(*mesh, static_cast<unsigned>(state.range(1)));
    }
    state.counters["triangles"] = mesh->nb_vertices / 3;
}

BENCHMARK(BM_OctreeBuild)
    ->ArgNames({"triangles", "cells"})
    ->Args({10000, 16})
    ->Args({10000, 32})
    ->Args({1000000, 64})
    ->Args({1000000, 128})
    ->Args({1000000, 256})
    ->Unit(benchmark::kMillisecond);

} // namespace
