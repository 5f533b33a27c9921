// Which rays a run's projections take where the World takes its rays as parallel. Parallel rays place a point of the
// sample a fraction of a pixel from where the source's cone of rays puts it, and the pixels are sampled at their
// centres: moved by any amount, an edge can cross a pixel's centre, and that pixel then changes by the edge's whole
// contrast, which the propagation spreads into fringes. So the pixels of parallel rays are within 1e-3 of the cone's
// only where the sample's whole contrast is that small; elsewhere the projections take the cone, which costs the
// projection nothing more.

#include "renderer/Renderer.h"

#include "renderer/ImageSeries.h"
#include "renderer/MeshProjection.h"
#include "renderer/PhaseSimulation.h"
#include "renderer/Spectrum.h"

#include "mesh/Mesh.h"
#include "world/World.h"

#include <glm/matrix.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <iomanip>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

// What the pixels of parallel rays may differ by from the cone's for the parallel rays to be kept: the accuracy the
// borders are held to.
constexpr double keptDifference = 1e-3;

constexpr double unbounded = std::numeric_limits<double>::infinity();

// The objects of the World's sample that have a triangle to project.
std::vector<const ProjectedObject*> drawnObjects(const std::vector<ProjectedComponent>& sample) {
    std::vector<const ProjectedObject*> drawn;
    for (const ProjectedObject* object : projectedObjectsInOrder(sample)) {
        if (std::any_of(object->meshes.begin(), object->meshes.end(),
                        [](const Mesh* mesh) { return mesh != nullptr && !mesh->triangles.empty(); })) {
            drawn.push_back(object);
        }
    }
    return drawn;
}

// The corners of a mesh's bounding box (Mesh::getBoundingBox) placed by `placement`.
std::array<glm::dvec3, 8> placedCorners(const std::vector<float>& box, const glm::dmat4& placement) {
    std::array<glm::dvec3, 8> corners;
    for (int corner = 0; corner < 8; ++corner) {
        const glm::dvec4 point(box[corner & 1 ? 1 : 0], box[corner & 2 ? 3 : 2], box[corner & 4 ? 5 : 4], 1.0);
        corners[static_cast<std::size_t>(corner)] = glm::dvec3(placement * point);
    }
    return corners;
}

// The longest stretch of a ray that an object's path length can hold: the diagonal of the box of its placed meshes
// (whatever its hits are paired into lies within their extent along the ray), a little more for the rounding of
// single-precision distances.
double longestChord(const ProjectedObject& object) {
    glm::dvec3 low(std::numeric_limits<double>::max());
    glm::dvec3 high(std::numeric_limits<double>::lowest());
    for (const Mesh* mesh : object.meshes) {
        if (mesh == nullptr || mesh->triangles.empty()) {
            continue;
        }
        for (const glm::dvec3& corner :
             placedCorners(mesh->getBoundingBox(glm::mat4(1.0f)), glm::dmat4(object.model))) {
            low = glm::min(low, corner);
            high = glm::max(high, corner);
        }
    }
    return glm::length(high - low) * (1.0 + 1e-6);
}

// How far, in pixels, the World's parallel rays place a point of the sample from where the source's cone of rays
// puts it, at most, over the views. A point p of the scene lands at (s + M·(p − s)) / pixel on the parallel rays'
// detector (s the spot's place, M the magnification at the axis) and at (s + (p − s)·D/(z + d0)) / pixel on the
// cone's: apart by |p − s|/pixel × |M − D/(z + d0)| on each axis, which over a box is at most its largest |p − s|
// times the larger of the factor's values at its nearest and farthest z (the factor grows with z).
double largestShift(const World& world, const std::vector<const ProjectedObject*>& objects,
                    const AcquisitionMatrices& matrices) {
    const auto distance = static_cast<float>(world.d0 + world.d1);
    const double magnification = static_cast<float>(distance / world.d0);
    const double pixelX = world.getEffectivePixelSizeX();
    const double pixelY = world.getEffectivePixelSizeY();
    const glm::dvec2 spot(world.source.pos_x, world.source.pos_y);
    double largest = 0.0;
    for (const ProjectedObject* object : objects) {
        for (const Mesh* mesh : object->meshes) {
            if (mesh == nullptr || mesh->triangles.empty()) {
                continue;
            }
            const std::vector<float> box = mesh->getBoundingBox(glm::mat4(1.0f));
            for (const glm::dmat4& scene : matrices.transformations) {
                glm::dvec2 across(0.0);
                double nearest = std::numeric_limits<double>::max();
                double farthest = std::numeric_limits<double>::lowest();
                for (const glm::dvec3& p : placedCorners(box, scene * glm::dmat4(object->model))) {
                    across = glm::max(across, glm::abs(glm::dvec2(p) - spot));
                    nearest = std::min(nearest, p.z);
                    farthest = std::max(farthest, p.z);
                }
                if (!(nearest + world.d0 > 0.0)) {
                    return unbounded; // a point on or behind the source: no place in the cone's image
                }
                const double factor = std::max(std::fabs(magnification - distance / (nearest + world.d0)),
                                               std::fabs(magnification - distance / (farthest + world.d0)));
                largest = std::max(largest, glm::length(across / glm::dvec2(pixelX, pixelY)) * factor);
            }
        }
    }
    return largest;
}

