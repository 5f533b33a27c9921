#pragma once

// The projection engine of one run, built on a World that the caller owns and keeps unchanged while the
// renderer works. So far it holds the run's spectrum, prepares the detector-side tables that a run computes
// once before its image series, projects the sample's meshes for one view and holds the cancel flag that
// every stage polls; the series themselves come with the image pipeline.
//
// Every table holds width × height floats of the World's detector, index x + y × width.

#include "renderer/Spectrum.h"

#include <glm/mat4x4.hpp>

#include <mutex>
#include <vector>

class Mesh;
class ProjectionScreen;
class World;
struct BeamGeometry;

class Renderer {
public:
    explicit Renderer(World& world);
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // Each fills its table from the World, replacing the previous one.
    void prepareIntensityFalloff(); // beam intensity weight of every pixel
    void prepareOpticalTransfer();  // detector blur on the frequency grid; empty when the MTF has no table
    void prepareSourceBlur();       // source spot on the frequency grid; empty for a point source

    const std::vector<float>& getIntensityFalloff() const { return intensityFalloff; }
    const std::vector<float>& getOpticalTransfer() const { return opticalTransfer; }
    const std::vector<float>& getSourceBlur() const { return sourceBlur; }

    // From any thread, at any time; once cancelled, a renderer stays cancelled.
    void cancel();
    bool isCancelled();

    // Fills one screen per sample object for one view (scene transformation, projection and its inverse):
    // the World's components in order, each followed by its sub-components, so screens must hold at least
    // World::getNumberOfObjects() screens. Each screen gets its object, the hits of the object's meshes
    // (sorted) and the path length of every pixel's ray inside the object, sub-components claiming their
    // part of their parent. Components are skipped once the renderer is cancelled.
    void projectMeshes(const glm::mat4& scene, const glm::mat4& projection, const glm::mat4& inverseProjection,
                       std::vector<ProjectionScreen>& screens, int threads);
    // Appends the distances of one mesh's triangles, placed by modelView, to the screen's hit lists.
    void rasterizeMesh(const Mesh& mesh, const glm::mat4& modelView, const glm::mat4& projection,
                       const glm::mat4& inverseProjection, ProjectionScreen& screen, int threads);

private:
    BeamGeometry beamGeometry() const;

    World& world;
    Spectrum spectrum;
    std::vector<float> opticalTransfer;
    std::vector<float> sourceBlur;
    std::vector<float> intensityFalloff;
    std::mutex mutex; // guards cancelled
    bool cancelled = false;
};
