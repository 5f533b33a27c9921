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
#include <numeric>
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

// The hit lists of the sample in its views as the mesh projection reserves them: each list's rows to their
// bounds (rowHitBounds), a band of rows of a component and its sub-components at a time (HitStorage::Bands),
// or every list of the view at once (HitStorage::Kept, the crossed faces).
struct SampleHits {
    Bytes bandBytes = 0;      // the largest band, over the counted views
    Bytes keptBytes = 0;      // the largest view's lists all at once
    Bytes longestRow = 0;     // the hits of the longest row of any list
    Bytes longestBandRow = 0; // the hits of the longest row of a component with its sub-components
    Bytes groupTriangles = 0; // triangles of the largest component with its sub-components
    int countedViews = 0;
    int views = 0;

    void takeLargest(const SampleHits& other) {
        bandBytes = std::max(bandBytes, other.bandBytes);
        keptBytes = std::max(keptBytes, other.keptBytes);
        longestRow = std::max(longestRow, other.longestRow);
        longestBandRow = std::max(longestBandRow, other.longestBandRow);
    }
};

// The hit lists of one view, each component's bands laid out as the projection lays them out on
// projectionThreads threads.
SampleHits viewHits(const std::vector<ProjectedComponent>& sample, const glm::mat4& scene, const glm::dmat4& projection,
                    const DetectorField& field, int projectionThreads) {
    SampleHits view;
    const auto height = static_cast<std::size_t>(std::max(field.height, 0));
    for (const ProjectedComponent& component : sample) {
        std::vector<std::uint64_t> group(height, 0);
        for (const ProjectedObject* object : componentObjects(component)) {
            const RowHitCounts bounds = rowHitBounds(*object, scene, projection, field.width, field.height);
            for (std::size_t k = 0; k < bounds.rows.size(); ++k) {
                const std::int64_t y = bounds.firstRow + static_cast<std::int64_t>(k);
                if (y >= 0 && y < static_cast<std::int64_t>(height)) {
                    group[static_cast<std::size_t>(y)] += bounds.rows[k];
                    view.longestRow = std::max(view.longestRow, static_cast<Bytes>(bounds.rows[k]));
                }
            }
        }
        const std::uint64_t total = std::accumulate(group.begin(), group.end(), std::uint64_t{0});
        if (!group.empty()) {
            view.longestBandRow =
                std::max(view.longestBandRow, static_cast<Bytes>(*std::max_element(group.begin(), group.end())));
        }
        const std::vector<std::int64_t> bands =
            hitBands(group, hitBandBudget(HitStorage::Bands, total, projectionThreads));
        for (std::size_t k = 0; k + 1 < bands.size(); ++k) {
            const auto first = group.begin() + bands[k];
            const auto end = group.begin() + bands[k + 1];
            const std::uint64_t band = std::accumulate(first, end, std::uint64_t{0});
            view.bandBytes = std::max(view.bandBytes, hitBytes * static_cast<Bytes>(band));
        }
        if (projectionThreads == 1 && !group.empty()) {
            // On one thread the first band is rasterised with the survey into lists that grow as they are
            // appended to: a first band's hits (firstBandBytes), or a row above that, in up to twice their storage.
            const std::uint64_t bandHits = firstBandBytes / static_cast<std::uint64_t>(hitBytes);
            const std::uint64_t first =
                std::min(total, std::max(bandHits, *std::max_element(group.begin(), group.end())));
            view.bandBytes = std::max(view.bandBytes, 2 * hitBytes * static_cast<Bytes>(first));
        }
        view.keptBytes += hitBytes * static_cast<Bytes>(total);
    }
    return view;
}

Bytes meshTriangles(const ProjectedObject& object) {
    Bytes triangles = 0;
    for (const Mesh* mesh : object.meshes) {
        triangles += mesh != nullptr ? static_cast<Bytes>(mesh->triangles.size()) : 0;
    }
    return triangles;
}

