// A quick attenuation map of one view, in memory: the mesh projection and the line integral of the linear
// attenuation coefficient at one energy, without waves, noise, blur or files.

#include "renderer/Renderer.h"

#include "renderer/ImageSeries.h"
#include "renderer/ProjectionScreen.h"
#include "renderer/RendererGpu.h"

#include "core/ErrorReporting.h"
#include "core/RunTimeSummary.h"
#include "core/ThreadTeam.h"
#include "image/MemoryImageUtils.h"
#include "world/World.h"

#include <chrono>
#include <stdexcept>
#include <vector>

namespace {

const char* const summaryHeaderGpu = "============ drawAttenuation RUN TIME SUMMARY GPU ============";
const char* const summaryHeaderCpu = "============ drawAttenuation RUN TIME SUMMARY CPU ============";

} // namespace

MemoryImagePtr Renderer::drawAttenuation(const glm::mat4& scene) {
    if (isCancelled()) {
        return nullptr;
    }
    const DefaultTeamBound team(world.getNcpu());
    World singleComponent(world);
    singleComponent.components = 1;
    spectrum.compute(singleComponent);
    const auto start = std::chrono::steady_clock::now();
    RunTimeSummary summary;

    const std::vector<int> gpuIds = world.getGPUids();
    if (!gpuIds.empty()) {
        useGpu = true;
        renderergpu::selectDevice(gpuIds.front());
    }
    if (spectrum.components.empty()) {
        THROW_WITH_STACKTRACE(std::runtime_error,
                              "Renderer::drawAttenuation: the World's spectrum gives no energy component");
    }
    checkSampleMaterials(world);
    const AcquisitionMatrices matrices = imagingMatrices(world);
    if (matrices.projections.empty()) {
        THROW_WITH_STACKTRACE(std::invalid_argument, "Renderer::drawAttenuation: the World has no projection matrix");
    }

    std::vector<ProjectionScreen> screens;
    for (std::size_t j = 0; j < world.getNumberOfObjects(); ++j) {
        screens.emplace_back(world.width, world.height);
    }
    auto stageStart = std::chrono::steady_clock::now();
    projectMeshes(scene, matrices.projections.front(), screens, world.getNcpu(), HitStorage::Bands);
    summary.add("Mesh projection", wholeMillisecondsSince(stageStart));

    MemoryImagePtr image =
        createMemoryImage(FLOAT32, static_cast<std::size_t>(world.width), static_cast<std::size_t>(world.height), 1);
    auto* pixels = reinterpret_cast<float*>(image->data);
    const double wavelength = spectrum.components.front().wavelength;
    for (const ProjectionScreen& screen : screens) {
        if (screen.object == nullptr) {
            continue; // not projected: the renderer was cancelled meanwhile
        }
        stageStart = std::chrono::steady_clock::now();
        const auto mu = static_cast<float>(screen.object->getMu(wavelength));
        for (std::size_t p = 0; p < screen.values.size(); ++p) {
            pixels[p] = static_cast<float>(static_cast<double>(pixels[p]) + static_cast<double>(screen.values[p]) * mu);
        }
        summary.add("Computing att image", wholeMillisecondsSince(stageStart));
    }

    summary.add("Total runtime", wholeMillisecondsSince(start));
    summary.print(useGpu ? summaryHeaderGpu : summaryHeaderCpu);
    return image;
}
