#pragma once

// A triangle mesh of the Monte Carlo scene. Its vertices stay in mesh coordinates ("local"); rotation (which
// may hold a scale) and position pose it in the world for each projection. An optional regular octree lists,
// per cell of a grid over the local bounding box, the triangles that touch the cell, so that a ray tests
// only the triangles of the cells it crosses.

#include "MCS/geometry/BaseObject.h"
#include "MCS/geometry/RayTests.h"

#include <glm/geometric.hpp>
#include <glm/mat3x3.hpp>
#include <glm/vec3.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

class Mesh;

enum class OctreeType : std::uint8_t {
    None = 0,    // every triangle is tested
    Regular = 1, // cells of equal size over the local bounding box
};

// The components of a triangle as the ray test takes it.
enum OctreeTriangleComponent : int {
    kV0x, kV0y, kV0z, // first vertex
    kE1x, kE1y, kE1z, // v1 - v0
    kE2x, kE2y, kE2z, // v2 - v0
    kParallelLimit,   // triangleParallelLimit(e1, e2)
    kTriangleComponents
};

// Triangles tested at once.
constexpr int kWalkChunk = 4;

// kWalkChunk triangles as the ray test takes them, each component of the chunk's triangles side by side, so
// that one chunk is one run of memory and its triangles are tested together. A chunk not filled holds
// padding: triangle -1, all components 0 but a parallel limit of the largest float, which no ray hits.
struct TriangleChunk {
    float component[kTriangleComponents][kWalkChunk];
    int triangle[kWalkChunk];
};

// One cell as the walk reads it, one load per cell: its run of chunks (first 0 when empty), the cell's
// triangles of octree_list in order, the last chunk padded.
struct OctreeCell {
    int first;
    int count;
};

// One axis of the cell walk of a regular octree.
struct WalkAxis {
    float tNext;   // distance at which the ray leaves the current cell across this axis
    float tDelta;  // distance along the ray across one cell along this axis
    int remaining; // moves left before the ray leaves the grid
    int stride;    // change of the cell index per move

    // Moves into the next cell unless the nearest hit so far (bound) comes before this face or the ray leaves
    // the grid here; returns whether it moved. The face distances add up one cell at a time: their rounding,
    // some ulps over a walk, lies far within the margin by which the cells are widened when the octree is
    // built, so a hit just past a face that rounding misplaces is still listed in the cell before it.
    QUILLON_HD bool move(float bound, int& index) {
        if (bound <= tNext || remaining == 0) {
            return false;
        }
        --remaining;
        index += stride;
        tNext += tDelta;
        return true;
    }
};

struct Meshed : BaseObject {
    glm::vec3* triangles;   // local vertices, triangle k = vertices 3k, 3k + 1, 3k + 2
    glm::vec3* d_triangles; // device copy
    int nb_vertices;
    int octree_size[3];         // cells along local x, y, z
    glm::vec3 octree_cell_size; // edge lengths of one cell
    OctreeType octree_type;
    unsigned* octree_list; // triangle indices, cell after cell (cell = ix + nx (iy + ny iz))
    unsigned* d_octree_list;
    int octree_list_size;
    int* octree_counts; // per cell: number of triangles listed
    int* d_octree_counts;
    int* octree_starts; // per cell: index in octree_list of its first triangle (0 when empty)
    int* d_octree_starts;
    // The walk's copies of the octree: each cell's triangles with precomputed edges, in chunks, and per cell
    // its run of chunks.
    TriangleChunk* octree_chunks;
    TriangleChunk* d_octree_chunks;
    int octree_chunk_count;
    OctreeCell* octree_cells;
    OctreeCell* d_octree_cells;

