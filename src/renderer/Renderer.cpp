#include "renderer/Renderer.h"

#include "renderer/DetectorTables.h"
#include "renderer/MeshProjection.h"
#include "renderer/ProjectionScreen.h"

#include "core/ThreadExceptionHolder.h"
#include "mesh/Mesh.h"
#include "world/ImageType.h"
#include "world/World.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace {

ProjectedObject projectedObject(const ObjectSample& object) {
    ProjectedObject projected;
    projected.object = &object;
    for (const auto& entry : object.meshes) {
        projected.meshes.push_back(entry.second.get());
    }
    projected.model = glm::mat4(object.getTransformationMatrix()); // entry by entry to single precision
    projected.density = object.getDensity();
    return projected;
}

} // namespace

std::vector<ProjectedComponent> projectedSample(const World& world) {
    std::vector<ProjectedComponent> components;
    components.reserve(world.sampleComponents.size());
    for (const SampleComponent& component : world.sampleComponents) {
        ProjectedComponent projected;
        projected.body = projectedObject(component.objectSample);
        for (const SampleSubComponent& sub : component.sampleSubComponents) {
            projected.subComponents.push_back(projectedObject(sub.objectSample));
        }
        components.push_back(std::move(projected));
    }
    return components;
}

namespace {

// Where one object lies in the views: the search ends once both answers are known.
ObjectInViews placeInViews(const ProjectedObject& object, const AcquisitionMatrices& matrices,
                           std::map<const Mesh*, std::vector<float>>& bounds, const DetectorField& field,
                           const std::atomic<bool>* stop) {
    ObjectInViews where;
    for (std::size_t view = 0; view < matrices.projections.size() && !(where.inView && where.leavesBeam); ++view) {
        if (stop != nullptr && stop->load(std::memory_order_relaxed)) {
            break;
        }
        const glm::mat4 modelView = glm::mat4(matrices.transformations[view]) * object.model;
        const glm::mat4 projection(matrices.projections[view]);
        for (const Mesh* mesh : object.meshes) {
            const std::vector<float>& box = bounds[mesh];
            where.inView =
                where.inView || meshReachesDetector(*mesh, box, modelView, projection, field.width, field.height);
            where.leavesBeam = where.leavesBeam || meshLeavesBeam(*mesh, box, modelView, projection);
        }
    }
    return where;
}

} // namespace

DetectorField reachingField(const World& world, Spectrum& spectrum, RunFootprint* footprint,
                            const std::atomic<bool>* stop) {
    // As Renderer::computeAll lays its series out: a scan's projections, or the World's single image.
    const int kind = world.n != 1 ? PROJECTION_IMAGE : world.imageType;
    DetectorField reached = detectorOnlyField(world.width, world.height);
    if (kind != PROJECTION_IMAGE) {
        return reached;
    }
    const FieldReach reach = worldFieldReach(world, spectrum, footprint, stop);
    const DetectorField field = seriesFieldsOf(world, reach, PROJECTION_IMAGE).wave;
    const FieldMargins margins = reach.waveMargins();
    const int largest = largestMargin(world.width, world.height);
    // An axis the run gives no margin (no stage reaches past it, or a detector too large for one) has none.
    const auto axis = [largest](bool computed, int low, int high, int& length, int& offset) {
        if (computed) {
            offset = std::clamp(low, 0, largest);
            length += offset + std::clamp(high, 0, largest);
        }
    };
    axis(field.width != field.detectorWidth, margins.left, margins.right, reached.width, reached.offsetX);
    axis(field.height != field.detectorHeight, margins.top, margins.bottom, reached.height, reached.offsetY);
    return reached;
}

