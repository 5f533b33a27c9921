#include "renderer/Renderer.h"

#include "renderer/DetectorTables.h"
#include "renderer/MeshProjection.h"
#include "renderer/ProjectionScreen.h"

#include "mesh/Mesh.h"
#include "world/ImageType.h"
#include "world/World.h"

#include <algorithm>
#include <map>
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

DetectorField reachingField(const World& world, Spectrum& spectrum, const std::atomic<bool>* stop) {
    // As Renderer::computeAll lays its series out: a scan's projections, or the World's single image.
    const int kind = world.n != 1 ? PROJECTION_IMAGE : world.imageType;
    DetectorField reached = detectorOnlyField(world.width, world.height);
    if (kind != PROJECTION_IMAGE) {
        return reached;
    }
    const FieldReach reach = worldFieldReach(world, spectrum, stop);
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

SampleFootprint sampleFootprint(const World& world, const std::atomic<bool>* stop) {
    const AcquisitionMatrices matrices = imagingMatrices(world);
    const std::vector<ProjectedComponent> components = projectedSample(world);
    std::map<const Mesh*, std::vector<float>> bounds;
    SampleFootprint footprint;
    const std::size_t views = std::min(matrices.projections.size(), matrices.transformations.size());
    std::vector<SampleBox> boxes(views);
    std::vector<bool> seen(views, false);
    for (const ProjectedObject* object : projectedObjectsInOrder(components)) {
        for (const Mesh* mesh : object->meshes) {
            if (mesh == nullptr || mesh->triangles.empty()) {
                continue;
            }
            auto box = bounds.find(mesh);
            if (box == bounds.end()) {
                box = bounds.emplace(mesh, mesh->getBoundingBox(glm::mat4(1.0f))).first;
            }
            for (std::size_t view = 0; view < views && footprint.bounded; ++view) {
                if (stop != nullptr && stop->load(std::memory_order_relaxed)) {
                    break;
                }
                glm::vec2 low;
                glm::vec2 high;
                const glm::mat4 modelView = glm::mat4(matrices.transformations[view]) * object->model;
                const glm::mat4 projection(matrices.projections[view]);
                if (!boxImage(box->second, modelView, projection, low, high)) {
                    footprint.bounded = false;
                    continue;
                }
                // A box past a border may hold a mesh that stays inside (a torus turned in the scan): its
                // vertices tell, in the views where it matters.
                glm::vec2 vertexLow;
                glm::vec2 vertexHigh;
                if (boxLeavesDetector(low, high, world) &&
                    meshImage(*mesh, modelView, projection, vertexLow, vertexHigh)) {
                    low = glm::max(low, vertexLow);
                    high = glm::min(high, vertexHigh);
                }
                const SampleBox image{low.x, high.x, low.y, high.y};
                SampleBox& inView = boxes[view];
                inView = seen[view] ? SampleBox{std::min(inView.xMin, image.xMin), std::max(inView.xMax, image.xMax),
                                                std::min(inView.yMin, image.yMin), std::max(inView.yMax, image.yMax)}
                                    : image;
                seen[view] = true;
            }
        }
    }
    if (!footprint.bounded) {
        footprint.empty = false;
        return footprint;
    }
    for (std::size_t view = 0; view < views; ++view) {
        if (!seen[view]) {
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

FieldReach worldFieldReach(const World& world, Spectrum& spectrum, const std::atomic<bool>* stop) {
    const SampleFootprint footprint = sampleFootprint(world, stop);
    if (world.disablePhaseSim || footprint.empty) {
        return fieldReachOf(world, {}, footprint);
    }
    spectrum.compute(world);
    return fieldReachOf(world, spectrum.components, footprint);
}

Renderer::Renderer(World& world)
    : world(world), tables(std::make_shared<const SeriesTables>()),
      progressCallback([](int, int, int, double, int) {}) {}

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
    reach = worldFieldReach(world, spectrum);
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