    // Replaces the triangles by the given vertices (three per triangle) and the local bounds by their box;
    // mirrors them on the device when on_gpu. An empty list leaves bounds (+inf, -inf): such a mesh never hits.
    void setTriangles(const std::vector<glm::vec3>& vertices);
    void copyTrianglesToGPU();
    // Builds the regular octree of nx × ny × nz cells and mirrors it on the device when on_gpu. Throws
    // std::runtime_error for a mesh without vertices and std::invalid_argument for a count of 0.
    void build_regular_octree(unsigned nx, unsigned ny, unsigned nz);
    // Mirrors the octree arrays on the device (regular octrees only).
    void getGPUcopy();
    // The cell counts of a regular octree suited to this mesh: cubic cells sized from the mesh's surface
    // area and triangle count so that the cells its surface crosses list about a dozen triangles each, at most
    // maxRegularOctreeCells cells in all and maxRegularOctreeAxisCells along an axis, one cell along an axis
    // where the mesh is flat. (1, 1, 1) for a mesh without triangles.
    glm::uvec3 regularOctreeCells() const;
    // Host bytes of the regular octree's arrays (its device mirror takes as many); 0 without an octree.
    std::size_t regularOctreeBytes() const;
    // Whether the world point lies inside the posed mesh (surfaceEncloses on the host triangles, in double
    // precision): outside the local box it does not.
    bool encloses(glm::vec3 point) const;
    void release();

    // Nearest triangle hit by the ray from p along the unit direction d within distance (world units),
    // skipping the triangle face. On a hit distance becomes the world distance and face the triangle index.
    // With or without the octree the same triangle is found.
    QUILLON_HD bool intersect(glm::vec3 p, glm::vec3 d, float& distance, int& face) const;

protected:
    explicit Meshed(bool on_gpu);

private:
    QUILLON_HD const glm::vec3* vertexArray() const;
    // The nearest hit over all triangles (see nearestInChunk); bound (local) and hit updated on a hit.
    QUILLON_HD void testAllTriangles(glm::vec3 lp, glm::vec3 ld, int excluded, float& bound, int& hit) const;
    // The nearest hit over the triangles listed in the cells that the ray crosses from tEnter on.
    QUILLON_HD void walkRegularOctree(glm::vec3 lp, glm::vec3 ld, float tEnter, int excluded, float& bound,
                                      int& hit) const;
};

// Bounds of the octree chosen by regularOctreeCells: its counts, starts and walk records take 16 bytes a cell
// (64 MiB), and a ray crosses at most the sum of the three axes' cells.
constexpr double maxRegularOctreeCells = 1 << 22;
constexpr int maxRegularOctreeAxisCells = 1024;

// Vertex i of a list of triangles (triangle i / 3, three vertices each) in mesh coordinates, as setTriangles
// would be given them.
using MeshVertexAt = std::function<glm::vec3(std::size_t)>;

// The cells regularOctreeCells chooses for the triangles of `vertexCount` vertices.
glm::uvec3 regularOctreeCellsOf(std::size_t vertexCount, const MeshVertexAt& vertex);

// The host memory of a mesh in the engine, bounded before any of it is allocated: its triangles (setTriangles,
// with the list it is given) and the regular octree of regularOctreeCells over them.
struct MeshedMemoryBound {
    std::uint64_t keptBytes = 0; // the triangles and the octree's arrays, held for the run
    std::uint64_t peakBytes = 0; // the most held at once while the triangles are set and the octree built
    std::uint64_t entries = 0;   // bound of the octree's list: every cell a triangle's widened box reaches
};
// `threads`: the threads that list the octree's layers at once.
MeshedMemoryBound meshedMemoryBound(std::size_t vertexCount, const MeshVertexAt& vertex, int threads);

static_assert(std::is_trivially_copyable<Meshed>::value, "scene records are copied to the device byte for byte");

// Appends the three vertices of every triangle of the mesh, in triangle order, as setTriangles takes them.
void appendTriangleVertices(const Mesh& mesh, std::vector<glm::vec3>& vertices);

// ---- ray test, host and device ----

QUILLON_HD inline const glm::vec3* Meshed::vertexArray() const {
#if defined(__CUDA_ARCH__)
    return d_triangles;
#else
    return triangles;
#endif
}

