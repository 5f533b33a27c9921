/*
 * Works through the radiographs in index order, adding to each a blend of one or two scatter
 * images and writing it back to the same path. The noise model and seed are prepared once before
 * the loop; whether that model is set decides how each pixel is added. Scatter images are held in
 * a small cache that moves forward with the radiographs, so neighbours share what was read.
 * Cancelling is noticed between radiographs, and the rows within one are spread over the run's
 * threads.
 */
#include "interface/workers/MergeWorker.h"

#include "interface/workers/ScatterBlend.h"

#include "core/ErrorReporting.h"
#include "core/ThreadTeam.h"
#include "image/ImageFileUtils.h"
#include "renderer/Noise.h"
#include "renderer/Spectrum.h"
#include "world/AngularSubsampling.h"
#include "world/ImageFileNames.h"

#include <boost/filesystem/path.hpp>

#include <omp.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <random>
#include <stdexcept>
#include <string>

namespace fs = boost::filesystem;

namespace {

const char* mergeErrorText = "Error encountered in merge of analytical and scatter.\nException: ";

fs::path scatterPath(const fs::path& folder, int index) {
    return folder / imageSeriesFileName("MCS_scatter_filtered_", index, ".tif");
}

// Both images are added pixel by pixel as floats: another pixel type or size would read the wrong bytes or
// past the end of the smaller image (a stale scatter file of an earlier detector size).
void requireMatchingFloatImage(const MemoryImage& image, const fs::path& path, const MemoryImage& radiograph,
                               const fs::path& radiographPath) {
    if (image.type != FLOAT32) {
        THROW_WITH_STACKTRACE(std::invalid_argument, "The image " + path.string() + " is not a single-precision image");
    }
    if (image.xSize != radiograph.xSize || image.ySize != radiograph.ySize) {
        THROW_WITH_STACKTRACE(std::invalid_argument,
                              "The image " + path.string() + " has " + std::to_string(image.xSize) + " x " +
                                  std::to_string(image.ySize) + " pixels, the radiograph " + radiographPath.string() +
                                  " has " + std::to_string(radiograph.xSize) + " x " +
                                  std::to_string(radiograph.ySize));
    }
}

} // namespace

MergeWorker::MergeWorker(const World& world, QObject* parent) : QObject(parent), world(world) {}

void MergeWorker::cancel() {
    // The flag is set from another thread than the one merging, so both sides take the lock.
    const std::lock_guard<std::mutex> lock(mutex);
    canceled = true;
}

bool MergeWorker::isCanceled() {
    const std::lock_guard<std::mutex> lock(mutex);
    return canceled;
}

void MergeWorker::start() {
    try {
        mergeAll();
    } catch (const std::exception& e) {
        BOOST_LOG_SEV(globalLogger(), boost::log::trivial::warning) << mergeErrorText << "\n" << e.what();
        emit error(tr("Error encountered in merge of analytical and scatter.\nException: \n") +
                   QString::fromUtf8(e.what()));
    } catch (...) {
        BOOST_LOG_SEV(globalLogger(), boost::log::trivial::warning) << mergeErrorText << "Unknown";
        emit error(tr("Error encountered in merge of analytical and scatter.\nException: Unknown"));
    }
    // Frees the cached scatter images after success, failure and cancel alike.
    scatterCache.clear();
    emit finished(isCanceled());
}

namespace {

// The detector chain of the World's open beam, from its spectrum and noise model.
SignalChain detectorChainOf(const World& world) {
    Spectrum spectrum;
    spectrum.compute(world);
    Noise noise;
    noise.init(world, false, spectrum.components);
    return noise.signalChain();
}

} // namespace

