#include "renderer/Renderer.h"

#include "renderer/DetectorTables.h"
#include "renderer/MeshProjection.h"
#include "renderer/ProjectionScreen.h"

#include "mesh/Mesh.h"
#include "world/World.h"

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

std::vector<bool> objectsInView(const World& world) {
    const AcquisitionMatrices matrices = world.getProjectionMatrices();
    const std::vector<ProjectedComponent> components = projectedSample(world);
    const std::vector<const ProjectedObject*> objects = projectedObjectsInOrder(components);
    // Each mesh's box once, however many objects share the mesh.
    std::map<const Mesh*, std::vector<float>> bounds;
    for (const ProjectedObject* object : objects) {
        for (const Mesh* mesh : object->meshes) {
            if (bounds.count(mesh) == 0) {
                bounds.emplace(mesh, mesh->getBoundingBox(glm::mat4(1.0f)));
            }
        }
    }
    std::vector<bool> inView(objects.size(), false);
    for (std::size_t i = 0; i < objects.size(); ++i) {
        const ProjectedObject& object = *objects[i];
        // An object in view is usually found at its first triangle in the first view.
        for (std::size_t view = 0; view < matrices.projections.size() && !inView[i]; ++view) {
            const glm::mat4 modelView = glm::mat4(matrices.transformations[view]) * object.model;
            const glm::mat4 projection(matrices.projections[view]);
            for (const Mesh* mesh : object.meshes) {
                if (meshReachesDetector(*mesh, bounds[mesh], modelView, projection, world.width, world.height)) {
                    inView[i] = true;
                    break;
                }
            }
        }
    }
    return inView;
}

Renderer::Renderer(World& world) : world(world), progressCallback([](int, int, int, double, int) {}) {}

Renderer::~Renderer() = default;

BeamGeometry Renderer::beamGeometry() const {
    return beamGeometryOf(world);
}

void Renderer::prepareIntensityFalloff() {
    intensityFalloff = computeIntensityFalloff(beamGeometry());
}

void Renderer::prepareOpticalTransfer() {
    opticalTransfer = computeOpticalTransfer(world.detector.mtf, world.width, world.height);
}

void Renderer::prepareSourceBlur() {
    sourceBlurFactors = computeSourceBlurFactors(beamGeometry());
    sourceBlur = sourceBlurTable(sourceBlurFactors);
}

void Renderer::cancel() {
    std::lock_guard<std::mutex> lock(mutex);
    cancelled = true;
}

bool Renderer::isCancelled() {
    std::lock_guard<std::mutex> lock(mutex);
    return cancelled;
}

void Renderer::projectMeshes(const glm::mat4& scene, const glm::mat4& projection, const glm::mat4& inverseProjection,
                             std::vector<ProjectionScreen>& screens, int threads) {
    projectObjects(projectedSample(world), scene, projection, inverseProjection, screens, threads,
                   [this] { return isCancelled(); });
}

void Renderer::rasterizeMesh(const Mesh& mesh, const glm::mat4& modelView, const glm::mat4& projection,
                             const glm::mat4& inverseProjection, ProjectionScreen& screen, int threads) {
    rasterizeMeshHits(mesh, modelView, projection, inverseProjection, screen.hits, threads,
                      [this] { return isCancelled(); });
}
