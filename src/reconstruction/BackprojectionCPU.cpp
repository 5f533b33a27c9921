// The CPU backprojection: slab by slab, projection batch by batch, only the detector rows a slab can reach.

#include "reconstruction/Reconstruction.h"

#include "core/ErrorReporting.h"
#include "core/Logger.h"
#include "core/ThreadExceptionHolder.h"
#include "image/TempSiblingFile.h"
#include "reconstruction/BackprojectionMath.h"
#include "reconstruction/BackprojectionRows.h"
#include "reconstruction/RunLog.h"

#include <boost/filesystem/operations.hpp>
#include <omp.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <stdexcept>

namespace fs = boost::filesystem;

// The size suffix is appended straight to outputPath with no separator, so outputPath acts as a
// prefix rather than a folder. Both backprojections name their result through here: a 512 x 512 x
// 300 grid ends in "_512x512x300.raw".
std::string Reconstruction::volumePath() const {
    // Three 64-bit numbers take at most 20 characters each, so with the separators, the extension
    // and the terminator 68 bytes are enough.
    char name[96];
    std::snprintf(name, sizeof(name), "_%lldx%lldx%lld.raw", static_cast<long long>(volumeSizeX),
                  static_cast<long long>(volumeSizeY), static_cast<long long>(volumeSizeZ));
    return outputPath + name;
}

// Gives the wAxis that distanceWeight divides by a voxel's w. Zero is the agreed value for "no
// weight": the row loop tests wAxis > 0 and otherwise adds the samples as they are. Only the first
// matrix is inspected, which stands for the whole run.
float Reconstruction::distanceWeightAxis() const {
    const ViewWeightGeometry weights = viewWeights().geometry;
    if (!weights.weighted || weights.pastATurn || projectionMatrices.empty()) {
        return 0.0f;
    }
    // Parallel rays (an orthographic matrix, whose homogeneous row is constant) need no distance weight.
    const float* m = &projectionMatrices.front()[0][0];
    if (m[3] == 0.0f && m[7] == 0.0f && m[11] == 0.0f) {
        return 0.0f;
    }
    // With a magnification of 2 this gives 0.5; a voxel whose w is 0.25 is then weighted by (0.5 /
    // 0.25)² = 4, and one whose w is 0.5 by 1.
    return static_cast<float>(1.0 / magnification());
}

// Shared by both paths. The projection batches are left to the callers, because the CPU fixes them
// once while the GPU works them out anew for each slab.
void Reconstruction::logBackprojectionSettings(const Split& slabs) const {
    logInfo("\tNumber of slice batches:" + std::to_string(slabs.count) + " Batch size:" + std::to_string(slabs.size));
    logInfo("\tsampleCameraDist:" + printedFloat(sampleCameraDist));
    logInfo("\twaveLength:" + printedFloat(waveLength));
    logInfo("\tpixelSizeX:" + printedFloat(pixelSizeX));
    logInfo("\tpixelSizeY:" + printedFloat(pixelSizeY));
    logInfo("\tvolumeSizeX:" + std::to_string(volumeSizeX));
    logInfo("\tvolumeSizeY:" + std::to_string(volumeSizeY));
}

// Both paths call this before anything else, since what follows relies on it: slabSplit and
// batchSplit divide by products of these sizes, and the matrices are indexed without a bounds
// check.
void Reconstruction::checkBackprojectionInputs() const {
    if (volumeSizeX < 1 || volumeSizeY < 1 || volumeSizeZ < 1 || imageWidth < 1 || imageHeight < 1 ||
        projectionCount < 1) {
        THROW_WITH_STACKTRACE(std::invalid_argument,
                              "The backprojection needs positive sizes, not a volume of " +
                                  std::to_string(volumeSizeX) + " x " + std::to_string(volumeSizeY) + " x " +
                                  std::to_string(volumeSizeZ) + " voxels from " + std::to_string(projectionCount) +
                                  " projections of " + std::to_string(imageWidth) + " x " +
                                  std::to_string(imageHeight) + " pixels.");
    }
    // Surplus matrices are accepted and ignored; only the first projectionCount are read.
    if (static_cast<std::int64_t>(projectionMatrices.size()) < projectionCount) {
        THROW_WITH_STACKTRACE(std::invalid_argument, "The backprojection needs one matrix per projection: " +
                                                         std::to_string(projectionMatrices.size()) + " for " +
                                                         std::to_string(projectionCount) + " projections.");
    }
    // The error_code overloads keep Boost from throwing its own exception, so a failed query ends
    // in the messages below.
    boost::system::error_code ec;
    const fs::file_status status = fs::status(processedProjectionsPath, ec);
    if (ec || !fs::exists(status)) {
        THROW_WITH_STACKTRACE(std::runtime_error, "Backprojection couldn't be run, no preprocessed projections found.");
    }
    // Each factor is widened before multiplying: 2000 x 2000 pixels in 360 projections already
    // make 5,760,000,000 bytes, more than 32 bits hold. A longer file passes, as only this leading
    // part is read.
    const std::uintmax_t expected = static_cast<std::uintmax_t>(imageWidth) * static_cast<std::uintmax_t>(imageHeight) *
                                    static_cast<std::uintmax_t>(projectionCount) * sizeof(float);
    const std::uintmax_t bytes = fs::file_size(processedProjectionsPath, ec);
    if (ec || bytes < expected) {
        // On an error file_size returns the largest uintmax_t, so 0 is printed in its place.
        THROW_WITH_STACKTRACE(std::runtime_error, "The processed stack " + processedProjectionsPath + " holds " +
                                                      std::to_string(ec ? 0 : bytes) + " bytes, fewer than the " +
                                                      std::to_string(expected) + " of its projections.");
    }
}