std::vector<ObjectInViews> objectsInView(const World& world, const DetectorField& field,
                                         const std::atomic<bool>* stop) {
    // The field's pixels continue the detector's grid: its matrices are those the projections take, shifted by the
    // margins.
    const AcquisitionMatrices matrices = fieldMatrices(imagingMatrices(world), field);
    const std::vector<ProjectedComponent> components = projectedSample(world);
    // Each mesh's box once, however many objects share the mesh.
    std::map<const Mesh*, std::vector<float>> bounds;
    for (const ProjectedObject* object : projectedObjectsInOrder(components)) {
        for (const Mesh* mesh : object->meshes) {
            if (bounds.count(mesh) == 0) {
                bounds.emplace(mesh, mesh->getBoundingBox(glm::mat4(1.0f)));
            }
        }
    }
    std::vector<ObjectInViews> result;
    result.reserve(projectedObjectCount(components));
    for (const ProjectedComponent& component : components) {
        const ObjectInViews body = placeInViews(component.body, matrices, bounds, field, stop);
        result.push_back(body);
        for (const ProjectedObject& sub : component.subComponents) {
            // A sub-component only claims stretches of its parent's rays: without its parent it draws nothing.
            ObjectInViews where = placeInViews(sub, matrices, bounds, field, stop);
            where.inView = where.inView && body.inView;
            result.push_back(where);
        }
    }
    return result;
}

namespace {

// Whether an image rectangle reaches past the detector's pixels.
bool boxLeavesDetector(const glm::vec2& low, const glm::vec2& high, const World& world) {
    return low.x < 0.0f || low.y < 0.0f || high.x > static_cast<float>(world.width - 1) ||
           high.y > static_cast<float>(world.height - 1);
}

} // namespace

