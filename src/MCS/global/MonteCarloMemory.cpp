#include "MCS/global/MonteCarloMemory.h"

#include "MCS/geometry/Meshed.h"
#include "MCS/processes/Particle.h"
#include "MCS/processes/PhotonAtomicData.h"
#include "core/KissState.h"
#include "mesh/Mesh.h"
#include "world/World.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace {

using Bytes = double;

// The engine's cross-section grid (the driver's cs_nb_bins) and the tables made on it: per material its Compton,
// photoelectric and Rayleigh rows; per element its form factors and cross sections per atom, the Rayleigh
// cumulative and the Compton scattering function; the atomic data files read to make them. Each is built in a
// vector, then copied: counted twice.
constexpr Bytes crossSectionBins = 1000;
Bytes crossSectionBytes(std::size_t materials) {
    const Bytes elements = atomicdata::kElementSlots;
    const Bytes values = 3 * Bytes(materials) * crossSectionBins + 3 * elements * crossSectionBins +
                         elements * atomicdata::kRayleighCdfPoints + elements * atomicdata::kComptonSfPoints +
                         crossSectionBins + atomicdata::kRayleighCdfPoints;
    const Bytes data = Bytes(atomicdata::kRayleighCrossSectionValues) + atomicdata::kRayleighFormFactorValues +
                       atomicdata::kComptonSfValues;
    return sizeof(float) * (2 * values + data);
}

// The pages of a navigator thread's stack and its own state the pass touches, and what the engine holds beside
// its arrays (its objects, materials and source, the allocator's own working memory).
constexpr Bytes threadBytes = 512 << 10;
constexpr Bytes engineBytes = 16 << 20;
// The allocator's rounding and what its per-thread arenas keep of freed blocks.
constexpr Bytes allocatorShare = 1.05;

// Vertex i of the triangles of an object's meshes in the order the driver lists them: mesh after mesh.
class ObjectVertices {
public:
    explicit ObjectVertices(const ObjectSample& sample) {
        for (const auto& entry : sample.meshes) {
            if (entry.second) {
                meshes.push_back(entry.second.get());
                firsts.push_back(count);
                count += 3 * entry.second->triangles.size();
            }
        }
    }
    std::size_t size() const { return count; }
    glm::vec3 operator()(std::size_t i) const {
        const std::size_t m =
            static_cast<std::size_t>(std::upper_bound(firsts.begin(), firsts.end(), i) - firsts.begin()) - 1;
        const std::size_t local = i - firsts[m];
        const Mesh& mesh = *meshes[m];
        return glm::vec3(mesh.vertices.at(mesh.triangles[local / 3][local % 3]));
    }

private:
    std::vector<const Mesh*> meshes;
    std::vector<std::size_t> firsts;
    std::size_t count = 0;
};

std::uint64_t saturated(Bytes bytes) {
    constexpr Bytes largest = static_cast<Bytes>(std::numeric_limits<std::uint64_t>::max());
    return !(bytes < largest) ? std::numeric_limits<std::uint64_t>::max() : static_cast<std::uint64_t>(bytes);
}

} // namespace

MonteCarloMemoryEstimate estimateMonteCarloMemory(const World& world, std::uint64_t startBytes,
                                                  const MonteCarloRunLayout& layout) {
    MonteCarloMemoryEstimate estimate;
    estimate.startBytes = startBytes;
    estimate.meshBytes = sampleMeshBytes(world);
    estimate.drawPhotons = layout.drawPhotons;
    estimate.detectorWidth = layout.drawPhotons ? 0 : layout.detectorWidth;
    estimate.detectorHeight = layout.drawPhotons ? 0 : layout.detectorHeight;
    estimate.photonsPerPass = std::max<std::int64_t>(layout.photonsPerPass, 0);

    const Bytes pixels = Bytes(estimate.detectorWidth) * Bytes(estimate.detectorHeight);
    const Bytes images = 2 * sizeof(double) * pixels + Bytes(layout.drawPhotons ? 0 : layout.driverImageBytes);
    const Bytes photons = Bytes(estimate.photonsPerPass) * (sizeof(Particle) + sizeof(KissState));

    // The objects are set up one after the other: the kept arrays of those before, the peak of the one built.
    Bytes kept = 0;
    Bytes building = 0;
    std::size_t materials = 0;
    const int threads = std::max(layout.engineThreads, 1);
    const auto addObject = [&](const ObjectSample& sample) {
        const ObjectVertices vertices(sample);
        const MeshedMemoryBound bound = meshedMemoryBound(
            vertices.size(), [&vertices](std::size_t i) { return vertices(i); }, threads);
        building = std::max(building, kept + Bytes(bound.peakBytes));
        kept += Bytes(bound.keptBytes);
        ++materials;
    };
    for (const SampleComponent& component : world.sampleComponents) {
        addObject(component.objectSample);
        for (const SampleSubComponent& sub : component.sampleSubComponents) {
            addObject(sub.objectSample);
        }
    }
    const Bytes scene = std::max(kept, building);
    const Bytes tables = crossSectionBytes(materials) + threads * threadBytes + engineBytes;

    estimate.imageBytes = saturated(images);
    estimate.photonBytes = saturated(photons);
    estimate.sceneBytes = saturated(scene);
    estimate.tableBytes = saturated(tables);
    estimate.bytes = saturated(Bytes(startBytes) + allocatorShare * (images + photons + scene + tables));
    return estimate;
}