// Reads the same band of detector rows from `count` consecutive projections and packs the bands
// without gaps: projection j starts at value j * rows * W, the layout that both RowSamples and the
// layered texture upload expect. Returns false only on a cancel, when the block is partly filled
// and must not be used; a failed or short read throws.
bool Reconstruction::readStackWindow(std::int64_t first, std::int64_t count, int firstRow, int rows,
                                     std::vector<float>& block) {
    const std::int64_t W = imageWidth;
    const std::int64_t H = imageHeight;
    // assign overwrites old contents but keeps the capacity, so a caller that passes the same
    // vector again seldom reallocates.
    block.assign(static_cast<std::size_t>(count) * rows * static_cast<std::size_t>(W), 0.0f);
    std::ifstream stack(processedProjectionsPath, std::ios::binary);
    for (std::int64_t j = 0; j < count; ++j) {
        if (isCancelled()) {
            return false;
        }
        // Offset in bytes of the band. With W = 10, H = 100 and firstRow = 20, projection 5 starts
        // at ((5 * 100) + 20) * 10 * 4 = 20800.
        stack.seekg(static_cast<std::streamoff>(((first + j) * H + firstRow) * W * 4));
        stack.read(reinterpret_cast<char*>(&block[static_cast<std::size_t>(j) * rows * W]),
                   static_cast<std::streamsize>(static_cast<std::int64_t>(rows) * W * 4));
        if (!stack) {
            THROW_WITH_STACKTRACE(std::runtime_error, "Cannot read projection " + std::to_string(first + j) +
                                                          " of the processed stack " + processedProjectionsPath);
        }
    }
    return true;
}

// Adds one batch to the slab in parallel, one row of voxels per work item. False means cancelled:
// some rows then hold the batch and others don't, so the caller has to drop the slab.
bool Reconstruction::backprojectBatch(const RowSamples& batch, float* slab, std::int64_t z0, std::int64_t slices,
                                      int threads) {
    const std::int64_t X = volumeSizeX;
    const std::int64_t Y = volumeSizeY;
    // Slices and rows are flattened into one index so that even a slab of one slice is shared
    // among the threads. With Y = 100, item 250 is slice 2, row 50.
    const std::int64_t items = slices * Y;
    // Rows of voxels, a few at a time to whichever thread is free: on a busy machine a thread held back
    // delays only its own rows. A slice's progress item is done with its last row.
    std::vector<std::int64_t> rowsDone(static_cast<std::size_t>(slices), 0);
    // An OpenMP loop can't be left with break, so this flag makes the remaining items pass without
    // work.
    std::atomic<bool> stopped{false};
    ThreadExceptionHolder failure;
#pragma omp parallel num_threads(threads)
    {
        // Declared inside the parallel region, which gives each thread its own buffer, reused for
        // all its rows.
        std::vector<float> sums(static_cast<std::size_t>(X));
#pragma omp for schedule(dynamic, 4)
        for (std::int64_t item = 0; item < items; ++item) {
            // Relaxed order is enough, as the flag guards no other data; seeing it late costs a
            // thread one more row.
            if (stopped.load(std::memory_order_relaxed)) {
                continue;
            }
            const std::int64_t j = item / Y;
            const std::int64_t y = item % Y;
            try {
                // Polling on every 16th row keeps the check cheap, and since row 0 counts, each
                // slice polls at least once.
                if (y % 16 == 0 && isCancelled()) {
                    stopped = true;
                    continue;
                }
                // Every voxel sums its projections in batch order, then adds the sum to the slab.
                std::fill(sums.begin(), sums.end(), 0.0f);
                accumulateRowSamples(batch, static_cast<int>(X), static_cast<float>(y), static_cast<float>(z0 + j),
                                     sums.data());
                // An item is the sole writer of its row within this loop, so the addition needs no
                // lock.
                float* row = slab + (j * Y + y) * X;
                for (std::int64_t x = 0; x < X; ++x) {
                    row[x] += sums[static_cast<std::size_t>(x)];
                }
                std::int64_t done = 0;
#pragma omp atomic capture
                // Increment and read must be one atomic step: exactly one thread then sees the
                // count reach Y, and the slice is reported once.
                done = ++rowsDone[static_cast<std::size_t>(j)];
                if (done == Y) {
                    advanceProgressStep();
                }
            } catch (...) {
                // An exception must not leave an OpenMP region, or the program terminates. It is
                // kept here and raised by rethrow after the threads have joined.
                failure.captureException();
                stopped = true;
            }
        }
    }
    failure.rethrow();
    return !stopped && !isCancelled();
}