namespace {

std::atomic<std::uint64_t> footprintsMade{0};

// The footprint of the sample's objects placed by `matrices`. The views are spread over the World's threads; each
// view unites its objects' images in the objects' order, so the result is the same on any number of threads.
// `stop`, when given and set by another thread, ends the search at once (the footprint of a part of the views).
SampleFootprint footprintOn(const World& world, const AcquisitionMatrices& matrices,
                            const std::vector<ProjectedComponent>& components, const std::atomic<bool>* stop) {
    footprintsMade.fetch_add(1, std::memory_order_relaxed);
    const std::vector<const ProjectedObject*> objects = projectedObjectsInOrder(components);
    // Each mesh's box once, however many objects share the mesh; its distinct vertices once, by the first view
    // whose box leaves the detector (a mesh inside it in every view needs none).
    struct MeshPoints {
        std::vector<float> box;
        std::once_flag once;
        std::vector<glm::vec4> distinct;
    };
    std::map<const Mesh*, std::unique_ptr<MeshPoints>> bounds;
    for (const ProjectedObject* object : objects) {
        for (const Mesh* mesh : object->meshes) {
            if (mesh != nullptr && !mesh->triangles.empty() && bounds.count(mesh) == 0) {
                auto points = std::make_unique<MeshPoints>();
                points->box = mesh->getBoundingBox(glm::mat4(1.0f));
                bounds.emplace(mesh, std::move(points));
            }
        }
    }
    SampleFootprint footprint;
    const std::size_t views = std::min(matrices.projections.size(), matrices.transformations.size());
    std::vector<SampleBox> boxes(views);
    std::vector<char> seen(views, 0);
    // Some object's image has no bound in some view: nothing else is then known, and the other views stop.
    std::atomic<bool> unbounded{false};
    ThreadExceptionHolder failure;
    const auto viewCount = static_cast<std::ptrdiff_t>(views);
#pragma omp parallel for schedule(dynamic, 1) num_threads(std::max(world.getNcpu(), 1))
    for (std::ptrdiff_t task = 0; task < viewCount; ++task) {
        const auto view = static_cast<std::size_t>(task);
        if (stop != nullptr && stop->load(std::memory_order_relaxed)) {
            continue;
        }
        try {
            const glm::mat4 transformation(matrices.transformations[view]);
            const glm::mat4 projection(matrices.projections[view]);
            SampleBox& inView = boxes[view];
            for (const ProjectedObject* object : objects) {
                for (const Mesh* mesh : object->meshes) {
                    if (mesh == nullptr || mesh->triangles.empty() || unbounded.load(std::memory_order_relaxed)) {
                        continue;
                    }
                    glm::vec2 low;
                    glm::vec2 high;
                    const glm::mat4 modelView = transformation * object->model;
                    MeshPoints& points = *bounds.at(mesh);
                    if (!boxImage(points.box, modelView, projection, low, high)) {
                        unbounded.store(true, std::memory_order_relaxed);
                        continue;
                    }
                    // A box past a border may hold a mesh that stays inside (a torus turned in the scan): its
                    // vertices tell, in the views where it matters.
                    glm::vec2 vertexLow;
                    glm::vec2 vertexHigh;
                    const auto distinctVertices = [&points, mesh]() -> const std::vector<glm::vec4>& {
                        std::call_once(points.once, [&] { points.distinct = distinctPoints(mesh->vertices); });
                        return points.distinct;
                    };
                    // The distinct vertices give the mesh's image (meshImage) to the bit, at a sixth of the cost.
                    if (boxLeavesDetector(low, high, world) &&
                        pointsImage(distinctVertices(), modelView, projection, vertexLow, vertexHigh)) {
                        low = glm::max(low, vertexLow);
                        high = glm::min(high, vertexHigh);
                    }
                    const SampleBox image{low.x, high.x, low.y, high.y};
                    inView = seen[view] != 0
                                 ? SampleBox{std::min(inView.xMin, image.xMin), std::max(inView.xMax, image.xMax),
                                             std::min(inView.yMin, image.yMin), std::max(inView.yMax, image.yMax)}
                                 : image;
                    seen[view] = 1;
                }
            }
        } catch (...) {
            failure.captureException();
        }
    }
    failure.rethrow();
    if (unbounded.load()) {
        footprint.bounded = false;
        footprint.empty = false;
        return footprint;
    }
    for (std::size_t view = 0; view < views; ++view) {
        if (seen[view] == 0) {
            continue;
        }
        const SampleBox& box = boxes[view];
        if (footprint.empty) {
            footprint.empty = false;
            footprint.xMin = box.xMin;
            footprint.xMax = box.xMax;
            footprint.yMin = box.yMin;
            footprint.yMax = box.yMax;
        } else {
            footprint.xMin = std::min(footprint.xMin, box.xMin);
            footprint.xMax = std::max(footprint.xMax, box.xMax);
            footprint.yMin = std::min(footprint.yMin, box.yMin);
            footprint.yMax = std::max(footprint.yMax, box.yMax);
        }
        footprint.views.push_back(box);
    }
    return footprint;
}

// What a footprint is made of: the views' matrices, the detector's size and where each mesh of the sample lies.
struct FootprintInputs {
    struct Placed {
        const Mesh* mesh = nullptr;
        std::size_t vertices = 0;
        std::size_t triangles = 0;
        glm::mat4 model{1.0f};
        bool operator==(const Placed& other) const {
            return mesh == other.mesh && vertices == other.vertices && triangles == other.triangles &&
                   model == other.model;
        }
    };
    int width = 0;
    int height = 0;
    std::vector<glm::dmat4> transformations;
    std::vector<glm::dmat4> projections;
    std::vector<Placed> meshes;
    bool operator==(const FootprintInputs& other) const {
        return width == other.width && height == other.height && transformations == other.transformations &&
               projections == other.projections && meshes == other.meshes;
    }
};

FootprintInputs footprintInputs(const World& world, const AcquisitionMatrices& matrices,
                                const std::vector<ProjectedComponent>& components) {
    FootprintInputs inputs;
    inputs.width = world.width;
    inputs.height = world.height;
    inputs.transformations = matrices.transformations;
    inputs.projections = matrices.projections;
    for (const ProjectedObject* object : projectedObjectsInOrder(components)) {
        for (const Mesh* mesh : object->meshes) {
            inputs.meshes.push_back({mesh, mesh != nullptr ? mesh->vertices.size() : 0,
                                     mesh != nullptr ? mesh->triangles.size() : 0, object->model});
        }
    }
    return inputs;
}

} // namespace

SampleFootprint sampleFootprint(const World& world, const std::atomic<bool>* stop) {
    return footprintOn(world, imagingMatrices(world), projectedSample(world), stop);
}

std::uint64_t sampleFootprintsMade() {
    return footprintsMade.load();
}

struct RunFootprint::Made {
    FootprintInputs inputs;
    SampleFootprint footprint;
};

RunFootprint::RunFootprint() = default;
RunFootprint::~RunFootprint() = default;

SampleFootprint RunFootprint::of(const World& world, const std::atomic<bool>* stop) {
    const AcquisitionMatrices matrices = imagingMatrices(world);
    const std::vector<ProjectedComponent> components = projectedSample(world);
    FootprintInputs inputs = footprintInputs(world, matrices, components);
    std::lock_guard<std::mutex> lock(mutex);
    if (made == nullptr || !(made->inputs == inputs)) {
        // Made under the lock: a step that asks meanwhile waits for this footprint rather than making its own.
        SampleFootprint footprint = footprintOn(world, matrices, components, stop);
        if (stop != nullptr && stop->load()) {
            return footprint; // of a part of the views, for a run that ends: not kept
        }
        made = std::make_unique<Made>(Made{std::move(inputs), std::move(footprint)});
    }
    return made->footprint;
}

