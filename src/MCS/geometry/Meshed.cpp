#include "MCS/geometry/Meshed.h"

#include "MCS/geometry/ArrayCopies.h"
#include "MCS/geometry/TriangleBoxOverlap.h"
#include "core/ThreadExceptionHolder.h"
#include "core/ThreadTeam.h"
#include "mesh/Enclosure.h"
#include "mesh/Mesh.h"

#include <glm/mat3x3.hpp>
#include <glm/vector_relational.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <stdexcept>
#include <string>

Meshed::Meshed(bool on_gpu)
    : BaseObject(on_gpu), triangles(nullptr), d_triangles(nullptr), nb_vertices(0), octree_size{0, 0, 0},
      octree_cell_size(0.0f), octree_type(OctreeType::None), octree_list(nullptr), d_octree_list(nullptr),
      octree_list_size(0), octree_counts(nullptr), d_octree_counts(nullptr), octree_starts(nullptr),
      d_octree_starts(nullptr), octree_chunks(nullptr), d_octree_chunks(nullptr), octree_chunk_count(0),
      octree_cells(nullptr), d_octree_cells(nullptr) {
    type = ObjectType::Meshed;
}

void Meshed::setTriangles(const std::vector<glm::vec3>& vertices) {
    const float inf = std::numeric_limits<float>::infinity();
    bounds_min = glm::vec3(inf);
    bounds_max = glm::vec3(-inf);
    for (const glm::vec3& v : vertices) {
        bounds_min = glm::min(bounds_min, v);
        bounds_max = glm::max(bounds_max, v);
    }
    glm::vec3* copy = copyToHost(vertices.data(), vertices.size());
    releaseHostArray(triangles);
    triangles = copy;
    nb_vertices = static_cast<int>(vertices.size());
    if (on_gpu) {
        copyTrianglesToGPU();
    }
}

void Meshed::copyTrianglesToGPU() {
    if (nb_vertices == 0) {
        return;
    }
    mirrorOnDevice(d_triangles, triangles, static_cast<std::size_t>(nb_vertices), __FILE__, __LINE__);
}

namespace {

// Cell boxes are widened by this fraction of the mesh's size and distance from the local origin, so that a
// triangle touching a cell within rounding is listed there: the ray walk and the triangle test round
// differently, and the nearest triangle must never fall between two cells.
constexpr float cellMargin = 1e-4f;

struct Grid {
    int n[3];
    glm::vec3 origin;   // lower corner of cell (0, 0, 0)
    glm::vec3 cellSize; // 0 along an axis where the mesh is flat
    float margin;
};

struct CellRange {
    int lo[3];
    int hi[3];
};

// The grid of nx × ny × nz cells over the local box, its cells widened by the margin.
Grid octreeGrid(glm::vec3 boundsMin, glm::vec3 boundsMax, unsigned nx, unsigned ny, unsigned nz) {
    Grid grid;
    grid.n[0] = static_cast<int>(nx);
    grid.n[1] = static_cast<int>(ny);
    grid.n[2] = static_cast<int>(nz);
    grid.origin = boundsMin;
    grid.cellSize = (boundsMax - boundsMin) / glm::vec3(grid.n[0], grid.n[1], grid.n[2]);
    const glm::vec3 reach = glm::max(glm::max(glm::abs(boundsMin), glm::abs(boundsMax)), boundsMax - boundsMin);
    grid.margin = cellMargin * std::max({reach.x, reach.y, reach.z});
    return grid;
}

// The cells whose widened boxes the triangle's bounding box reaches.
CellRange cellRange(const glm::vec3* v, const Grid& grid) {
    const glm::vec3 triMin = glm::min(glm::min(v[0], v[1]), v[2]);
    const glm::vec3 triMax = glm::max(glm::max(v[0], v[1]), v[2]);
    CellRange r;
    for (int a = 0; a < 3; ++a) {
        const int last = grid.n[a] - 1;
        if (grid.cellSize[a] > 0.0f) {
            const float lo = std::floor((triMin[a] - grid.margin - grid.origin[a]) / grid.cellSize[a]);
            const float hi = std::floor((triMax[a] + grid.margin - grid.origin[a]) / grid.cellSize[a]);
            r.lo[a] = static_cast<int>(std::clamp(lo, 0.0f, static_cast<float>(last)));
            r.hi[a] = static_cast<int>(std::clamp(hi, 0.0f, static_cast<float>(last)));
        } else {
            r.lo[a] = 0;
            r.hi[a] = last;
        }
    }
    return r;
}

// Lists the triangles of one z layer cell by cell (cells in x-fastest order, each cell's triangles in index
// order) and writes the layer's counts.
std::vector<unsigned> listLayer(const glm::vec3* triangles, const std::vector<int>& layerTriangles,
                                const std::vector<CellRange>& ranges, const Grid& grid, int iz, int* counts) {
    const std::size_t layerCells = static_cast<std::size_t>(grid.n[0]) * grid.n[1];
    std::vector<std::vector<unsigned>> cells(layerCells);
    for (int k : layerTriangles) {
        const glm::vec3* v = triangles + 3 * k;
        for (int iy = ranges[k].lo[1]; iy <= ranges[k].hi[1]; ++iy) {
            for (int ix = ranges[k].lo[0]; ix <= ranges[k].hi[0]; ++ix) {
                const glm::vec3 cellMin = grid.origin + glm::vec3(ix, iy, iz) * grid.cellSize - grid.margin;
                const glm::vec3 cellMax = cellMin + grid.cellSize + 2.0f * grid.margin;
                if (triangleOverlapsBox(v[0], v[1], v[2], cellMin, cellMax)) {
                    cells[static_cast<std::size_t>(iy) * grid.n[0] + ix].push_back(static_cast<unsigned>(k));
                }
            }
        }
    }
    std::vector<unsigned> list;
    for (std::size_t c = 0; c < layerCells; ++c) {
        counts[c] = static_cast<int>(cells[c].size());
        list.insert(list.end(), cells[c].begin(), cells[c].end());
    }
    return list;
}

void printProgress(float percent, bool first) {
    if (first) {
        std::printf("progress.... %6.2f %%", percent);
    } else {
        std::printf("\b\b\b\b\b\b\b\b%6.2f %%", percent);
    }
    std::fflush(stdout);
}

} // namespace