// The nearest of a chunk's triangles hit by the ray, skipping the excluded triangle index; bound and hit
// updated on a hit. The triangles are tested side by side by the branch-free test; a chunk without a hit (the
// common case) costs one branch. Equal distances go to the lower index, as in a test of every triangle in
// index order.
QUILLON_HD inline void nearestInChunk(glm::vec3 lp, glm::vec3 ld, const TriangleChunk& chunk, int excluded,
                                      float& bound, int& hit) {
    const auto& c = chunk.component;
    float t[kWalkChunk];
    for (int j = 0; j < kWalkChunk; ++j) {
        t[j] = triangleEdgeDistance(lp, ld, glm::vec3(c[kV0x][j], c[kV0y][j], c[kV0z][j]),
                                    glm::vec3(c[kE1x][j], c[kE1y][j], c[kE1z][j]),
                                    glm::vec3(c[kE2x][j], c[kE2y][j], c[kE2z][j]), c[kParallelLimit][j]);
    }
    float farthest = t[0];
    for (int j = 1; j < kWalkChunk; ++j) {
        farthest = farthest > t[j] ? farthest : t[j];
    }
    if (!(farthest > 0.0f)) {
        return;
    }
    for (int j = 0; j < kWalkChunk; ++j) {
        const int k = chunk.triangle[j];
        if (k != excluded && t[j] > 0.0f && (t[j] < bound || (t[j] == bound && hit >= 0 && k < hit))) {
            bound = t[j];
            hit = k;
        }
    }
}

// Puts triangle k of the vertex array into slot j of the chunk, or padding for k = -1.
QUILLON_HD inline void setChunkTriangle(TriangleChunk& chunk, int j, const glm::vec3* vertices, int k) {
    glm::vec3 v0(0.0f), e1(0.0f), e2(0.0f);
    float limit = raytests::largestFloat;
    if (k >= 0) {
        v0 = vertices[3 * k];
        e1 = vertices[3 * k + 1] - v0;
        e2 = vertices[3 * k + 2] - v0;
        limit = triangleParallelLimit(e1, e2);
    }
    const float values[kTriangleComponents] = {v0.x, v0.y, v0.z, e1.x, e1.y, e1.z, e2.x, e2.y, e2.z, limit};
    for (int n = 0; n < kTriangleComponents; ++n) {
        chunk.component[n][j] = values[n];
    }
    chunk.triangle[j] = k;
}

QUILLON_HD inline void Meshed::testAllTriangles(glm::vec3 lp, glm::vec3 ld, int excluded, float& bound,
                                                int& hit) const {
    const glm::vec3* v = vertexArray();
    const int count = nb_vertices / 3;
    for (int first = 0; first < count; first += kWalkChunk) {
        TriangleChunk chunk;
        for (int j = 0; j < kWalkChunk; ++j) {
            setChunkTriangle(chunk, j, v, first + j < count ? first + j : -1);
        }
        nearestInChunk(lp, ld, chunk, excluded, bound, hit);
    }
}

