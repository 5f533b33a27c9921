#include "reconstruction/ReconstructionMemory.h"

#include "core/Utilities.h"
#include "reconstruction/BackprojectionMath.h"
#include "reconstruction/RadioFilters.h"
#include "reconstruction/Reconstruction.h"

#include <kissfft/kiss_fft.h>

#include <algorithm>
#include <limits>
#include <sstream>

namespace {

using Bytes = double;

constexpr Bytes floatBytes = sizeof(float);
constexpr Bytes complexBytes = sizeof(kiss_fft_cpx);
// An image as read: its float values and the reader's decoding buffers, at most as large again.
constexpr Bytes readImageBytes = 2 * floatBytes;
// A transform's plan: its twiddles and factors, a complex value per point at most, with scratch of as much.
constexpr Bytes planBytes = 2 * complexBytes;
constexpr Bytes threadStackBytes = 256 << 10;
// The engine's own working memory beside its arrays (lists of names, logs, the image reader's tables).
constexpr Bytes engineBytes = 16 << 20;
constexpr Bytes allocatorShare = 1.05;

std::uint64_t saturated(Bytes bytes) {
    constexpr Bytes largest = static_cast<Bytes>(std::numeric_limits<std::uint64_t>::max());
    return !(bytes < largest) ? std::numeric_limits<std::uint64_t>::max() : static_cast<std::uint64_t>(bytes);
}

Bytes positive(std::int64_t value) {
    return value > 0 ? static_cast<Bytes>(value) : 0.0;
}

} // namespace

ReconstructionMemoryEstimate estimateReconstructionMemory(const Reconstruction& r, std::uint64_t startBytes) {
    ReconstructionMemoryEstimate estimate;
    estimate.startBytes = startBytes;
    estimate.threads = std::max(r.threadCount(), 1);
    const Bytes threads = estimate.threads;
    const Bytes width = positive(r.imageWidth);
    const Bytes height = positive(r.imageHeight);
    const Bytes pixels = width * height;
    const Bytes projections = positive(r.projectionCount);

    const Bytes means = 2 * floatBytes * pixels;
    const Bytes meanStage = means + readImageBytes * pixels;

    // The ramp filter of one image: per call its padded row and spectrum, its two plans and its weights.
    constexpr std::int64_t intSide = std::numeric_limits<int>::max() / 4;
    const Bytes rampLength = r.imageWidth <= 0        ? 0
                             : r.imageWidth < intSide ? rampPaddedLength(static_cast<int>(r.imageWidth))
                                                      : 4 * width;
    const Bytes ramp = r.doRampFilter ? (2 * complexBytes + 2 * planBytes + floatBytes) * rampLength : 0;
    Bytes paganinShared = 0;
    Bytes paganinThread = 0;
    if (r.deltaOverBeta > 0.0f && r.imageWidth > 0 && r.imageHeight > 0 && r.imageWidth < intSide &&
        r.imageHeight < intSide) {
        const PaganinReach reach =
            paganinReach(r.paganinDistance(), r.deltaOverBeta, r.waveLength, r.pixelSizeX, r.pixelSizeY);
        const PaganinGrid grid = paganinGrid(static_cast<int>(r.imageWidth), static_cast<int>(r.imageHeight), reach);
        const Bytes cells = Bytes(grid.width) * Bytes(grid.height);
        // The gains kept for the run, and the kernel's negative taps found once on the grid by a transform.
        paganinShared = floatBytes * cells + (complexBytes + planBytes) * cells;
        // The image continued on the grid, transformed in place with its plans, and its border levels.
        paganinThread = (complexBytes + planBytes) * cells + 4 * floatBytes * (width + height + 2);
    }
    const Bytes perThread =
        floatBytes * pixels + readImageBytes * pixels + ramp + paganinThread + floatBytes * width + threadStackBytes;
    const Bytes preprocess = means + paganinShared + threads * perThread;

    Bytes backproject = 0;
    // Sizes whose products leave 64 bits (which the splits form) cannot be allocated by any machine.
    constexpr Bytes largestProduct = 9e18;
    if (Bytes(positive(r.volumeSizeX)) * positive(r.volumeSizeY) > largestProduct || pixels > largestProduct) {
        backproject = std::numeric_limits<Bytes>::infinity();
    } else if (r.volumeSizeX > 0 && r.volumeSizeY > 0 && r.volumeSizeZ > 0 && r.imageWidth > 0 && r.imageHeight > 0 &&
               r.projectionCount > 0) {
        const Split slabs = slabSplit(r.volumeSizeX, r.volumeSizeY, r.volumeSizeZ);
        const Split batches = batchSplit(r.projectionCount, r.imageWidth, r.imageHeight);
        estimate.slabSlices = slabs.size;
        estimate.batchProjections = batches.size;
        const Bytes slab = floatBytes * positive(r.volumeSizeX) * positive(r.volumeSizeY) * Bytes(slabs.size);
        // A window holds the rows of a batch that a slab reaches: all of them at most.
        const Bytes window = floatBytes * Bytes(batches.size) * pixels;
        estimate.slabBytes = saturated(slab);
        estimate.windowBytes = saturated(window);
        backproject = slab + window + 16 * floatBytes * projections + Bytes(sizeof(std::int64_t)) * Bytes(slabs.size) +
                      threads * (floatBytes * positive(r.volumeSizeX) + threadStackBytes);
    }
    // Every projection's matrix, held from the start.
    const Bytes matrices = 16 * floatBytes * projections;

    estimate.meanBytes = saturated(meanStage);
    estimate.preprocessBytes = saturated(preprocess);
    estimate.perThreadBytes = saturated(perThread);
    estimate.backprojectBytes = saturated(backproject);
    const Bytes largest = std::max({meanStage, preprocess, backproject});
    estimate.bytes = saturated(Bytes(startBytes) + allocatorShare * largest + matrices + engineBytes);
    return estimate;
}

