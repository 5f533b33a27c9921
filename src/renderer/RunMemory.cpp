#include "renderer/RunMemory.h"

#include "renderer/ImageSeries.h"
#include "renderer/SpectrumComponent.h"
#include "world/ImageType.h"
#include "world/World.h"

#include <glm/geometric.hpp>
#include <glm/mat4x4.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

// Sizes are summed in double precision: a detector or a count of absurd size must read as more memory than
// any machine has, never wrap around.
using Bytes = double;

constexpr Bytes floatBytes = 4;
constexpr Bytes complexBytes = 8;
constexpr Bytes matrixBytes = 16 * 8;      // a glm::dmat4
constexpr Bytes hitBytes = 8;              // column and distance
constexpr Bytes hitStorageGrowth = 2;      // a vector's capacity reaches twice its size
constexpr Bytes hitRowBytes = 40;          // the list of one row of a screen
constexpr Bytes threadStackBytes = 1 << 20; // the pages of a thread's stack a slot touches
constexpr Bytes runOverheadBytes = 16 << 20; // the allocator's and the libraries' own working memory

// The host transform of a width × height image: per image a forward and an inverse plan (twiddles, and the
// chirp filters and padded plans of a length with a prime factor above 64, up to 4 times longer), per
// thread a scratch block of at least 16 lines of the longer side in four split buffers.
Bytes transformBytes(Bytes width, Bytes height, int images) {
    const Bytes longest = std::max(width, height);
    const Bytes plans = 2 * 112 * (width + height);
    const Bytes scratch = 16 * floatBytes * 4 * 5 * longest + (1 << 20);
    return images * plans + scratch;
}

// Largest magnification of the geometry for points within `radius` of the rotation axis, times the
// obliquity of the detector's corners: how much a small area of the sample can grow on the detector.
struct Magnification {
    double linear = 0;      // on lengths
    bool unbounded = false; // the sample reaches the source: no bound but the detector's size
};

Magnification largestMagnification(const World& world, double radius) {
    const double distance = world.d0 + world.d1;
    const double halfWidth = world.width * world.getEffectivePixelSizeX() * 0.5;
    const double halfHeight = world.height * world.getEffectivePixelSizeY() * 0.5;
    const double cornerCosine = distance / std::sqrt(distance * distance + halfWidth * halfWidth + halfHeight * halfHeight);
    const double nearest = world.d0 - radius;
    Magnification m;
    m.unbounded = !(nearest > 0) || !(cornerCosine > 0);
    m.linear = m.unbounded ? 0 : distance / nearest / cornerCosine;
    return m;
}

// Hits a projection of the object can append at most: per triangle the pixel centres its projection can
// cover (its area plus half its perimeter plus one, in pixels), at most every pixel.
Bytes hitCountBound(const World& world, const ObjectSample& object, Bytes pixels) {
    const glm::dmat4 transform = object.getTransformationMatrix();
    double radius = 0;
    for (const auto& named : object.meshes) {
        if (!named.second) {
            continue;
        }
        for (const glm::vec4& vertex : named.second->vertices) {
            const glm::dvec3 p(transform * glm::dvec4(vertex.x, vertex.y, vertex.z, 1.0));
            radius = std::max(radius, std::hypot(p.x, p.z)); // the scan turns the sample about the y axis
        }
    }
    const Magnification m = largestMagnification(world, radius);
    const double pixelArea = world.getEffectivePixelSizeX() * world.getEffectivePixelSizeY();
    const double pixelSide = std::min(world.getEffectivePixelSizeX(), world.getEffectivePixelSizeY());
    Bytes hits = 0;
    for (const auto& named : object.meshes) {
        if (!named.second) {
            continue;
        }
        const Mesh& mesh = *named.second;
        for (const MeshTriangle& triangle : mesh.triangles) {
            if (m.unbounded || !(pixelArea > 0)) {
                hits += pixels;
                continue;
            }
            glm::dvec3 p[3];
            for (int k = 0; k < 3; ++k) {
                const glm::vec4& v = mesh.vertices.at(triangle[k]);
                p[k] = glm::dvec3(transform * glm::dvec4(v.x, v.y, v.z, 1.0));
            }
            const double area = 0.5 * glm::length(glm::cross(p[1] - p[0], p[2] - p[0]));
            const double perimeter = glm::distance(p[0], p[1]) + glm::distance(p[1], p[2]) + glm::distance(p[2], p[0]);
            // A convex figure of area A and perimeter P holds at most A + P/2 + 1 points of a unit grid.
            const double covered =
                area * m.linear * m.linear / pixelArea + 0.5 * perimeter * m.linear / pixelSide + 1.0;
            hits += std::isfinite(covered) ? std::min<Bytes>(covered, pixels) : pixels;
        }
    }
    return hits;
}

// The sample objects in the order of the screens.
std::vector<const ObjectSample*> sampleObjects(const World& world) {
    std::vector<const ObjectSample*> objects;
    for (const SampleComponent& component : world.sampleComponents) {
        objects.push_back(&component.objectSample);
        for (const SampleSubComponent& sub : component.sampleSubComponents) {
            objects.push_back(&sub.objectSample);
        }
    }
    return objects;
}