void Meshed::build_regular_octree(unsigned nx, unsigned ny, unsigned nz) {
    if (nb_vertices == 0) {
        throw std::runtime_error(
            "BaseObject::build_regular_octree: Before building an octree, you need to load a meshed phantom!");
    }
    if (nx == 0 || ny == 0 || nz == 0) {
        throw std::invalid_argument("Meshed::build_regular_octree: An octree needs at least one cell along each "
                                    "axis, not " +
                                    std::to_string(nx) + " x " + std::to_string(ny) + " x " + std::to_string(nz) + ".");
    }
    const Grid grid = octreeGrid(bounds_min, bounds_max, nx, ny, nz);

    std::printf("\nBuilding regular octree\n");
    printProgress(0.0f, true);

    // Every triangle goes, in index order, to the z layers its bounding box reaches; each layer then lists
    // its cells' triangles. A cell's list thus comes out in index order, as when each cell tests every
    // triangle, without testing cells far from the triangle.
    const int triangleCount = nb_vertices / 3;
    std::vector<CellRange> ranges(static_cast<std::size_t>(triangleCount));
    std::vector<std::vector<int>> trianglesOfLayer(nz);
    for (int k = 0; k < triangleCount; ++k) {
        ranges[k] = cellRange(triangles + 3 * k, grid);
        for (int iz = ranges[k].lo[2]; iz <= ranges[k].hi[2]; ++iz) {
            trianglesOfLayer[iz].push_back(k);
        }
    }

    const std::size_t layerCells = static_cast<std::size_t>(nx) * ny;
    std::vector<int> counts(layerCells * nz, 0);
    std::vector<std::vector<unsigned>> listOfLayer(nz);
    ThreadExceptionHolder failure;
#pragma omp parallel for schedule(dynamic) num_threads(defaultTeamSize())
    for (int iz = 0; iz < grid.n[2]; ++iz) {
        if (failure.hasException()) {
            continue;
        }
        try {
            listOfLayer[iz] = listLayer(triangles, trianglesOfLayer[iz], ranges, grid, iz, &counts[iz * layerCells]);
        } catch (...) {
            failure.captureException();
        }
    }
    failure.rethrow();

    std::vector<unsigned> list;
    std::vector<int> starts(counts.size(), 0);
    for (int iz = 0; iz < grid.n[2]; ++iz) {
        int start = static_cast<int>(list.size());
        for (std::size_t c = iz * layerCells; c < (iz + 1) * layerCells; ++c) {
            if (counts[c] != 0) {
                starts[c] = start;
                start += counts[c];
            }
        }
        list.insert(list.end(), listOfLayer[iz].begin(), listOfLayer[iz].end());
        std::vector<unsigned>().swap(listOfLayer[iz]);
        // The layers done over all of them, not a sum of steps, whose rounding would end it off 100 %.
        printProgress(100.0f * static_cast<float>(iz + 1) / static_cast<float>(nz), false);
    }
    std::printf("\n");

    // The walk's copies: each cell's run of the list in chunks, the last one padded.
    std::vector<TriangleChunk> chunks;
    std::vector<OctreeCell> cells(counts.size(), OctreeCell{0, 0});
    for (std::size_t c = 0; c < counts.size(); ++c) {
        if (counts[c] == 0) {
            continue;
        }
        cells[c].first = static_cast<int>(chunks.size());
        const int end = starts[c] + counts[c];
        for (int j = starts[c]; j < end; j += kWalkChunk) {
            TriangleChunk chunk;
            for (int q = 0; q < kWalkChunk; ++q) {
                setChunkTriangle(chunk, q, triangles, j + q < end ? static_cast<int>(list[j + q]) : -1);
            }
            chunks.push_back(chunk);
        }
        cells[c].count = static_cast<int>(chunks.size()) - cells[c].first;
    }

    unsigned* newList = copyToHost(list.data(), list.size());
    TriangleChunk* newChunks = copyToHost(chunks.data(), chunks.size());
    OctreeCell* newCells = copyToHost(cells.data(), cells.size());
    int* newCounts = copyToHost(counts.data(), counts.size());
    int* newStarts = copyToHost(starts.data(), starts.size());
    releaseHostArray(octree_list);
    releaseHostArray(octree_counts);
    releaseHostArray(octree_starts);
    releaseHostArray(octree_chunks);
    releaseHostArray(octree_cells);
    octree_list = newList;
    octree_chunks = newChunks;
    octree_chunk_count = static_cast<int>(chunks.size());
    octree_cells = newCells;
    octree_counts = newCounts;
    octree_starts = newStarts;
    octree_list_size = static_cast<int>(list.size());
    for (int a = 0; a < 3; ++a) {
        octree_size[a] = grid.n[a];
    }
    octree_cell_size = grid.cellSize;
    octree_type = OctreeType::Regular;
    if (on_gpu) {
        getGPUcopy();
    }
}

