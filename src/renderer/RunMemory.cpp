#include "renderer/RunMemory.h"

#include "renderer/DetectorTables.h"
#include "renderer/ImageSeries.h"
#include "renderer/MeshProjection.h"
#include "renderer/Renderer.h"
#include "renderer/Spectrum.h"
#include "renderer/SpectrumComponent.h"

#include "core/ThreadExceptionHolder.h"
#include "image/HostFft.h"
#include "mesh/Mesh.h"
#include "world/ImageType.h"
#include "world/World.h"

#include <glm/mat4x4.hpp>

#include <algorithm>
#include <cstddef>
#include <limits>
#include <set>
#include <vector>

namespace {

// Sizes are summed in double precision: a detector or a count of absurd size must read as more memory than
// any machine has, never wrap around.
using Bytes = double;

constexpr Bytes floatBytes = 4;
constexpr Bytes complexBytes = 8;
constexpr Bytes matrixBytes = 16 * 8;         // a glm::dmat4
constexpr Bytes hitBytes = 8;                 // column and distance
constexpr Bytes hitRowBytes = 40;             // the list of one row of a screen
constexpr Bytes threadStackBytes = 256 << 10; // the pages of a thread's stack a slot touches
// What the program holds beside the run's buffers and its resident set before it read the project: the
// periodic table and the spectrum data, the pages of the libraries' code it reaches later, the allocator's
// and the libraries' own working memory.
constexpr Bytes programBytes = 14 << 20;
// The allocator's rounding and what its per-thread arenas keep of freed blocks, on the run's buffers.
constexpr Bytes allocatorShare = 1.05;
// The TIFF writer of a slot: the Deflate compressor of every thread that compresses strips, kept for the
// thread's life (of its 670 KiB, strips of 8 KiB touch 416 KiB), and the compressed strips of up to 8 MiB
// of pixels at a time.
constexpr Bytes compressorBytes = 512 << 10;
constexpr Bytes stripBatchBytes = 8 << 20;

// The hits of every view are counted while that stays cheap beside the run: up to this many triangles
// placed over all counted views (a counted view costs a third to two thirds of a view's mesh projection,
// and a run does much more per image than project its sample). A scan of a finer mesh counts at least 8
// views spread evenly over it, and takes the hit lists of the others as at most the largest counted ones
// and a quarter more: the silhouette of a sample turning between two counted views 45 degrees apart grows by a few per
// cent (a box's width by at most 1/cos(22.5°) − 1 = 8 %), and the margin also covers a small part entering
// the field between two counted views.
constexpr double countedTriangleBudget = 1 << 24;
constexpr std::size_t fewestCountedViews = 8;
constexpr Bytes uncountedViewMargin = 1.25;

// The host transform of a width × height image: per image a forward and an inverse plan, and the scratch
// block of the slot's thread, both taken from a plan of that size. Beyond a million points a line's plan
// alone would weigh tens of megabytes: there a bound serves, each plan's tables and the scratch lines at
// most 4 × 16 lanes of 5 times the line (the chirp's padded length is below 4 times the line's).
Bytes transformBytes(int width, int height, int images) {
    if (!tvk::HostFft2d::supports(width, height)) {
        return 0;
    }
    const int longest = std::max(width, height);
    if (longest > (1 << 20)) {
        return images * 2 * 112 * (Bytes(width) + height) + 4 * 16 * 5 * floatBytes * longest;
    }
    const tvk::HostFft2d plan(width, height, false);
    return images * 2 * static_cast<Bytes>(plan.tableBytes()) + static_cast<Bytes>(plan.scratchBytes());
}

// The storage a list of `count` hits grows to by appending one hit at a time: capacity doubles.
Bytes grownListBytes(std::uint64_t count) {
    std::uint64_t capacity = 1;
    while (capacity < count) {
        capacity *= 2;
    }
    return count == 0 ? 0 : hitBytes * static_cast<Bytes>(capacity);
}

// The hit lists of one object in one view: their storage while the object's triangles are rasterised
// (every row grown by doubling) and after (each row's list cut to its hits), and the longest row.
struct ObjectViewHits {
    Bytes grownBytes = 0;
    Bytes keptBytes = 0;
    Bytes longestRow = 0;