FieldReach worldFieldReach(const World& world, Spectrum& spectrum, RunFootprint* shared,
                           const std::atomic<bool>* stop) {
    const SampleFootprint footprint = shared != nullptr ? shared->of(world, stop) : sampleFootprint(world, stop);
    if (world.disablePhaseSim || footprint.empty) {
        return fieldReachOf(world, {}, footprint);
    }
    spectrum.compute(world);
    return fieldReachOf(world, spectrum.components, footprint);
}

Renderer::Renderer(World& world)
    : world(world), footprint(std::make_shared<RunFootprint>()), tables(std::make_shared<const SeriesTables>()),
      progressCallback([](int, int, int, double, int) {}) {}

void Renderer::setSampleFootprint(std::shared_ptr<RunFootprint> shared) {
    footprint = shared != nullptr ? std::move(shared) : std::make_shared<RunFootprint>();
}

Renderer::~Renderer() = default;

BeamGeometry Renderer::beamGeometry() const {
    return beamGeometryOf(world);
}

namespace {

SeriesTables tablesOn(const World& world, const BeamGeometry& geometry, const SeriesFields& fields,
                      const FieldReach& reach) {
    SeriesTables tables;
    tables.fields = fields;
    tables.detectorReach = reach.detector;
    tables.falloff = computeIntensityFalloff(geometry, fields.wave);
    tables.transfer = computeOpticalTransfer(world.detector.mtf, fields.blur.width, fields.blur.height);
    tables.sourceBlurFactors = computeSourceBlurFactors(geometry, fields.blur);
    tables.sourceBlur = sourceBlurTable(tables.sourceBlurFactors);
    return tables;
}

} // namespace

// Every table follows the fields, which every stage's reach may change: each preparation makes all of them.
void Renderer::prepareTables() {
    reach = worldFieldReach(world, spectrum, footprint.get());
    tables = std::make_shared<const SeriesTables>(
        tablesOn(world, beamGeometry(), seriesFieldsOf(world, reach, PROJECTION_IMAGE), reach));
    tablesPrepared = true;
}

std::shared_ptr<const SeriesTables> Renderer::seriesTables(int kind) const {
    if (!tablesPrepared || (kind != PROJECTION_IMAGE && kind != FLAT_IMAGE)) {
        auto none = std::make_shared<SeriesTables>();
        none->fields = seriesFieldsOf(world, FieldReach{}, DARK_IMAGE);
        return none;
    }
    if (kind == PROJECTION_IMAGE) {
        return tables;
    }
    // References propagate nothing: their field needs no room for fringes. Where the projections' field
    // needed none either, their tables serve.
    const SeriesFields fields = seriesFieldsOf(world, reach, FLAT_IMAGE);
    if (fields == tables->fields) {
        return tables;
    }
    return std::make_shared<const SeriesTables>(tablesOn(world, beamGeometry(), fields, reach));
}

void Renderer::prepareIntensityFalloff() {
    prepareTables();
}

void Renderer::prepareOpticalTransfer() {
    prepareTables();
}

void Renderer::prepareSourceBlur() {
    prepareTables();
}

void Renderer::cancel() {
    std::lock_guard<std::mutex> lock(mutex);
    cancelled = true;
}

bool Renderer::isCancelled() {
    std::lock_guard<std::mutex> lock(mutex);
    return cancelled;
}

void Renderer::projectMeshes(const glm::mat4& scene, const glm::dmat4& projection,
                             std::vector<ProjectionScreen>& screens, int threads, HitStorage storage) {
    projectObjects(
        projectedSample(world), scene, projection, screens, threads, [this] { return isCancelled(); }, storage);
}

void Renderer::rasterizeMesh(const Mesh& mesh, const glm::mat4& modelView, const glm::dmat4& projection,
                             ProjectionScreen& screen, int threads) {
    rasterizeMeshHits(mesh, modelView, projection, screen.hits, threads, [this] { return isCancelled(); });
}