// Slabs are the outer loop and batches the inner one, so a slab is complete, and can be written,
// before the next begins; the price is that the stack is read again for each slab. All cancel
// exits return before commit, so the volume never gets its final name.
void Reconstruction::backprojectionCPU() {
    checkBackprojectionInputs();
    const int threads = threadCount();
    omp_set_num_threads(threads);

    const std::int64_t X = volumeSizeX;
    const std::int64_t Y = volumeSizeY;
    const std::int64_t Z = volumeSizeZ;
    const std::int64_t W = imageWidth;
    const std::int64_t H = imageHeight;
    const Split slabs = slabSplit(X, Y, Z);
    const Split batches = batchSplit(projectionCount, W, H);

    logInfo("========== CPU reconstruction - Backprojection ============");
    logInfo("\tNumber of projection batches:" + std::to_string(batches.count) +
            " Batch size:" + std::to_string(batches.size));
    logBackprojectionSettings(slabs);
    logInfo("\tNthreads:" + std::to_string(threads));

    const std::size_t sliceVoxels = static_cast<std::size_t>(X) * static_cast<std::size_t>(Y);
    // Sized for the largest slab and reused; the last one may fill only part of it.
    std::vector<float> slab(sliceVoxels * static_cast<std::size_t>(slabs.size));
    // The volume appears under its name only once complete: a cancel or a failure leaves nothing.
    TempSiblingFile volume{fs::path(volumePath())};
    std::ofstream out(volume.temporaryPath().string(), std::ios::binary | std::ios::trunc);
    if (!out) {
        THROW_WITH_STACKTRACE(std::runtime_error, "Cannot create the volume file " + volumePath());
    }
    // A slice counts once per batch, through backprojectBatch: 3 batches over 500 slices make 1500
    // steps.
    startProgressStep(static_cast<int>(batches.count * Z),
                      "Backprojection CPU - " + std::to_string(threads) + " threads");

    const float wAxis = distanceWeightAxis();
    // One contiguous array of 16 floats per matrix lets a batch be passed as a pointer to its
    // first matrix, k0 * 16.
    std::vector<float> matrices(static_cast<std::size_t>(projectionCount) * 16);
    for (std::int64_t k = 0; k < projectionCount; ++k) {
        const float* m = &projectionMatrices[static_cast<std::size_t>(k)][0][0];
        std::copy(m, m + 16, matrices.begin() + k * 16);
    }

    for (std::int64_t i = 0; i < slabs.count; ++i) {
        if (isCancelled()) {
            return;
        }
        const std::int64_t z0 = i * slabs.size;
        // The last slab may be shorter. A 1024 x 1024 x 501 grid is split into 4 slabs of 126
        // slices, and the last starts at 378 with 123.
        const std::int64_t slices = std::min(slabs.size, Z - z0);
        // Batches add to the slab, so the sums of the previous slab have to go first.
        std::fill(slab.begin(), slab.end(), 0.0f);
        for (std::int64_t q = 0; q < batches.count; ++q) {
            if (isCancelled()) {
                return;
            }
            const std::int64_t k0 = q * batches.size;
            const std::int64_t n = std::min(batches.size, projectionCount - k0);
            // Taking only this batch's matrices keeps the read small: if the slab projects onto
            // rows 100 to 139, 40 rows per projection are read instead of all H.
            const RowWindow window = projectedRowWindow(&matrices[k0 * 16], n, X, Y, z0, slices, H);
            if (window.rows == 0) {
                continue; // the batch cannot reach the slab
            }
            const int rows = window.rows;
            const int firstRow = window.firstRow;

            std::vector<float> block;
            if (!readStackWindow(k0, n, firstRow, rows, block)) {
                return;
            }

            // The batch only points into `matrices` and `block`, so both must outlive the call
            // below.
            const RowSamples batch{
                &matrices[k0 * 16], static_cast<int>(n), block.data(), static_cast<int>(W), rows, firstRow, wAxis};
            if (!backprojectBatch(batch, slab.data(), z0, slices, threads)) {
                return;
            }
        }
        if (isCancelled()) {
            return;
        }
        // Slabs are written in rising z, and only their `slices` filled slices, so the file is a
        // gapless run of floats with x fastest, then y, then z.
        out.write(reinterpret_cast<const char*>(slab.data()),
                  static_cast<std::streamsize>(static_cast<std::size_t>(slices) * sliceVoxels * sizeof(float)));
        if (!out) {
            THROW_WITH_STACKTRACE(std::runtime_error, "Cannot write the volume file " + volumePath());
        }
    }
    // Closing flushes the last buffered bytes, so a full disk may show only now. It must be
    // checked before commit gives the file its name.
    out.close();
    if (!out) {
        THROW_WITH_STACKTRACE(std::runtime_error, "Cannot write the volume file " + volumePath());
    }
    if (const boost::system::error_code ec = volume.commit()) {
        THROW_WITH_STACKTRACE(std::runtime_error, "Cannot store the volume file " + volumePath() + ": " + ec.message());
    }
}