    void takeLargest(const ObjectViewHits& other) {
        grownBytes = std::max(grownBytes, other.grownBytes);
        keptBytes = std::max(keptBytes, other.keptBytes);
        longestRow = std::max(longestRow, other.longestRow);
    }
};

ObjectViewHits objectViewHits(const RowHitCounts& counts) {
    ObjectViewHits hits;
    for (const std::uint64_t count : counts.rows) {
        hits.grownBytes += grownListBytes(count);
        hits.keptBytes += hitBytes * static_cast<Bytes>(count);
        hits.longestRow = std::max(hits.longestRow, static_cast<Bytes>(count));
    }
    return hits;
}

// The views of a series of `views` projections of a sample of `triangles` triangles whose hits are
// counted: all of them within the budget, or as many as it allows (at least fewestCountedViews) spread
// evenly from the first.
std::vector<std::size_t> countedViews(std::size_t views, std::size_t triangles) {
    const double affordable = countedTriangleBudget / static_cast<double>(std::max<std::size_t>(triangles, 1));
    const std::size_t counted =
        std::min(views, std::max(fewestCountedViews, static_cast<std::size_t>(std::min(affordable, 1e9))));
    std::vector<std::size_t> indices;
    for (std::size_t k = 0; k < counted; ++k) {
        indices.push_back(k * views / counted);
    }
    return indices;
}

// The hit lists of one view of every object, as a slot holds them at most. The objects are rasterised one
// after the other and each object's lists are cut to their hits once it is done, so at any time one object
// holds its grown lists (and, while a row is cut, that row twice) and the others their hits. Each object
// counts as large as in its largest counted view (objects reach their largest at different angles), with
// the margin when views were left out.
struct SampleHits {
    Bytes listBytes = 0;  // one view of all objects, on one thread
    Bytes grownBytes = 0; // every object's grown lists at once: a view projected on several threads
    Bytes longestRow = 0; // hits of the longest row of any object
    int countedViews = 0;
    int views = 0;
};

SampleHits countSampleHits(const World& world, const std::vector<const ProjectedObject*>& objects, std::size_t views,
                           const DetectorField& field) {
    SampleHits sample;
    if (objects.empty() || views == 0) {
        return sample;
    }
    const AcquisitionMatrices matrices = fieldMatrices(world.getProjectionMatrices(), field);
    views = std::min(views, std::min(matrices.transformations.size(), matrices.projections.size()));
    std::size_t triangles = 0;
    for (const ProjectedObject* object : objects) {
        for (const Mesh* mesh : object->meshes) {
            triangles += mesh != nullptr ? mesh->triangles.size() : 0;
        }
    }
    const std::vector<std::size_t> counted = countedViews(views, triangles);

    // One task per counted view and object, spread over the run's threads.
    const std::size_t tasks = counted.size() * objects.size();
    std::vector<ObjectViewHits> hits(tasks);
    ThreadExceptionHolder failure;
    const auto taskCount = static_cast<std::ptrdiff_t>(tasks);
#pragma omp parallel for schedule(dynamic, 1) num_threads(std::max(world.getNcpu(), 1))
    for (std::ptrdiff_t task = 0; task < taskCount; ++task) {
        try {
            const std::size_t view = counted[static_cast<std::size_t>(task) / objects.size()];
            const ProjectedObject& object = *objects[static_cast<std::size_t>(task) % objects.size()];
            hits[static_cast<std::size_t>(task)] =
                objectViewHits(countObjectHits(object, glm::mat4(matrices.transformations[view]),
                                               glm::mat4(matrices.projections[view]), field.width, field.height));
        } catch (...) {
            failure.captureException();
        }
    }
    failure.rethrow();

    const Bytes margin = counted.size() < views ? uncountedViewMargin : 1;
    Bytes largestGrowth = 0;
    for (std::size_t j = 0; j < objects.size(); ++j) {
        ObjectViewHits largest;
        for (std::size_t v = 0; v < counted.size(); ++v) {
            largest.takeLargest(hits[v * objects.size() + j]);
        }
        sample.listBytes += margin * largest.keptBytes;
        sample.grownBytes += margin * largest.grownBytes;
        const Bytes rowCut = hitBytes * largest.longestRow;
        largestGrowth = std::max(largestGrowth, margin * (largest.grownBytes - largest.keptBytes + rowCut));
        sample.longestRow = std::max(sample.longestRow, margin * largest.longestRow);
    }
    sample.listBytes += largestGrowth;
    sample.countedViews = static_cast<int>(counted.size());
    sample.views = static_cast<int>(views);
    return sample;
}

// The hit lists of one slot's view. A single view projects on several threads, each into lists of its own
// that are then appended to the screen's: the grown lists of every object twice while they merge.
Bytes slotHitListBytes(const SampleHits& hits, int projectionThreads) {
    return projectionThreads > 1 ? 2 * hits.grownBytes : hits.listBytes;
}

// The screens of one slot: path lengths, row lists (of every projecting thread) and the hit lists of every
// object at once (they are released after the projection, but all objects are projected before), and the
// sort buffers every projecting thread keeps.
Bytes screenBytes(const World& world, const SampleHits& hits, Bytes width, Bytes height, int projectionThreads) {
    const Bytes objects = static_cast<Bytes>(world.getNumberOfObjects());
    const Bytes sortBytes = floatBytes * (width + 1) + 2 * hitBytes * hits.longestRow;
    return objects * (floatBytes * width * height + hitRowBytes * height * projectionThreads) +
           slotHitListBytes(hits, projectionThreads) + projectionThreads * sortBytes;
}

bool projectsSample(int kind) {
    return kind != FLAT_IMAGE && kind != DARK_IMAGE;
}

Bytes pixelsOf(const DetectorField& field) {
    return static_cast<Bytes>(std::max(field.width, 0)) * static_cast<Bytes>(std::max(field.height, 0));
}

// What the memory of a series depends on: its fields and which tables it has.
struct SeriesLayout {
    SeriesFields fields;
    bool falloff = false;
    bool transfer = false;   // a detector blur
    bool sourceBlur = false; // a source spot
};

// The images one slot holds for a series (see ImagePipeline.cpp).
Bytes slotImageBytes(const World& world, const SeriesLayout& tables, int kind, bool hostElectrons) {
    const Bytes wave = pixelsOf(tables.fields.wave);
    const Bytes blur = pixelsOf(tables.fields.blur);
    const Bytes pixels = static_cast<Bytes>(tables.fields.wave.detectorPixelCount());
    const bool waveKind = kind == PROJECTION_IMAGE || kind == FLAT_IMAGE;
    if (hostElectrons) {
        if (!waveKind) {
            return floatBytes * pixels; // darks: the electrons, then the counts
        }
        // The electrons of the lit window, the wave (also the blurs' buffer) and a component's intensity
        // waiting for its partner's source blur (or, noise off, the components' sum).
        const Bytes litPixels = static_cast<Bytes>(litWindow(tables.fields, tables.transfer).count());
        const bool paired = kind == PROJECTION_IMAGE && tables.sourceBlur && world.components > 1;
        return floatBytes * litPixels + complexBytes * wave + (paired ? floatBytes * blur : 0);
    }
    switch (kind) {
    case PROJECTION_IMAGE:
    case FLAT_IMAGE:
        // the sum, the wave, the field's values read and the detector's written (and a component's)
        return complexBytes * (blur + wave) + floatBytes * (blur + 2 * pixels);
    case DARK_IMAGE:
        return complexBytes * blur + floatBytes * (blur + pixels);
    case ATTENUATION_IMAGE:
    case PHASE_SHIFT_IMAGE:
        // the sum, one accumulator per component, the weighted values and the values written
        return (complexBytes + floatBytes * std::max(world.components, 0) + 2 * floatBytes) * wave;
    default:
        return (complexBytes + 2 * floatBytes) * wave; // the sum, the summed lengths or counts, the values written
    }
}

struct SeriesMemory {
    Bytes perSlot = 0;
    int threads = 1;
};

// The transforms of a slot: the wave's (or the sum's) plans, and on the host the blur field's own when it is
// smaller than the wave field and some blur is on.
Bytes slotTransformBytes(const SeriesLayout& tables, int kind, bool hostElectrons) {
    const DetectorField& wave = tables.fields.wave;
    const DetectorField& blur = tables.fields.blur;
    if (kind != PROJECTION_IMAGE && kind != FLAT_IMAGE) {
        return transformBytes(wave.width, wave.height, kind == DARK_IMAGE ? 1 : 2);
    }
    Bytes bytes = transformBytes(wave.width, wave.height, 2);
    const bool blurs = tables.sourceBlur || tables.transfer;
    if (blur != wave && (blurs || !hostElectrons)) {
        bytes += transformBytes(blur.width, blur.height, 2);
    }
    return bytes;
}

SeriesMemory seriesMemory(const World& world, const SampleHits& hits, const SeriesLayout& tables, int kind, int count) {
    SeriesMemory series;
    series.threads = seriesThreadCount(world.getNcpu(), std::max(count, 0), static_cast<int>(world.GPUids.size()));
    const bool hostElectrons =
        world.GPUids.empty() && (kind == DARK_IMAGE || ((kind == PROJECTION_IMAGE || kind == FLAT_IMAGE) &&
                                                        !world.saveImageComponentsSeparately));
    const Bytes pixels = static_cast<Bytes>(tables.fields.wave.detectorPixelCount());
    // A series of one image writes it on all the World's threads, a longer one each image on its slot's.
    const int writingThreads = count < 2 ? world.getNcpu() : 1;
    const Bytes writer = writingThreads * compressorBytes + std::min<Bytes>(floatBytes * pixels, stripBatchBytes);
    series.perSlot = slotImageBytes(world, tables, kind, hostElectrons) +
                     slotTransformBytes(tables, kind, hostElectrons) + threadStackBytes + writer;
    if (projectsSample(kind)) {
        const DetectorField& wave = tables.fields.wave;
        series.perSlot += screenBytes(world, hits, wave.width, wave.height, meshProjectionThreads(world));
    }
    return series;
}

// The detector-side tables of a series: the fall-off on the wave field, the transfer and blur tables on the
// blur field.
Bytes tableBytes(const SeriesLayout& tables) {
    return floatBytes * ((tables.falloff ? pixelsOf(tables.fields.wave) : 0) +
                         ((tables.transfer ? 1 : 0) + (tables.sourceBlur ? 1 : 0)) * pixelsOf(tables.fields.blur));
}

// The series of `kind` as the renderer lays it out (Renderer::computeAll): tables only for projections and
// references when the run prepares them.
SeriesLayout seriesLayout(const World& world, const FieldReach& reach, int kind, bool tables) {
    SeriesLayout layout;
    layout.fields = seriesFieldsOf(world, tables ? reach : FieldReach{}, tables ? kind : DARK_IMAGE);
    if (tables && (kind == PROJECTION_IMAGE || kind == FLAT_IMAGE)) {
        layout.falloff = true;
        layout.transfer = !world.detector.mtf.data.empty();
        layout.sourceBlur = world.source.dim_x != 0.0 || world.source.dim_y != 0.0;
    }
    return layout;
}

// The meshes of the sample, each once however many objects share it: corners, triangles, and their copy
// as VTK polygon data for the 3-D view.
Bytes meshBytes(const std::vector<const ProjectedObject*>& objects) {
    std::set<const Mesh*> meshes;
    for (const ProjectedObject* object : objects) {
        meshes.insert(object->meshes.begin(), object->meshes.end());
    }
    Bytes bytes = 0;
    for (const Mesh* mesh : meshes) {
        if (mesh == nullptr) {
            continue;
        }
        bytes += static_cast<Bytes>(mesh->vertices.capacity() * sizeof(glm::vec4) +
                                    mesh->triangles.capacity() * sizeof(MeshTriangle));
        if (mesh->polyData != nullptr) {
            bytes += 1024 * static_cast<Bytes>(mesh->polyData->GetActualMemorySize());
        }
    }
    return bytes;
}

std::uint64_t saturated(Bytes bytes) {
    constexpr Bytes largest = static_cast<Bytes>(std::numeric_limits<std::uint64_t>::max());
    return !(bytes < largest) ? std::numeric_limits<std::uint64_t>::max() : static_cast<std::uint64_t>(bytes);
}

} // namespace