void Meshed::getGPUcopy() {
    if (octree_type != OctreeType::Regular) {
        return;
    }
    if (octree_counts == nullptr) {
        throw std::runtime_error(
            "Meshed::getGPUcopy: Cannot copy mesh with regular octree to GPU because octree wasn't built.");
    }
    const std::size_t cellCount = static_cast<std::size_t>(octree_size[0]) * octree_size[1] * octree_size[2];
    mirrorOnDevice(d_octree_list, octree_list, static_cast<std::size_t>(octree_list_size), __FILE__, __LINE__);
    mirrorOnDevice(d_octree_counts, octree_counts, cellCount, __FILE__, __LINE__);
    mirrorOnDevice(d_octree_starts, octree_starts, cellCount, __FILE__, __LINE__);
    mirrorOnDevice(d_octree_chunks, octree_chunks, static_cast<std::size_t>(octree_chunk_count), __FILE__, __LINE__);
    mirrorOnDevice(d_octree_cells, octree_cells, cellCount, __FILE__, __LINE__);
}

namespace {

// Triangles whose area falls in a cell that the surface crosses, on average: a few, so that a ray tests one or
// two chunks of triangles in a cell while the grid stays coarse enough to walk through quickly and to fit in
// memory; more for a larger mesh, whose octree leaves the caches, so that each cell the walk reads costs
// memory reads: 3.6 for 2k triangles, 6.8 for 100k, 10 for 1M. With the triangles that reach in from the
// neighbouring cells, such a cell lists two to three times as many. (Measured by bench_mcs_transport: with
// twice as many here, a 10k-triangle cylinder ran 10 to 20 % slower; with half as many, the 100k and 1M
// meshes walk no faster.)
double trianglesPerSurfaceCell(int triangles) {
    return std::pow(static_cast<double>(triangles), 1.0 / 6.0);
}

// Cubic cells of edge h that a unit area of surface crosses, times h²: the mean of |nx| + |ny| + |nz| over the
// directions of the surface normal.
constexpr double surfaceCellsPerArea = 1.5;

glm::dvec3 cellsAlongAxes(glm::dvec3 extent, double edge) {
    glm::dvec3 n;
    for (int a = 0; a < 3; ++a) {
        n[a] = std::clamp(std::ceil(extent[a] / edge), 1.0, static_cast<double>(maxRegularOctreeAxisCells));
    }
    return n;
}

// The local box of the vertices, as setTriangles makes it.
void vertexBounds(std::size_t vertexCount, const MeshVertexAt& vertex, glm::vec3& low, glm::vec3& high) {
    const float inf = std::numeric_limits<float>::infinity();
    low = glm::vec3(inf);
    high = glm::vec3(-inf);
    for (std::size_t i = 0; i < vertexCount; ++i) {
        const glm::vec3 v = vertex(i);
        low = glm::min(low, v);
        high = glm::max(high, v);
    }
}

glm::uvec3 cellsOf(std::size_t vertexCount, const MeshVertexAt& vertex, glm::vec3 boundsMin, glm::vec3 boundsMax) {
    const int triangleCount = static_cast<int>(vertexCount / 3);
    double area = 0.0;
    for (int k = 0; k < triangleCount; ++k) {
        const glm::dvec3 v0(vertex(3 * static_cast<std::size_t>(k)));
        area += 0.5 * glm::length(glm::cross(glm::dvec3(vertex(3 * static_cast<std::size_t>(k) + 1)) - v0,
                                             glm::dvec3(vertex(3 * static_cast<std::size_t>(k) + 2)) - v0));
    }
    const glm::dvec3 extent = glm::dvec3(boundsMax) - glm::dvec3(boundsMin);
    const double largest = std::max({extent.x, extent.y, extent.z});
    if (triangleCount == 0 || !std::isfinite(area) || !std::isfinite(largest) || !(largest > 0.0)) {
        return glm::uvec3(1);
    }
    // The surface crosses about surfaceCellsPerArea × area / edge² cells; a mesh without area (every triangle
    // degenerate) spreads its triangles over a grid of as many cells as triangles.
    double edge = area > 0.0
                      ? std::sqrt(surfaceCellsPerArea * trianglesPerSurfaceCell(triangleCount) * area / triangleCount)
                      : largest / std::cbrt(static_cast<double>(triangleCount));
    glm::dvec3 n = cellsAlongAxes(extent, edge);
    while (n.x * n.y * n.z > maxRegularOctreeCells) {
        edge *= std::max(1.01, std::cbrt(n.x * n.y * n.z / maxRegularOctreeCells));
        n = cellsAlongAxes(extent, edge);
    }
    return glm::uvec3(n);
}

} // namespace