// The screens of one slot: path lengths, row lists and the hit lists of every object at once (they are
// released after the projection, but all objects are projected before). A single view projects on several
// threads, each into lists of its own that are then appended: twice the hits while they merge.
Bytes screenBytes(const World& world, Bytes width, Bytes height, int projectionThreads) {
    const Bytes pixels = width * height;
    Bytes bytes = 0;
    for (const ObjectSample* object : sampleObjects(world)) {
        const Bytes hits = hitCountBound(world, *object, pixels) * hitBytes * hitStorageGrowth;
        bytes += floatBytes * pixels + hitRowBytes * height * projectionThreads + hits * (projectionThreads > 1 ? 2 : 1);
    }
    return bytes;
}

// The images one slot holds for a series of `kind`, per pixel.
Bytes slotImageBytesPerPixel(const World& world, int kind, bool hostElectrons) {
    const bool blurWaits = world.source.dim_x > 0 || world.source.dim_y > 0;
    switch (kind) {
    case PROJECTION_IMAGE:
        // electrons, the component waiting for the source blur, the wave; or the sum, the wave, the values
        // written and a component's values.
        return hostElectrons ? floatBytes * (blurWaits ? 2 : 1) + complexBytes : 2 * complexBytes + 2 * floatBytes;
    case FLAT_IMAGE:
        return hostElectrons ? floatBytes + complexBytes : 2 * complexBytes + 2 * floatBytes;
    case DARK_IMAGE:
        return hostElectrons ? floatBytes : complexBytes + floatBytes;
    case ATTENUATION_IMAGE:
    case PHASE_SHIFT_IMAGE:
        // the sum, one accumulator per component, the weighted values and the values written
        return complexBytes + floatBytes * std::max(world.components, 0) + 2 * floatBytes;
    default:
        return complexBytes + 2 * floatBytes; // the sum, the summed lengths or counts, the values written
    }
}

bool projectsSample(int kind) {
    return kind != FLAT_IMAGE && kind != DARK_IMAGE;
}

struct SeriesMemory {
    Bytes perSlot = 0;
    int threads = 1;
};

SeriesMemory seriesMemory(const World& world, int kind, int count, Bytes width, Bytes height) {
    SeriesMemory series;
    series.threads = seriesThreadCount(world.getNcpu(), std::max(count, 0), static_cast<int>(world.GPUids.size()));
    const bool hostElectrons = world.GPUids.empty() && (kind == DARK_IMAGE || ((kind == PROJECTION_IMAGE || kind == FLAT_IMAGE) &&
                                                                               !world.saveImageComponentsSeparately));
    const int images = kind == DARK_IMAGE ? 1 : 2;
    series.perSlot = slotImageBytesPerPixel(world, kind, hostElectrons) * width * height +
                     transformBytes(width, height, images) + threadStackBytes;
    if (projectsSample(kind)) {
        const int projectionThreads = world.n == 1 ? world.getNcpu() : 1;
        series.perSlot += screenBytes(world, width, height, projectionThreads);
    }
    return series;
}

std::uint64_t saturated(Bytes bytes) {
    constexpr Bytes largest = static_cast<Bytes>(std::numeric_limits<std::uint64_t>::max());
    return !(bytes < largest) ? std::numeric_limits<std::uint64_t>::max() : static_cast<std::uint64_t>(bytes);
}

} // namespace

RunMemoryEstimate estimateRunMemory(const World& world) {
    const Bytes width = std::max(world.width, 0);
    const Bytes height = std::max(world.height, 0);
    const Bytes pixels = width * height;
    const Bytes projections = std::max(world.n, 0);
    const Bytes components = std::max(world.components, 0);

    // The series of Renderer::computeAll with their image counts.
    std::vector<std::pair<int, int>> series;
    if (world.n != 1) {
        series = {{PROJECTION_IMAGE, world.n}, {FLAT_IMAGE, world.Nrefs}, {DARK_IMAGE, world.Ndarks}};
    } else {
        series = {{world.imageType, 1}};
    }
    const bool tables = world.n != 1 || world.imageType == PROJECTION_IMAGE || world.imageType == FLAT_IMAGE;
    const bool references = world.n != 1 ? world.Nrefs > 0 : world.imageType == FLAT_IMAGE;

    RunMemoryEstimate estimate;
    estimate.objects = sampleObjects(world).size();
    // Every series builds the three matrices of every projection, and copies pass through once.
    estimate.matrixBytes = saturated(2 * 3 * matrixBytes * projections);
    Bytes largest = 0;
    for (const auto& [kind, count] : series) {
        const SeriesMemory memory = seriesMemory(world, kind, count, width, height);
        // Fall-off, transfer and blur tables; for references their noise-free intensity and the transform
        // (spatial and spectral buffers, and the real parts) that makes it.
        Bytes shared = tables ? 3 * floatBytes * pixels : 0;
        if (kind == FLAT_IMAGE && references) {
            shared += (floatBytes + 2 * complexBytes + floatBytes) * pixels + transformBytes(width, height, 1);
        }
        // The components, their phase flags and every slot's noise factors.
        shared += components * (sizeof(SpectrumComponent) + 1 + memory.threads * 2 * floatBytes);
        const Bytes total = shared + memory.threads * memory.perSlot;
        if (total >= largest) {
            largest = total;
            estimate.sharedBytes = saturated(shared);
            estimate.perSlotBytes = saturated(memory.perSlot);
            estimate.threads = memory.threads;
        }
    }
    estimate.bytes = saturated(largest + 2 * 3 * matrixBytes * projections + runOverheadBytes);
    return estimate;
}
