// A World's scan rendered into a folder and reconstructed from it with the World's geometry, as the
// Reconstruction tab does: what the accuracy benchmarks measure their volumes on.
#pragma once

#include "reconstruction/Reconstruction.h"
#include "reconstruction/ReconstructionMatrices.h"
#include "renderer/Renderer.h"
#include "world/World.h"

#include <boost/filesystem/operations.hpp>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace bench {

// The names of one image series a run writes: prefix0000.tif, prefix0001.tif, ...
inline std::vector<std::string> seriesNames(const boost::filesystem::path& folder, const char* prefix, int count) {
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "%s%04d.tif", prefix, i);
        names.push_back((folder / name).string());
    }
    return names;
}

// Renders the scan into `folder`, reconstructs it on `threads` threads with the World's volume, ramp and
// geometry (`adjust` changes what a benchmark sets otherwise), hands the volume's path to `readVolume`, then
// removes the folder.
inline void renderAndReconstruct(World& world, const boost::filesystem::path& folder, int threads,
                                 const std::function<void(Reconstruction&)>& adjust,
                                 const std::function<void(const std::string&)>& readVolume) {
    boost::filesystem::create_directories(folder);
    Renderer(world).computeAll(folder.string() + "/");
    Reconstruction engine;
    engine.temporaryDirectory = (folder / "tmp").string();
    engine.setInputFiles(seriesNames(folder, "proj_", world.n), reconstructionMatrices(world, -1),
                         seriesNames(folder, "ref_", world.Nrefs), seriesNames(folder, "dark_", world.Ndarks));
    engine.outputPath = (folder / "rec").string();
    engine.Nthreads = threads;
    engine.volumeSizeX = world.volumeSize_x;
    engine.volumeSizeY = world.volumeSize_y;
    engine.volumeSizeZ = world.volumeSize_z;
    engine.doRampFilter = world.doRampFilter;
    engine.apodizationStart = world.apodizationStart;
    engine.sampleCameraDist = static_cast<float>(world.d1);
    engine.sourceSampleDist = static_cast<float>(world.d0);
    engine.angleRange = world.angleRange;
    engine.rotationAxisShift = world.rotationAxis;
    adjust(engine);
    engine.preprocessing();
    engine.backprojection();
    readVolume(engine.volumePath());
    boost::filesystem::remove_all(folder);
}

} // namespace bench