bool reconstructionMemoryFits(const ReconstructionMemoryEstimate& estimate, std::uint64_t availableBytes) {
    return availableBytes == 0 || static_cast<Bytes>(estimate.bytes) - static_cast<Bytes>(estimate.startBytes) <=
                                      usableMemoryShare * static_cast<Bytes>(availableBytes);
}

std::string reconstructionMemoryRefusal(const Reconstruction& r, const ReconstructionMemoryEstimate& estimate,
                                        std::uint64_t availableBytes, const std::string& limit) {
    const std::uint64_t taken = estimate.bytes > estimate.startBytes ? estimate.bytes - estimate.startBytes : 0;
    std::ostringstream text;
    text << "The reconstruction needs up to " << gigabytes(estimate.bytes) << " of memory, " << gigabytes(taken)
         << " on top of the " << gigabytes(estimate.startBytes) << " the program holds now, more than the "
         << gigabytes(static_cast<std::uint64_t>(usableMemoryShare * static_cast<Bytes>(availableBytes)))
         << " it can use of the " << gigabytes(availableBytes) << " available now" << limit << ": a volume of "
         << r.volumeSizeX << " x " << r.volumeSizeY << " x " << r.volumeSizeZ << " voxels backprojected in slabs of "
         << estimate.slabSlices << (estimate.slabSlices == 1 ? " slice (" : " slices (")
         << gigabytes(estimate.slabBytes) << ") from windows of up to " << estimate.batchProjections << " of the "
         << r.projectionCount << " projections of " << r.imageWidth << " x " << r.imageHeight << " pixels ("
         << gigabytes(estimate.windowBytes) << " together: " << gigabytes(estimate.backprojectBytes)
         << "), preprocessed on " << estimate.threads << (estimate.threads == 1 ? " thread (" : " threads (")
         << gigabytes(estimate.perThreadBytes) << " each, " << gigabytes(estimate.preprocessBytes)
         << " with the mean images): lower the ROI (voxels) of the reconstruction, the Number of threads of the "
            "Advanced settings or the width and height of the projections";
    return text.str();
}