RunMemoryEstimate estimateRunMemory(const World& world, std::uint64_t startBytes, HitCounting counting) {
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
    const bool sampleProjected = world.n != 1 ? world.n > 0 : projectsSample(world.imageType);

    // The series' fields as the renderer makes them.
    FieldReach reach;
    if (tables && pixels > 0) {
        // Without counting, a lower estimate at once: no room for the sample's fringes (finding where the sample
        // lies takes every view's matrices).
        Spectrum spectrum;
        reach = counting == HitCounting::Count ? worldFieldReach(world, spectrum)
                                               : fieldReachOf(world, {}, SampleFootprint{});
    }
    const bool prepared = tables && pixels > 0;
    const std::vector<ProjectedComponent> sample = projectedSample(world);
    const std::vector<const ProjectedObject*> objects = projectedObjectsInOrder(sample);
    RunMemoryEstimate estimate;
    estimate.objects = world.getNumberOfObjects();
    SampleHits hits;
    if (counting == HitCounting::Count && sampleProjected && world.width > 0 && world.height > 0) {
        const int projected = world.n != 1 ? PROJECTION_IMAGE : world.imageType;
        hits = countSampleHits(world, objects, world.n != 1 ? static_cast<std::size_t>(world.n) : 1,
                               seriesLayout(world, reach, projected, prepared).fields.wave);
    }
    estimate.hitsCounted = counting == HitCounting::Count;
    estimate.countedViews = hits.countedViews;
    estimate.views = hits.views;
    // Every series builds the three matrices of every projection, and copies pass through once.
    const Bytes matrices = 2 * 3 * matrixBytes * projections;
    estimate.matrixBytes = saturated(matrices);
    estimate.meshBytes = saturated(meshBytes(objects));
    const SeriesLayout projectionLayout = seriesLayout(world, reach, PROJECTION_IMAGE, true);
    const Bytes projectionTables = prepared ? tableBytes(projectionLayout) : 0;
    Bytes largest = 0;
    for (const auto& [kind, count] : series) {
        const SeriesLayout layout = seriesLayout(world, reach, kind, prepared);
        const SeriesMemory memory = seriesMemory(world, hits, layout, kind, count);
        // The projections' tables stay while every series runs, a reference series adds its own where its
        // fields differ; references also hold their noise-free intensity and, while it is made, its image and
        // real parts.
        Bytes shared = projectionTables;
        if (kind == FLAT_IMAGE && references) {
            const DetectorField& blur = layout.fields.blur;
            shared += (layout.fields == projectionLayout.fields ? 0 : tableBytes(layout)) +
                      floatBytes * static_cast<Bytes>(litWindow(layout.fields, layout.transfer).count()) +
                      (complexBytes + floatBytes) * pixelsOf(blur) + transformBytes(blur.width, blur.height, 2);
        }
        // The components, their phase flags and every slot's noise factors.
        shared += components * (sizeof(SpectrumComponent) + 1 + memory.threads * 2 * floatBytes);
        const Bytes total = shared + memory.threads * memory.perSlot;
        if (total >= largest) {
            largest = total;
            estimate.sharedBytes = saturated(shared);
            estimate.perSlotBytes = saturated(memory.perSlot);
            estimate.threads = memory.threads;
            estimate.hitListBytes =
                saturated(projectsSample(kind) ? slotHitListBytes(hits, meshProjectionThreads(world)) : 0);
        }
    }
    estimate.startBytes = startBytes;
    estimate.bytes = saturated(static_cast<Bytes>(startBytes) + allocatorShare * largest + matrices + programBytes +
                               static_cast<Bytes>(estimate.meshBytes));
    return estimate;
}