// What the sample can change a pixel's transmission by, at most, whatever moves: each component's intensity
// exp(−Σ μ·L) lies between exp(−Σ μ·Lmax) and 1, the transmission is their sum by the components' shares of the
// signal, and without blur a pixel is its own intensity. Not bounded (infinite) where a blur spreads the pixels or a
// propagated wave spreads a change into fringes, unless nothing in the sample changes the wave at all; nor with an
// object that has no material.
double contrastBound(const World& world, const std::vector<const ProjectedObject*>& objects,
                     const std::vector<SpectrumComponent>& components) {
    if (std::any_of(objects.begin(), objects.end(),
                    [](const ProjectedObject* object) { return !object->object->hasMaterial(); })) {
        return unbounded;
    }
    std::vector<double> chords;
    for (const ProjectedObject* object : objects) {
        chords.push_back(longestChord(*object));
    }
    std::vector<bool> propagated(components.size(), false);
    if (!world.disablePhaseSim) {
        propagated = propagatedComponents(components, world.d0, world.d1, world.getEffectivePixelSizeX(),
                                          world.getEffectivePixelSizeY());
    }
    double counts = 0.0;
    for (const SpectrumComponent& component : components) {
        counts += std::max(static_cast<double>(component.counts), 0.0);
    }
    double bound = 0.0;
    for (std::size_t c = 0; c < components.size(); ++c) {
        double attenuation = 0.0; // Σ μ·Lmax
        double wave = 0.0;        // Σ |μ/2 − i·b|·Lmax: how far the wave can move
        for (std::size_t j = 0; j < objects.size(); ++j) {
            const ObjectOptics optics = opticsOf(*objects[j]->object, components[c].wavelength);
            attenuation += static_cast<double>(optics.mu) * chords[j];
            wave += std::hypot(0.5 * static_cast<double>(optics.mu), static_cast<double>(optics.phase)) * chords[j];
        }
        if (propagated[c] && wave > 0.0) {
            return unbounded;
        }
        const double share = counts > 0.0 ? std::max(static_cast<double>(components[c].counts), 0.0) / counts : 1.0;
        bound += share * -std::expm1(-attenuation);
    }
    const bool blurred = world.source.dim_x != 0.0 || world.source.dim_y != 0.0 || !world.detector.mtf.data.empty();
    return bound > 0.0 && blurred ? unbounded : bound;
}

} // namespace

RaysChoice raysChoice(const World& world, const std::vector<SpectrumComponent>& components) {
    RaysChoice choice;
    const std::optional<glm::dmat4> cone = world.getConeProjection();
    if (!cone) {
        return choice;
    }
    choice.worldParallel = true;
    choice.coneProjection = *cone;
    const std::vector<ProjectedComponent> sample = projectedSample(world);
    const std::vector<const ProjectedObject*> objects = drawnObjects(sample);
    if (objects.empty()) {
        return choice; // nothing to place: both rays give the same images
    }
    choice.sample = true;
    choice.shift = largestShift(world, objects, world.getProjectionMatrices());
    choice.bound = contrastBound(world, objects, components);
    choice.cone = !(choice.bound <= keptDifference);
    return choice;
}

RaysChoice raysChoice(const World& world) {
    if (!world.getConeProjection()) {
        return RaysChoice{};
    }
    Spectrum spectrum;
    spectrum.compute(world);
    return raysChoice(world, spectrum.components);
}

AcquisitionMatrices imagingMatrices(const World& world, const RaysChoice& choice) {
    AcquisitionMatrices matrices = world.getProjectionMatrices();
    if (choice.cone) {
        matrices.projections.assign(matrices.transformations.size(), choice.coneProjection);
        matrices.inverseProjections.assign(matrices.transformations.size(), glm::inverse(choice.coneProjection));
    }
    return matrices;
}

AcquisitionMatrices imagingMatrices(const World& world) {
    return imagingMatrices(world, raysChoice(world));
}

std::string raysChoiceLine(const RaysChoice& choice) {
    if (!choice.sample) {
        return {};
    }
    std::ostringstream line;
    line << std::setprecision(2) << "The detector spans less than " << World::parallelRaysLimit
         << " of the source-to-detector distance on both axes";
    if (choice.cone) {
        line << ", but rays taken as parallel would place the sample's points ";
        if (std::isfinite(choice.shift)) {
            line << "up to about " << roundedUp(choice.shift)
                 << " pixels from where the source's cone of rays puts them";
        } else {
            line << "where the source's cone of rays puts none (some lie behind the source)";
        }
        line << ", and a pixel whose centre an edge so crosses changes by the edge's whole contrast: the projections "
                "take the source's cone of rays";
    } else if (choice.bound > 0.0) {
        line
            << ", so its rays are taken as parallel: whatever they move, the sample's contrast keeps the pixels within "
               "about "
            << roundedUp(choice.bound)
            << " in transmission of what the source's cone of rays gives them, in every view";
    } else {
        line << ", so its rays are taken as parallel: the sample changes no pixel, so the pixels are what the source's "
                "cone of rays gives them";
    }
    return line.str();
}