glm::uvec3 Meshed::regularOctreeCells() const {
    return cellsOf(
        static_cast<std::size_t>(nb_vertices), [this](std::size_t i) { return triangles[i]; }, bounds_min, bounds_max);
}

glm::uvec3 regularOctreeCellsOf(std::size_t vertexCount, const MeshVertexAt& vertex) {
    glm::vec3 low;
    glm::vec3 high;
    vertexBounds(vertexCount, vertex, low, high);
    return cellsOf(vertexCount, vertex, low, high);
}

MeshedMemoryBound meshedMemoryBound(std::size_t vertexCount, const MeshVertexAt& vertex, int threads) {
    using Bytes = double;
    MeshedMemoryBound bound;
    const std::size_t triangleCount = vertexCount / 3;
    // The engine's vertex list as the driver gathers it (a vector grown by appending, up to twice its size) and
    // its copy in the object.
    const Bytes triangles = static_cast<Bytes>(vertexCount) * sizeof(glm::vec3);
    if (triangleCount == 0) {
        bound.keptBytes = static_cast<std::uint64_t>(triangles);
        bound.peakBytes = static_cast<std::uint64_t>(3 * triangles);
        return bound;
    }
    glm::vec3 low;
    glm::vec3 high;
    vertexBounds(vertexCount, vertex, low, high);
    const glm::uvec3 n = cellsOf(vertexCount, vertex, low, high);
    const Grid grid = octreeGrid(low, high, n.x, n.y, n.z);
    // Each triangle is listed in at most every cell of its range, and reaches at most as many layers.
    Bytes entries = 0;
    for (std::size_t k = 0; k < triangleCount; ++k) {
        const glm::vec3 v[3] = {vertex(3 * k), vertex(3 * k + 1), vertex(3 * k + 2)};
        const CellRange r = cellRange(v, grid);
        entries += Bytes(r.hi[0] - r.lo[0] + 1) * (r.hi[1] - r.lo[1] + 1) * (r.hi[2] - r.lo[2] + 1);
    }
    const Bytes cells = Bytes(n.x) * n.y * n.z;
    const Bytes layerCells = Bytes(n.x) * n.y;
    // A cell's run of chunks: a quarter of its triangles, rounded up.
    const Bytes chunks = entries / kWalkChunk + std::min(cells, entries);
    const Bytes unsignedBytes = sizeof(unsigned);
    const Bytes kept =
        entries * unsignedBytes + chunks * sizeof(TriangleChunk) + cells * (2 * sizeof(int) + sizeof(OctreeCell));
    // The build holds at once: each triangle's range and its place in the layers' lists (vectors grown by
    // appending, up to twice what they hold), the cells' lists of the layers being listed, every layer's list and
    // the whole list (as much again each), the chunks and cells being made and the counts and starts; each listing
    // thread one list per cell of its layer; then the arrays kept, copied from them.
    const Bytes build = Bytes(triangleCount) * sizeof(CellRange) + 2 * entries * sizeof(int) +
                        3 * 2 * entries * unsignedBytes + 2 * chunks * sizeof(TriangleChunk) +
                        cells * (2 * sizeof(int) + sizeof(OctreeCell)) +
                        Bytes(std::max(threads, 1)) * layerCells * sizeof(std::vector<unsigned>);
    bound.entries = static_cast<std::uint64_t>(entries);
    bound.keptBytes = static_cast<std::uint64_t>(triangles + kept);
    bound.peakBytes = static_cast<std::uint64_t>(triangles + std::max(2 * triangles, build + kept));
    return bound;
}