QUILLON_HD inline void Meshed::walkRegularOctree(glm::vec3 lp, glm::vec3 ld, float tEnter, int excluded, float& bound,
                                                 int& hit) const {
#if defined(__CUDA_ARCH__)
    const OctreeCell* cells = d_octree_cells;
    const TriangleChunk* chunks = d_octree_chunks;
#else
    const OctreeCell* cells = octree_cells;
    const TriangleChunk* chunks = octree_chunks;
#endif

    // A three-dimensional digital differential analyser: from the cell where the ray enters the box, step
    // into the neighbour across the nearest cell face until the ray leaves the grid or the nearest hit so
    // far lies within the cells already visited. Cells are widened slightly when the octree is built, so a
    // hit that rounding puts a hair outside the visited cells is still listed in one of them.
    const glm::vec3 start = lp + tEnter * ld;
    WalkAxis axis[3];
    int index = 0;
    int layer = 1;
    for (int a = 0; a < 3; ++a) {
        const int n = octree_size[a];
        const float size = octree_cell_size[a];
        // Clamped as a float, then truncated (the floor of a value clamped to [0, n - 1]): a start on the far
        // face belongs to the last cell, and no value overflows an int.
        const float f = size > 0.0f ? (start[a] - bounds_min[a]) / size : 0.0f;
        const int c = static_cast<int>(raytests::minNumber(raytests::maxNumber(f, 0.0f), static_cast<float>(n - 1)));
        WalkAxis& w = axis[a];
        index += c * layer;
        const float inverse = 1.0f / ld[a];
        const int step = size > 0.0f ? (ld[a] > 0.0f ? 1 : (ld[a] < 0.0f ? -1 : 0)) : 0;
        const int face = c + (step > 0);
        w.remaining = step > 0 ? n - 1 - c : (step < 0 ? c : 0);
        w.stride = step * layer;
        w.tNext = step == 0 ? raytests::largestFloat
                            : (bounds_min[a] + static_cast<float>(face) * size - lp[a]) * inverse;
        w.tDelta = step == 0 ? 0.0f : size * fabsf(inverse);
        layer *= n;
    }
    // Named copies, so that the moves below work on registers rather than on an array indexed at run time.
    WalkAxis x = axis[0];
    WalkAxis y = axis[1];
    WalkAxis z = axis[2];

    // The nearest hit so far in locals, which no write through the chunk pointers can change.
    float nearest = bound;
    int found = hit;
    for (;;) {
        const OctreeCell cell = cells[index];
        for (int j = cell.first; j < cell.first + cell.count; ++j) {
            nearestInChunk(lp, ld, chunks[j], excluded, nearest, found);
        }
        // Into the neighbour across the nearest face (the first of x, y, z among equally near ones); done
        // once the nearest hit lies within the cells visited.
        bool moved;
        if (y.tNext < x.tNext) {
            moved = z.tNext < y.tNext ? z.move(nearest, index) : y.move(nearest, index);
        } else {
            moved = z.tNext < x.tNext ? z.move(nearest, index) : x.move(nearest, index);
        }
        if (!moved) {
            bound = nearest;
            hit = found;
            return;
        }
    }
}

QUILLON_HD inline bool Meshed::intersect(glm::vec3 p, glm::vec3 d, float& distance, int& face) const {
    // World distances become local ones through the length of the direction in the local frame. Scaling the
    // direction's local length by the bound (rather than the bound's vector) keeps an infinite bound from
    // turning into 0 × infinity.
    const glm::vec3 localDirection = inverse_rotation * d;
    const float localLength = glm::length(localDirection);
    const glm::vec3 ld = localDirection / localLength;
    const glm::vec3 lp = inverse_rotation * (p - position);
    float bound = distance * localLength;

    const bool outside = lp.x < bounds_min.x || lp.y < bounds_min.y || lp.z < bounds_min.z || lp.x > bounds_max.x ||
                         lp.y > bounds_max.y || lp.z > bounds_max.z;
    // From outside the box, a ray that misses it (the slab test without exclusion) hits nothing; one that
    // meets it enters the walk where it enters the box.
    float tEnter = 0.0f;
    if (outside) {
        const raytests::BoxSlabs slabs = raytests::boxSlabs(lp, ld, bounds_min, bounds_max, -1);
        const float t = slabs.tmin > 0.0f ? slabs.tmin : slabs.tmax;
        if (slabs.tmin > slabs.tmax || slabs.tmax < 0.0f || t > bound) {
            return false;
        }
        tEnter = raytests::maxNumber(slabs.tmin, 0.0f);
    }

    int hit = -1;
    if (octree_type == OctreeType::None) {
        testAllTriangles(lp, ld, face, bound, hit);
    } else if (octree_type == OctreeType::Regular) {
        walkRegularOctree(lp, ld, tEnter, face, bound, hit);
    }
    if (hit < 0) {
        return false;
    }
    distance = glm::length(rotation * (bound * ld));
    face = hit;
    return true;
}