void MergeWorker::mergeAll() {
    const double t0 = omp_get_wtime();
    if (!world.disableNoise) {
        // Left unset when noise is disabled; mergeRadiograph reads that as the order to add plain
        // scatter.
        scatterNoise = detectorChainOf(world);
        std::random_device entropy("default");
        noiseSeed = entropy();
    }
    const int threads = world.getNcpu();
    // The images' reading and writing keep to the run's threads too.
    const DefaultTeamBound team(threads);
    const int n = world.n;
    // A subsampling below 1 has no simulated angles to interpolate between (and would divide by zero).
    const int subsampling = angularSubsampling(world);
    // Checked before the first radiograph is touched. With no radiographs there is nothing to
    // divide, so a bad value is let through.
    if (n >= 1 && subsampling < 1) {
        THROW_WITH_STACKTRACE(std::invalid_argument,
                              "The angular subsampling must be at least 1, it is " + std::to_string(subsampling));
    }
    for (int i = 0; i < n; ++i) {
        if (isCanceled()) {
            return;
        }
        mergeRadiograph(i, threads);
        const float fraction = static_cast<float>(i) / static_cast<float>(n);
        const auto elapsed = static_cast<float>(omp_get_wtime() - t0);
        // The remaining time assumes a steady pace: at a fraction of 0.5 after 30 seconds, 30 /
        // 0.5 - 30 gives 30 more. The first report has fraction 0.
        emit progress(100.0f * fraction, elapsed / fraction - elapsed);
    }
}

void MergeWorker::mergeRadiograph(int i, int threads) {
    const fs::path folder(world.projectionsDirectory);
    const fs::path path = folder / imageSeriesFileName("proj_", i, ".tif");
    MemoryImagePtr radiograph = readFromTiffFile(path, -1, -1);
    const ScatterBlend blend = scatterBlendAt(i, world.n, angularSubsampling(world));
    const MemoryImage& scatterJ = scatterImage(blend.j, blend.j);
    // With no weight on the second image its file is not read and both names refer to the first.
    // Both calls keep from blend.j on: passing blend.k here could drop the first image while
    // scatterJ still refers to it.
    const MemoryImage& scatterK = blend.weightK == 0.0 ? scatterJ : scatterImage(blend.k, blend.j);
    // Compared with itself the size always agrees, so this call checks only the pixel type, which
    // the float pointers below depend on.
    requireMatchingFloatImage(*radiograph, path, *radiograph, path);
    requireMatchingFloatImage(scatterJ, scatterPath(folder, blend.j), *radiograph, path);
    requireMatchingFloatImage(scatterK, scatterPath(folder, blend.k), *radiograph, path);
    auto* pixels = static_cast<float*>(radiograph->getRawDataPtr(0, 0));
    const auto* sj = static_cast<const float*>(scatterJ.getRawDataPtr(0, 0));
    const auto* sk = static_cast<const float*>(scatterK.getRawDataPtr(0, 0));
    const auto width = static_cast<std::ptrdiff_t>(radiograph->xSize);
    const auto height = static_cast<std::ptrdiff_t>(radiograph->ySize);
#pragma omp parallel for num_threads(threads)
    // Each thread writes only its own rows. Pixels are indexed through the whole image: with a
    // width of 100, row 2 covers 200 to 299.
    for (std::ptrdiff_t y = 0; y < height; ++y) {
        if (scatterNoise) {
            // One generator per row, its own for every row of the run.
            RandnKiss generator(KissState{});
            // With a height of 1000, row 5 of radiograph 2 gets index 2005. Seeding by row makes
            // the draw for a given seed independent of how rows are shared among threads.
            generator.seedFromIndex(noiseSeed, static_cast<std::uint32_t>(i * height + y));
            for (std::ptrdiff_t x = y * width; x < (y + 1) * width; ++x) {
                // The two images are blended before the draw, so each pixel gets one draw for its
                // total scatter. What the radiograph already holds is left as it is.
                pixels[x] += noisySignalCounts(blendedScatter(sj[x], sk[x], blend), *scatterNoise, generator);
            }
            continue;
        }
        for (std::ptrdiff_t x = y * width; x < (y + 1) * width; ++x) {
            pixels[x] = mergedPixel(pixels[x], sj[x], sk[x], blend);
        }
    }
    // The result takes the place of its input, so a second merge over the same folder would add
    // the scatter again.
    writeToTiffFile(path, *radiograph);
}

const MemoryImage& MergeWorker::scatterImage(int j, int keepFrom) {
    // Drops keys below keepFrom: with 10 and 20 cached, keepFrom 20 removes 10. This suits indices
    // that rise with the radiographs; an image dropped too early would be read again.
    scatterCache.erase(scatterCache.begin(), scatterCache.lower_bound(keepFrom));
    // A missing key is inserted as a null pointer and filled below. If the reading throws, the
    // null entry remains and the next request tries again.
    MemoryImagePtr& image = scatterCache[j];
    if (!image) {
        image = readFromTiffFile(scatterPath(world.projectionsDirectory, j), -1, -1);
    }
    return *image;
}