bool Meshed::encloses(glm::vec3 point) const {
    const glm::dvec3 local = glm::dmat3(inverse_rotation) * (glm::dvec3(point) - glm::dvec3(position));
    if (glm::any(glm::lessThan(local, glm::dvec3(bounds_min))) ||
        glm::any(glm::greaterThan(local, glm::dvec3(bounds_max)))) {
        return false;
    }
    const glm::vec3* v = triangles;
    return surfaceEncloses(local, static_cast<std::size_t>(nb_vertices / 3),
                           [v](std::size_t k, glm::dvec3& a, glm::dvec3& b, glm::dvec3& c) {
                               a = glm::dvec3(v[3 * k]);
                               b = glm::dvec3(v[3 * k + 1]);
                               c = glm::dvec3(v[3 * k + 2]);
                           });
}

std::size_t Meshed::regularOctreeBytes() const {
    if (octree_counts == nullptr) {
        return 0;
    }
    const std::size_t cells = static_cast<std::size_t>(octree_size[0]) * octree_size[1] * octree_size[2];
    const std::size_t entries = static_cast<std::size_t>(octree_list_size);
    return cells * (2 * sizeof(int) + sizeof(OctreeCell)) + entries * sizeof(unsigned) +
           static_cast<std::size_t>(octree_chunk_count) * sizeof(TriangleChunk);
}

void Meshed::release() {
    if (nb_vertices != 0) {
        releaseHostArray(triangles);
        releaseDeviceArray(d_triangles, __FILE__, __LINE__);
        nb_vertices = 0;
    }
    if (octree_counts != nullptr) {
        releaseHostArray(octree_list);
        releaseHostArray(octree_counts);
        releaseHostArray(octree_starts);
        releaseHostArray(octree_chunks);
        releaseHostArray(octree_cells);
        releaseDeviceArray(d_octree_list, __FILE__, __LINE__);
        releaseDeviceArray(d_octree_cells, __FILE__, __LINE__);
        releaseDeviceArray(d_octree_chunks, __FILE__, __LINE__);
        releaseDeviceArray(d_octree_counts, __FILE__, __LINE__);
        releaseDeviceArray(d_octree_starts, __FILE__, __LINE__);
        octree_list_size = 0;
    }
    BaseObject::release();
}

void appendTriangleVertices(const Mesh& mesh, std::vector<glm::vec3>& vertices) {
    vertices.reserve(vertices.size() + 3 * mesh.triangles.size());
    for (const MeshTriangle& triangle : mesh.triangles) {
        for (std::uint32_t index : triangle) {
            vertices.emplace_back(mesh.vertices[index]);
        }
    }
}