SampleHits countSampleHits(const World& world, const std::vector<ProjectedComponent>& sample, std::size_t views,
                           const DetectorField& field, const std::atomic<bool>* stop) {
    SampleHits hits;
    if (sample.empty() || views == 0) {
        return hits;
    }
    const AcquisitionMatrices matrices = fieldMatrices(imagingMatrices(world), field);
    views = std::min(views, std::min(matrices.transformations.size(), matrices.projections.size()));
    Bytes triangles = 0;
    for (const ProjectedComponent& component : sample) {
        Bytes group = 0;
        for (const ProjectedObject* object : componentObjects(component)) {
            group += meshTriangles(*object);
        }
        hits.groupTriangles = std::max(hits.groupTriangles, group);
        triangles += group;
    }
    const std::vector<std::size_t> counted = countedViews(views, static_cast<std::size_t>(triangles));

    // One task per counted view, spread over the run's threads.
    const int projectionThreads = meshProjectionThreads(world);
    std::vector<SampleHits> perView(counted.size());
    ThreadExceptionHolder failure;
    const auto taskCount = static_cast<std::ptrdiff_t>(counted.size());
#pragma omp parallel for schedule(dynamic, 1) num_threads(std::max(world.getNcpu(), 1))
    for (std::ptrdiff_t task = 0; task < taskCount; ++task) {
        if (stop != nullptr && stop->load(std::memory_order_relaxed)) {
            continue; // the views left are skipped, each at once
        }
        try {
            const std::size_t view = counted[static_cast<std::size_t>(task)];
            perView[static_cast<std::size_t>(task)] = viewHits(sample, glm::mat4(matrices.transformations[view]),
                                                               matrices.projections[view], field, projectionThreads);
        } catch (...) {
            failure.captureException();
        }
    }
    failure.rethrow();

    for (const SampleHits& view : perView) {
        hits.takeLargest(view);
    }
    if (counted.size() < views) {
        hits.keptBytes *= uncountedViewMargin;
        hits.longestRow *= uncountedViewMargin;
        hits.longestBandRow *= uncountedViewMargin;
        // A band holds no more than its budget, or a single row of a component above it (on one thread the first
        // band a half more, in twice its storage, see viewHits), in any view.
        const Bytes growth = projectionThreads == 1 ? 2 : 1;
        const Bytes band = projectionThreads == 1 ? firstBandBytes : hitBandBytes;
        hits.bandBytes =
            std::min(uncountedViewMargin * hits.bandBytes, growth * std::max(band, hitBytes * hits.longestBandRow));
    }
    hits.countedViews = static_cast<int>(counted.size());
    hits.views = static_cast<int>(views);
    return hits;
}

// The hit lists of one slot's view: every list of the view for the crossed faces, a band on each projecting
// thread otherwise.
Bytes slotHitListBytes(const SampleHits& hits, int kind, int projectionThreads) {
    return kind == FACES_CROSSED_IMAGE ? hits.keptBytes : projectionThreads * hits.bandBytes;
}

// The screens of one slot: path lengths and row lists of every object, the hit lists (see slotHitListBytes),
// the projection's survey (two bytes a triangle of a component, the rows' bounds of each object and of the
// component, on each surveying thread) and the sort buffers every projecting thread keeps.
Bytes screenBytes(const World& world, const SampleHits& hits, int kind, Bytes width, Bytes height,
                  int projectionThreads) {
    const Bytes objects = static_cast<Bytes>(world.getNumberOfObjects());
    const Bytes sortBytes = floatBytes * (width + 1) + 2 * hitBytes * hits.longestRow;
    const Bytes surveyBytes = 2 * hits.groupTriangles + 8 * height * (2 * objects + 1 + projectionThreads);
    return objects * (floatBytes * width * height + hitRowBytes * height) +
           slotHitListBytes(hits, kind, projectionThreads) + surveyBytes + projectionThreads * sortBytes;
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
        // the sum, the wave, the field's values read and the detector's written: a component saved apart writes
        // its own and lets them go before the next, so one detector's worth at a time
        return complexBytes * (blur + wave) + floatBytes * (blur + pixels);
    case DARK_IMAGE:
        return complexBytes * blur + floatBytes * (blur + pixels);
    case ATTENUATION_IMAGE:
    case PHASE_SHIFT_IMAGE:
        // the sum, one accumulator per component, the weighted values and the values written
        return (complexBytes + floatBytes * Spectrum::mostComponents(world) + 2 * floatBytes) * wave;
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
        series.perSlot += screenBytes(world, hits, kind, wave.width, wave.height, meshProjectionThreads(world));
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

std::uint64_t sampleMeshBytes(const World& world) {
    return saturated(meshBytes(projectedObjectsInOrder(projectedSample(world))));
}

RunMemoryEstimate estimateRunMemory(const World& world, std::uint64_t startBytes, HitCounting counting,
                                    RunFootprint* footprint, const std::atomic<bool>* stop) {
    const Bytes width = std::max(world.width, 0);
    const Bytes height = std::max(world.height, 0);
    const Bytes pixels = width * height;
    const Bytes projections = std::max(world.n, 0);
    // The spectrum's components, no more than its energy bins however many are asked for.
    const Bytes components = Spectrum::mostComponents(world);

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
        reach = counting == HitCounting::Count ? worldFieldReach(world, spectrum, footprint, stop)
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
        hits = countSampleHits(world, sample, world.n != 1 ? static_cast<std::size_t>(world.n) : 1,
                               seriesLayout(world, reach, projected, prepared).fields.wave, stop);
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
                saturated(projectsSample(kind) ? slotHitListBytes(hits, kind, meshProjectionThreads(world)) : 0);
        }
    }
    estimate.startBytes = startBytes;
    estimate.bytes = saturated(static_cast<Bytes>(startBytes) + allocatorShare * largest + matrices + programBytes +
                               static_cast<Bytes>(estimate.meshBytes));
    return estimate;
}
